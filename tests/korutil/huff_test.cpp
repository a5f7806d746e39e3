// The Huffman encoder: trees and codes checked by the rules that make them,
// and streams read back with a plain reading of the tree format.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korutil/huff_walk.h"
#include "korutil/korutil.h"
#include "test_util.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// An encoder writing into a file of its own; Finish returns the bytes.
struct Coder {
  std::string name;
  KORFile* file = nullptr;
  HuffEncoder* h = nullptr;
  explicit Coder(bool wide) {
    name = TestTempDir() + "/huff.bin";
    file = KORFileCreate(4096, name.c_str());
    h = HuffOpen(wide ? 0 : 1);
    HuffSetOutput(h, file);
    HuffInitStats(h);
  }
  ~Coder() {
    HuffClose(h);
    if (file) KORFileClose(file);
  }
  Bytes Finish() {
    KORFileClose(file);
    file = nullptr;
    return TestReadFile(name);
  }
};

// Code lengths of an optimal prefix code for the counts (any Huffman
// construction gives the same total cost).
uint64_t OptimalCost(const std::vector<uint64_t>& counts) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
  for (uint64_t c : counts)
    if (c) q.push(c);
  if (q.size() < 2) return 0;
  uint64_t cost = 0;
  while (q.size() > 1) {
    uint64_t a = q.top();
    q.pop();
    uint64_t b = q.top();
    q.pop();
    cost += a + b;
    q.push(a + b);
  }
  return cost;
}

// Checks the codes of the symbols with counts: lengths 1..30, prefix-free
// (read least significant bit first), a complete code (Kraft sum 1) and an
// optimal total length.
void CheckCodes(const HuffEncoder* h, const std::map<uint32_t, uint64_t>& counts) {
  std::vector<std::pair<uint32_t, uint32_t>> codes;  // (code, length)
  double kraft = 0;
  uint64_t cost = 0;
  std::vector<uint64_t> weights;
  for (auto [v, c] : counts) {
    const uint32_t len = h->lengths[v];
    ASSERT_GE(len, 1u) << v;
    ASSERT_LE(len, 30u) << v;
    ASSERT_LT(h->symbols[v], 1u << len) << v;
    codes.push_back({h->symbols[v], len});
    kraft += 1.0 / (double)(1u << len);
    cost += c * len;
    weights.push_back(c);
  }
  EXPECT_DOUBLE_EQ(kraft, 1.0);
  EXPECT_EQ(cost, OptimalCost(weights));
  for (size_t i = 0; i < codes.size(); i++)
    for (size_t j = 0; j < codes.size(); j++) {
      if (i == j) continue;
      const uint32_t l = std::min(codes[i].second, codes[j].second);
      EXPECT_FALSE(codes[i].second <= codes[j].second &&
                   (codes[i].first & ((1u << l) - 1)) == (codes[j].first & ((1u << l) - 1)))
          << "code " << i << " is a prefix of code " << j;
    }
}

TEST(Huff, WithoutStatisticsOneZeroBit) {
  for (bool wide : {false, true}) {
    Coder c(wide);
    EXPECT_EQ(HuffStartEncode(c.h), 12);
    KORFilePutBits(c.file, 0xFE, 8);  // marks where the tree ends
    EXPECT_EQ(c.Finish(), Bytes({0xFC, 0x01})) << wide;
  }
}

TEST(Huff, OneByteValue) {
  Coder c(false);
  for (int i = 0; i < 7; i++) HuffAddStat(c.h, 0xA5);
  EXPECT_EQ(HuffStartEncode(c.h), 20);
  EXPECT_EQ(c.h->lengths[0xA5], 0);
  const uint32_t pos = KORFileGetPos(c.file), bit = KORFileBitPos(c.file);
  EXPECT_EQ(HuffEncode(c.h, 0xA5), 0);  // nothing written
  EXPECT_EQ(KORFileGetPos(c.file), pos);
  EXPECT_EQ(KORFileBitPos(c.file), bit);
  // 1 (tree), 0 (leaf), 0xA5, 0 (end): 11 bits.
  EXPECT_EQ(c.Finish(), Bytes({0x01 | ((0xA5 << 2) & 0xFF), 0xA5 >> 6}));
}

