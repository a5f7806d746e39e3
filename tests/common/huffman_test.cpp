// Huffman lookup decoding against codes written with the bit writer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/huffman.h"

namespace {

// A random full binary tree of `leaves` leaves no deeper than maxDepth:
// each leaf's code (first bit in bit 0) in pre-order, with its symbol.
struct Code {
  uint32_t bits, length, symbol;
};

void Grow(std::mt19937& rng, uint32_t bits, uint32_t depth, uint32_t leaves, uint32_t maxDepth,
          std::vector<Code>* out) {
  if (leaves == 1 || depth == maxDepth) {
    out->push_back({bits, depth, (uint32_t)rng() & 0xFFFF});
    return;
  }
  uint32_t first = 1 + rng() % (leaves - 1);
  Grow(rng, bits, depth + 1, first, maxDepth, out);
  Grow(rng, bits | 1u << depth, depth + 1, leaves - first, maxDepth, out);
}

// The tree in the pre-order stream form: 1 node, 0 leaf and its 16 bits,
// rebuilt from the codes (which are in pre-order).
void WriteTree(KorBitWriter* w, const std::vector<Code>& codes, size_t* at, uint32_t prefix, uint32_t depth) {
  const Code& c = codes[*at];
  if (c.length == depth && (c.bits & ((1u << depth) - 1)) == prefix) {
    KorBitsPut(w, 0, 1);
    KorBitsPut(w, c.symbol, 16);
    (*at)++;
    return;
  }
  KorBitsPut(w, 1, 1);
  WriteTree(w, codes, at, prefix, depth + 1);
  WriteTree(w, codes, at, prefix | 1u << depth, depth + 1);
}

uint32_t Read16(void*, KorBitReader* b) { return KorBitsGet(b, 16); }

TEST(Huffman, TreesDecodeShortAndLongCodes) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 30; trial++) {
    std::vector<Code> codes;
    Grow(rng, 0, 0, 1 + rng() % 300, 24, &codes);
    std::vector<uint32_t> stream(4096);
    KorBitWriter w;
    KorBitWriterInit(&w, stream.data(), (uint32_t)(stream.size() * 4));
    size_t at = 0;
    WriteTree(&w, codes, &at, 0, 0);
    std::vector<uint32_t> sent;
    for (int i = 0; i < 500; i++) {
      const Code& c = codes[rng() % codes.size()];
      KorBitsPut(&w, c.bits & (c.length ? 0xFFFFFFFFu >> (32 - c.length) : 0), c.length);
      sent.push_back(c.symbol);
    }
    KorBitsAlign(&w);
    ASSERT_FALSE(w.overflow);
    std::vector<uint32_t> nodes(2 * codes.size()), lookup(1 << 10);
    KorHuffTree t;
    KorHuffTreeInit(&t, nodes.data(), (uint32_t)nodes.size(), lookup.data(), 10);
    KorBitReader r;
    KorBitsInit(&r, stream.data(), w.pos * 4);
    ASSERT_TRUE(KorHuffTreeRead(&t, &r, Read16, nullptr));
    EXPECT_EQ(t.count, 2 * codes.size() - 1);
    for (size_t i = 0; i < sent.size(); i++) ASSERT_EQ(KorHuffTreeGet(&t, &r), sent[i]) << "trial " << trial << " symbol " << i;
    EXPECT_FALSE(KorBitsOverrun(&r));
    // With second-level tables, a pool of every size from none to plenty.
    for (uint32_t poolSize : {0u, 2u, 40u, 300u, 100000u}) {
      std::vector<uint32_t> pool(poolSize + 1);
      KorHuffTree p = t;
      KorHuffTreeSetPool(&p, pool.data(), poolSize);
      KorHuffTreeBuildLookup(&p);
      EXPECT_LE(p.poolUsed, poolSize);
      KorBitReader q;
      KorBitsInit(&q, stream.data(), w.pos * 4);
      ASSERT_TRUE(KorHuffTreeRead(&p, &q, Read16, nullptr));
      for (size_t i = 0; i < sent.size(); i++)
        ASSERT_EQ(KorHuffTreeGet(&p, &q), sent[i]) << "trial " << trial << " pool " << poolSize << " symbol " << i;
      EXPECT_EQ(KorBitsUsed(&q), KorBitsUsed(&r));
    }

    // The same codes given as a list build the same decoder.
    std::vector<KorHuffCode> list;
    std::vector<uint32_t> symbols;
    for (const Code& c : codes) {
      list.push_back({c.bits, (uint8_t)c.length});
      symbols.push_back(c.symbol);
    }
    if (codes.size() > 1) {
      KorHuffTree u;
      std::vector<uint32_t> nodes2(2 * codes.size()), lookup2(1 << 12);
      KorHuffTreeInit(&u, nodes2.data(), (uint32_t)nodes2.size(), lookup2.data(), 12);
      ASSERT_TRUE(KorHuffTreeFromCodes(&u, list.data(), symbols.data(), (uint32_t)list.size()));
      EXPECT_EQ(nodes2, nodes);
    }
  }
}

