// The DSP table pattern: a module keeps its interchangeable inner routines
// in one record of named function pointers (slots). The record is filled
// with the C++ reference routines, then overlaid level by level (SSE2, then
// AVX2) with the slots each level provides, up to the level the processor
// allows (KorCpuLevel, which follows the CPU mask):
//
//   struct FooDsp { void (*add)(...); int (*sum)(...); };
//   static const FooDsp kFooC = {AddC, SumC};
//   static const FooDsp kFooSse2 = {.add = AddSse2};  // sum stays the C one
//   static const FooDsp* const kFooLevels[KOR_LEVELS] = {&kFooC, &kFooSse2, nullptr};
//   KOR_DSP_FUNCTIONS(FooDsp, kFooLevels)  // FooDspInit, FooDspLevels, FooDspGet
//
// A module's table for this processor is filled once (FooDspGet); tests and
// benches fill tables at every level the processor has (FooDspInit) and
// register each module's families with the SIMD harness (tests/dspcheck).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/cpu.h"

// Copies the non-null slots of `level` over `table` (bytes: the record's
// size, a whole number of function pointers).
void KorDspOverlay(void* table, const void* level, size_t bytes);

template <class T>
void KorDspFill(T* table, const T* const (&levels)[KOR_LEVELS], uint32_t level) {
  static_assert(sizeof(T) % sizeof(void (*)()) == 0, "a record of function pointers");
  *table = *levels[KOR_LEVEL_C];
  for (uint32_t l = KOR_LEVEL_C + 1; l <= level && l < KOR_LEVELS; l++)
    if (levels[l]) KorDspOverlay(table, levels[l], sizeof(T));
}

// The table for the level this processor allows now.
template <class T>
T KorDspMake(const T* const (&levels)[KOR_LEVELS]) {
  T t;
  KorDspFill(&t, levels, KorCpuLevel());
  return t;
}

// Levels that have routines of their own in a table (bit l for level l;
// the C level always): a harness runs a family only at these.
template <class T>
uint32_t KorDspLevels(const T* const (&levels)[KOR_LEVELS]) {
  uint32_t m = 1;
  for (uint32_t l = 1; l < KOR_LEVELS; l++)
    if (levels[l]) m |= 1u << l;
  return m;
}

// A module's three functions over its levels array: <T>Init(table, level)
// fills a table, <T>Levels() says which levels have routines of their own,
// <T>Get() is the table for this processor, filled once.
#define KOR_DSP_FUNCTIONS(T, levels)                                       \
  void T##Init(T* t, uint32_t level) { KorDspFill(t, levels, level); }     \
  uint32_t T##Levels(void) { return KorDspLevels(levels); }                \
  const T* T##Get(void) {                                                  \
    static const T table = KorDspMake(levels);                             \
    return &table;                                                         \
  }
