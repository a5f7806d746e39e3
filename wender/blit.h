// Row converters of the blitter: one table of slots filled with the plain
// C++ routines and overlaid level by level where SSE2 or AVX2 versions
// exist. All levels give the same bytes.
#pragma once

#include <stdint.h>

struct WendBlitRows {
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

// The table of a level (KOR_LEVEL_*), lower levels filling its gaps.
void WendBlitDspInit(WendBlitRows* t, uint32_t level);
// Levels with routines of their own (bit l for level l).
uint32_t WendBlitDspLevels(void);
// The routines in use: this processor's level, or the plain ones when
// WendSetMMX forbade SIMD.
const WendBlitRows* WendBlitRowsInUse(void);

// The plain routines (which also finish the SIMD ones' rows), and each
// level's own routines (null slots come from the level below).
extern const WendBlitRows kWendBlitC;
extern const WendBlitRows kWendBlitSse2;
extern const WendBlitRows kWendBlitAvx2;
