// SSE2 routines of the YUV conversion.
#include <emmintrin.h>

#include "common/yuv.h"

// Converts 16 pixels per pass from 16 luminance samples and 8 of each chroma, giving the same
// result as KorYuvPixel. The remaining pixels go to the C routine.
void KorYuvRow422Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgra, uint32_t width,
                      const KorYuvCoefs* c) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), offset = _mm_set1_epi16((short)c->yOffset);
  // Each 32-bit lane holds the pair (gain, 4096). A madd with (y - offset, 1) gives (y - offset) x
  // gain + 4096, as in KorYuvPixel.
  const __m128i kY = _mm_set1_epi32((int)((uint32_t)c->y | 4096u << 16));  // (gain, rounding) pairs
  const __m128i one = _mm_set1_epi16(1), ones = _mm_set1_epi8((char)0xFF);
  // The madd works on signed 16-bit halves, so every gain must stay below 32768. The largest gain,
  // bu for BT.709 limited range, is about 17305.
  const __m128i kB = _mm_set1_epi32((int)((uint32_t)(uint16_t)c->bu));
  // The pair (0, rv) against (u, v) keeps only rv x v.
  const __m128i kR = _mm_set1_epi32((int)((uint32_t)(uint16_t)c->rv << 16));
  // The negated gains turn the madd into -gu x u - gv x v.
  const __m128i kG = _mm_set1_epi32((int)((uint32_t)(uint16_t)-c->gu | (uint32_t)(uint16_t)-c->gv << 16));
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i yy = _mm_loadu_si128((const __m128i*)(y + x));
    const __m128i u8 = _mm_loadl_epi64((const __m128i*)(u + x / 2));
    const __m128i v8 = _mm_loadl_epi64((const __m128i*)(v + x / 2));
    // Widened to 16 bits and centred on 0, like the u -= 128 step in C.
    const __m128i u16 = _mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), c128);
    const __m128i v16 = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), c128);
    __m128i out16[2][3];  // per half of 8 pixels: b, g, r as 16-bit
    for (int h = 0; h < 2; h++) {
      const __m128i yl = _mm_sub_epi16(h ? _mm_unpackhi_epi8(yy, zero) : _mm_unpacklo_epi8(yy, zero), offset);
      // Unpacking a vector with itself repeats each chroma sample for two neighbouring pixels.
      const __m128i uu = h ? _mm_unpackhi_epi16(u16, u16) : _mm_unpacklo_epi16(u16, u16);
      const __m128i vv = h ? _mm_unpackhi_epi16(v16, v16) : _mm_unpacklo_epi16(v16, v16);
      __m128i b[2], g[2], r[2];
      for (int q = 0; q < 2; q++) {
        // Pairs each luminance sample with 1, so the rounding term comes from the same madd.
        const __m128i yp = q ? _mm_unpackhi_epi16(yl, one) : _mm_unpacklo_epi16(yl, one);
        // Pairs the u and v of one pixel so that a single madd applies both gains.
        const __m128i uv = q ? _mm_unpackhi_epi16(uu, vv) : _mm_unpacklo_epi16(uu, vv);
        const __m128i l = _mm_madd_epi16(yp, kY);
        // The arithmetic shift matches the signed >> 13 in C.
        b[q] = _mm_srai_epi32(_mm_add_epi32(l, _mm_madd_epi16(uv, kB)), 13);
        g[q] = _mm_srai_epi32(_mm_add_epi32(l, _mm_madd_epi16(uv, kG)), 13);
        r[q] = _mm_srai_epi32(_mm_add_epi32(l, _mm_madd_epi16(uv, kR)), 13);
      }
      // Packing saturates to 16 bits, and the byte packing below clamps to 0-255, as the C routine
      // clamps.
      out16[h][0] = _mm_packs_epi32(b[0], b[1]);
      out16[h][1] = _mm_packs_epi32(g[0], g[1]);
      out16[h][2] = _mm_packs_epi32(r[0], r[1]);
    }
    const __m128i b8 = _mm_packus_epi16(out16[0][0], out16[1][0]);
    const __m128i g8 = _mm_packus_epi16(out16[0][1], out16[1][1]);
    const __m128i r8 = _mm_packus_epi16(out16[0][2], out16[1][2]);
    // Blue-green pairs and red-255 pairs are interleaved at 16 bits, giving blue, green, red, 255
    // per pixel. The four stores then write 4 pixels each.
    const __m128i bgLo = _mm_unpacklo_epi8(b8, g8), bgHi = _mm_unpackhi_epi8(b8, g8);
    const __m128i raLo = _mm_unpacklo_epi8(r8, ones), raHi = _mm_unpackhi_epi8(r8, ones);
    __m128i* o = (__m128i*)(bgra + 4 * (size_t)x);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
  }
  // Fewer than 16 pixels are left, so the routine for KOR_LEVEL_C finishes the row.
  if (x < width) {
    KorYuvDsp t;
    KorYuvDspInit(&t, KOR_LEVEL_C);
    t.row422(y + x, u + x / 2, v + x / 2, bgra + 4 * (size_t)x, width - x, c);
  }
}

void KorYuvNarrowSse2(const uint16_t* src, uint8_t* dst, uint32_t n, uint32_t shift) {
  const __m128i half = _mm_set1_epi16((short)(1u << (shift - 1)));
  const __m128i count = _mm_cvtsi32_si128((int)shift);
  uint32_t i = 0;
  // Each pass narrows 16 samples into one vector of bytes.
  for (; i + 16 <= n; i += 16) {
    // The saturating add stops at 0xFFFF, the shift drops the extra bits, and the byte packing
    // clamps to 255.
    const __m128i a = _mm_srl_epi16(_mm_adds_epu16(_mm_loadu_si128((const __m128i*)(src + i)), half), count);
    const __m128i b = _mm_srl_epi16(_mm_adds_epu16(_mm_loadu_si128((const __m128i*)(src + i + 8)), half), count);
    _mm_storeu_si128((__m128i*)(dst + i), _mm_packus_epi16(a, b));
  }
  // Samples left after the last full pass go to the routine for KOR_LEVEL_C.
  if (i < n) {
    KorYuvDsp t;
    KorYuvDspInit(&t, KOR_LEVEL_C);
    t.narrow(src + i, dst + i, n - i, shift);
  }
}
