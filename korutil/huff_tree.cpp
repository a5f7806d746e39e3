// Huffman tree building, code assignment and tree writing (HuffStartEncode).
//
// The list of nodes is kept sorted by weight, largest first; the two
// smallest are joined and the new node goes after every node at least as
// heavy. When all nodes from the insertion point on weigh the same, the
// first of them moves to the end instead of the whole run being shifted.
#include <stdlib.h>
#include <string.h>

#include "korutil/huff_internal.h"

namespace {

// Nodes below kInternal are symbols; internal node k is kInternal + k.
constexpr uint32_t kInternal = 65536;
// Deepest code the bit writer and the decoders' tables take.
constexpr uint32_t kMaxDepth = 30;
// Largest leaf count of a first-child subtree on the root's chain of second
// children; a decoder's per-subtree counters hold no more.
constexpr uint32_t kMaxSubtreeLeaves = 65535;

struct Entry {
  uint64_t weight;
  uint32_t node;
};

// Tree-building memory, one set per thread: allocated by the outermost
// HuffStartEncode of the thread and freed when it returns (the 16-bit
// encoder's byte trees are built inside it).
struct Scratch {
  uint32_t* first;    // per internal node
  uint32_t* second;
  uint32_t* leaves;   // leaves below the node
  Entry* list;        // 16-bit encoders' list: kInternal + 3 entries
  void* block;
  int depth;
};
thread_local Scratch t_scratch;

bool ScratchEnter() {
  Scratch& s = t_scratch;
  if (s.depth++ > 0) return true;
  const uint32_t arrays = kInternal * 4;
  const uint32_t bytes = 3 * arrays + (kInternal + 3) * (uint32_t)sizeof(Entry);
  s.block = kormalloc((int32_t)bytes);
  if (!s.block) {
    s.depth = 0;
    return false;
  }
  uint8_t* p = (uint8_t*)s.block;
  s.first = (uint32_t*)p;
  s.second = (uint32_t*)(p + arrays);
  s.leaves = (uint32_t*)(p + 2 * arrays);
  s.list = (Entry*)(p + 3 * arrays);
  return true;
}

void ScratchLeave() {
  Scratch& s = t_scratch;
  if (--s.depth > 0) return;
  korfree(s.block);
  s = Scratch{};
}

int CompareEntries(const void* a, const void* b) {
  const Entry* x = (const Entry*)a;
  const Entry* y = (const Entry*)b;
  if (x->weight != y->weight) return x->weight > y->weight ? -1 : 1;
  return x->node < y->node ? -1 : x->node > y->node;  // equal counts: symbol order
}

// Joins the list down to one node and returns it.
uint32_t BuildTree(Scratch& s, Entry* list, uint32_t count) {
  uint32_t len = count, made = 0;
  while (len > 1) {
    const Entry second = list[--len];
    const Entry first = list[--len];
    const uint32_t k = made++;
    s.first[k] = first.node;
    s.second[k] = second.node;
    s.leaves[k] = (first.node < kInternal ? 1 : s.leaves[first.node - kInternal]) +
                  (second.node < kInternal ? 1 : s.leaves[second.node - kInternal]);
    const Entry e = {first.weight + second.weight, kInternal + k};
    // First entry lighter than the new node.
    uint32_t lo = 0, hi = len;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (list[mid].weight >= e.weight)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == len) {
      list[len++] = e;
    } else if (list[lo].weight == list[len - 1].weight) {
      list[len++] = list[lo];
      list[lo] = e;
    } else {
      memmove(list + lo + 1, list + lo, (len - lo) * sizeof(Entry));
      list[lo] = e;
      len++;
    }
  }
  return list[0].node;
}

// Codes from the root: first child 0, second child 1, the first step in the
// least significant bit. False when a leaf lies deeper than kMaxDepth.
bool AssignCodes(HuffEncoder* h, const Scratch& s, uint32_t node, uint32_t code, uint32_t depth) {
  if (node < kInternal) {
    h->symbols[node] = code;
    h->lengths[node] = (uint8_t)depth;
    return true;
  }
  if (depth >= kMaxDepth) return false;
  const uint32_t k = node - kInternal;
  return AssignCodes(h, s, s.first[k], code, depth + 1) &&
         AssignCodes(h, s, s.second[k], code | 1u << depth, depth + 1);
}

