// Reading the tree block: byte trees, the four big trees with their escape
// values and registers, and the lookup tables.
#include "wender/trees.h"

#include <string.h>

// ---------------------------------------------------------------- byte trees

// Pre-order shape shared by both tree kinds: 1 an internal node (first and
// second subtree follow), 0 a leaf. Internal nodes wait on a stack for the
// end of their first subtree to learn where the second starts.
namespace {
struct ShapeStack {
  uint32_t* slot;  // internal node index; bit 31: its second subtree started
  uint32_t depth;
};
}  // namespace

static inline void Push(ShapeStack* s, uint32_t node) { s->slot[s->depth++] = node; }

// After a leaf: closes finished subtrees; returns 1 when the tree is done,
// else sets the distance of the node whose second subtree starts at `next`.
template <typename Node>
static int32_t CloseSubtrees(ShapeStack* s, Node* nodes, uint32_t next) {
  while (s->depth) {
    uint32_t& top = s->slot[s->depth - 1];
    if (!(top & 0x80000000u)) {
      nodes[top] = (Node)(next - top);
      top |= 0x80000000u;
      return 0;
    }
    s->depth--;
  }
  return 1;
}

int32_t WendByteTreeRead(VornBits* b, WendByteTree* t) {
  uint32_t stack[WEND_BYTE_TREE_NODES];
  ShapeStack s = {stack, 0};
  uint32_t n = 0;
  for (;;) {
    if (n >= WEND_BYTE_TREE_NODES || VornBitsOverrun(b)) return 0;
    if (VornBitsGet1(b)) {
      Push(&s, n++);
      continue;
    }
    t->nodes[n++] = (uint16_t)(0x8000 | VornBitsGet(b, 8));
    if (CloseSubtrees(&s, t->nodes, n)) break;
  }
  VornBitsGet1(b);  // the 0 after the tree
  if (VornBitsOverrun(b)) return 0;
  t->count = n;
  // Lookup on the next 8 bits.
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t node = 0, len = 0;
    while (!(t->nodes[node] & 0x8000) && len < 8) {
      node += ((i >> len) & 1) ? t->nodes[node] : 1;
      len++;
    }
    t->lookup[i] = (t->nodes[node] & 0x8000) ? (len << 8) | (t->nodes[node] & 255)
                                            : 0x8000 | node << 16;
  }
  return 1;
}

// ---------------------------------------------------------------- big trees

uint32_t WendTreesLookupBytes(void) { return (3 * 4096 + 1024) * 4; }

uint32_t WendTreeCapacity(uint32_t sizeBytes) {
  uint32_t n = sizeBytes >= 12 ? (sizeBytes - 12) / 4 : 0;
  return n > (uint32_t)WEND_TREE_NODES_MAX ? (uint32_t)WEND_TREE_NODES_MAX : n;
}

void WendTreeBuildLookup(WendBigTree* t) {
  uint32_t entries = 1u << t->bits;
  if (!t->present) {
    // Every code of an absent tree reports a damaged frame.
    for (uint32_t i = 0; i < entries; i++) t->lookup[i] = WEND_LOOKUP_LONG;
    return;
  }
  for (uint32_t i = 0; i < entries; i++) {
    uint32_t n = 0, len = 0;
    while (!(t->nodes[n] & WEND_NODE_LEAF) && len < t->bits) {
      n += ((i >> len) & 1) ? t->nodes[n] : 1;
      len++;
    }
    uint32_t node = t->nodes[n];
    if (!(node & WEND_NODE_LEAF))
      t->lookup[i] = WEND_LOOKUP_LONG | n;
    else if (node & WEND_NODE_REGISTER)
      t->lookup[i] = WEND_LOOKUP_REGISTER | len << 16 | (node & 3);
    else
      t->lookup[i] = len << 16 | (node & 0xFFFF);
  }
}

static const char* ByteTreeFailure(const VornBits* b) {
  return VornBitsOverrun(b) ? "the tree block ends inside a tree" : "a byte tree has too many nodes";
}

// One big tree. Null on success, else the reason.
static const char* ReadBigTree(VornBits* b, WendBigTree* t, WendByteTree* low, WendByteTree* high,
                               uint32_t* stack) {
  t->count = 0;
  t->present = 0;
  for (int32_t r = 0; r < 3; r++) t->bound[r] = -1;
  if (!VornBitsGet1(b)) return VornBitsOverrun(b) ? "the tree block ends inside a tree" : nullptr;
  // A byte tree that is absent gives 0 for its byte of every leaf.
  int32_t haveLow = VornBitsGet1(b);
  if (haveLow && !WendByteTreeRead(b, low)) return ByteTreeFailure(b);
  int32_t haveHigh = VornBitsGet1(b);
  if (haveHigh && !WendByteTreeRead(b, high)) return ByteTreeFailure(b);
  for (int32_t r = 0; r < 3; r++) t->escape[r] = (uint16_t)VornBitsGet(b, 16);

  uint32_t cap = t->capacity;
  uint32_t n = 0;
  ShapeStack s = {stack, 0};
  for (;;) {
    if (VornBitsOverrun(b)) return "the tree block ends inside a tree";
    if (n >= cap) return "a tree has more nodes than the header allows";
    if (VornBitsGet1(b)) {
      Push(&s, n++);
      continue;
    }
    uint32_t lo = haveLow ? WendByteTreeGet(b, low) : 0;
    uint32_t hi = haveHigh ? WendByteTreeGet(b, high) : 0;
    uint32_t v = lo | hi << 8;
    uint32_t node = WEND_NODE_LEAF | v;
    for (int32_t r = 0; r < 3; r++) {
      if (v == t->escape[r]) {
        // The last leaf with an escape's value is bound to its register; an
        // earlier one keeps the value as a plain leaf.
        if (t->bound[r] >= 0) t->nodes[t->bound[r]] = WEND_NODE_LEAF | v;
        t->bound[r] = (int32_t)n;
        node = WEND_NODE_LEAF | WEND_NODE_REGISTER | (uint32_t)r;
        break;
      }
    }
    t->nodes[n++] = node;
    if (CloseSubtrees(&s, t->nodes, n)) break;
  }
  VornBitsGet1(b);  // the 0 after the tree
  if (VornBitsOverrun(b)) return "the tree block ends inside a tree";
  t->count = n;
  t->present = 1;
  return nullptr;
}

const char* WendTreesRead(WendTrees* t, const uint8_t* block, uint32_t blockBytes,
                          const uint32_t* capacity, uint32_t* nodeMemory, uint32_t* lookupMemory,
                          WendTreeScratch* scratch) {
  VornBits b;
  VornBitsInit(&b, block, blockBytes);
  uint32_t* nodes = nodeMemory;
  uint32_t* lookup = lookupMemory;
  for (int32_t i = 0; i < WEND_TREE_COUNT; i++) {
    WendBigTree* tree = &t->tree[i];
    memset(tree, 0, sizeof *tree);
    tree->nodes = nodes;
    tree->capacity = capacity[i];
    tree->bits = i == WEND_TREE_TYPE ? 10 : 12;
    tree->lookup = lookup;
    nodes += capacity[i];
    lookup += 1u << tree->bits;
    if (const char* why = ReadBigTree(&b, tree, &scratch->low, &scratch->high, scratch->stack))
      return why;
    WendTreeBuildLookup(tree);
  }
  return nullptr;
}

uint32_t WendTreeStackWords(const uint32_t* capacity) {
  uint32_t most = 0;
  for (int32_t i = 0; i < WEND_TREE_COUNT; i++)
    if (capacity[i] > most) most = capacity[i];
  return most + 1;
}
