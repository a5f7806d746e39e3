/*
 * Builds Huffman decoding structures: compact byte tables for small codes, and pre-order node
 * trees with a first-level lookup plus optional second-level tables carved from a pool. A tree
 * comes either from a stream (KorHuffTreeRead) or from a list of codes (KorHuffTreeFromCodes,
 * through a temporary trie emitted in pre-order). Both end by calling KorHuffTreeBuildLookup,
 * which recomputes the lookup and resets the pool use. On failure they leave the tree with zero
 * nodes and a zeroed lookup.
 */
#include "common/huffman.h"

#include <string.h>

#include <vector>

extern "C" int KorHuff8Fill(uint8_t* table, uint32_t bits, const KorHuffCode* codes, const uint8_t* symbols,
                            uint32_t n) {
  if (bits < 1 || bits > 8 || n > 16) return 0;
  const uint32_t size = 1u << bits;
  memset(table, 0, size);
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t len = codes[i].length, code = codes[i].bits;
    if (len < 1 || len > bits || (code >> len) != 0) return 0;
    const uint8_t entry = KOR_HUFF8_ENTRY(symbols ? symbols[i] & 15 : i, len);
    // Every index whose low len bits are the code.
    for (uint32_t p = code; p < size; p += 1u << len) {
      // A nonzero entry means an earlier code already claims this index, so the codes overlap;
      // every written entry has a length of at least 1, so filled entries are never zero.
      if (table[p]) return 0;
      table[p] = entry;
    }
  }
  return 1;
}

extern "C" void KorHuff8Relabel(uint8_t* dst, const uint8_t* src, uint32_t bits, const uint8_t* values) {
  for (uint32_t p = 0; p < (1u << bits); p++) dst[p] = (uint8_t)((src[p] & 0xF0) | (values[src[p] & 15] & 15));
}

extern "C" void KorHuffTreeInit(KorHuffTree* t, uint32_t* nodes, uint32_t capacity, uint32_t* lookup, uint32_t bits) {
  t->nodes = nodes;
  t->count = 0;
  t->capacity = capacity;
  t->lookup = lookup;
  t->bits = bits < 1 ? 1 : bits > (uint32_t)KOR_HUFF_MAX_BITS ? (uint32_t)KOR_HUFF_MAX_BITS : bits;
  t->pool = nullptr;
  t->poolSize = 0;
  t->poolUsed = 0;
}

extern "C" void KorHuffTreeSetPool(KorHuffTree* t, uint32_t* pool, uint32_t entries) {
  t->pool = pool;
  // Pool offsets are stored in the 24 low bits of a lookup entry, so the usable size is capped at
  // KOR_HUFF_SYMBOL_MASK; without a pool the size is 0.
  t->poolSize = pool && entries <= KOR_HUFF_SYMBOL_MASK ? entries : pool ? KOR_HUFF_SYMBOL_MASK : 0;
  t->poolUsed = 0;
}

// Levels of second-level tables below the lookup: codes longer than that
// (over 40 bits) are rare enough to walk.
enum { kSubLevels = 3 };

// Fills a table of 2^bits entries for the codes below node `root`; entries
// that reach an inner node get a table of their own while the pool lasts.
static void FillTable(KorHuffTree* t, uint32_t* table, uint32_t root, uint32_t bits, const uint8_t* height,
                      uint32_t level) {
  const uint32_t size = 1u << bits;
  for (uint32_t index = 0; index < size; index++) {
    uint32_t node = root, used = 0;
    // Walks down from root, consuming index bits from bit 0 upward, one bit per level: a 1 goes to
    // the stored second child, a 0 goes to node + 1, the first child.
    while ((t->nodes[node] & KOR_HUFF_INNER) && used < bits) {
      node = (index >> used & 1) ? (t->nodes[node] & ~KOR_HUFF_INNER) : node + 1;
      used++;
    }
    if (!(t->nodes[node] & KOR_HUFF_INNER)) {
      table[index] = KOR_HUFF_LEAF | used << 24 | node;
      continue;
    }
    // A table as deep as the rest of the subtree, at most SUB_BITS.
    uint32_t sub = height ? height[node] : 0;
    if (sub > KOR_HUFF_SUB_BITS) sub = KOR_HUFF_SUB_BITS;
    if (height && level < kSubLevels && t->poolSize - t->poolUsed >= (1u << sub)) {
      uint32_t at = t->poolUsed;
      t->poolUsed += 1u << sub;
      FillTable(t, t->pool + at, node, sub, height, level + 1);
      table[index] = KOR_HUFF_SUB | sub << 24 | at;
    } else {
      table[index] = used << 24 | node;
    }
  }
}

