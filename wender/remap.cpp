// WendRemapPalette: the file's colours onto a display palette. The map is
// applied as blocks are written; the trees keep the file's values, so the
// recent-value registers compare what the encoder compared.
#include <string.h>

#include <initializer_list>

#include "wender/colour.h"
#include "wender/internal.h"

void WendPaletteFromLayout(const void* palette, int32_t count, uint32_t layout, uint8_t* rgb) {
  const uint8_t* p = (const uint8_t*)palette;
  uint32_t comp = (layout & WEND_PAL_WIDE) ? 2 : 1;
  uint32_t entry = ((layout & WEND_PAL_4BYTE) ? 4 : 3) * comp;
  uint32_t at = ((layout & WEND_PAL_4BYTE) && (layout & WEND_PAL_OFFSET1)) ? comp : 0;
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* e = p + (size_t)i * entry + at;
    uint8_t a = e[0], b = e[comp], c = e[2 * comp];
    rgb[3 * i] = (layout & WEND_PAL_BGR) ? c : a;
    rgb[3 * i + 1] = b;
    rgb[3 * i + 2] = (layout & WEND_PAL_BGR) ? a : c;
  }
}

// The colours the trees can produce: both bytes of mono-colour and full
// leaves, the colour byte of solid type leaves, and 0 (the registers'
// value at each frame's start).
static void UsedColours(const WendTrees* trees, uint8_t* used) {
  memset(used, 0, 256);
  used[0] = 1;
  for (int32_t i : {WEND_TREE_MONOCOLOUR, WEND_TREE_FULL, WEND_TREE_TYPE}) {
    const KorHuffTree* t = &trees->tree[i].t;
    for (uint32_t k = 0; k < t->count; k++) {
      uint32_t v = t->nodes[k];
      if (v & (KOR_HUFF_INNER | WEND_SYMBOL_REGISTER)) continue;
      if (i != WEND_TREE_TYPE) {
        used[v & 255] = 1;
        used[v >> 8] = 1;
      } else if ((v & 3) == 3) {
        used[v >> 8] = 1;
      }
    }
  }
}

void WendRemapPalette(const void* palette, int32_t count, uint32_t layout, Wend* w) {
  if (!w || !palette || count <= 0 || !w->trees) return;
  if (count > 256) count = 256;
  uint8_t disp[768];
  WendPaletteFromLayout(palette, count, layout, disp);
  uint8_t map[256];
  for (int32_t i = 0; i < 256; i++) {
    // The entry at the same place when the colours agree in their top 6
    // bits, else the first nearest entry scanning from there.
    const uint8_t* f = w->palette + 3 * i;
    int32_t start = i % count;
    const uint8_t* d = disp + 3 * start;
    if (((f[0] ^ d[0]) | (f[1] ^ d[1]) | (f[2] ^ d[2])) < 4) {
      map[i] = (uint8_t)start;
      continue;
    }
    int32_t best = start;
    int64_t bestD = -1;
    for (int32_t k = 0; k < count; k++) {
      int32_t j = (start + k) % count;
      const uint8_t* e = disp + 3 * j;
      int64_t dr = f[0] - e[0], dg = f[1] - e[1], db = f[2] - e[2];
      int64_t dist = dr * dr + dg * dg + db * db;
      if (bestD < 0 || dist < bestD) {
        bestD = dist;
        best = j;
        if (!dist) break;
      }
    }
    map[i] = (uint8_t)best;
  }
  UsedColours(w->trees, w->usedColours);
  int32_t moves = 0;
  for (int32_t i = 0; i < 256; i++) moves |= w->usedColours[i] && map[i] != i;
  memcpy(w->remap, map, sizeof map);
  w->remapFlags = moves;
}
