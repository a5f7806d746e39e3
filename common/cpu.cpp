/*
 * Detects x86 SIMD features once, withholds those set in a global mask, and picks the highest DSP
 * level the remaining features allow. Detection is cached in a function-local static. The mask is
 * seeded from the environment, read and written with relaxed atomics, and applied on every
 * KorCpuFlags call.
 */
#include "common/cpu.h"

#include <stdlib.h>

static uint32_t Detect(void) {
  uint32_t f = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) f |= KOR_CPU_SSE2;
  if (__builtin_cpu_supports("ssse3")) f |= KOR_CPU_SSSE3;
  if (__builtin_cpu_supports("sse4.1")) f |= KOR_CPU_SSE41;
  // The AVX2 routines are compiled with FMA as well.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) f |= KOR_CPU_AVX2;
#endif
  return f;
}

static uint32_t InitialMask(void) {
  const char* mask = getenv("KOR_CPU_MASK");
  // Base 0 accepts decimal, 0x hex or octal; an unset or empty variable masks nothing.
  return mask && *mask ? (uint32_t)strtol(mask, nullptr, 0) : 0;
}

static uint32_t g_mask = InitialMask();

extern "C" uint32_t KorCpuDetected(void) {
  static const uint32_t flags = Detect();
  return flags;
}

extern "C" uint32_t KorCpuFlags(void) { return KorCpuDetected() & ~__atomic_load_n(&g_mask, __ATOMIC_RELAXED); }

extern "C" void KorCpuSetMask(uint32_t mask) { __atomic_store_n(&g_mask, mask, __ATOMIC_RELAXED); }

extern "C" uint32_t KorCpuMask(void) { return __atomic_load_n(&g_mask, __ATOMIC_RELAXED); }

extern "C" uint32_t KorCpuLevelFlags(uint32_t level) {
  switch (level) {
    case KOR_LEVEL_C: return 0;
    case KOR_LEVEL_SSE2: return KOR_CPU_SSE2;
    case KOR_LEVEL_AVX2: return KOR_CPU_SSE2 | KOR_CPU_AVX2;
  }
  return 0xFFFFFFFFu;
}

extern "C" const char* KorCpuLevelName(uint32_t level) {
  static const char* const kNames[KOR_LEVELS] = {"c", "sse2", "avx2"};
  return level < KOR_LEVELS ? kNames[level] : "";
}

extern "C" uint32_t KorCpuLevel(void) {
  uint32_t f = KorCpuFlags(), level = KOR_LEVEL_C;
  // Keeps the highest level whose features are all present: with AVX2 masked, level 2 fails and
  // the result is 1.
  for (uint32_t l = 1; l < KOR_LEVELS; l++)
    if ((f & KorCpuLevelFlags(l)) == KorCpuLevelFlags(l)) level = l;
  return level;
}
