// Every SIMD level's row converters give the plain routines' bytes on
// random input, lengths from 0 and whatever lies beside the output.
#include <gtest/gtest.h>

#include <random>

#include "wender/blit.h"

namespace {

// Each value is the generator's output truncated to T.
template <typename T>
std::vector<T> Random(std::mt19937& rng, size_t n) {
  std::vector<T> v(n);
  for (T& x : v) x = (T)rng();
  return v;
}

// Every SIMD level that WendBlitRowsAt returns is checked against the plain C rows on the same
// inputs. Both outputs start as the same random bytes, so a write outside the expected span or a
// skipped element shows up as a difference.
TEST(WendSimd, RowConvertersMatchTheReference) {
  const WendBlitRows* ref = WendBlitRowsAt(WEND_LEVEL_C);
  ASSERT_TRUE(ref);
  int levels = 0;
  std::mt19937 rng(2024);
  for (int level = WEND_LEVEL_SSE2; level < WEND_LEVELS; level++) {
    const WendBlitRows* simd = WendBlitRowsAt(level);
    if (!simd) continue;
    levels++;
    SCOPED_TRACE(simd->name);
    // Padded: gathers read past the last entry of a table.
    std::vector<uint16_t> colours = Random<uint16_t>(rng, 258);
    std::vector<uint8_t> blend = Random<uint8_t>(rng, 65536 + 4);
    std::vector<uint16_t> blend16(65536 + 2);
    // The blend table and mask given to smooth16 are built with this level's mask value, and the
    // reference is called with the same ones.
    uint16_t half = level == WEND_LEVEL_SSE2 ? 0x7BEF : 0x3DEF;
    for (int a = 0; a < 256; a++)
      for (int b = 0; b < 256; b++)
        blend16[a * 256 + b] = (uint16_t)(((colours[a] >> 1) & half) + ((colours[b] >> 1) & half));
    for (int iter = 0; iter < 300; iter++) {
      // The first 70 iterations cover every length from 0 to 69, reaching each tail length of the
      // vector loops. After that, lengths are random below 300.
      int32_t n = iter < 70 ? iter : (int32_t)(rng() % 300);
      std::vector<uint8_t> src = Random<uint8_t>(rng, n + 1), above = Random<uint8_t>(rng, n + 1);
      uint32_t left = rng() & 255;
      // Twice n for doubled rows, plus 8 elements left beside the output, which both routines must
      // leave alike.
      size_t out = 2 * (size_t)n + 8;
      {
        std::vector<uint8_t> a = Random<uint8_t>(rng, out), b = a;
        ref->double8(a.data(), src.data(), n);
        simd->double8(b.data(), src.data(), n);
        ASSERT_EQ(a, b) << "double8 n=" << n;
      }
      {
        std::vector<uint16_t> a = Random<uint16_t>(rng, out), b = a;
        ref->to16(a.data(), src.data(), n, colours.data());
        simd->to16(b.data(), src.data(), n, colours.data());
        ASSERT_EQ(a, b) << "to16 n=" << n;
        ref->double16(a.data(), src.data(), n, colours.data());
        simd->double16(b.data(), src.data(), n, colours.data());
        ASSERT_EQ(a, b) << "double16 n=" << n;
      }
      {
        std::vector<uint8_t> t1 = Random<uint8_t>(rng, out), b1 = Random<uint8_t>(rng, out), t2 = t1, b2 = b1;
        ref->smooth8(t1.data(), b1.data(), src.data(), above.data(), n, left, blend.data());
        simd->smooth8(t2.data(), b2.data(), src.data(), above.data(), n, left, blend.data());
        ASSERT_EQ(t1, t2) << "smooth8 n=" << n;
        ASSERT_EQ(b1, b2) << "smooth8 n=" << n;
      }
      {
        std::vector<uint16_t> t1 = Random<uint16_t>(rng, out), b1 = Random<uint16_t>(rng, out), t2 = t1, b2 = b1;
        ref->smooth16(t1.data(), b1.data(), src.data(), above.data(), n, left, colours.data(), blend16.data(), half);
        simd->smooth16(t2.data(), b2.data(), src.data(), above.data(), n, left, colours.data(), blend16.data(),
                       half);
        ASSERT_EQ(t1, t2) << "smooth16 n=" << n;
        ASSERT_EQ(b1, b2) << "smooth16 n=" << n;
      }
    }
  }
  // Skips rather than passes when no SIMD level was tested.
  if (!levels) GTEST_SKIP() << "this processor has no SIMD level";
}

}  // namespace