extern "C" void KorHuffTreeBuildLookup(KorHuffTree* t) {
  const uint32_t size = 1u << t->bits;
  t->poolUsed = 0;
  if (!t->count) {
    memset(t->lookup, 0, size * sizeof *t->lookup);
    return;
  }
  // Heights of the subtrees (capped), children after their parent.
  std::vector<uint8_t> height;
  if (t->pool && t->poolSize) {
    height.assign(t->count, 0);
    // Iterates from the last node back, so every child, stored after its parent in pre-order,
    // already has its height; leaves keep 0. Heights only size the second-level tables, so none
    // are computed without a pool.
    for (uint32_t n = t->count; n-- > 0;) {
      uint32_t v = t->nodes[n];
      if (!(v & KOR_HUFF_INNER)) continue;
      uint32_t second = v & ~KOR_HUFF_INNER;
      uint32_t h = 1 + (height[n + 1] > height[second] ? height[n + 1] : height[second]);
      height[n] = (uint8_t)(h > 255 ? 255 : h);
    }
  }
  FillTable(t, t->lookup, 0, t->bits, height.empty() ? nullptr : height.data(), 0);
}

extern "C" int KorHuffTreeRead(KorHuffTree* t, KorBitReader* b, KorHuffLeafReader leaf, void* user) {
  t->count = 0;
  // Inner nodes whose first subtree is being read: each leaf that ends a
  // subtree hands its place to the second subtree of the nearest of them.
  std::vector<uint32_t> waiting;
  for (;;) {
    // The count > KOR_HUFF_SYMBOL_MASK test keeps node indexes within the 24 bits a lookup entry
    // holds.
    if (t->count >= t->capacity || t->count > KOR_HUFF_SYMBOL_MASK || KorBitsOverrun(b)) {
      t->count = 0;
      KorHuffTreeBuildLookup(t);
      return 0;
    }
    uint32_t at = t->count++;
    if (KorBitsGet1(b)) {
      t->nodes[at] = KOR_HUFF_INNER;
      waiting.push_back(at);
      continue;
    }
    t->nodes[at] = leaf(user, b) & KOR_HUFF_SYMBOL_MASK;
    if (waiting.empty()) break;
    // This leaf ended the first subtree of the nearest waiting inner node, so that node's second
    // child starts at the next free index. Example: bits 1, 0, 0 give INNER|2, leaf, leaf.
    t->nodes[waiting.back()] = KOR_HUFF_INNER | t->count;
    waiting.pop_back();
  }
  if (KorBitsOverrun(b)) {
    t->count = 0;
    KorHuffTreeBuildLookup(t);
    return 0;
  }
  KorHuffTreeBuildLookup(t);
  return 1;
}

namespace {

struct Trie {
  int32_t child[2] = {-1, -1};
  uint32_t symbol = KOR_HUFF_NONE;
  bool leaf = false;
};

bool Emit(const std::vector<Trie>& trie, int32_t at, KorHuffTree* t) {
  if (t->count >= t->capacity) return false;
  uint32_t me = t->count++;
  if (at < 0 || trie[(size_t)at].leaf) {
    t->nodes[me] = at < 0 ? KOR_HUFF_NONE : trie[(size_t)at].symbol;
    return true;
  }
  t->nodes[me] = KOR_HUFF_INNER;
  if (!Emit(trie, trie[(size_t)at].child[0], t)) return false;
  // The second child's index is known only after the first subtree has been emitted, so the parent
  // is patched here.
  t->nodes[me] = KOR_HUFF_INNER | t->count;
  return Emit(trie, trie[(size_t)at].child[1], t);
}

}  // namespace

extern "C" int KorHuffTreeFromCodes(KorHuffTree* t, const KorHuffCode* codes, const uint32_t* symbols, uint32_t n) {
  t->count = 0;
  std::vector<Trie> trie(1);
  int ok = n > 0;
  for (uint32_t i = 0; i < n && ok; i++) {
    const uint32_t len = codes[i].length;
    if (len < 1 || len > 32) {
      ok = 0;
      break;
    }
    size_t at = 0;
    for (uint32_t k = 0; k < len && ok; k++) {
      if (trie[at].leaf) ok = 0;
      const int bit = codes[i].bits >> k & 1;
      if (trie[at].child[bit] < 0) {
        trie[at].child[bit] = (int32_t)trie.size();
        trie.emplace_back();
      }
      at = (size_t)trie[at].child[bit];
    }
    // The end node must be fresh: reaching a leaf on the way, or finding a leaf or a child here,
    // means one code is a prefix of another or a duplicate.
    if (!ok || trie[at].leaf || trie[at].child[0] >= 0 || trie[at].child[1] >= 0) {
      ok = 0;
      break;
    }
    trie[at].leaf = true;
    trie[at].symbol = (symbols ? symbols[i] : i) & KOR_HUFF_SYMBOL_MASK;
  }
  if (ok) ok = Emit(trie, 0, t);
  if (!ok) t->count = 0;
  KorHuffTreeBuildLookup(t);
  return ok;
}
