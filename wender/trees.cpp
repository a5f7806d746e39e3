// Reading the tree block: byte trees, the four big trees with their escape
// values and registers.
#include "wender/trees.h"

#include <string.h>

static uint32_t RawByte(void*, KorBitReader* b) { return KorBitsGet(b, 8); }

int32_t WendByteTreeRead(KorBitReader* b, WendByteTree* t) {
  KorHuffTreeInit(&t->t, t->nodes, WEND_BYTE_TREE_NODES, t->lookup, 8);
  if (!KorHuffTreeRead(&t->t, b, RawByte, nullptr)) return 0;
  KorBitsGet1(b);  // the 0 after the tree
  return !KorBitsOverrun(b);
}

uint32_t WendTreesLookupWords(void) { return 3 * 4096 + 1024; }

// Enough for a table of a few entries below every other node of the
// larger subtrees; at most 16 MB.
uint32_t WendTreePoolWords(uint32_t capacity) {
  uint64_t n = capacity ? 4 * (uint64_t)capacity + 256 : 0;
  return n > (1u << 22) ? 1u << 22 : (uint32_t)n;
}

uint32_t WendTreeCapacity(uint32_t sizeBytes) {
  uint32_t n = sizeBytes >= 12 ? (sizeBytes - 12) / 4 : 0;
  return n > KOR_HUFF_SYMBOL_MASK ? KOR_HUFF_SYMBOL_MASK : n;
}

namespace {
// A big tree's leaf: its low byte through the low-byte tree, then its high
// byte through the high-byte tree (0 for a byte whose tree is absent).
struct LeafBytes {
  const WendByteTree* low;
  const WendByteTree* high;
};
}  // namespace

static uint32_t LeafValue(void* user, KorBitReader* b) {
  const LeafBytes* l = (const LeafBytes*)user;
  uint32_t lo = l->low ? WendByteTreeGet(b, l->low) : 0;
  uint32_t hi = l->high ? WendByteTreeGet(b, l->high) : 0;
  return lo | hi << 8;
}

static const char* ByteTreeFailure(const KorBitReader* b) {
  return KorBitsOverrun(b) ? "the tree block ends inside a tree" : "a byte tree has too many nodes";
}

// One big tree. Null on success, else the reason.
static const char* ReadBigTree(KorBitReader* b, WendBigTree* t, WendTreeScratch* s) {
  for (int32_t r = 0; r < 3; r++) t->bound[r] = -1;
  if (!KorBitsGet1(b)) return KorBitsOverrun(b) ? "the tree block ends inside a tree" : nullptr;
  LeafBytes leaf = {nullptr, nullptr};
  if (KorBitsGet1(b)) {
    if (!WendByteTreeRead(b, &s->low)) return ByteTreeFailure(b);
    leaf.low = &s->low;
  }
  if (KorBitsGet1(b)) {
    if (!WendByteTreeRead(b, &s->high)) return ByteTreeFailure(b);
    leaf.high = &s->high;
  }
  for (int32_t r = 0; r < 3; r++) t->escape[r] = (uint16_t)KorBitsGet(b, 16);
  if (!KorHuffTreeRead(&t->t, b, LeafValue, &leaf))
    return KorBitsOverrun(b) ? "the tree block ends inside a tree" : "a tree has more nodes than the header allows";
  KorBitsGet1(b);  // the 0 after the tree
  if (KorBitsOverrun(b)) {
    t->t.count = 0;
    return "the tree block ends inside a tree";
  }
  // A leaf whose value is an escape (the first that matches) decodes as
  // that register; of several such leaves the last one read is bound, the
  // others keep the value.
  for (uint32_t n = 0; n < t->t.count; n++) {
    uint32_t v = t->t.nodes[n];
    if (v & KOR_HUFF_INNER) continue;
    for (int32_t r = 0; r < 3; r++)
      if (v == t->escape[r]) {
        t->bound[r] = (int32_t)n;
        break;
      }
  }
  for (int32_t r = 0; r < 3; r++)
    if (t->bound[r] >= 0) t->t.nodes[t->bound[r]] = WEND_SYMBOL_REGISTER | (uint32_t)r;
  return nullptr;
}

const char* WendTreesRead(WendTrees* t, const uint8_t* block, uint32_t blockBytes,
                          const uint32_t* capacity, uint32_t* nodeMemory, uint32_t* lookupMemory,
                          uint32_t* poolMemory, WendTreeScratch* scratch) {
  KorBitReader b;
  KorBitsInit(&b, block, blockBytes);
  uint32_t* nodes = nodeMemory;
  uint32_t* lookup = lookupMemory;
  for (int32_t i = 0; i < WEND_TREE_COUNT; i++) {
    WendBigTree* tree = &t->tree[i];
    memset(tree, 0, sizeof *tree);
    uint32_t bits = i == WEND_TREE_TYPE ? 10 : 12;
    KorHuffTreeInit(&tree->t, nodes, capacity[i], lookup, bits);
    KorHuffTreeSetPool(&tree->t, poolMemory, WendTreePoolWords(capacity[i]));
    KorHuffTreeBuildLookup(&tree->t);
    nodes += capacity[i];
    lookup += 1u << bits;
    poolMemory += WendTreePoolWords(capacity[i]);
    if (const char* why = ReadBigTree(&b, tree, scratch)) return why;
  }
  return nullptr;
}
