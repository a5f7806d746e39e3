// The plain C++ row converters, the levels' table and the choice of level.
#include <atomic>

#include "common/dsp.h"
#include "wender/blit.h"
#include "wender/video.h"
#include "wender/wender.h"

// This plain routine also finishes the rows of the SIMD versions, covering the pixels left over
// after their last full block. Each source byte fills two adjacent bytes, so dst needs 2 * n
// bytes.
static void Double8(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; i++) dst[2 * i] = dst[2 * i + 1] = src[i];
}

static void To16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  for (int32_t i = 0; i < n; i++) dst[i] = colours[src[i]];
}

static void Double16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  for (int32_t i = 0; i < n; i++) dst[2 * i] = dst[2 * i + 1] = colours[src[i]];
}

// l carries the previous source pixel, so every pixel's left neighbour is the one before it and
// only the first uses left. The table row is the first operand: blend[a * 256 + b].
static void Smooth8(uint8_t* top, uint8_t* bottom, const uint8_t* src, const uint8_t* above,
                    int32_t n, uint32_t left, const uint8_t* blend) {
  uint32_t l = left;
  for (int32_t i = 0; i < n; i++) {
    uint32_t c = src[i], u = above[i];
    top[2 * i] = blend[l * 256 + u];
    top[2 * i + 1] = blend[c * 256 + u];
    bottom[2 * i] = blend[c * 256 + l];
    bottom[2 * i + 1] = (uint8_t)c;
    l = c;
  }
}

// The half mask goes unused here because blend16 already holds the halved sums. The SIMD versions
// compute the same sums from half, so all levels give the same pixels.
static void Smooth16(uint16_t* top, uint16_t* bottom, const uint8_t* src, const uint8_t* above,
                     int32_t n, uint32_t left, const uint16_t* colours, const uint16_t* blend16,
                     uint16_t) {
  uint32_t l = left;
  for (int32_t i = 0; i < n; i++) {
    uint32_t c = src[i], u = above[i];
    top[2 * i] = blend16[l * 256 + u];
    top[2 * i + 1] = blend16[c * 256 + u];
    bottom[2 * i] = blend16[c * 256 + l];
    bottom[2 * i + 1] = colours[c];
    l = c;
  }
}

const WendBlitRows kWendBlitC = {Double8, To16, Double16, Smooth8, Smooth16};
// Indexed by level, lowest first, which KorDspFill uses to fill a level's null slots from the
// levels below it.
static const WendBlitRows* const kLevels[KOR_LEVELS] = {&kWendBlitC, &kWendBlitSse2, &kWendBlitAvx2};

void WendBlitDspInit(WendBlitRows* t, uint32_t level) { KorDspFill(t, kLevels, level); }

uint32_t WendBlitDspLevels(void) { return KorDspLevels(kLevels); }

static std::atomic<int32_t> g_allowSimd{1};

int32_t WendSetMMX(int32_t allow) {
  // Only 0 and 1 change the setting. Any other value, such as the 2 the blitter passes, only asks
  // for the current answer.
  if (allow == 0 || allow == 1) g_allowSimd = allow;
  // Returns 1 only when SIMD is allowed and the processor is above the plain level.
  return g_allowSimd && KorCpuLevel() > KOR_LEVEL_C;
}

uint32_t WendSimdLevel(void) { return g_allowSimd ? KorCpuLevel() : (uint32_t)KOR_LEVEL_C; }

const WendBlitRows* WendBlitRowsInUse(void) {
  // One table per level, filled on first use; the level follows the CPU
  // mask as it is now.
  static const struct Tables {
    WendBlitRows t[KOR_LEVELS];
    // The function-local static is built once, under C++'s guarded initialisation of statics, with
    // every level's table filled from the levels below it.
    Tables() {
      for (uint32_t l = 0; l < KOR_LEVELS; l++) WendBlitDspInit(&t[l], l);
    }
  } tables;
  // The level is read on every call, so a later WendSetMMX(0) switches callers to the plain table
  // at once.
  return &tables.t[WendSimdLevel()];
}
