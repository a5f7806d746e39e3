// The plain C++ row converters and the choice of level.
#include <atomic>

#include "vorn/cpu.h"
#include "wender/blit.h"
#include "wender/wender.h"

static void Double8(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; i++) dst[2 * i] = dst[2 * i + 1] = src[i];
}

static void To16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  for (int32_t i = 0; i < n; i++) dst[i] = colours[src[i]];
}

static void Double16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  for (int32_t i = 0; i < n; i++) dst[2 * i] = dst[2 * i + 1] = colours[src[i]];
}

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

const WendBlitRows kWendBlitRowsC = {"C++", Double8, To16, Double16, Smooth8, Smooth16};

static WendBlitRows Build(int32_t level) {
  WendBlitRows r = kWendBlitRowsC;
  if (level >= WEND_LEVEL_SSE2) {
    r.name = "SSE2";
    WendBlitFillSse2(&r);
  }
  if (level >= WEND_LEVEL_AVX2) {
    r.name = "AVX2";
    WendBlitFillAvx2(&r);
  }
  return r;
}

static int32_t BestLevel(void) {
  uint32_t f = VornCpuFlags();
  if (f & VORN_CPU_AVX2) return WEND_LEVEL_AVX2;
  if (f & VORN_CPU_SSE2) return WEND_LEVEL_SSE2;
  return WEND_LEVEL_C;
}

const WendBlitRows* WendBlitRowsAt(int32_t level) {
  static const WendBlitRows levels[WEND_LEVELS] = {Build(0), Build(1), Build(2)};
  if (level < 0 || level >= WEND_LEVELS || level > BestLevel()) return nullptr;
  return &levels[level];
}

static std::atomic<int32_t> g_allowSimd{1};

int32_t WendSetMMX(int32_t allow) {
  if (allow == 0 || allow == 1) g_allowSimd = allow;
  return g_allowSimd && BestLevel() > WEND_LEVEL_C;
}

const WendBlitRows* WendBlitRowsInUse(void) {
  return WendBlitRowsAt(g_allowSimd ? BestLevel() : WEND_LEVEL_C);
}
