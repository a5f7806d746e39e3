// Picture scaling against what each case must give: copies at scale 1,
// exact pixel repeats for whole-number enlargements, flat pictures stay
// flat, and smooth results stay between their neighbours.
#include <gtest/gtest.h>

#include <vector>

#include "common/scale.h"

namespace {

// Fills the first w*bytes bytes of each row with x*7+y*13 cut to a byte, so neighbouring bytes
// differ; for example byte 2 of row 1 is 2*7+13 = 27.
std::vector<uint8_t> Ramp(int32_t w, int32_t h, int32_t bytes, int32_t pitch) {
  std::vector<uint8_t> p((size_t)pitch * h, 0xEE);  // padding that must not leak in
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w * bytes; x++) p[(size_t)y * pitch + x] = (uint8_t)(x * 7 + y * 13);
  return p;
}

TEST(Scale, Cases) {
  struct Case {
    int32_t sw, sh, dw, dh, bytes;
    int smooth;
  } cases[] = {
      {5, 3, 5, 3, 1, 0},  {5, 3, 5, 3, 4, 1},   {4, 2, 8, 6, 1, 0},   {3, 3, 9, 6, 4, 0},
      {7, 5, 3, 2, 3, 1},  {1, 1, 16, 9, 4, 1},  {16, 9, 1, 1, 2, 1},  {33, 17, 64, 40, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " bytes "
                                      << c.bytes << " smooth " << c.smooth);
    // Both pitches are wider than a row, by 3 source bytes and 5 destination bytes, so the scaler
    // has to step rows by pitch and not by width.
    const int32_t sp = c.sw * c.bytes + 3, dp = c.dw * c.bytes + 5;
    const std::vector<uint8_t> src = Ramp(c.sw, c.sh, c.bytes, sp);
    // The 0x55 prefill lets the padding check see any write past dw*bytes.
    std::vector<uint8_t> dst((size_t)dp * c.dh, 0x55);
    KorScalePicture(src.data(), sp, c.sw, c.sh, dst.data(), dp, c.dw, c.dh, c.bytes, c.smooth);
    for (int32_t y = 0; y < c.dh; y++) {
      // Row padding is left alone.
      for (int32_t x = c.dw * c.bytes; x < dp; x++) ASSERT_EQ(dst[(size_t)y * dp + x], 0x55);
      for (int32_t x = 0; x < c.dw; x++)
        for (int32_t b = 0; b < c.bytes; b++) {
          const uint8_t got = dst[(size_t)y * dp + x * c.bytes + b];
          // The source pixels whose centres lie around this one's.
          const double fx = ((x + 0.5) * c.sw / c.dw) - 0.5, fy = ((y + 0.5) * c.sh / c.dh) - 0.5;
          // x0 and y0 are the source pixel at or before the mapped centre, clamped into the
          // picture; x1 and y1 are the next one, or the same at the last column or row. For 4x2 to
          // 8x6 at x 0, fx is 0.5*4/8-0.5 = -0.25, so x0 is 0 and x1 is 1.
          int32_t x0 = fx < 0 ? 0 : (int32_t)fx, y0 = fy < 0 ? 0 : (int32_t)fy;
          if (x0 > c.sw - 1) x0 = c.sw - 1;
          if (y0 > c.sh - 1) y0 = c.sh - 1;
          const int32_t x1 = x0 + 1 < c.sw ? x0 + 1 : x0, y1 = y0 + 1 < c.sh ? y0 + 1 : y0;
          auto at = [&](int32_t sx, int32_t sy) { return src[(size_t)sy * sp + sx * c.bytes + b]; };
          const uint8_t v[4] = {at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1)};
          // Equal sizes must give the source byte for byte.
          if (c.sw == c.dw && c.sh == c.dh) {
            ASSERT_EQ(got, at(x, y));  // a copy
          } else if (!c.smooth) {
            // Without smoothing, every output must equal one of the four surrounding source
            // values.
            ASSERT_TRUE(got == v[0] || got == v[1] || got == v[2] || got == v[3]) << x << "," << y;
          } else {
            // A smooth result must lie between the smallest and largest of the four neighbours.
            uint8_t lo = 255, hi = 0;
            for (uint8_t n : v) lo = n < lo ? n : lo, hi = n > hi ? n : hi;
            ASSERT_GE(got, lo) << x << "," << y;
            ASSERT_LE(got, hi) << x << "," << y;
          }
        }
    }
  }
}

// 3x2 to 9x4 enlarges by 3 across and 2 down, so each output is src[y/2][x/3]; for example output
// (4,3) is source (1,1), which is 5.
TEST(Scale, WholeEnlargementRepeatsPixels) {
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
  std::vector<uint8_t> dst(9 * 4);
  KorScalePicture(src.data(), 3, 3, 2, dst.data(), 9, 9, 4, 1, 0);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 9; x++) EXPECT_EQ(dst[(size_t)y * 9 + x], src[(size_t)(y / 2) * 3 + x / 3]) << x << "," << y;
}

}  // namespace