TEST(Huff, CodeLengthsAndTies) {
  struct Case {
    const char* what;
    std::vector<uint32_t> counts;  // symbols 0, 1, ...
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> codes;   // empty: not checked
  } cases[] = {
      {"5 3 1 1", {5, 3, 1, 1}, {1, 2, 3, 3}, {0, 1, 3, 7}},
      // Four equal counts: the first pair (2, 3) goes before 0 and 1, and
      // 0 moves behind 1, so 1 and 0 are joined as first and second child.
      {"four equal", {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 1, 0, 2}},
      {"two", {9, 1}, {1, 1}, {0, 1}},
      {"skewed", {16, 8, 4, 2, 1, 1}, {1, 2, 3, 4, 5, 5}, {}},
  };
  for (const Case& k : cases) {
    Coder c(false);
    std::map<uint32_t, uint64_t> counts;
    for (uint32_t s = 0; s < k.counts.size(); s++) {
      for (uint32_t i = 0; i < k.counts[s]; i++) HuffAddStat(c.h, s);
      counts[s] = k.counts[s];
    }
    ASSERT_EQ(HuffStartEncode(c.h), (int32_t)(16 + 8 * (k.counts.size() - 1))) << k.what;
    for (uint32_t s = 0; s < k.lengths.size(); s++) {
      EXPECT_EQ(c.h->lengths[s], k.lengths[s]) << k.what << " symbol " << s;
      if (!k.codes.empty()) {
        EXPECT_EQ(c.h->symbols[s], k.codes[s]) << k.what << " symbol " << s;
      }
    }
    CheckCodes(c.h, counts);
  }
}

TEST(Huff, RandomCountsGiveOptimalPrefixCodes) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; round++) {
    const bool wide = round & 1;
    Coder c(wide);
    std::vector<uint32_t> seq;
    const int symbols = 2 + (int)(rng() % (wide ? 3000 : 255));
    for (int i = 0; i < symbols; i++) {
      const uint32_t n = 1 + rng() % (round < 10 ? 4 : 300);
      for (uint32_t k = 0; k < n; k++) seq.push_back(wide ? (uint32_t)(i * 19 + 7) : (uint32_t)i);
    }
    std::shuffle(seq.begin(), seq.end(), rng);
    std::map<uint32_t, uint64_t> counts;
    uint32_t recent[3] = {0, 0, 0}, filler = 0x8000;
    for (uint32_t v : seq) {
      // A 16-bit value is never one of the recent three (a unique value
      // goes between), so no escape joins the tree.
      while (wide && (v == recent[0] || v == recent[1] || v == recent[2])) {
        HuffAddStat(c.h, filler);
        counts[filler]++;
        recent[2] = recent[1], recent[1] = recent[0], recent[0] = filler++;
      }
      HuffAddStat(c.h, v);
      counts[v]++;
      if (wide) recent[2] = recent[1], recent[1] = recent[0], recent[0] = v;
    }
    ASSERT_GT(HuffStartEncode(c.h), 0);
    CheckCodes(c.h, counts);
  }
}

TEST(Huff, TooDeepFails) {
  // Fibonacci counts make a tree one level deeper per symbol.
  Coder c(false);
  uint64_t a = 1, b = 1;
  for (uint32_t s = 0; s < 33; s++) {
    for (uint64_t i = 0; i < a; i++) HuffAddStat(c.h, s);
    const uint64_t t = a + b;
    a = b;
    b = t;
  }
  EXPECT_EQ(HuffStartEncode(c.h), -1);
  EXPECT_EQ(c.h->tooDeep, 1);
  EXPECT_EQ(HuffEncode(c.h, 0), -1);
}

