// Palette reduction: the tables against their rules, the quantiser on few
// colours, slot assignment, the remap table and the colour cache.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "korutil/flic.h"
#include "korutil/palette.h"

namespace {

// KORSix2Eight widens 6 bits to 8 by shifting left two and repeating the top two bits at the
// bottom, so 63 gives 252 | 3 = 255. KORSquares holds the squared difference of two 6-bit values
// at index a * 64 + b.
TEST(Palette, TablesFollowTheirRules) {
  for (int a = 0; a < 64; a++) {
    EXPECT_EQ(KORSix2Eight[a], (a << 2) | (a >> 4));
    for (int b = 0; b < 64; b++) ASSERT_EQ(KORSquares[a * 64 + b], (a - b) * (a - b));
  }
  // Each component keeps its top 6 bits, with red at bit 12, green at bit 6 and blue at bit 0, so
  // 255, 128 and 4 become 63, 32 and 1. The 5-5-5 form instead doubles each 5-bit field, so 31, 1
  // and 16 become 62, 2 and 32.
  EXPECT_EQ(KORPaletteKey(255, 128, 4), 63u << 12 | 32u << 6 | 1u);
  EXPECT_EQ(KORPaletteKey555(31u << 10 | 1u << 5 | 16u), 62u << 12 | 2u << 6 | 32u);
  uint8_t pal[768] = {};
  // Only entries 9 and 246 are checked against fixed bytes.
  KORPaletteSystemColours(pal);
  EXPECT_EQ(memcmp(pal + 3 * 9, "\xA6\xCA\xF0", 3), 0);
  EXPECT_EQ(memcmp(pal + 3 * 246, "\xFF\xFB\xF0", 3), 0);
}

TEST(Palette, FewColoursComeOutExactly) {
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> hist(KOR_KEYS, 0);
    // A key drops the low two bits, so red 252 keys to 63 and is expected back as
    // KORSix2Eight[63], which is 255, not 252.
    const uint32_t keys[3] = {KORPaletteKey(252, 0, 0), KORPaletteKey(0, 128, 64), KORPaletteKey(12, 12, 200)};
    for (int i = 0; i < n; i++) hist[keys[i]] = 10 + i;
    uint8_t pal[768] = {};
    // The return is the number of colours made, and each colour is then searched for among all 256
    // entries, in any order.
    EXPECT_EQ(KORQuantise(pal, hist.data(), 0, 256, 0, 0, nullptr, nullptr), n);
    for (int i = 0; i < n; i++) {
      const uint8_t want[3] = {KORSix2Eight[keys[i] >> 12], KORSix2Eight[keys[i] >> 6 & 63], KORSix2Eight[keys[i] & 63]};
      bool found = false;
      for (int e = 0; e < 256 && !found; e++) found = !memcmp(pal + 3 * e, want, 3);
      EXPECT_TRUE(found) << i;
    }
  }
  std::vector<uint32_t> empty(KOR_KEYS, 0);
  uint8_t pal[768] = {};
  EXPECT_EQ(KORQuantise(pal, empty.data(), 0, 256, 0, 0, nullptr, nullptr), 0);
}

TEST(Palette, UsedSlotsKeepTheirColours) {
  uint8_t pal[768] = {};
  for (int i = 0; i < 256; i++) pal[3 * i] = (uint8_t)i;  // red ramp
  std::vector<uint32_t> usage(256, 0);
  usage[40] = 1000;
  usage[41] = 1000;
  // The new colours hold entry 40's and 41's colours among others.
  const uint8_t colours[] = {7, 7, 7, 41, 0, 0, 99, 99, 99, 40, 0, 0};
  // Slots 40 and 41 are in use, and their ramp colours are among the four new ones, so they keep
  // them. Green 0 at slot 40 shows that neither (7,7,7) nor (99,99,99) landed there.
  KORPaletteAssign(pal, 0, 256, colours, 4, usage.data());
  EXPECT_EQ(pal[3 * 40], 40);
  EXPECT_EQ(pal[3 * 41], 41);
  EXPECT_EQ(pal[3 * 40 + 1], 0);
}

TEST(Palette, RemapAndCacheFindTheNearestEntry) {
  uint8_t pal[768];
  for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i * 37 % 256);
  memcpy(pal + 3 * 20, pal + 3 * 30, 3);  // a duplicate colour
  uint8_t remap[256];
  KORPaletteRemap(remap, pal, pal, 0, 256);
  // Entries 20 and 30 share a colour, yet each maps to itself, so a tie keeps the entry's own
  // index.
  for (int i = 0; i < 256; i++) EXPECT_EQ(remap[i], i) << "the same palette maps to itself";
  // Into a window of entries 100-109: each source colour to its nearest.
  KORPaletteRemap(remap, pal, pal, 100, 10);
  // This is a brute-force check: the chosen entry lies in 100-109, and no entry there has a
  // smaller sum of squared differences.
  for (int i = 0; i < 256; i++) {
    ASSERT_TRUE(remap[i] >= 100 && remap[i] < 110);
    for (int e = 100; e < 110; e++) {
      int d0 = 0, d1 = 0;
      for (int c = 0; c < 3; c++) {
        d0 += (pal[3 * i + c] - pal[3 * remap[i] + c]) * (pal[3 * i + c] - pal[3 * remap[i] + c]);
        d1 += (pal[3 * i + c] - pal[3 * e + c]) * (pal[3 * i + c] - pal[3 * e + c]);
      }
      ASSERT_LE(d0, d1);
    }
  }
  std::vector<uint16_t> cache(KOR_KEYS, 0);
  const uint32_t key = KORPaletteKey(pal[3 * 105], pal[3 * 105 + 1], pal[3 * 105 + 2]);
  // Looking up entry 105's own key finds 105, and the slot is left holding 256 + 105 = 361, a
  // value that differs from the zero of an unfilled slot even for entry 0.
  EXPECT_EQ(KORPaletteCacheLookup(cache.data(), key, pal, 100, 10), 105);
  EXPECT_EQ(cache[key], 256 + 105);
}

}  // namespace
