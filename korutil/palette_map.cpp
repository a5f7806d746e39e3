// System colours, the squares table, the remap table and the colour cache.
#include <string.h>

#include "korutil/palette.h"

// Ten colours each for entries 0-9 and 246-255, as RGB triples.
static const uint8_t kSystem[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

void KORPaletteSystemColours(uint8_t* palette) {
  // 30 bytes are ten entries of three.
  memcpy(palette, kSystem, 30);
  memcpy(palette + 3 * 246, kSystem[10], 30);
}

// Entry a*64+b holds (a-b)^2: index 3 (a 0, b 3) holds 9, index 130 (a 2, b 2) holds 0; the
// largest, 63^2 = 3969, fits 16 bits.
const uint16_t KORSquares[4096] = {
#define S(i) (uint16_t)(((i) / 64 - (i) % 64) * ((i) / 64 - (i) % 64))
#define S8(i) S(i), S(i + 1), S(i + 2), S(i + 3), S(i + 4), S(i + 5), S(i + 6), S(i + 7)
#define S64(i) S8(i), S8(i + 8), S8(i + 16), S8(i + 24), S8(i + 32), S8(i + 40), S8(i + 48), S8(i + 56)
#define S512(i) S64(i), S64(i + 64), S64(i + 128), S64(i + 192), S64(i + 256), S64(i + 320), S64(i + 384), S64(i + 448)
    S512(0), S512(512), S512(1024), S512(1536), S512(2048), S512(2560), S512(3072), S512(3584),
#undef S512
#undef S64
#undef S8
#undef S
};

uint8_t KORPaletteCacheLookupSlow(uint16_t* cache, uint32_t key, const uint8_t* palette,
                                  int32_t first, int32_t size) {
  const uint32_t r = key >> 12, g = key >> 6 & 63, b = key & 63;
  uint32_t best = 0xFFFFFFFF;
  int32_t found = first;
  for (int32_t e = first; e < first + size; e++) {
    const uint8_t* c = palette + 3 * e;
    // Palette channels are cut to 6 bits to match the key; the sum is at most 3 x 3969.
    const uint32_t d = KORSquares[r * 64 + (c[0] >> 2)] + KORSquares[g * 64 + (c[1] >> 2)] +
                       KORSquares[b * 64 + (c[2] >> 2)];
    // A strict comparison keeps the lowest index on ties; an exact match stops the search.
    if (d < best) {
      best = d;
      found = e;
      if (!d) break;
    }
  }
  // Stored plus 256 so that 0 stays "unknown" even for entry 0.
  cache[key] = (uint16_t)(256 + found);
  return (uint8_t)found;
}

void KORPaletteRemap(uint8_t* remap, const uint8_t* source, const uint8_t* palette, int32_t first,
                     int32_t size) {
  for (int32_t i = 0; i < 256; i++) {
    const uint8_t* s = source + 3 * i;
    // An index inside the window starts at itself, so a colour that did not move keeps its index.
    const int32_t start = i >= first && i < first + size ? i : first;
    uint64_t best = UINT64_MAX;
    int32_t found = start;
    for (int32_t k = 0; k < size; k++) {
      const int32_t e = first + (start - first + k) % size;
      const uint8_t* c = palette + 3 * e;
      const int32_t dr = s[0] - c[0], dg = s[1] - c[1], db = s[2] - c[2];
      // Colour distance times 256 plus index distance, which is at most 255, so index distance
      // only breaks ties of equal colour distance.
      const uint64_t score = (uint64_t)(dr * dr + dg * dg + db * db) * 256 + (uint64_t)(i > e ? i - e : e - i);
      if (score < best) {
        best = score;
        found = e;
        if (!score) break;
      }
    }
    remap[i] = (uint8_t)found;
  }
}
