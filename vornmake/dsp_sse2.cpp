// SSE2 versions of the analysis routines.
#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "vornmake/dsp_sse2.h"
#include "vornmake/runpass.h"
#include "vornmake/search.h"

// Puts 8 bytes of row p in the low half and 8 bytes of the next row in the high half, so one
// psadbw covers two rows of an 8-wide block, with each row's sum landing in its own 64-bit lane.
static inline __m128i Rows(const uint8_t* p, uint32_t pitch) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)p), _mm_loadl_epi64((const __m128i*)(p + pitch)));
}

// Two rows per step; the limit is checked after every pair.
uint32_t VmkSad8Sse2(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb, uint32_t limit) {
  // Each 64-bit lane holds its row's running sum in the low 32 bits. Eight rows give at most 8 × 8
  // × 255 = 16320, so 32-bit adds cannot overflow.
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    acc = _mm_add_epi32(acc, _mm_sad_epu8(Rows(a, pa), Rows(b, pb)));
    // Combines the two lanes, lane 0 and lane 2 (bytes 8 to 11), into the sum so far.
    uint32_t sum = (uint32_t)_mm_cvtsi128_si32(acc) + (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
    // Returns the partial sum as soon as it passes limit. The caller only learns that the block is
    // worse than limit, not its full SAD.
    if (sum > limit) return sum;
    a += 2 * pa;
    b += 2 * pb;
  }
  return (uint32_t)_mm_cvtsi128_si32(acc) + (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

// Reads full as a 16×16 block with a pitch of 16, so 32*y is two rows, and half as an 8×8 block.
// Each half pixel is compared with the 2×2 square it covers. For example, half[0] is compared with
// full[0], full[1], full[16] and full[17].
uint32_t VmkDoubledSse2(const uint8_t* full, const uint8_t* half) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 8; y++) {
    __m128i h = _mm_loadl_epi64((const __m128i*)(half + y * 8));
    // Duplicates each of the 8 bytes horizontally to make 16, and the same vector then serves both
    // full rows.
    h = _mm_unpacklo_epi8(h, h);
    acc = _mm_add_epi32(acc, _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(full + 32 * y)), h));
    acc = _mm_add_epi32(acc, _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(full + 32 * y + 16)), h));
  }
  return (uint32_t)_mm_cvtsi128_si32(acc) + (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

// Differences widened to 16 bits; pmaddwd squares and sums pairs.
uint32_t VmkDoubledSqSse2(const uint8_t* full, const uint8_t* half) {
  // Uses the same 16×16 and 8×8 layout as VmkDoubledSse2. Differences lie in -255..255, so a madd
  // pair is at most 2 × 65025 and 256 squares total at most 16646400, which fits 32 bits.
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (int y = 0; y < 8; y++) {
    __m128i h = _mm_loadl_epi64((const __m128i*)(half + y * 8));
    h = _mm_unpacklo_epi8(h, h);
    const __m128i hl = _mm_unpacklo_epi8(h, zero), hh = _mm_unpackhi_epi8(h, zero);
    for (int k = 0; k < 2; k++) {
      const __m128i f = _mm_loadu_si128((const __m128i*)(full + 32 * y + 16 * k));
      const __m128i dl = _mm_sub_epi16(_mm_unpacklo_epi8(f, zero), hl);
      const __m128i dh = _mm_sub_epi16(_mm_unpackhi_epi8(f, zero), hh);
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(dl, dl), _mm_madd_epi16(dh, dh)));
    }
  }
  // Folds the four 32-bit lanes into lane 0.
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
  return (uint32_t)_mm_cvtsi128_si32(acc);
}

void VmkSearchSse2(const uint8_t* s, const uint8_t* r, uint32_t pitch, int lox, int hix, int loy, int hiy,
                   int* mvx, int* mvy) {
  // Runs the generic search with the SSE2 8×8 SAD as its cost, including its early exit at limit.
  VmkSearchWith(VmkSad8Sse2, s, r, pitch, lox, hix, loy, hiy, mvx, mvy);
}




