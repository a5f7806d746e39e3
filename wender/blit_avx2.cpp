// AVX2 row converters: doubling by unpacking, colour lookups by gathers,
// smoothing with gathered blends (8-bit) or blends computed in 16-bit lanes.
// Gathers read 32 bits at each entry: the colour tables and the blend table
// have readable bytes after their last entry.
#include <immintrin.h>

#include "wender/blit.h"

static void Double8(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256((const __m256i*)(src + i)), 0xD8);
    _mm256_storeu_si256((__m256i*)(dst + 2 * i), _mm256_unpacklo_epi8(v, v));
    _mm256_storeu_si256((__m256i*)(dst + 2 * i + 32), _mm256_unpackhi_epi8(v, v));
  }
  kWendBlitC.double8(dst + 2 * i, src + i, n - i);
}

// Sixteen 16-bit colours of sixteen indices, in order.
static inline __m256i Colours16(const uint8_t* s, const uint16_t* c) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  __m256i i0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)s));
  __m256i i1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(s + 8)));
  __m256i g0 = _mm256_and_si256(_mm256_i32gather_epi32((const int*)c, i0, 2), low);
  __m256i g1 = _mm256_and_si256(_mm256_i32gather_epi32((const int*)c, i1, 2), low);
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(g0, g1), 0xD8);
}

static void To16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) _mm256_storeu_si256((__m256i*)(dst + i), Colours16(src + i, colours));
  kWendBlitC.to16(dst + i, src + i, n - i, colours);
}

static void Double16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i v = _mm256_permute4x64_epi64(Colours16(src + i, colours), 0xD8);
    _mm256_storeu_si256((__m256i*)(dst + 2 * i), _mm256_unpacklo_epi16(v, v));
    _mm256_storeu_si256((__m256i*)(dst + 2 * i + 16), _mm256_unpackhi_epi16(v, v));
  }
  kWendBlitC.double16(dst + 2 * i, src + i, n - i, colours);
}

// Eight blends a * 256 + b from a byte table, as the low bytes of 32-bit lanes.
static inline __m256i Blend8(const uint8_t* blend, __m256i a, __m256i b) {
  __m256i idx = _mm256_add_epi32(_mm256_slli_epi32(a, 8), b);
  return _mm256_and_si256(_mm256_i32gather_epi32((const int*)blend, idx, 1), _mm256_set1_epi32(255));
}

// Eight 32-bit lanes of bytes to eight bytes in order.
static inline __m128i Bytes8(__m256i v) {
  __m256i p = _mm256_packus_epi32(v, v);
  p = _mm256_packus_epi16(p, p);
  return _mm_unpacklo_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
}

static void Smooth8(uint8_t* top, uint8_t* bottom, const uint8_t* src, const uint8_t* above,
                    int32_t n, uint32_t left, const uint8_t* blend) {
  uint32_t l = left;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(src + i)));
    __m256i u = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(above + i)));
    // Left neighbours: the lanes moved up by one, l in lane 0.
    __m256i lv = _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    lv = _mm256_blend_epi32(lv, _mm256_set1_epi32((int)l), 1);
    __m128i lu = Bytes8(Blend8(blend, lv, u));
    __m128i cu = Bytes8(Blend8(blend, c, u));
    __m128i cl = Bytes8(Blend8(blend, c, lv));
    __m128i cb = Bytes8(c);
    _mm_storeu_si128((__m128i*)(top + 2 * i), _mm_unpacklo_epi8(lu, cu));
    _mm_storeu_si128((__m128i*)(bottom + 2 * i), _mm_unpacklo_epi8(cl, cb));
    l = src[i + 7];
  }
  kWendBlitC.smooth8(top + 2 * i, bottom + 2 * i, src + i, above + i, n - i, l, blend);
}

static void Smooth16(uint16_t* top, uint16_t* bottom, const uint8_t* src, const uint8_t* above,
                     int32_t n, uint32_t left, const uint16_t* colours, const uint16_t* blend16,
                     uint16_t half) {
  const __m256i h = _mm256_set1_epi16((int16_t)half);
  uint32_t l = left;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i c = Colours16(src + i, colours);
    __m256i u = Colours16(above + i, colours);
    // Left neighbours: one 16-bit lane up across the whole register.
    __m256i cross = _mm256_permute2x128_si256(c, c, 0x08);  // low half zero, high = low of c
    __m256i lv = _mm256_alignr_epi8(c, cross, 14);
    lv = _mm256_insert_epi16(lv, (short)colours[l], 0);
    __m256i ch = _mm256_and_si256(_mm256_srli_epi16(c, 1), h);
    __m256i uh = _mm256_and_si256(_mm256_srli_epi16(u, 1), h);
    __m256i lh = _mm256_and_si256(_mm256_srli_epi16(lv, 1), h);
    __m256i lu = _mm256_add_epi16(lh, uh), cu = _mm256_add_epi16(ch, uh), cl = _mm256_add_epi16(ch, lh);
    // Interleave per 128-bit lane, then put the quarters in order.
    __m256i t0 = _mm256_unpacklo_epi16(lu, cu), t1 = _mm256_unpackhi_epi16(lu, cu);
    __m256i b0 = _mm256_unpacklo_epi16(cl, c), b1 = _mm256_unpackhi_epi16(cl, c);
    _mm256_storeu_si256((__m256i*)(top + 2 * i), _mm256_permute2x128_si256(t0, t1, 0x20));
    _mm256_storeu_si256((__m256i*)(top + 2 * i + 16), _mm256_permute2x128_si256(t0, t1, 0x31));
    _mm256_storeu_si256((__m256i*)(bottom + 2 * i), _mm256_permute2x128_si256(b0, b1, 0x20));
    _mm256_storeu_si256((__m256i*)(bottom + 2 * i + 16), _mm256_permute2x128_si256(b0, b1, 0x31));
    l = src[i + 15];
  }
  kWendBlitC.smooth16(top + 2 * i, bottom + 2 * i, src + i, above + i, n - i, l, colours, blend16, half);
}

const WendBlitRows kWendBlitAvx2 = {Double8, To16, Double16, Smooth8, Smooth16};
