// Scene cuts: thumbnails compared within a block of motion, and the rule
// that turns their change into a key frame.
#include <gtest/gtest.h>

#include <vector>

#include "vornmake/cut.h"

namespace {

// A 64 x 48 luminance plane: a diagonal ramp moved by (dx, dy), or its
// inverse.
std::vector<uint8_t> Ramp(int dx, int dy, bool inverse) {
  std::vector<uint8_t> p(64 * 48);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++) {
      const int v = x + dx + 2 * (y + dy);  // up to 181
      p[(size_t)y * 64 + x] = (uint8_t)(inverse ? 255 - v : v);
    }
  return p;
}

uint32_t Change(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint8_t ta[8 * 6], tb[8 * 6];
  VmkThumbnail(a.data(), 64, 48, ta);
  VmkThumbnail(b.data(), 64, 48, tb);
  return VmkThumbnailChange(ta, tb, 64, 48);
}

TEST(SceneCut, MotionWithinABlockIsLittleChange) {
  EXPECT_EQ(Change(Ramp(0, 0, false), Ramp(0, 0, false)), 0u);
  // One block each way: only the thumbnail's edge has nothing like it.
  EXPECT_LT(Change(Ramp(0, 0, false), Ramp(8, 8, false)), 10u * 16);
  EXPECT_GE(Change(Ramp(0, 0, false), Ramp(0, 0, true)), 24u * 16);
}

TEST(SceneCut, Rule) {
  const struct {
    uint32_t change, before;
    int cut;
  } kCases[] = {
      {0, 0, 0},
      {159, 0, 0},      // below the lower limit
      {160, 0, 1},      // at it, after a still picture
      {200, 150, 0},    // a pan speeding up
      {263, 150, 1},    // a jump to 7/4
      {384, 1000, 1},   // always
      {383, 1000, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(VmkSceneCut(c.change, c.before), c.cut) << c.change << " after " << c.before;
}

}  // namespace
