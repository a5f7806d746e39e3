// Palette chunk commands and the 6-bit expansion.
#include <gtest/gtest.h>

#include <vector>

#include "wender/palette.h"

namespace {

TEST(WendPalette, ExpansionRepeatsTheTopBits) {
  for (uint32_t v = 0; v < 64; v++) EXPECT_EQ(WendExpand6(v), (v << 2) | (v >> 4)) << v;
  EXPECT_EQ(WendExpand6(16), 65);
  EXPECT_EQ(WendExpand6(63), 255);
}

// The previous palette: entry i is (i, 255 - i, i / 2).
std::vector<uint8_t> Previous() {
  std::vector<uint8_t> p(768);
  for (int i = 0; i < 256; i++) p[3 * i] = (uint8_t)i, p[3 * i + 1] = (uint8_t)(255 - i), p[3 * i + 2] = (uint8_t)(i / 2);
  return p;
}

TEST(WendPalette, Commands) {
  struct Change {
    int entry;
    std::vector<uint8_t> rgb;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> cmds;
    std::vector<Change> changes;  // entries that differ from the previous palette
    int32_t damaged;
  };
  const Case cases[] = {
      {"keep all", {0xFF, 0xFF}, {}, 0},
      {"new entry", {0x80, 63, 0, 16, 0xFF, 0xFE}, {{1, {255, 0, 65}}}, 0},
      {"green and blue modulo 64", {0x3F, 0x7F, 0xC1, 0xFF, 0xFE}, {{0, {255, 255, 4}}}, 0},
      // Entry 5 is rewritten first; the copy still takes the old entry 5.
      {"copy reads the previous palette",
       {0x84, 1, 2, 3, 0x40, 5, 0xFF, 0xF9},
       {{5, {4, 8, 12}}, {6, {5, 250, 2}}},
       0},
      {"copy of several", {0x42, 200, 0xFF, 0xFC}, {{0, {200, 55, 100}}, {1, {201, 54, 100}}, {2, {202, 53, 101}}}, 0},
      // A command past entry 255 stops there: the copy's rest is dropped.
      {"past the last entry", {0xFF, 0xFE, 0x43, 0}, {{255, {0, 255, 0}}}, 0},
      {"chunk ends early", {0xFF, 0x10, 1}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pal = Previous(), want = Previous();
    for (const Change& ch : c.changes)
      for (int k = 0; k < 3; k++) want[3 * ch.entry + k] = ch.rgb[k];
    EXPECT_EQ(WendPaletteApply(pal.data(), c.cmds.data(), (uint32_t)c.cmds.size()), c.damaged);
    EXPECT_EQ(pal, want);
  }
}

}  // namespace
