/*
 * Resizes a picture. For each destination column and row it computes once the 16.16 source
 * position of the pixel centre. It then either copies the nearest source pixel or blends the four
 * source pixels around that position, channel by channel.
 */
#include "common/scale.h"

#include <string.h>

#include <vector>

namespace {

// Source position of each destination pixel centre, 16.16 fixed point,
// clamped to [0, size - 1].
std::vector<int64_t> Positions(int32_t from, int32_t to) {
  std::vector<int64_t> p((size_t)to);
  for (int32_t i = 0; i < to; i++) {
    // Centre i lies at (i + 0.5) x from / to source pixels, minus 0.5. Scaling 2 pixels to 4 gives
    // -0.25 (clamped to 0), 0.25, 0.75 and 1.25 (clamped to 1). When from equals to, v is exactly
    // i.
    int64_t v = (((int64_t)2 * i + 1) * from * 65536 / to - 65536) / 2;
    if (v < 0) v = 0;
    if (v > (int64_t)(from - 1) * 65536) v = (int64_t)(from - 1) * 65536;
    p[(size_t)i] = v;
  }
  return p;
}

}  // namespace

void KorScalePicture(const uint8_t* src, int32_t srcPitch, int32_t sw, int32_t sh, uint8_t* dst,
                     int32_t dstPitch, int32_t dw, int32_t dh, int32_t bytes, int smooth) {
  // Bad sizes or pixel widths leave dst untouched.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || bytes < 1 || bytes > 4) return;
  const std::vector<int64_t> xs = Positions(sw, dw), ys = Positions(sh, dh);
  for (int32_t y = 0; y < dh; y++) {
    uint8_t* out = dst + (size_t)y * dstPitch;
    const int64_t py = ys[(size_t)y];
    const int32_t y0 = (int32_t)(py >> 16);
    if (!smooth) {
      // Nearest: round the position.
      const int32_t ny = (int32_t)((py + 32768) >> 16);
      const uint8_t* row = src + (size_t)(ny < sh ? ny : sh - 1) * srcPitch;
      for (int32_t x = 0; x < dw; x++) {
        int32_t nx = (int32_t)((xs[(size_t)x] + 32768) >> 16);
        if (nx >= sw) nx = sw - 1;
        memcpy(out + (size_t)x * bytes, row + (size_t)nx * bytes, (size_t)bytes);
      }
      continue;
    }
    // At the last row or column the neighbour is the pixel itself, so nothing is read past the
    // edge.
    const int32_t y1 = y0 + 1 < sh ? y0 + 1 : y0;
    const uint32_t fy = (uint32_t)(py & 0xFFFF) >> 8;  // 0-255
    const uint8_t* r0 = src + (size_t)y0 * srcPitch;
    const uint8_t* r1 = src + (size_t)y1 * srcPitch;
    for (int32_t x = 0; x < dw; x++) {
      const int64_t px = xs[(size_t)x];
      const int32_t x0 = (int32_t)(px >> 16), x1 = x0 + 1 < sw ? x0 + 1 : x0;
      const uint32_t fx = (uint32_t)(px & 0xFFFF) >> 8;
      for (int32_t c = 0; c < bytes; c++) {
        const uint32_t a = r0[(size_t)x0 * bytes + c], b = r0[(size_t)x1 * bytes + c];
        const uint32_t d = r1[(size_t)x0 * bytes + c], e = r1[(size_t)x1 * bytes + c];
        // Weights are cut to 8 bits, so the sum of at most 255 x 256 x 256 fits 32 bits. Each
        // weight pair totals 256, so the shift by 16 divides by 65536, and half of that is added
        // to round.
        const uint32_t top = a * (256 - fx) + b * fx, bottom = d * (256 - fx) + e * fx;
        out[(size_t)x * bytes + c] = (uint8_t)((top * (256 - fy) + bottom * fy + 32768) >> 16);
      }
    }
  }
}
