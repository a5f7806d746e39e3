// The sound encoder's noise measure: halves round away from zero (the SIMD
// kernels are held to the reference by the harness, vornmake.audio.noise).
#include <gtest/gtest.h>

#include "common/cpu.h"
#include "vornmake/audiodsp.h"

TEST(AudioDsp, NoiseRoundsHalvesAwayFromZero) {
  VmkAudioDsp ref;
  VmkAudioDspInit(&ref, KOR_LEVEL_C);
  // Halves go away from zero: 3, -3, 1, -8, and the rest is exact.
  const float halves[19] = {2.5f, -2.5f, 0.5f, -7.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(ref.noise(halves, 19, 1.0f, 1.0f), 1.0f);
}
