// Processor features for choosing SIMD routines, less those the caller or
// $KOR_CPU_MASK took away.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOR_CPU_SSE2 = 0x01,
  KOR_CPU_SSSE3 = 0x02,
  KOR_CPU_SSE41 = 0x04,
  KOR_CPU_AVX2 = 0x08,  // with FMA
};

// Levels of the DSP tables: each one implies those below it.
enum { KOR_LEVEL_C = 0, KOR_LEVEL_SSE2 = 1, KOR_LEVEL_AVX2 = 2, KOR_LEVELS = 3 };

// Features of this processor, less the mask.
uint32_t KorCpuFlags(void);
// Features the processor has, whatever the mask.
uint32_t KorCpuDetected(void);
// Features to take away (bits of KOR_CPU_*; all ones: plain C++ only). The
// mask starts as the number in $KOR_CPU_MASK (0 without it). Routine tables
// filled afterwards follow it; those already filled keep their choice.
void KorCpuSetMask(uint32_t mask);
uint32_t KorCpuMask(void);
// The highest DSP level the features allow.
uint32_t KorCpuLevel(void);
// The features a level needs, and its name ("c", "sse2", "avx2").
uint32_t KorCpuLevelFlags(uint32_t level);
const char* KorCpuLevelName(uint32_t level);

#ifdef __cplusplus
}
#endif