TEST(Huff, EscapesAreTheSmallestUnusedValues) {
  struct Case {
    const char* what;
    std::vector<uint32_t> values;
    uint32_t escapes[3];
  } cases[] = {
      {"from 1", {0, 9, 4, 4}, {1, 2, 3}},
      {"gaps", {0, 1, 3, 5, 6, 5}, {2, 4, 7}},
      {"zero free", {2, 1}, {0, 3, 4}},
  };
  for (const Case& k : cases) {
    Coder c(true);
    for (uint32_t v : k.values) HuffAddStat(c.h, v);
    ASSERT_GT(HuffStartEncode(c.h), 0) << k.what;
    for (int i = 0; i < 3; i++) EXPECT_EQ(c.h->escapes[i], k.escapes[i]) << k.what << " " << i;
  }
}

// A value repeated after itself: escape 0 joins the tree only when it was
// counted more than 31 times; else it is written but never used.
TEST(Huff, RepeatEscapeJoinsAfterThirtyOne) {
  for (int repeats : {31, 32, 200}) {
    Coder c(true);
    std::vector<uint32_t> seq;
    for (int i = 0; i < 40; i++) seq.push_back(1000 + i % 7);  // no repeats
    for (int i = 0; i <= repeats; i++) seq.push_back(500);      // repeats after the first
    for (uint32_t v : seq) HuffAddStat(c.h, v);
    ASSERT_GT(HuffStartEncode(c.h), 0);
    const uint32_t esc = c.h->escapes[0];
    EXPECT_EQ(esc, 0u);
    EXPECT_EQ(c.h->lengths[esc] == 255, repeats <= 31) << repeats;
    HuffInitLasts(c.h);
    for (uint32_t v : seq) ASSERT_EQ(HuffEncode(c.h, v), 0);
    const uint32_t bits = c.h->bits;
    const uint32_t tree = KORFileGetPos(c.file) * 8 + KORFileBitPos(c.file) - bits;
    Bytes data = c.Finish();
    WalkBits b(data.data(), data.size());
    WalkTree t = WalkBigTree(b);
    ASSERT_FALSE(t.bad);
    EXPECT_EQ(b.pos, tree);
    for (size_t i = 0; i < seq.size(); i++) ASSERT_EQ(WalkValue(t, b), seq[i]) << i;
  }
}

// Symbol streams written and read back through the plain reading; the
// bits counted by the encoder are the bits written.
TEST(Huff, RoundTrip) {
  std::mt19937 rng(11);
  struct Case {
    const char* what;
    bool wide;
    int distinct;
    int length;
    int repeatPercent;
  } cases[] = {
      {"bytes", false, 256, 5000, 0},     {"few bytes", false, 3, 300, 0},
      {"one byte", false, 1, 50, 0},      {"wide", true, 5000, 20000, 30},
      {"wide repeats", true, 40, 3000, 70}, {"wide one", true, 1, 10, 0},
      {"wide zeros", true, 2, 400, 90},
  };
  for (const Case& k : cases) {
    Coder c(k.wide);
    std::vector<uint32_t> seq;
    std::vector<uint32_t> pool;
    for (int i = 0; i < k.distinct; i++) pool.push_back(k.wide ? rng() & 0xFFFF : (uint32_t)i);
    for (int i = 0; i < k.length; i++) {
      if (!seq.empty() && (int)(rng() % 100) < k.repeatPercent)
        seq.push_back(seq[seq.size() - 1 - rng() % std::min<size_t>(3, seq.size())]);
      else
        seq.push_back(pool[rng() % pool.size()]);
    }
    // Two frames, the recent values cleared at each start.
    const size_t half = seq.size() / 2;
    for (size_t i = 0; i < seq.size(); i++) {
      if (i == 0 || i == half) HuffInitLasts(c.h);
      HuffAddStat(c.h, seq[i]);
    }
    ASSERT_GT(HuffStartEncode(c.h), 0) << k.what;
    const uint32_t treeBits = KORFileGetPos(c.file) * 8 + KORFileBitPos(c.file);
    for (size_t i = 0; i < seq.size(); i++) {
      if (i == 0 || i == half) HuffInitLasts(c.h);
      ASSERT_EQ(HuffEncode(c.h, seq[i]), 0) << k.what;
    }
    EXPECT_EQ(c.h->symbolCount, seq.size() * (k.wide ? 2 : 1)) << k.what;
    const uint32_t end = KORFileGetPos(c.file) * 8 + KORFileBitPos(c.file);
    EXPECT_EQ(c.h->bits, end - treeBits) << k.what;
    Bytes data = c.Finish();
    WalkBits b(data.data(), data.size());
    WalkTree t;
    if (k.wide) {
      t = WalkBigTree(b);
    } else {
      ASSERT_EQ(b.Bit(), 1u);
      t = WalkByteTree(b);
    }
    ASSERT_FALSE(t.bad) << k.what;
    ASSERT_EQ(b.pos, treeBits) << k.what;
    for (size_t i = 0; i < seq.size(); i++) {
      if (i == half) t.regs[0] = t.regs[1] = t.regs[2] = 0;
      ASSERT_EQ(k.wide ? WalkValue(t, b) : WalkByte(t, b), seq[i]) << k.what << " at " << i;
    }
    EXPECT_FALSE(b.overrun) << k.what;
  }
}

