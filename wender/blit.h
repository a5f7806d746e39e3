// Row converters of the blitter: one table per instruction-set level,
// filled with the plain C++ routines and overlaid where SSE2 or AVX2
// versions exist. All levels give the same bytes.
#pragma once

#include <stdint.h>

struct WendBlitRows {
  const char* name;
  // Each source pixel twice across.
  void (*double8)(uint8_t* dst, const uint8_t* src, int32_t n);
  // Each source pixel as its 16-bit colour.
  void (*to16)(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours);
  // Each source pixel twice across as its 16-bit colour.
  void (*double16)(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours);
  // Smoothing: pixel C with left neighbour L (left for the first) and the
  // pixel above U becomes top blend(L, U), blend(C, U); bottom blend(C, L), C.
  // blend is 65536 entries (+3 readable bytes), indexed a * 256 + b.
  void (*smooth8)(uint8_t* top, uint8_t* bottom, const uint8_t* src, const uint8_t* above,
                  int32_t n, uint32_t left, const uint8_t* blend);
  // The same in 16-bit colours; blend16[a * 256 + b] is the two colours
  // averaged with each component halved first, which is
  // ((c[a] >> 1) & half) + ((c[b] >> 1) & half).
  void (*smooth16)(uint16_t* top, uint16_t* bottom, const uint8_t* src, const uint8_t* above,
                   int32_t n, uint32_t left, const uint16_t* colours, const uint16_t* blend16,
                   uint16_t half);
};

enum { WEND_LEVEL_C = 0, WEND_LEVEL_SSE2 = 1, WEND_LEVEL_AVX2 = 2, WEND_LEVELS = 3 };

extern const WendBlitRows kWendBlitRowsC;
// The routines of one level with the lower levels filling its gaps; null
// when this processor lacks the level.
const WendBlitRows* WendBlitRowsAt(int32_t level);
// The routines in use (WendSetMMX chooses).
const WendBlitRows* WendBlitRowsInUse(void);

// Level-specific routines (null slots are taken from the level below).
void WendBlitFillSse2(WendBlitRows* rows);
void WendBlitFillAvx2(WendBlitRows* rows);