void PutLeaf(HuffEncoder* h, uint32_t v) {
  KORFilePutBits(h->file, 0, 1);
  if (!h->wide) {
    KORFilePutBits(h->file, v, 8);
    return;
  }
  HuffEncode(h->low, v & 0xFF);
  HuffEncode(h->high, v >> 8);
}

void PutTree(HuffEncoder* h, const Scratch& s, uint32_t node) {
  if (node < kInternal) {
    PutLeaf(h, node);
    return;
  }
  KORFilePutBits(h->file, 1, 1);
  PutTree(h, s, s.first[node - kInternal]);
  PutTree(h, s, s.second[node - kInternal]);
}

void PutEscapes(HuffEncoder* h) {
  for (int i = 0; i < 3; i++) KORFilePutBits(h->file, h->escapes[i], 16);
}

int32_t Start(HuffEncoder* h, Scratch& s) {
  const uint32_t n = HuffSymbolCount(h);
  uint32_t* counts = h->symbols;
  memset(h->lasts, 0, sizeof h->lasts);
  if (!h->hasStats) {
    KORFilePutBits(h->file, 0, 1);
    memset(h->lengths, 0, n);
    for (uint32_t v = 0; v < n; v++) counts[v] = HUFF_NO_CODE;
    memset(h->escapes, 0, sizeof h->escapes);
    return 12;
  }
  KORFilePutBits(h->file, 1, 1);

  // Escapes: the three smallest values that never occur. One used more than
  // 31 times joins the tree with its count; the others stay out.
  bool outside[3] = {false, false, false};
  if (h->wide) {
    uint32_t v = 0;
    for (int i = 0; i < 3; i++, v++) {
      while (v < n && counts[v]) v++;
      if (v == n) return -1;  // no unused value left to stand for a repeat
      const uint32_t repeats = h->escapes[i];
      h->escapes[i] = v;
      if (repeats > 31)
        counts[v] = repeats;
      else
        outside[i] = true;
    }
  }

  // The byte trees of a 16-bit encoder are built while its list waits.
  Entry small[256];
  Entry* list = h->wide ? s.list : small;
  uint32_t used = 0;
  for (uint32_t v = 0; v < n; v++)
    if (counts[v]) list[used++] = Entry{counts[v], v};
  qsort(list, used, sizeof(Entry), CompareEntries);
  for (uint32_t v = 0; v < n; v++) counts[v] = HUFF_NO_CODE;
  memset(h->lengths, 0, n);

  if (h->wide) {
    // The leaves' bytes, one count per distinct symbol.
    HuffInitStats(h->low);
    HuffInitStats(h->high);
    for (uint32_t i = 0; i < used; i++) {
      HuffAddStat(h->low, list[i].node & 0xFF);
      HuffAddStat(h->high, list[i].node >> 8);
    }
    if (HuffStartEncode(h->low) < 0 || HuffStartEncode(h->high) < 0) return -1;
  }
  for (int i = 0; i < 3; i++)
    if (outside[i]) h->lengths[h->escapes[i]] = 255;

  if (used == 1) {
    const uint32_t v = list[0].node;
    counts[v] = 0;
    h->lengths[v] = 0;
    if (h->wide) PutEscapes(h);
    PutLeaf(h, v);
    KORFilePutBits(h->file, 0, 1);
    return 20;
  }

  const uint32_t root = BuildTree(s, list, used);
  if (!AssignCodes(h, s, root, 0, 0)) {
    h->tooDeep = 1;
    return -1;
  }
  for (uint32_t node = root; node >= kInternal; node = s.second[node - kInternal]) {
    const uint32_t f = s.first[node - kInternal];
    if (f >= kInternal && s.leaves[f - kInternal] > kMaxSubtreeLeaves) return -1;
  }
  if (h->wide) PutEscapes(h);
  PutTree(h, s, root);
  KORFilePutBits(h->file, 0, 1);
  return (int32_t)(16 + 8 * (used - 1));
}

}  // namespace

extern "C" int32_t HuffStartEncode(HuffEncoder* h) {
  if (!h) return -1;
  h->started = 0;
  if (!ScratchEnter()) return -1;
  const int32_t r = Start(h, t_scratch);
  ScratchLeave();
  if (r < 0) return -1;
  h->bits = 0;
  h->symbolCount = 0;
  h->started = 1;
  return r;
}