TEST(Huff, SymbolWithoutCodeIsRefused) {
  Coder c(false);
  HuffAddStat(c.h, 1);
  HuffAddStat(c.h, 2);
  EXPECT_EQ(HuffEncode(c.h, 1), -1);  // no tree yet
  ASSERT_GT(HuffStartEncode(c.h), 0);
  EXPECT_EQ(HuffEncode(c.h, 3), -1);
  EXPECT_EQ(HuffEncode(c.h, 2), 0);
}

// Every 16-bit value but two used: no three values are left for the escapes.
TEST(Huff, NoRoomForEscapesFails) {
  Coder c(true);
  for (uint32_t v = 0; v < 65536; v++)
    if (v != 77 && v != 40000) HuffAddStat(c.h, v);
  EXPECT_EQ(HuffStartEncode(c.h), -1);
}

// The largest tree: 65533 symbols and three escapes in the tree.
TEST(Huff, FullSixteenBitAlphabet) {
  Coder c(true);
  std::vector<uint32_t> seq;
  for (uint32_t v = 3; v < 65536; v++) seq.push_back(v);
  for (int i = 0; i < 40; i++) seq.push_back(65535);  // escape 0
  for (int i = 0; i < 40; i++) {  // escape 1: the value before the last
    seq.push_back(5);
    seq.push_back(6);
  }
  for (int i = 0; i < 40; i++) {  // escape 2: the one before that
    seq.push_back(7);
    seq.push_back(5);
    seq.push_back(6);
  }
  for (uint32_t v : seq) HuffAddStat(c.h, v);
  const int32_t size = HuffStartEncode(c.h);
  EXPECT_EQ(size, 16 + 8 * (65536 - 1));
  for (int i = 0; i < 3; i++) EXPECT_LT(c.h->lengths[c.h->escapes[i]], 255) << i;
  HuffInitLasts(c.h);
  for (uint32_t v : seq) ASSERT_EQ(HuffEncode(c.h, v), 0);
  Bytes data = c.Finish();
  WalkBits b(data.data(), data.size());
  WalkTree t = WalkBigTree(b);
  ASSERT_FALSE(t.bad);
  for (size_t i = 0; i < seq.size(); i++) ASSERT_EQ(WalkValue(t, b), seq[i]) << i;
}

// Trees built on two threads at once come out as on one.
TEST(Huff, TreesOnTwoThreads) {
  auto build = [](uint32_t seed, Bytes* out) {
    std::mt19937 rng(seed);
    Coder c(true);
    for (int i = 0; i < 30000; i++) HuffAddStat(c.h, rng() % 9000);
    if (HuffStartEncode(c.h) < 0) return;
    *out = c.Finish();
  };
  Bytes one[2], two[2];
  build(1, &one[0]);
  build(2, &one[1]);
  for (int round = 0; round < 5; round++) {
    std::thread a(build, 1, &two[0]), b(build, 2, &two[1]);
    a.join();
    b.join();
    ASSERT_FALSE(one[0].empty());
    EXPECT_EQ(two[0], one[0]);
    EXPECT_EQ(two[1], one[1]);
  }
}

}  // namespace
