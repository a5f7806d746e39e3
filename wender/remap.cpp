// WendRemapPalette: the file's colours onto a display palette, by
// rewriting the colours that the trees' leaves carry.
#include <string.h>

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

// The trees whose leaves carry colours: both bytes of mono-colour and full
// leaves, the colour byte of solid type leaves.
static const int32_t kColourTrees[3] = {WEND_TREE_MONOCOLOUR, WEND_TREE_FULL, WEND_TREE_TYPE};

static uint32_t MapLeaf(int32_t tree, uint32_t v, const uint8_t* map) {
  if (tree == WEND_TREE_TYPE) return (v & 3) == 3 ? (v & 0xFF) | (uint32_t)map[v >> 8] << 8 : v;
  return map[v & 255] | (uint32_t)map[v >> 8] << 8;
}

static void Mark(int32_t tree, uint32_t v, uint8_t* used) {
  if (tree == WEND_TREE_TYPE) {
    if ((v & 3) == 3) used[v >> 8] = 1;
  } else {
    used[v & 255] = 1;
    used[v >> 8] = 1;
  }
}

void WendRemapPalette(const void* palette, int32_t count, uint32_t layout, Wend* w) {
  if (!w || !palette || count <= 0 || !w->trees) return;
  if (count > 256) count = 256;
  uint8_t disp[768];
  WendPaletteFromLayout(palette, count, layout, disp);
  uint8_t map[256];
  for (int32_t i = 0; i < 256; i++) {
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
  WendTrees* trees = w->trees;
  if (!w->remapOriginal) {
    // First remap: which colours can the trees produce?
    memset(w->usedColours, 0, sizeof w->usedColours);
    w->usedColours[0] = 1;  // the registers' start value
    uint32_t words = 0;
    for (int32_t tree : kColourTrees) {
      const WendBigTree* t = &trees->tree[tree];
      words += t->count;
      for (uint32_t k = 0; k < t->count; k++) {
        uint32_t node = t->nodes[k];
        if ((node & WEND_NODE_LEAF) && !(node & WEND_NODE_REGISTER)) Mark(tree, node & 0xFFFF, w->usedColours);
      }
    }
    int32_t moves = 0;
    for (int32_t i = 0; i < 256; i++) moves |= w->usedColours[i] && map[i] != i;
    if (!moves) return;
    // The leaves as the file has them: every remap maps from these, so a
    // second remap does not map already mapped colours again.
    w->remapOriginalBytes = words * 4 + 4;
    w->remapOriginal = (uint32_t*)WendAlloc(w, w->remapOriginalBytes);
    if (!w->remapOriginal) return;
    uint32_t* o = w->remapOriginal;
    for (int32_t tree : kColourTrees) {
      const WendBigTree* t = &trees->tree[tree];
      memcpy(o, t->nodes, (size_t)t->count * 4);
      o += t->count;
    }
  }
  const uint32_t* o = w->remapOriginal;
  for (int32_t tree : kColourTrees) {
    WendBigTree* t = &trees->tree[tree];
    for (uint32_t k = 0; k < t->count; k++) {
      uint32_t node = o[k];
      if ((node & WEND_NODE_LEAF) && !(node & WEND_NODE_REGISTER))
        node = WEND_NODE_LEAF | MapLeaf(tree, node & 0xFFFF, map);
      t->nodes[k] = node;
    }
    o += t->count;
    if (tree != WEND_TREE_TYPE) t->reset = (uint16_t)(map[0] * 0x101);
    WendTreeBuildLookup(t);
  }
  memcpy(w->remap, map, sizeof map);
  w->remapFlags = 1;
}
