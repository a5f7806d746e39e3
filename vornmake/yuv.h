// Conversion of 32-bit pixels (blue, green, red, alpha) to the encoder's
// planes: luminance per pixel, Cr and Cb per 2 x 2 square. Shared with
// front ends that compare pictures with what the encoder works on.
#pragma once

#include <stdint.h>

// One row: luminance, and alpha when a is not null.
static inline void VmkYuvLumaRow(const uint8_t* s, uint32_t w, uint8_t* y, uint8_t* a) {
  for (uint32_t x = 0; x < w; x++) {
    const int b = s[x * 4], g = s[x * 4 + 1], r = s[x * 4 + 2];
    // Rounded: a grey level comes back from the 8-bit studio range intact.
    y[x] = (uint8_t)((100 * b + 516 * g + 263 * r + 512) / 1024 + 16);
    if (a) a[x] = s[x * 4 + 3];
  }
}

// Chroma of the row pair r0, r1 (the same row at an odd bottom edge) of w
// pixels: (w + 1) / 2 samples each, the last column standing in for a
// missing one. The division rounds to the nearest, halves away from zero
// (so neither sign drifts); the result is kept modulo 256.
static inline void VmkYuvChromaRow(const uint8_t* r0, const uint8_t* r1, uint32_t w, uint8_t* cr, uint8_t* cb) {
  for (uint32_t cx = 0; cx < (w + 1) / 2; cx++) {
    const uint32_t x0 = 2 * cx * 4, x1 = 2 * cx + 1 < w ? x0 + 4 : x0;
    const int bs = r0[x0] + r0[x1] + r1[x0] + r1[x1];
    const int gs = r0[x0 + 1] + r0[x1 + 1] + r1[x0 + 1] + r1[x1 + 1];
    const int rs = r0[x0 + 2] + r0[x1 + 2] + r1[x0 + 2] + r1[x1 + 2];
    const int vr = 450 * rs - 377 * gs - 73 * bs, vb = 450 * bs - 298 * gs - 152 * rs;
    cr[cx] = (uint8_t)((vr >= 0 ? vr + 2048 : vr - 2048) / 4096 + 128);
    cb[cx] = (uint8_t)((vb >= 0 ? vb + 2048 : vb - 2048) / 4096 + 128);
  }
}
