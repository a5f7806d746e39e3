// Table-driven decoding of prefix (Huffman) codes in least-significant-bit-
// first streams (KorBitReader): the first bit of a code is bit 0 of the
// bits peeked from the stream, and 0 leads to a node's first child.
//
// Two forms:
// - compact tables (KorHuff8*): up to 16 symbols whose codes all fit the
//   table's index bits; one byte an entry, one lookup a symbol;
// - trees (KorHuffTree): binary trees of any depth with symbols of up to 24
//   bits, read from a stream in pre-order, decoded through a lookup table
//   of the first `bits` bits and a walk for the longer codes.
#pragma once

#include <stdint.h>

#include "common/bits.h"

#ifdef __cplusplus
extern "C" {
#endif

// One code: its bits in reading order (the first in bit 0) and its length.
typedef struct KorHuffCode {
  uint32_t bits;
  uint8_t length;
} KorHuffCode;

// ---------------------------------------------------------------- compact tables
// Entry of a compact table: symbol in bits 0-3, code length in bits 4-7.
#define KOR_HUFF8_ENTRY(symbol, length) ((uint8_t)((length) << 4 | (symbol)))

// Fills the 2^bits entries (bits 1..8) so that code i decodes to symbols[i]
// (i itself when symbols is null), n <= 16. Returns 0, leaving the table
// undefined, when a code is empty or longer than bits, or codes overlap;
// entries no code reaches hold length 0.
int KorHuff8Fill(uint8_t* table, uint32_t bits, const KorHuffCode* codes, const uint8_t* symbols,
                 uint32_t n);
// dst = src with every symbol s replaced by values[s] (2^bits entries).
void KorHuff8Relabel(uint8_t* dst, const uint8_t* src, uint32_t bits, const uint8_t* values);

// A symbol from bits already in the cache (at least `bits` of them).
static inline uint32_t KorHuff8PeekGet(KorBitReader* b, const uint8_t* table, uint32_t bits) {
  uint32_t e = table[b->cache & ((1u << bits) - 1)];
  KorBitsSkip(b, e >> 4);
  return e & 15;
}

static inline uint32_t KorHuff8Get(KorBitReader* b, const uint8_t* table, uint32_t bits) {
  KorBitsFill(b);
  return KorHuff8PeekGet(b, table, bits);
}

// ---------------------------------------------------------------- trees
// Node of a tree: an inner node holds KOR_HUFF_INNER and the index of its
// second child (its first child follows it); a leaf holds its symbol.
#define KOR_HUFF_INNER 0x80000000u
#define KOR_HUFF_SYMBOL_MASK 0x00FFFFFFu
#define KOR_HUFF_NONE 0x00FFFFFFu
// Lookup entry: the node reached (bits 0-23), the bits used (24-29), and
// KOR_HUFF_LEAF when that node is a leaf. An entry with KOR_HUFF_SUB instead
// sends the rest of the code to a second-level table in the pool: its
// offset in bits 0-23, its index bits in bits 24-27 (the entry's own table
// is used up).
#define KOR_HUFF_LEAF 0x80000000u
#define KOR_HUFF_SUB 0x40000000u
enum { KOR_HUFF_MAX_BITS = 16, KOR_HUFF_SUB_BITS = 8 };

typedef struct KorHuffTree {
  uint32_t* nodes;     // pre-order
  uint32_t count;      // nodes in use (0: no tree)
  uint32_t capacity;   // nodes the array holds
  uint32_t* lookup;    // 2^bits entries
  uint32_t bits;       // index bits of the lookup, 1..KOR_HUFF_MAX_BITS
  uint32_t* pool;      // second-level tables, or null
  uint32_t poolSize;   // entries the pool holds
  uint32_t poolUsed;   // entries the lookup build took
} KorHuffTree;

// Reads a leaf's symbol from the stream.
typedef uint32_t (*KorHuffLeafReader)(void* user, KorBitReader* b);

// Prepares a tree over the caller's memory: nodes (capacity entries) and
// lookup (2^bits entries).
void KorHuffTreeInit(KorHuffTree* t, uint32_t* nodes, uint32_t capacity, uint32_t* lookup, uint32_t bits);
// Reads a tree in pre-order: bit 1 is an inner node followed by its first
// and its second subtree, bit 0 a leaf followed by its symbol (read by
// leaf, at most 24 bits). Then builds the lookup. Returns 1, or 0 when the
// tree needs more nodes than the capacity or the stream ran out (the tree
// is then empty).
int KorHuffTreeRead(KorHuffTree* t, KorBitReader* b, KorHuffLeafReader leaf, void* user);
// Builds a tree from codes (code i gives symbols[i], or i when null): 0
// when a code is empty or longer than 32 bits, codes overlap, or the
// capacity is too small. Codes may leave branches empty: such a branch is a
// leaf of symbol KOR_HUFF_NONE.
int KorHuffTreeFromCodes(KorHuffTree* t, const KorHuffCode* codes, const uint32_t* symbols, uint32_t n);
// Gives the tree memory for second-level tables (entries of up to
// 2^KOR_HUFF_SUB_BITS each) that the lookup builds for codes longer than
// its bits, as far as the pool goes; codes beyond take a walk bit by bit.
// Call before reading or building the tree.
void KorHuffTreeSetPool(KorHuffTree* t, uint32_t* pool, uint32_t entries);
// Builds the lookup from the nodes (after changing them by hand).
void KorHuffTreeBuildLookup(KorHuffTree* t);

// Decodes one code; returns the index of its leaf node (0 for a tree of one
// leaf, which takes no bits). The tree must not be empty.
__attribute__((always_inline)) static inline uint32_t KorHuffTreeNode(const KorHuffTree* t, KorBitReader* b) {
  KorBitsFill(b);
  uint32_t e = t->lookup[b->cache & ((1u << t->bits) - 1)];
  if (__builtin_expect((e & KOR_HUFF_LEAF) != 0, 1)) {
    KorBitsSkip(b, (e >> 24) & 0x3F);
    return e & KOR_HUFF_SYMBOL_MASK;
  }
  uint32_t tableBits = t->bits;
  while (e & KOR_HUFF_SUB) {
    KorBitsSkip(b, tableBits);
    tableBits = (e >> 24) & 15;
    if (b->count < tableBits) KorBitsTopUp(b);
    e = t->pool[(e & KOR_HUFF_SYMBOL_MASK) + (b->cache & ((1u << tableBits) - 1))];
  }
  KorBitsSkip(b, (e >> 24) & 0x3F);
  uint32_t node = e & KOR_HUFF_SYMBOL_MASK;
  if (e & KOR_HUFF_LEAF) return node;
  for (;;) {
    uint32_t v = t->nodes[node];
    if (!(v & KOR_HUFF_INNER)) return node;
    if (!b->count) KorBitsTopUp(b);
    node = (b->cache & 1) ? (v & ~KOR_HUFF_INNER) : node + 1;
    KorBitsSkip(b, 1);
  }
}

static inline uint32_t KorHuffTreeGet(const KorHuffTree* t, KorBitReader* b) {
  return t->nodes[KorHuffTreeNode(t, b)];
}

#ifdef __cplusplus
}
#endif