TEST(Huffman, TreeEdges) {
  uint32_t nodes[8], lookup[16];
  KorHuffTree t;
  KorHuffTreeInit(&t, nodes, 8, lookup, 4);
  // One leaf: its symbol, taking no bits.
  uint8_t one[] = {0x0E, 0x00, 0xFE};  // 0, then 0x0007 in 16 bits
  KorBitReader r;
  KorBitsInit(&r, one, sizeof one);
  ASSERT_TRUE(KorHuffTreeRead(&t, &r, Read16, nullptr));
  uint64_t used = KorBitsUsed(&r);
  EXPECT_EQ(KorHuffTreeGet(&t, &r), 7u);
  EXPECT_EQ(KorBitsUsed(&r), used);
  // A stream of inner nodes overflows the capacity; a cut stream runs out.
  uint8_t ones[] = {0xFF, 0xFF};
  KorBitsInit(&r, ones, sizeof ones);
  EXPECT_FALSE(KorHuffTreeRead(&t, &r, Read16, nullptr));
  EXPECT_EQ(t.count, 0u);
  uint8_t cut[] = {0x01};  // a node, then a leaf whose value is missing
  KorHuffTreeInit(&t, nodes, 8, lookup, 4);
  KorBitsInit(&r, cut, sizeof cut);
  EXPECT_FALSE(KorHuffTreeRead(&t, &r, Read16, nullptr));
  // Codes that leave a branch empty: it decodes to KOR_HUFF_NONE; overlaps
  // and over-long codes are refused.
  KorHuffCode half[] = {{0, 1}};
  ASSERT_TRUE(KorHuffTreeFromCodes(&t, half, nullptr, 1));
  uint8_t bit1[] = {0x01};
  KorBitsInit(&r, bit1, 1);
  EXPECT_EQ(KorHuffTreeGet(&t, &r), (uint32_t)KOR_HUFF_NONE);
  KorHuffCode overlap[] = {{0, 1}, {2, 2}};
  EXPECT_FALSE(KorHuffTreeFromCodes(&t, overlap, nullptr, 2));
  KorHuffCode empty[] = {{0, 0}};
  EXPECT_FALSE(KorHuffTreeFromCodes(&t, empty, nullptr, 1));
}

TEST(Huffman, CompactTables) {
  // Lengths 1, 2, 3, 3: codes 0, 01, 011, 111 in reading order.
  const KorHuffCode codes[] = {{0, 1}, {1, 2}, {3, 3}, {7, 3}};
  const uint8_t values[] = {9, 4, 15, 2};
  uint8_t table[8];
  ASSERT_TRUE(KorHuff8Fill(table, 3, codes, values, 4));
  std::mt19937 rng(1);
  uint32_t stream[16] = {};
  KorBitWriter w;
  KorBitWriterInit(&w, stream, sizeof stream);
  std::vector<int> sent;
  for (int i = 0; i < 150; i++) {
    int s = rng() % 4;
    sent.push_back(s);
    KorBitsPut(&w, codes[s].bits, codes[s].length);
  }
  KorBitsAlign(&w);
  KorBitReader r;
  KorBitsInit(&r, stream, sizeof stream);
  for (int s : sent) ASSERT_EQ(KorHuff8Get(&r, table, 3), values[s]);
  uint8_t relabelled[8];
  uint8_t inverse[16] = {};
  for (uint8_t i = 0; i < 4; i++) inverse[values[i]] = i;
  KorHuff8Relabel(relabelled, table, 3, inverse);
  KorBitsInit(&r, stream, sizeof stream);
  for (int s : sent) ASSERT_EQ(KorHuff8Get(&r, relabelled, 3), (uint32_t)s);
  const KorHuffCode overlap[] = {{0, 1}, {0, 2}};
  EXPECT_FALSE(KorHuff8Fill(table, 3, overlap, nullptr, 2));
  const KorHuffCode tooLong[] = {{0, 4}};
  EXPECT_FALSE(KorHuff8Fill(table, 3, tooLong, nullptr, 1));
}

}  // namespace
