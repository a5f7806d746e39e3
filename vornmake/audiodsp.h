// The sound encoder's inner routine, with a plain C++ reference and SIMD
// versions chosen at start-up.
#pragma once

#include <stdint.h>

// Quantisation noise of count values at step w (r = 1 / w): the sum of
// (v - n w)^2 with n = v r rounded to the nearest integer, halves away from
// zero. |v r| must stay below 2^31.
typedef float (*VmkAudioNoiseProc)(const float* v, uint32_t count, float w, float r);

// The sound encoder's DSP table.
typedef struct VmkAudioDsp {
  VmkAudioNoiseProc noise;
} VmkAudioDsp;
// Fills t with the C++ reference overlaid up to level (KOR_LEVEL_*).
void VmkAudioDspInit(VmkAudioDsp* t, uint32_t level);
// Levels with routines of their own (bit l for level l).
uint32_t VmkAudioDspLevels(void);
// The table for this processor, filled once.
const VmkAudioDsp* VmkAudioDspGet(void);

float VmkAudioNoiseSse2(const float* v, uint32_t count, float w, float r);
float VmkAudioNoiseAvx2(const float* v, uint32_t count, float w, float r);
