// SSE2 block writers for 16-bit output: a two-colour block selects its
// colours by mask eight pixels (two lines) at a time.
#include <emmintrin.h>

#include "wender/video_impl.h"

namespace {

template <bool Doubled>
struct Writer16 {
  static constexpr uint32_t kPixelBytes = 2;
  const WendVideoOut* o;
  // The low 64 bits, four pixels, go to line p and the high 64 bits to the next line; doubled
  // output repeats both at twin.
  inline void Store(uint8_t* p, __m128i two, intptr_t ls) const {
    _mm_storel_epi64((__m128i*)p, two);
    _mm_storel_epi64((__m128i*)(p + ls), _mm_unpackhi_epi64(two, two));
    if constexpr (Doubled) {
      _mm_storel_epi64((__m128i*)(p + o->twin), two);
      _mm_storel_epi64((__m128i*)(p + ls + o->twin), _mm_unpackhi_epi64(two, two));
    }
  }
  inline void Put(uint8_t* p, uint64_t v) const {
    memcpy(p, &v, 8);
    if constexpr (Doubled) memcpy(p + o->twin, &v, 8);
  }
  // Full-block lines look up each index on its own, as the plain wide writer does.
  inline void Line(uint8_t* p, uint32_t word) const {
    const uint16_t* c = o->colours;
    Put(p, (uint64_t)c[word & 255] | (uint64_t)c[(word >> 8) & 255] << 16 |
               (uint64_t)c[(word >> 16) & 255] << 32 | (uint64_t)c[word >> 24] << 48);
  }
  inline void Mono(uint8_t* p, uint32_t lo, uint32_t hi, uint32_t m) const {
    const intptr_t ls = o->lineStep;
    // Lane k holds bit k, so a broadcast mask byte ANDed with it equals it exactly where bit k is
    // set, which gives an all-ones lane. For example, byte 0x21 selects lanes 0 and 5: row 0
    // column 0 and row 1 column 1.
    const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128i l = _mm_set1_epi16((int16_t)o->colours[lo]);
    const __m128i x = _mm_xor_si128(l, _mm_set1_epi16((int16_t)o->colours[hi]));
    __m128i top = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16((int16_t)(m & 255)), bits), bits);
    // The mask's high byte covers rows 2 and 3, which are written two lines further down.
    __m128i bottom = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16((int16_t)(m >> 8)), bits), bits);
    Store(p, _mm_xor_si128(l, _mm_and_si128(x, top)), ls);
    Store(p + 2 * ls, _mm_xor_si128(l, _mm_and_si128(x, bottom)), ls);
  }
  inline void Solid(uint8_t* p, uint32_t colour) const {
    const intptr_t ls = o->lineStep;
    // The multiply copies the 16-bit colour into all four pixels of the 64-bit line.
    uint64_t v = o->colours[colour] * 0x0001000100010001ull;
    Put(p, v);
    Put(p + ls, v);
    Put(p + 2 * ls, v);
    Put(p + 3 * ls, v);
  }
};

template <bool Doubled>
int32_t Frame16(const WendTrees* t, const uint8_t* data, uint32_t bytes, const WendVideoOut* o) {
  return wend::WendDecodeFrameWith<Writer16<Doubled>>(t, data, bytes, o);
}

}  // namespace

// The 8-bit writers store whole lines of indices already: no SSE2 version.
const WendVideoDsp kWendVideoSse2 = {nullptr, nullptr, nullptr, nullptr, Frame16<false>, Frame16<true>};