// Low bytes of sixteen sums at a time: masked to 8 bits, the packs do not
// saturate.
void VmkStoreSse2(const int32_t r[64], const uint8_t* add, uint8_t out[64]) {
  // Masking with 255 keeps the low byte, so sums wrap instead of clamping: 300 becomes 44 and -1
  // becomes 255.
  const __m128i low = _mm_set1_epi32(255), zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    __m128i v[4];
    for (int k = 0; k < 4; k++) v[k] = _mm_loadu_si128((const __m128i*)(r + i + 4 * k));
    if (add) {
      const __m128i a = _mm_loadu_si128((const __m128i*)(add + i));
      const __m128i lo = _mm_unpacklo_epi8(a, zero), hi = _mm_unpackhi_epi8(a, zero);
      // The unpacks give add bytes 0–3, 4–7, 8–11 and 12–15 in that order, matching v[0] to v[3].
      v[0] = _mm_add_epi32(v[0], _mm_unpacklo_epi16(lo, zero));
      v[1] = _mm_add_epi32(v[1], _mm_unpackhi_epi16(lo, zero));
      v[2] = _mm_add_epi32(v[2], _mm_unpacklo_epi16(hi, zero));
      v[3] = _mm_add_epi32(v[3], _mm_unpackhi_epi16(hi, zero));
    }
    for (int k = 0; k < 4; k++) v[k] = _mm_and_si128(v[k], low);
    _mm_storeu_si128((__m128i*)(out + i),
                     _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3])));
  }
}

void VmkSmoothSse2(uint8_t* s, const uint8_t* r, uint32_t n, uint32_t t) {
  const __m128i tv = _mm_set1_epi8((char)t);
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128((const __m128i*)(s + i)), b = _mm_loadu_si128((const __m128i*)(r + i));
    // Takes the absolute difference without signed arithmetic: one of the two saturating
    // subtractions is zero and the other is |a−b|.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    // The lane is zero exactly when d ≤ t. For example, with a=10, b=14 and t=4, d is 4, so the
    // lane becomes r's 14.
    const __m128i near = _mm_cmpeq_epi8(_mm_subs_epu8(d, tv), _mm_setzero_si128());
    _mm_storeu_si128((__m128i*)(s + i), _mm_or_si128(_mm_and_si128(near, b), _mm_andnot_si128(near, a)));
  }
  // Handles the last n mod 16 bytes with the same rule in scalar code.
  for (; i < n; i++) {
    const int d = s[i] - r[i];
    if (d >= -(int)t && d <= (int)t) s[i] = r[i];
  }
}

uint64_t VmkSadNSse2(const uint8_t* a, const uint8_t* b, uint32_t n) {
  __m128i acc = _mm_setzero_si128();
  uint32_t i = 0;
  // Uses 64-bit lane adds, so long runs cannot overflow the accumulator.
  for (; i + 16 <= n; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i))));
  uint64_t sum = (uint64_t)_mm_cvtsi128_si64(acc) + (uint64_t)_mm_cvtsi128_si64(_mm_srli_si128(acc, 8));
  for (; i < n; i++) sum += (uint32_t)(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  return sum;
}

// Out-of-line entry points over the inline versions.
uint32_t VmkSpreadSse2(const uint8_t* quads, const uint8_t* v) { return VmkSpreadSse2Inline(quads, v); }
void VmkRunPrepSse2(const uint8_t* v, uint8_t range[64][16], uint8_t low[64][16]) { VmkRunPrepSse2Inline(v, range, low); }
uint32_t VmkRunFindSse2(const uint8_t* range, uint32_t avail, uint32_t t) { return VmkRunFindSse2Inline(range, avail, t); }
uint64_t VmkEqNextSse2(const uint8_t* v) { return VmkEqNextSse2Inline(v); }

namespace {
// Primitive set handed as a template argument to VmkRunPassesWith. Median uses the reference
// routine, not an SSE2 one.
struct Sse2Prims {
  static void RunPrep(const uint8_t* v, uint8_t range[64][16], uint8_t low[64][16]) { VmkRunPrepSse2Inline(v, range, low); }
  static uint32_t RunFind(const uint8_t* r, uint32_t avail, uint32_t t) { return VmkRunFindSse2Inline(r, avail, t); }
  static uint32_t Median(const uint8_t* v, uint32_t n) { return VmkMedianRef(v, n); }
  static uint32_t Sad64(const uint8_t* a, const uint8_t* b) { return VmkSad64Sse2(a, b); }
  static uint32_t Spread(const uint8_t* q, const uint8_t* v) { return VmkSpreadSse2Inline(q, v); }
  static uint64_t EqNext(const uint8_t* v) { return VmkEqNextSse2Inline(v); }
};
}  // namespace

int VmkRunPassesSse2(const uint8_t* scanned, const uint8_t* quads, int32_t run, int32_t colour, uint32_t maxPasses,
                 int squared, VmkRunPass* out) {
  return VmkRunPassesWith<Sse2Prims>(scanned, quads, run, colour, maxPasses, squared, out);
}
