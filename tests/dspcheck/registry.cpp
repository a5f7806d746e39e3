/*
 * Lists every DSP family that the harness and benches run, and works out the CPU levels to check
 * each at. A level counts as present when all the feature flags it needs are detected, and bit 0,
 * the C level that the checks compare against, is always removed.
 */
#include "dspcheck.h"

#include "common/cpu.h"

extern const KorDspFamily kVornAudioRoundFamily;
extern const KorDspFamily kVornConvertFamily;
extern const KorDspFamily kVornConvertValuesFamily;
extern const KorDspFamily kVornIdctFamily;
extern const KorDspFamily kVornFftFamily;
extern const KorDspFamily kVmkBlocksFamily;
extern const KorDspFamily kVmkQuantiseFamily;
extern const KorDspFamily kVmkSearchFamily;
extern const KorDspFamily kVmkNoiseFamily;
extern const KorDspFamily kWendBlitDouble8Family, kWendBlitTo16Family, kWendBlitDouble16Family,
    kWendBlitSmooth8Family, kWendBlitSmooth16Family, kWendVideoFrame16Family;
extern const KorDspFamily kCommonYuvRowFamily;
extern const KorDspFamily kCommonYuvNarrowFamily;

// A function-local static built on first use, so every caller shares one list in this order.
const std::vector<const KorDspFamily*>& KorDspFamilies() {
  static const std::vector<const KorDspFamily*> all = {
      &kVornAudioRoundFamily,   &kVornConvertFamily,      &kVornConvertValuesFamily, &kVornIdctFamily,
      &kVornFftFamily,          &kVmkBlocksFamily,        &kVmkQuantiseFamily,       &kVmkSearchFamily,
      &kVmkNoiseFamily,         &kWendBlitDouble8Family,  &kWendBlitTo16Family,      &kWendBlitDouble16Family,
      &kWendBlitSmooth8Family,  &kWendBlitSmooth16Family, &kWendVideoFrame16Family,  &kCommonYuvRowFamily,
      &kCommonYuvNarrowFamily,
  };
  return all;
}

uint32_t KorDspMachineLevels() {
  uint32_t have = KorCpuDetected(), m = 0;
  for (uint32_t l = 0; l < KOR_LEVELS; l++)
    if ((have & KorCpuLevelFlags(l)) == KorCpuLevelFlags(l)) m |= 1u << l;
  return m;
}

// For example, routines at levels 0b1011 on a machine with 0b0111 give 0b0010.
uint32_t KorDspLevelsToCheck(const KorDspFamily* f) { return f->levels() & KorDspMachineLevels() & ~1u; }
