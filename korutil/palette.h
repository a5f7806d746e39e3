// Palette reduction: colour keys, the median-cut quantiser, slot
// assignment, the remap table of 8-bit sources and the colour cache of
// true-colour ones.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "korutil/korutil.h"

enum { KOR_KEYS = 262144 };  // 18-bit colour keys

// Red, green and blue (8 bits) to an 18-bit key: the top 6 bits of each.
static inline uint32_t KORPaletteKey(uint32_t r, uint32_t g, uint32_t b) {
  return (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
}
// A 5-5-5 pixel (red at bit 10) to a key: each field doubled to 6 bits.
static inline uint32_t KORPaletteKey555(uint32_t v) {
  return (v >> 10 & 31) << 13 | (v >> 5 & 31) << 7 | (v & 31) << 1;
}

// The 20 system colours: entries 0-9 and 246-255.
void KORPaletteSystemColours(uint8_t* palette);
// (a - b)^2 for 6-bit a, b at a * 64 + b.
extern const uint16_t KORSquares[4096];

// The index of the palette entry (first .. first + size - 1) nearest to
// key on 6-bit values; cache (KOR_KEYS entries, 0 = unknown, else 256 +
// index) remembers the answer.
uint8_t KORPaletteCacheLookupSlow(uint16_t* cache, uint32_t key, const uint8_t* palette,
                                  int32_t first, int32_t size);
static inline uint8_t KORPaletteCacheLookup(uint16_t* cache, uint32_t key, const uint8_t* palette,
                                            int32_t first, int32_t size) {
  const uint16_t v = cache[key];
  return v >= 256 ? (uint8_t)(v - 256) : KORPaletteCacheLookupSlow(cache, key, palette, first, size);
}
// remap[i]: the entry of palette (first .. first + size - 1) nearest to
// source colour i, starting the search at i and preferring near indices.
void KORPaletteRemap(uint8_t* remap, const uint8_t* source, const uint8_t* palette, int32_t first,
                     int32_t size);

// Median cut of a histogram (KOR_KEYS counts) into size entries of palette
// from first, keeping freeStart entries at the start and freeEnd at the
// end untouched; usage (256 counts or null) weighs the slots the current
// picture uses so that they change least. Returns the colours made; -1
// when the callback cancelled before any split.
int32_t KORQuantise(uint8_t* palette, const uint32_t* histogram, int32_t first, int32_t size,
                    int32_t freeStart, int32_t freeEnd, const uint32_t* usage,
                    KORCallback callback);
// Places colours (count x RGB) into slots first .. first + count - 1 of
// palette with the least change weighed by usage (indexed by palette
// entry; null = none); slots is the number of slots, at least count.
void KORPaletteAssign(uint8_t* palette, int32_t first, int32_t slots, const uint8_t* colours,
                      int32_t count, const uint32_t* usage);
