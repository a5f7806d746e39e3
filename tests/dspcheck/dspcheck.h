// The SIMD harness: a registry of DSP families. A family is one routine
// slot (or a few that belong together) of a module's DSP table; it makes
// random inputs, runs the slot filled at a level and the C reference on
// them, and says what differs. The harness test runs every family at every
// level the machine has, the benches time the same families.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/cpu.h"

// A small, fast generator: the same seed gives the same inputs everywhere.
struct KorRng {
  uint64_t s;
  explicit KorRng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t Below(uint32_t n) { return n ? (uint32_t)(Next() % n) : 0; }
  int32_t Between(int32_t lo, int32_t hi) { return lo + (int32_t)Below((uint32_t)(hi - lo + 1)); }
  void Bytes(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) p[i] = (uint8_t)Next();
  }
};

struct KorDspFamily {
  const char* name;  // module.routine, e.g. "vorn.audio.round"
  // Levels that have routines of their own (bit l for level l).
  uint32_t (*levels)(void);
  // One trial on inputs drawn from rng: "" when the routine of `level`
  // agrees with the reference, else what differs.
  std::string (*check)(uint32_t level, KorRng& rng);
  // Timing: setup makes fixed inputs for the routine of `level`, run calls
  // it once, done frees them. items: units of work of one run (itemName).
  void* (*setup)(uint32_t level);
  void (*run)(void* state);
  void (*done)(void* state);
  uint64_t items;
  const char* itemName;
  // Trials a harness run makes (0: the default).
  uint32_t trials;
};

// Every family.
const std::vector<const KorDspFamily*>& KorDspFamilies();
// Levels this machine can run (bit l for level l).
uint32_t KorDspMachineLevels();
// Levels to run a family at: the machine's that have routines of their own,
// above the C level.
uint32_t KorDspLevelsToCheck(const KorDspFamily* f);

// "" when a and b agree, else the first differing index and both values.
template <class T>
std::string KorDspCompare(const T* want, const T* got, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (!(want[i] == got[i]))
      return "index " + std::to_string(i) + ": " + std::to_string(want[i]) + " != " + std::to_string(got[i]);
  return "";
}
