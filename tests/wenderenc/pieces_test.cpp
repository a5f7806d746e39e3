// The encoder's pieces against the rules that make them: the run split,
// the palette change commands and the block choice.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "wenderenc/wmk.h"

namespace {

// Runs cover their blocks with the largest lengths that fit; a run that
// ends the picture ends with the smallest length that reaches the end.
TEST(WenderPieces, RunSplit) {
  for (uint32_t n = 1; n <= 6000; n++)
    for (bool last : {false, true}) {
      uint8_t idx[64];
      const uint32_t k = WmkRunSplit(n, last, idx);
      ASSERT_GE(k, 1u);
      uint32_t covered = 0;
      for (uint32_t i = 0; i < k; i++) {
        const uint32_t left = n - covered;
        const uint32_t len = WmkRunLength[idx[i]];
        if (last && left <= 2048) {
          ASSERT_EQ(i, k - 1) << n;
          ASSERT_GE(len, left) << n;
          ASSERT_TRUE(idx[i] == 0 || WmkRunLength[idx[i] - 1] < left) << n;
        } else {
          ASSERT_LE(len, left) << n;
          ASSERT_TRUE(idx[i] == 63 || WmkRunLength[idx[i] + 1] > left) << n;
        }
        covered += len;
      }
      if (!last) {
        ASSERT_EQ(covered, n);
      }
    }
  EXPECT_EQ(WmkRunLength[58], 59);
  EXPECT_EQ(WmkRunLength[59], 128);
  EXPECT_EQ(WmkRunLength[63], 2048);
}

// Applies palette commands the way a decoder reads them.
std::vector<uint8_t> Apply(const std::vector<uint8_t>& prev, const uint8_t* c, uint32_t n) {
  std::vector<uint8_t> pal = prev;
  uint32_t e = 0, at = 0;
  while (e < 256 && at < n) {
    const uint32_t t = c[at];
    if (t & 0x80) {
      e += (t & 0x7F) + 1;
      at++;
    } else if (t & 0x40) {
      for (uint32_t k = 0; k <= (t & 0x3F); k++) memcpy(&pal[3 * (e + k)], &prev[3 * (c[at + 1] + k)], 3);
      e += (t & 0x3F) + 1;
      at += 2;
    } else {
      memcpy(&pal[3 * e], c + at, 3);
      e++;
      at += 3;
    }
  }
  EXPECT_EQ(e, 256u);
  EXPECT_EQ(at, n);
  return pal;
}

TEST(WenderPieces, PaletteChange) {
  std::mt19937 rng(3);
  std::vector<uint8_t> base(768);
  for (uint8_t& v : base) v = (uint8_t)(rng() % 64);
  struct Case {
    const char* what;
    std::vector<uint8_t> next;
    uint32_t bytes;  // the shortest change
  };
  std::vector<Case> cases;
  cases.push_back({"same", base, 2});  // keep 128, keep 128
  std::vector<uint8_t> one = base;
  one[3 * 100] ^= 1;
  cases.push_back({"one entry", one, 1 + 3 + 1 + 1});  // keep 100, new, keep 128, keep 27
  std::vector<uint8_t> shifted(768);
  for (int i = 0; i < 256; i++) memcpy(&shifted[3 * i], &base[3 * ((i + 10) % 256)], 3);
  cases.push_back({"rotated", shifted, 2 * 5});  // copies of 64, 64, 64, 54, 10
  std::vector<uint8_t> fresh(768);
  for (uint8_t& v : fresh) v = (uint8_t)(rng() % 64);
  cases.push_back({"all new", fresh, 0});
  for (const Case& c : cases) {
    uint8_t cmds[768];
    const uint32_t n = WmkPaletteChange(base.data(), c.next.data(), cmds);
    if (c.bytes) {
      EXPECT_EQ(n, c.bytes) << c.what;
    }
    EXPECT_LE(n, 768u) << c.what;
    EXPECT_EQ(Apply(base, cmds, n), c.next) << c.what;
  }
}

// The 6-bit palette a decoder shows: each 8-bit colour goes to the nearest
// expansion v * 4 + v / 16.
TEST(WenderPieces, SixBitColours) {
  uint8_t in[768], six[768], out[768];
  for (int i = 0; i < 768; i++) in[i] = (uint8_t)(i % 256);
  WmkPalette6(in, six);
  WmkPalette8(six, out);
  for (int i = 0; i < 256; i++) {
    EXPECT_LT(six[i], 64);
    for (int c = 0; c < 64; c++) EXPECT_LE(abs(out[i] - in[i]), abs(c * 4 + c / 16 - in[i])) << i;
  }
  EXPECT_EQ(out[255], 255);
  EXPECT_EQ(out[0], 0);
}

// The choice weighs a run's descriptor against the blocks' own bits.
TEST(WenderPieces, ChoiceJoinsRuns) {
  WmkCosts* costs = new WmkCosts;
  WmkCostsDefault(costs);
  for (float& r : costs->runStart) r = 6;
  auto cand = [](float skip, float mono, float full) {
    WmkCand c;
    memset(&c, 0, sizeof c);
    c.bits[WMK_SKIP] = skip;
    c.bits[WMK_MONO] = mono;
    c.bits[WMK_SOLID] = -1;
    c.fullBits[0] = full;
    c.fullBits[1] = c.fullBits[2] = -1;
    return c;
  };
  // A lone drawable block among skips stays a skip when it may; a mono
  // block among mono blocks joins their run though full would be cheaper
  // on its own.
  std::vector<WmkCand> c = {cand(0, 20, 30), cand(0, 20, 30), cand(-1, 20, 17), cand(-1, 20, 30), cand(0, 20, 30)};
  uint8_t types[5];
  WmkChoose(c.data(), 5, costs, 0, types);
  EXPECT_EQ(types[0], WMK_SKIP);
  EXPECT_EQ(types[1], WMK_SKIP);
  EXPECT_EQ(types[2], WMK_MONO);
  EXPECT_EQ(types[3], WMK_MONO);
  EXPECT_EQ(types[4], WMK_SKIP);
  delete costs;
}

}  // namespace
