/*
 * Builds the sound encoder's DSP tables: the plain C++ noise routine at the lowest level, then the
 * SSE2 and AVX2 versions, handed to the shared selection macro.
 */
#include "vornmake/audiodsp.h"

#include <math.h>

#include "common/dsp.h"

static float NoiseRef(const float* v, uint32_t count, float w, float r) {
  float noise = 0;
  for (uint32_t i = 0; i < count; i++) {
    const float e = v[i] - roundf(v[i] * r) * w;
    noise += e * e;
  }
  return noise;
}

static const VmkAudioDsp kC = {NoiseRef};
static const VmkAudioDsp kSse2 = {VmkAudioNoiseSse2};
static const VmkAudioDsp kAvx2 = {VmkAudioNoiseAvx2};
static const VmkAudioDsp* const kLevels[KOR_LEVELS] = {&kC, &kSse2, &kAvx2};

KOR_DSP_FUNCTIONS(VmkAudioDsp, kLevels)
