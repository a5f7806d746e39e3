// Dead-zone quantisation of the speeds above 0.
#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "vornmake/coefcode.h"
#include "vornmake/deadzone.h"
#include "vornmake/dsp.h"
#include "vornmake/transform.h"

namespace {

// Speed 0 is the reference rounding; above it every AC value keeps its sign
// and lies at most one step nearer 0, the DC is untouched, and the length
// returned is the coding's length of the values.
TEST(DeadZone, RoundsTowardsZeroOnlyAboveSpeedZero) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(0, 255), diff(-128, 127);
  const VmkDsp* dsp = VmkDspGet();
  for (int trial = 0; trial < 200; trial++) {
    const int inter = trial & 1, q = trial % 16;
    const int32_t* factor = inter ? kVmkInterFactor[q] : kVmkIntraFactor[q];
    int32_t in[64], coef[64];
    for (int i = 0; i < 64; i++) in[i] = inter ? diff(rng) / (1 + trial % 5) : sample(rng);
    VmkForward(in, coef);
    int16_t ref[64];
    VmkQuantise(coef, factor, ref);
    for (uint32_t speed = 0; speed <= VORNMAKE_SPEED_MAX; speed++) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " speed " + std::to_string(speed));
      int16_t out[64];
      const uint32_t bits = VmkQuantiseAt(dsp, speed, inter, coef, factor, out);
      EXPECT_EQ(bits, VmkCoefBits(out));
      if (!speed) {
        EXPECT_EQ(0, memcmp(out, ref, sizeof out));
        continue;
      }
      EXPECT_EQ(out[0], ref[0]);
      for (int k = 1; k < 64; k++) {
        EXPECT_LE(abs(out[k]), abs(ref[k])) << k;
        EXPECT_GE(abs(out[k]), abs(ref[k]) - 1) << k;
        EXPECT_TRUE(!out[k] || (out[k] < 0) == (ref[k] < 0)) << k;
      }
    }
  }
}

// A value 0.55 of a step is 1 in the reference and 0 in the dead zone.
TEST(DeadZone, DropsAValueJustOverHalfAStep) {
  for (int inter = 0; inter < 2; inter++) {
    const int32_t* factor = inter ? kVmkInterFactor[4] : kVmkIntraFactor[4];
    int32_t coef[64] = {0};
    coef[9] = (int32_t)(0.55 * (1 << 30) / factor[9]);
    int16_t ref[64], out[64];
    VmkQuantise(coef, factor, ref);
    EXPECT_EQ(ref[9], 1);
    EXPECT_EQ(VmkQuantiseAt(VmkDspGet(), 2, inter, coef, factor, out), 4u) << "inter " << inter;
    EXPECT_EQ(out[9], 0);
  }
}

}  // namespace
