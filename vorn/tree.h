// Per-plane symbol trees: one of the sixteen prefix codes with its symbols
// permuted, decoded by one lookup on a 7-bit peek.
#pragma once

#include <stdint.h>

#include "common/bits.h"
#include "common/huffman.h"

enum { VORN_TREE_BITS = 7 };

struct VornTree {
  uint8_t lookup[1 << VORN_TREE_BITS];  // a compact Huffman table (KorHuff8)
};

// Reads a tree description (code number and permutation) and builds its
// lookup table.
void VornTreeRead(KorBitReader* b, VornTree* tree);

// Builds the lookup for code number t with perm[symbol index] = value.
void VornTreeBuild(VornTree* tree, uint32_t t, const uint8_t* perm);

// A symbol from bits already in the cache (at least 7 of them).
inline uint32_t VornTreePeekGet(KorBitReader* b, const VornTree* tree) {
  return KorHuff8PeekGet(b, tree->lookup, VORN_TREE_BITS);
}

inline uint32_t VornTreeGet(KorBitReader* b, const VornTree* tree) {
  return KorHuff8Get(b, tree->lookup, VORN_TREE_BITS);
}
