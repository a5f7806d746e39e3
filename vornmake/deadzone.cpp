#include "vornmake/deadzone.h"

#include "vornmake/coefcode.h"

namespace {

// Rounding offsets of AC values in 1/2^30 of a step: the reference's half
// step, and the dead zones of intra and inter blocks (chosen on the peer
// bench's clips).
const int64_t kHalf = 0x1FFFFFFF;
const int64_t kOffset[2] = {(int64_t)(0.36 * (1 << 30)), (int64_t)(0.30 * (1 << 30))};

}  // namespace

uint32_t VmkQuantiseAt(const VmkDsp* dsp, uint32_t speed, int inter, const int32_t coef[64],
                       const int32_t factor[64], int16_t out[64]) {
  if (!speed) return dsp->quantise(coef, factor, out);
  const int64_t off = kOffset[inter != 0];
  out[0] = (int16_t)(((int64_t)coef[0] * factor[0] + kHalf) >> 30);
  for (int k = 1; k < 64; k++) {
    const int64_t p = (int64_t)coef[k] * factor[k];
    const int64_t m = ((p < 0 ? -p : p) + off) >> 30;
    out[k] = (int16_t)(p < 0 ? -m : m);
  }
  return VmkCoefBits(out);
}

