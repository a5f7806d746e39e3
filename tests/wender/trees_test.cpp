// The tree block: byte trees, big trees with escapes and registers, long
// codes, and tree blocks that are damaged or larger than the header says.
#include <gtest/gtest.h>

#include "wdr_build.h"
#include "wender/trees.h"

namespace {

// Reads a tree block with the capacities the builder's trees claim (or
// the ones given).
struct Read {
  WendTrees trees;
  std::vector<uint32_t> nodes, lookup, pool;
  WendTreeScratch scratch;
  const char* why;
  Read(TestTrees& t, const uint32_t* claim = nullptr) {
    std::vector<uint8_t> block = t.Block();
    uint32_t cap[4];
    size_t total = 0;
    for (int i = 0; i < 4; i++) total += cap[i] = WendTreeCapacity(claim ? claim[i] : t.t[i].SizeBytes());
    nodes.resize(total + 1);
    lookup.resize(WendTreesLookupWords());
    for (int i = 0; i < 4; i++) pool.resize(pool.size() + WendTreePoolWords(cap[i]));
    why = WendTreesRead(&trees, block.data(), (uint32_t)block.size(), cap, nodes.data(), lookup.data(),
                        pool.data(), &scratch);
  }
};

// Decodes values of tree i from the bits.
std::vector<uint32_t> Decode(const WendTrees& trees, int i, const std::vector<uint8_t>& bits, size_t n,
                             uint32_t* regs, size_t* used = nullptr) {
  KorBitReader b;
  KorBitsInit(&b, bits.data(), bits.size());
  std::vector<uint32_t> out;
  for (size_t k = 0; k < n; k++) out.push_back(WendTreeGet(&b, &trees.tree[i], regs));
  if (used) *used = KorBitsUsed(&b);
  return out;
}

TEST(WendTrees, AbsentTreeAndSingleLeaf) {
  TestTrees t;
  t.t[0].present = false;
  t.t[1].leaves = {0x1234};  // one leaf: no bits per value
  t.t[2].leaves = {1, 2, 3};
  t.t[3].leaves = {0x0103, 0x0203};
  Read r(t);
  ASSERT_EQ(r.why, nullptr) << r.why;
  EXPECT_EQ(r.trees.tree[0].t.count, 0u);
  uint32_t regs[3] = {};
  size_t used;
  EXPECT_EQ(Decode(r.trees, 1, {0xFF}, 3, regs, &used), (std::vector<uint32_t>{0x1234, 0x1234, 0x1234}));
  EXPECT_EQ(used, 0u);
  TestBits b;
  for (uint16_t v : {3, 1, 2}) t.t[2].Put(&b, v);
  for (uint32_t& x : regs) x = 0;
  EXPECT_EQ(Decode(r.trees, 2, b.Done(), 3, regs), (std::vector<uint32_t>{3, 1, 2}));
}

TEST(WendTrees, RegistersFollowDecodedValues) {
  // Escapes 0x100 (register 1) and 0x101 (register 2) have leaves; 0x102
  // has none: register 3 is kept all the same.
  TestTrees t;
  t.t[0].leaves = {5, 7, 0x100, 0x101};
  t.t[0].escape[0] = 0x100, t.t[0].escape[1] = 0x101, t.t[0].escape[2] = 0x102;
  Read r(t);
  ASSERT_EQ(r.why, nullptr);
  TestBits b;
  t.t[0].Put(&b, 5);
  t.t[0].Put(&b, 5);
  t.t[0].Put(&b, 7);
  t.t[0].Put(&b, 0x101);  // register 2: the value before 7
  t.t[0].Put(&b, 0x100);  // register 1: the last value
  uint32_t regs[3] = {};
  std::vector<uint32_t> got = Decode(r.trees, 0, b.Done(), 3, regs);
  EXPECT_EQ(got, (std::vector<uint32_t>{5, 5, 7}));
  EXPECT_EQ(regs[0], 7u);
  EXPECT_EQ(regs[1], 5u);
  EXPECT_EQ(regs[2], 0u);
  regs[0] = regs[1] = regs[2] = 0;
  got = Decode(r.trees, 0, b.Done(), 5, regs);
  EXPECT_EQ(got[3], 5u);
  EXPECT_EQ(regs[0], 5u);
  EXPECT_EQ(regs[1], 7u);
  EXPECT_EQ(regs[2], 5u);
  EXPECT_EQ(got[4], 5u);
}

TEST(WendTrees, LastLeafOfAnEscapeIsTheRegister) {
  TestTrees t;
  t.t[0].leaves = {0x100, 9, 0x100};
  t.t[0].escape[0] = 0x100;
  Read r(t);
  ASSERT_EQ(r.why, nullptr);
  TestBits b;
  t.t[0].PutLeaf(&b, 1);  // 9
  t.t[0].PutLeaf(&b, 0);  // the earlier leaf: its own value
  t.t[0].PutLeaf(&b, 2);  // the bound leaf: register 1
  uint32_t regs[3] = {};
  EXPECT_EQ(Decode(r.trees, 0, b.Done(), 3, regs), (std::vector<uint32_t>{9, 0x100, 0x100}));
}

TEST(WendTrees, CodesLongerThanTheLookup) {
  TestTrees t;
  for (uint32_t v = 0; v < 5000; v++) t.t[2].leaves.push_back((uint16_t)(v * 13));
  for (uint32_t v = 0; v < 1500; v++) t.t[3].leaves.push_back((uint16_t)(v * 7));
  Read r(t);
  ASSERT_EQ(r.why, nullptr);
  for (int tree : {2, 3}) {
    TestBits b;
    std::vector<uint32_t> want;
    for (size_t i = 0; i < t.t[tree].leaves.size(); i += 37) {
      t.t[tree].PutLeaf(&b, i);
      want.push_back(t.t[tree].leaves[i]);
    }
    uint32_t regs[3] = {};
    EXPECT_EQ(Decode(r.trees, tree, b.Done(), want.size(), regs), want);
  }
}

TEST(WendTrees, DamagedBlocks) {
  TestTrees t;
  t.t[2].leaves = {1, 2, 3, 4, 5};
  {
    // The header claims room for fewer nodes than the tree has.
    uint32_t claim[4] = {12, 12, 5 * 4 + 12, 16};
    t.t[0].present = t.t[1].present = false;
    t.t[3].leaves = {3};
    Read r(t, claim);
    EXPECT_STREQ(r.why, "a tree has more nodes than the header allows");
  }
  {
    // The block ends inside a tree.
    std::vector<uint8_t> block = t.Block();
    block.resize(block.size() / 2);
    uint32_t cap[4];
    for (int i = 0; i < 4; i++) cap[i] = WendTreeCapacity(t.t[i].SizeBytes());
    std::vector<uint32_t> nodes(64), lookup(WendTreesLookupWords()), pool(4 * 1024);
    static WendTreeScratch scratch;
    WendTrees trees;
    EXPECT_STREQ(WendTreesRead(&trees, block.data(), (uint32_t)block.size(), cap, nodes.data(), lookup.data(),
                               pool.data(), &scratch),
                 "the tree block ends inside a tree");
  }
  {
    // A byte tree of more nodes than any encoder writes.
    TestBits b;
    for (int i = 0; i < WEND_BYTE_TREE_NODES; i++) b.Put(1, 1);
    std::vector<uint8_t> bits = b.Done(2000);
    KorBitReader r;
    KorBitsInit(&r, bits.data(), bits.size());
    static WendByteTree tree;
    EXPECT_FALSE(WendByteTreeRead(&r, &tree));
  }
}

}  // namespace
