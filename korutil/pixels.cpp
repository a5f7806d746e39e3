// Row conversions of the movie readers.
#include "korutil/pixels.h"

#include <string.h>

static void Row8(const uint8_t* s, const uint8_t* pal, uint8_t* o, uint32_t bpp, uint32_t w) {
  for (uint32_t x = 0; x < w; x++, o += bpp) {
    // Palette entries are 4 bytes; the first three are copied.
    const uint8_t* c = pal + 4 * s[x];
    o[0] = c[0];
    o[1] = c[1];
    o[2] = c[2];
    if (bpp == 4) o[3] = 255;
  }
}

static void Row16(const uint8_t* s, uint8_t* o, uint32_t bpp, uint32_t w) {
  for (uint32_t x = 0; x < w; x++, o += bpp) {
    // Little-endian 5-5-5; each field is widened by repeating its top bits: 31 becomes 248|7 =
    // 255, and 16 becomes 128|4 = 132.
    const uint32_t p = (uint32_t)s[2 * x] | (uint32_t)s[2 * x + 1] << 8;
    const uint32_t r = p >> 10 & 31, g = p >> 5 & 31, b = p & 31;
    o[0] = (uint8_t)(b << 3 | b >> 2);
    o[1] = (uint8_t)(g << 3 | g >> 2);
    o[2] = (uint8_t)(r << 3 | r >> 2);
    if (bpp == 4) o[3] = 255;
  }
}

static void Row24to32(const uint8_t* s, uint8_t* o, uint32_t w) {
  for (uint32_t x = 0; x < w; x++, s += 3, o += 4) {
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
    o[3] = 255;
  }
}

static void Row32to24(const uint8_t* s, uint8_t* o, uint32_t w) {
  for (uint32_t x = 0; x < w; x++, s += 4, o += 3) {
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
  }
}

void PixelsConvert(const uint8_t* src, int32_t srcPitch, int32_t srcDepth, const uint8_t* palette,
                   uint8_t* dst, int32_t dstPitch, int32_t dstDepth, uint32_t width, uint32_t height) {
  // Bytes per output pixel, also the copy width when the depths are equal.
  const uint32_t bpp = (uint32_t)dstDepth / 8;
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* s = src + (int64_t)y * srcPitch;
    uint8_t* o = dst + (int64_t)y * dstPitch;
    // An unsupported destination depth stops at the first row, and an unknown source depth leaves
    // each row unwritten; equal depths are tested first, so Row24to32 and Row32to24 only see their
    // own pairs.
    if (srcDepth == dstDepth)
      memcpy(o, s, (size_t)width * bpp);
    else if (dstDepth != 24 && dstDepth != 32)
      return;
    else if (srcDepth == 8)
      Row8(s, palette, o, bpp, width);
    else if (srcDepth == 16)
      Row16(s, o, bpp, width);
    else if (srcDepth == 24)
      Row24to32(s, o, width);
    else if (srcDepth == 32)
      Row32to24(s, o, width);
  }
}
