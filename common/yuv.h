// YUV pictures to 32-bit blue, green, red, 255 pixels: BT.601 or BT.709
// matrices, limited (studio) or full range, 8 to 16 bits per sample
// (deeper samples are rounded to 8 bits first), 4:2:0, 4:2:2, 4:4:4 or
// luminance only. Every YUV source of the kit converts through here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/cpu.h"

enum { KOR_YUV_BT601 = 0, KOR_YUV_BT709 = 1 };

// Fixed-point coefficients (1/8192 units) of one matrix and range.
struct KorYuvCoefs {
  int32_t yOffset;    // 16 (limited) or 0 (full)
  int32_t y;          // luminance gain
  int32_t rv, gu, gv, bu;  // chroma gains (gu, gv subtracted)
};

struct KorYuvPicture {
  const void* plane[3];    // Y, Cb, Cr; 16-bit samples when bits > 8
  ptrdiff_t stride[3];     // bytes between rows
  uint32_t width, height;  // luminance samples
  uint32_t bits;           // 8 to 16
  uint32_t shiftX, shiftY; // chroma subsampling (0 or 1 each)
  int32_t mono;            // no chroma planes: grey
  int32_t matrix;          // KOR_YUV_*
  int32_t fullRange;
};

void KorYuvCoefsOf(int32_t matrix, int32_t fullRange, KorYuvCoefs* c);

// One pixel: blue, green, red, 255 at o.
static inline void KorYuvPixel(uint8_t* o, int32_t y, int32_t u, int32_t v, const KorYuvCoefs* c) {
  const int32_t l = (y - c->yOffset) * c->y + 4096;
  u -= 128, v -= 128;
  const int32_t px[3] = {(l + c->bu * u) >> 13, (l - c->gu * u - c->gv * v) >> 13, (l + c->rv * v) >> 13};
  for (int i = 0; i < 3; i++) o[i] = (uint8_t)(px[i] < 0 ? 0 : px[i] > 255 ? 255 : px[i]);
  o[3] = 255;
}

// The matrix to use for an ITU-T H.273 matrix code (1 BT.709; 5, 6 BT.601;
// anything else unspecified): unspecified pictures of 720 rows or more are
// taken as BT.709, smaller ones as BT.601.
int32_t KorYuvMatrixOf(int32_t code, uint32_t height);

// Converts width x height pixels (the smaller of the picture's and these)
// into dst, rows `pitch` bytes apart. False when memory for a row runs out.
bool KorYuvToBgra(const KorYuvPicture* p, uint8_t* dst, ptrdiff_t pitch, uint32_t width, uint32_t height);

// The routine slots.
struct KorYuvDsp {
  // One row: width pixels from luminance and half-width chroma (each chroma
  // sample covers two pixels).
  void (*row422)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgra, uint32_t width,
                 const KorYuvCoefs* c);
  // Samples of more than 8 bits rounded to 8: (s + half) >> shift, at most
  // 255; shift 1 to 8.
  void (*narrow)(const uint16_t* src, uint8_t* dst, uint32_t n, uint32_t shift);
};
void KorYuvDspInit(KorYuvDsp* t, uint32_t level);
uint32_t KorYuvDspLevels(void);
