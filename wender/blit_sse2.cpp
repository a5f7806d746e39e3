// SSE2 row converters: doubling by unpacking, and 16-bit smoothing with the
// blends computed in 16-bit lanes.
#include <emmintrin.h>

#include "wender/blit.h"

// Each step reads 16 source bytes and writes 32: unpacking a register with itself pairs every byte
// with its copy. The tail goes to the plain routine.
static void Double8(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(src + i));
    _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128((__m128i*)(dst + 2 * i + 16), _mm_unpackhi_epi8(v, v));
  }
  kWendBlitC.double8(dst + 2 * i, src + i, n - i);
}

// Eight 16-bit colours of eight indices.
static inline __m128i Colours8(const uint8_t* s, const uint16_t* c) {
  // SSE2 has no gather, so the eight colours are looked up one by one and packed into a register.
  return _mm_setr_epi16((int16_t)c[s[0]], (int16_t)c[s[1]], (int16_t)c[s[2]], (int16_t)c[s[3]],
                        (int16_t)c[s[4]], (int16_t)c[s[5]], (int16_t)c[s[6]], (int16_t)c[s[7]]);
}

// Eight indices become eight colours and then sixteen doubled 16-bit pixels per step.
static void Double16(uint16_t* dst, const uint8_t* src, int32_t n, const uint16_t* colours) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i v = Colours8(src + i, colours);
    _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_unpacklo_epi16(v, v));
    _mm_storeu_si128((__m128i*)(dst + 2 * i + 8), _mm_unpackhi_epi16(v, v));
  }
  kWendBlitC.double16(dst + 2 * i, src + i, n - i, colours);
}

static void Smooth16(uint16_t* top, uint16_t* bottom, const uint8_t* src, const uint8_t* above,
                     int32_t n, uint32_t left, const uint16_t* colours, const uint16_t* blend16,
                     uint16_t half) {
  // h holds the half mask, which clears the bit each component's shift pulls down from the
  // component above it.
  const __m128i h = _mm_set1_epi16((int16_t)half);
  uint32_t l = left;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i c = Colours8(src + i, colours);
    __m128i u = Colours8(above + i, colours);
    // Shifting the register up by two bytes moves each colour into its right neighbour's lane.
    // Lane 0 gets the colour of l, the pixel before this block.
    __m128i lv = _mm_insert_epi16(_mm_slli_si128(c, 2), colours[l], 0);
    __m128i ch = _mm_and_si128(_mm_srli_epi16(c, 1), h);
    __m128i uh = _mm_and_si128(_mm_srli_epi16(u, 1), h);
    __m128i lh = _mm_and_si128(_mm_srli_epi16(lv, 1), h);
    // Each component is halved, masked and then added, the same sum the blend16 table holds, so
    // the output matches the plain routine.
    __m128i lu = _mm_add_epi16(lh, uh), cu = _mm_add_epi16(ch, uh), cl = _mm_add_epi16(ch, lh);
    // Interleaving lu with cu gives the top row's pixel pairs in order; cl with c gives the bottom
    // row's.
    _mm_storeu_si128((__m128i*)(top + 2 * i), _mm_unpacklo_epi16(lu, cu));
    _mm_storeu_si128((__m128i*)(top + 2 * i + 8), _mm_unpackhi_epi16(lu, cu));
    _mm_storeu_si128((__m128i*)(bottom + 2 * i), _mm_unpacklo_epi16(cl, c));
    _mm_storeu_si128((__m128i*)(bottom + 2 * i + 8), _mm_unpackhi_epi16(cl, c));
    // The block's last pixel becomes the left neighbour of the next block or of the tail.
    l = src[i + 7];
  }
  // The remaining fewer than eight pixels go to the plain routine, which continues from l.
  kWendBlitC.smooth16(top + 2 * i, bottom + 2 * i, src + i, above + i, n - i, l, colours, blend16, half);
}

// The 16-bit lookups and the 8-bit blends stay plain: SSE2 gathers nothing.
const WendBlitRows kWendBlitSse2 = {Double8, nullptr, Double16, nullptr, Smooth16};
