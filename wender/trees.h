// Huffman trees of Wender files: the byte trees that code leaf bytes and
// sound deltas, and the four big trees of 16-bit values with their three
// recent-value registers, decoded through 12-bit (type tree: 10-bit)
// lookup tables.
#pragma once

#include <stdint.h>

#include "vorn/bitreader.h"

// ---------------------------------------------------------------- byte trees
enum {
  // Nodes one byte tree may have. An encoder's tree of distinct bytes has at
  // most 511; more bound the work and memory a damaged stream can cause.
  WEND_BYTE_TREE_NODES = 4096,
};

// Node: bit 15 set for a leaf with its byte in bits 0-7; else the distance
// to the second child (the first follows directly).
struct WendByteTree {
  uint16_t nodes[WEND_BYTE_TREE_NODES];
  uint32_t count;
  // Index = the next 8 bits: byte in bits 0-7, code length in bits 8-11,
  // bit 15 when the code is longer (the walk continues at node bits 16-27).
  uint32_t lookup[256];
};

// Reads a byte tree in pre-order (1 node, 0 leaf and its 8-bit value, one 0
// bit after the tree) and builds its lookup. 0 when the stream ends inside
// it or it has more than WEND_BYTE_TREE_NODES nodes.
int32_t WendByteTreeRead(VornBits* b, WendByteTree* t);
// One byte (needs at least 8 bits in the cache; longer codes refill).
static inline uint32_t WendByteTreeGet(VornBits* b, const WendByteTree* t) {
  VornBitsFill(b);
  uint32_t e = t->lookup[b->cache & 255];
  if (!(e & 0x8000)) {
    uint32_t len = (e >> 8) & 15;
    b->cache >>= len;
    b->count -= len;
    return e & 255;
  }
  b->cache >>= 8;
  b->count -= 8;
  uint32_t n = e >> 16;
  while (!(t->nodes[n] & 0x8000)) {
    n += VornBitsGet1(b) ? t->nodes[n] : 1;
  }
  return t->nodes[n] & 255;
}

// ---------------------------------------------------------------- big trees
enum {
  WEND_TREE_MONOMAP = 0,     // pixel masks of two-colour blocks
  WEND_TREE_MONOCOLOUR = 1,  // colour pairs of two-colour blocks
  WEND_TREE_FULL = 2,        // pixel pairs of full blocks
  WEND_TREE_TYPE = 3,        // block-run descriptors
  WEND_TREE_COUNT = 4,
  // Nodes one big tree may have: node indices fit in 24 bits of a lookup
  // entry.
  WEND_TREE_NODES_MAX = 0xFFFFFF,
};

// Lookup entries: bits 0-15 the value (fixed leaf) or the register (0-2),
// bits 16-20 the code length, bit 30 a register leaf; bit 31: the code is
// longer than the table, the walk continues at the node in bits 0-23.
#define WEND_LOOKUP_REGISTER 0x40000000u
#define WEND_LOOKUP_LONG 0x80000000u

// Nodes: bit 31 set for a leaf, with bit 30 for a register leaf (register in
// bits 0-1) else its value in bits 0-15; an internal node holds the distance
// to its second child.
#define WEND_NODE_LEAF 0x80000000u
#define WEND_NODE_REGISTER 0x40000000u

struct WendBigTree {
  uint32_t* nodes;      // pre-order
  uint32_t count;       // nodes in use
  uint32_t capacity;    // nodes the header's size allows
  uint32_t* lookup;     // 1 << bits entries
  uint32_t bits;        // 12, or 10 for the type tree
  int32_t present;
  uint16_t escape[3];
  int32_t bound[3];     // leaf node of each register, -1 when no leaf
};

struct WendTrees {
  WendBigTree tree[WEND_TREE_COUNT];
};

// Memory the trees of one file need beside the header's node sizes: the
// lookup tables.
uint32_t WendTreesLookupBytes(void);
// Nodes a tree of `sizeBytes` header size may hold (4 bytes a node, 12 for
// the registers' spare slots), at most WEND_TREE_NODES_MAX.
uint32_t WendTreeCapacity(uint32_t sizeBytes);
// Working memory of WendTreesRead: the two byte trees and a stack of
// WendTreeStackWords(capacity) words.
struct WendTreeScratch {
  WendByteTree low, high;
  uint32_t* stack;
};
uint32_t WendTreeStackWords(const uint32_t* capacity);
// Reads the four trees from the tree block. nodeMemory holds the four node
// arrays one after another, capacity[i] nodes each; lookupMemory
// WendTreesLookupBytes(). Null on success, else the reason.
const char* WendTreesRead(WendTrees* t, const uint8_t* block, uint32_t blockBytes,
                          const uint32_t* capacity, uint32_t* nodeMemory, uint32_t* lookupMemory,
                          WendTreeScratch* scratch);

// Builds a tree's lookup table from its nodes.
void WendTreeBuildLookup(WendBigTree* t);

// Decoding state of one frame: the registers of the four trees, 0 at the
// start of every frame.
struct WendRegisters {
  uint32_t r[WEND_TREE_COUNT][3];
};

// One value from a big tree, registers updated. The caller makes sure the
// cache holds at least `bits` bits; longer codes refill. An absent tree
// yields 0 and sets *bad.
static inline uint32_t WendTreeGet(VornBits* b, const WendBigTree* t, uint32_t* reg, uint32_t* bad) {
  uint32_t e = t->lookup[b->cache & ((1u << t->bits) - 1)];
  uint32_t v;
  if (__builtin_expect(!(e & (WEND_LOOKUP_LONG | WEND_LOOKUP_REGISTER)), 1)) {
    uint32_t len = (e >> 16) & 31;
    b->cache >>= len;
    b->count -= len;
    v = e & 0xFFFF;
  } else if (!(e & WEND_LOOKUP_LONG)) {
    uint32_t len = (e >> 16) & 31;
    b->cache >>= len;
    b->count -= len;
    v = reg[e & 3];
  } else {
    if (!t->present) {
      *bad = 1;
      return 0;
    }
    b->cache >>= t->bits;
    b->count -= t->bits;
    uint32_t n = e & 0xFFFFFF;
    uint32_t node = t->nodes[n];
    while (!(node & WEND_NODE_LEAF)) {
      if (b->count == 0) VornBitsTopUp(b);
      n += (b->cache & 1) ? node : 1;
      b->cache >>= 1;
      b->count--;
      node = t->nodes[n];
    }
    v = (node & WEND_NODE_REGISTER) ? reg[node & 3] : node & 0xFFFF;
  }
  if (v != reg[0]) {
    reg[2] = reg[1];
    reg[1] = reg[0];
    reg[0] = v;
  }
  return v;
}
