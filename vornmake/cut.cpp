/*
 * Detects scene cuts from thumbnails of the luminance plane. Each frame is reduced to its 8 x 8
 * block means, its thumbnail is compared with the previous frame's, and that change is judged
 * against the change before it.
 */
#include "vornmake/cut.h"

#include <stdlib.h>

// In 1/16 levels: a change this large is always a cut; one from the lower
// limit up is when it is 7/4 of the change before it or more.
static const uint32_t kCutAlways = 24 * 16, kCutJump = 10 * 16;

void VmkThumbnail(const uint8_t* y, uint32_t width, uint32_t height, uint8_t* out) {
  const uint32_t tw = width / 8, th = height / 8;
  for (uint32_t by = 0; by < th; by++)
    for (uint32_t bx = 0; bx < tw; bx++) {
      uint32_t sum = 0;
      const uint8_t* p = y + (size_t)by * 8 * width + bx * 8;
      for (int r = 0; r < 8; r++, p += width)
        for (int c = 0; c < 8; c++) sum += p[c];
      // Rounded mean of 64 samples; a partial block at the right or bottom edge is left out.
      out[(size_t)by * tw + bx] = (uint8_t)((sum + 32) >> 6);
    }
}

uint32_t VmkThumbnailChange(const uint8_t* prev, const uint8_t* cur, uint32_t width, uint32_t height) {
  const int tw = (int)(width / 8), th = (int)(height / 8);
  // Thumbnails under 3 x 3 report no change, so they never make a cut.
  if (tw < 3 || th < 3) return 0;
  uint64_t total = 0;
  for (int y = 0; y < th; y++)
    for (int x = 0; x < tw; x++) {
      const int v = cur[(size_t)y * tw + x];
      int best = 255;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int yy = y + dy, xx = x + dx;
          if (yy < 0 || yy >= th || xx < 0 || xx >= tw) continue;
          const int d = abs(v - prev[(size_t)yy * tw + xx]);
          if (d < best) best = d;
        }
      total += (uint32_t)best;
    }
  // Mean of the best differences, times 16.
  return (uint32_t)(total * 16 / ((uint64_t)tw * (uint64_t)th));
}

int VmkSceneCut(uint32_t change, uint32_t before) {
  // A change of 200 after 100 is a cut: 200 >= 160 and 4 x 200 = 800 >= 7 x 100 = 700. The 64-bit
  // products keep large changes from wrapping.
  return change >= kCutAlways || (change >= kCutJump && 4 * (uint64_t)change >= 7 * (uint64_t)before);
}
