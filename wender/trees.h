// Huffman trees of Wender files: the byte trees that code leaf bytes and
// sound deltas, and the four big trees of 16-bit values with their three
// recent-value registers, decoded through 12-bit (type tree: 10-bit)
// lookup tables.
#pragma once

#include <stdint.h>

#include "common/bits.h"
#include "common/huffman.h"

// ---------------------------------------------------------------- byte trees
enum {
  // Nodes one byte tree may have. An encoder's tree of distinct bytes has at
  // most 511; more bound the work and memory a damaged stream can cause.
  WEND_BYTE_TREE_NODES = 1024,
};

struct WendByteTree {
  KorHuffTree t;
  uint32_t nodes[WEND_BYTE_TREE_NODES];
  uint32_t lookup[256];
};

// Reads a byte tree in pre-order (1 node, 0 leaf and its 8-bit value, one 0
// bit after the tree) and builds its lookup. 0 when the stream ends inside
// it or it has more than WEND_BYTE_TREE_NODES nodes.
int32_t WendByteTreeRead(KorBitReader* b, WendByteTree* t);
static inline uint32_t WendByteTreeGet(KorBitReader* b, const WendByteTree* t) {
  return KorHuffTreeGet(&t->t, b);
}

// ---------------------------------------------------------------- big trees
enum {
  WEND_TREE_MONOMAP = 0,     // pixel masks of two-colour blocks
  WEND_TREE_MONOCOLOUR = 1,  // colour pairs of two-colour blocks
  WEND_TREE_FULL = 2,        // pixel pairs of full blocks
  WEND_TREE_TYPE = 3,        // block-run descriptors
  WEND_TREE_COUNT = 4,
};

// A leaf's symbol: its 16-bit value, or for the leaf bound to a register
// WEND_SYMBOL_REGISTER and the register (0-2).
#define WEND_SYMBOL_REGISTER 0x10000u

struct WendBigTree {
  KorHuffTree t;        // empty (count 0) when the file has no such tree
  uint16_t escape[3];
  int32_t bound[3];     // leaf node of each register, -1 when no leaf
};

struct WendTrees {
  WendBigTree tree[WEND_TREE_COUNT];
};

// Lookup entries of the four trees together.
uint32_t WendTreesLookupWords(void);
// Entries of second-level lookup tables for a tree of `capacity` nodes.
uint32_t WendTreePoolWords(uint32_t capacity);
// Nodes a tree of `sizeBytes` header size may hold (4 bytes a node, 12 for
// the registers' spare slots), at most KOR_HUFF_SYMBOL_MASK.
uint32_t WendTreeCapacity(uint32_t sizeBytes);
// Working memory of WendTreesRead: the two byte trees of a big tree.
struct WendTreeScratch {
  WendByteTree low, high;
};
// Reads the four trees from the tree block. nodeMemory holds the four node
// arrays one after another, capacity[i] nodes each; lookupMemory
// WendTreesLookupWords() entries; poolMemory the second-level tables,
// WendTreePoolWords(capacity[i]) each. Null on success, else the reason.
const char* WendTreesRead(WendTrees* t, const uint8_t* block, uint32_t blockBytes,
                          const uint32_t* capacity, uint32_t* nodeMemory, uint32_t* lookupMemory,
                          uint32_t* poolMemory, WendTreeScratch* scratch);

// Decoding state of one frame: the registers of the four trees, 0 at the
// start of every frame.
struct WendRegisters {
  uint32_t r[WEND_TREE_COUNT][3];
};

// One value from a (present) big tree, registers updated: register 1 is
// the last value decoded, 2 and 3 earlier ones; a value equal to register
// 1 changes nothing.
__attribute__((always_inline)) static inline uint32_t WendTreeGet(KorBitReader* b, const WendBigTree* t,
                                                                  uint32_t* reg) {
  uint32_t v = t->t.nodes[KorHuffTreeNode(&t->t, b)];
  if (v & WEND_SYMBOL_REGISTER) v = reg[v & 3];
  if (v != reg[0]) {
    reg[2] = reg[1];
    reg[1] = reg[0];
    reg[0] = v;
  }
  return v;
}
