// YUV to 32-bit pixels against the matrices' floating-point formulas, for
// each matrix, range, subsampling and sample depth.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "common/yuv.h"

namespace {

// The reference: Kr and Kb of the matrix, excursions 219/224 or 255.
void Reference(int matrix, int full, double y, double u, double v, double out[3]) {
  // Kr and Kb are 0.2126 and 0.0722 for BT.709, else 0.299 and 0.114; limited range stretches luma
  // 16..235 to 0..255, so y 235 gives 255, and stretches chroma by 255/224.
  const double kr = matrix == KOR_YUV_BT709 ? 0.2126 : 0.299, kb = matrix == KOR_YUV_BT709 ? 0.0722 : 0.114;
  const double l = full ? y : (y - 16) * 255 / 219;
  const double cb = (u - 128) * (full ? 1 : 255.0 / 224), cr = (v - 128) * (full ? 1 : 255.0 / 224);
  // G is solved from Y = Kr*R + Kg*G + Kb*B with Kg = 1-Kr-Kb; the results are stored in B, G, R
  // order and clamped to 0..255.
  const double r = l + 2 * (1 - kr) * cr, b = l + 2 * (1 - kb) * cb, g = (l - kr * r - kb * b) / (1 - kr - kb);
  const double c[3] = {b, g, r};
  for (int i = 0; i < 3; i++) out[i] = c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i];
}

struct Case {
  uint32_t bits, shiftX, shiftY;
  int mono;
};

TEST(Yuv, EveryFormMatchesTheFormulas) {
  const Case cases[] = {{8, 1, 1, 0}, {8, 1, 0, 0}, {8, 0, 0, 0}, {8, 1, 1, 1}, {10, 1, 1, 0}, {12, 0, 0, 0}};
  const uint32_t w = 37, h = 6;  // odd width: the last chroma sample covers one pixel
  uint32_t seed = 1;
  // A linear congruential step masked with n-1, so n must be a power of two; top, which is
  // 1<<bits, is one.
  auto next = [&seed](uint32_t n) { return (seed = seed * 1103515245u + 12345u) >> 8 & (n - 1); };
  for (const Case& c : cases)
    for (int matrix : {KOR_YUV_BT601, KOR_YUV_BT709})
      for (int full : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit shift " << c.shiftX << c.shiftY << " mono " << c.mono
                                        << " matrix " << matrix << " full " << full);
        // Chroma sizes round up: with shiftX set, 37 pixels across need 19 chroma samples.
        const uint32_t cw = c.shiftX ? (w + 1) / 2 : w, ch = c.shiftY ? (h + 1) / 2 : h, top = 1u << c.bits;
        std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(w * h), std::vector<uint16_t>(cw * ch),
                                           std::vector<uint16_t>(cw * ch)};
        for (auto& p : planes)
          for (auto& s : p) s = (uint16_t)next(top);
        std::vector<uint8_t> bytes[3];
        KorYuvPicture p = {};
        for (int i = 0; i < 3; i++) {
          // Strides count bytes: 8-bit samples are copied into byte planes, while deeper ones stay
          // 16-bit at twice the width.
          if (c.bits == 8) {
            bytes[i].assign(planes[i].begin(), planes[i].end());
            p.plane[i] = bytes[i].data();
            p.stride[i] = i ? cw : w;
          } else {
            p.plane[i] = planes[i].data();
            p.stride[i] = 2 * (i ? cw : w);
          }
        }
        p.width = w, p.height = h, p.bits = c.bits, p.shiftX = c.shiftX, p.shiftY = c.shiftY, p.mono = c.mono;
        p.matrix = matrix, p.fullRange = full;
        std::vector<uint8_t> out(w * h * 4);
        ASSERT_TRUE(KorYuvToBgra(&p, out.data(), w * 4, w, h));
        // eight() scales deeper samples to 8 bits, rounds and caps at 255; a 10-bit 1023 gives
        // floor(255.75+0.5) = 256, which is capped to 255.
        const double scale = 1.0 / (1 << (c.bits - 8));
        for (uint32_t y = 0; y < h; y++)
          for (uint32_t x = 0; x < w; x++) {
            // The chroma sample covering this pixel, found by shifting its coordinates.
            const size_t ci = (size_t)(y >> c.shiftY) * cw + (x >> c.shiftX);
            // Deeper samples are rounded to 8 bits first.
            auto eight = [&](double s) { return c.bits == 8 ? s : fmin(255, floor(s * scale + 0.5)); };
            double want[3];
            // Monochrome pictures are compared with neutral chroma 128.
            Reference(matrix, full, eight(planes[0][y * w + x]), c.mono ? 128 : eight(planes[1][ci]),
                      c.mono ? 128 : eight(planes[2][ci]), want);
            // Each colour may differ from the formula by at most 1, and alpha must be 255.
            for (int k = 0; k < 3; k++)
              ASSERT_LE(fabs(out[4 * (y * w + x) + k] - want[k]), 1.0) << "pixel " << x << "," << y << " channel " << k;
            ASSERT_EQ(out[4 * (y * w + x) + 3], 255);
          }
      }
}

// Codes 1, 5 and 6 give a fixed matrix whatever the height; for code 2 the height decides, 576
// lines giving BT.601 and 720 giving BT.709.
TEST(Yuv, UnstatedMatricesFollowThePictureSize) {
  EXPECT_EQ(KorYuvMatrixOf(1, 480), KOR_YUV_BT709);
  EXPECT_EQ(KorYuvMatrixOf(6, 1080), KOR_YUV_BT601);
  EXPECT_EQ(KorYuvMatrixOf(5, 1080), KOR_YUV_BT601);
  EXPECT_EQ(KorYuvMatrixOf(2, 576), KOR_YUV_BT601);
  EXPECT_EQ(KorYuvMatrixOf(2, 720), KOR_YUV_BT709);
  EXPECT_EQ(KorYuvMatrixOf(0, 1080), KOR_YUV_BT709);
}

}  // namespace
