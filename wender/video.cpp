// Frame video decoding: the plain block writers of each output kind (8 or
// 16 bits, lines once or doubled, remapped colours), the table of frame
// decoders per instruction-set level, and the choice per frame.
#include "wender/video.h"

#include <string.h>

#include "common/dsp.h"
#include "wender/video_impl.h"

// Indexed by descriptor bits 2-7: indices 0-58 give runs of 1-59 blocks and 59-63 give 128 up to
// 2048. For example, descriptor 0xF4 gives index 61, a run of 512 blocks.
const uint16_t kWendRunLength[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,   20,   21,   22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,   42,   43,   44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};

// One byte per 16 blocks, rounded up, plus one final byte, with the product taken in 64 bits. For
// example, 80 x 50 blocks gives (4000 + 15) / 16 = 250, so 251 bytes.
uint32_t WendGroupMapBytes(uint32_t blocksPerRow, uint32_t blockRows) {
  return (uint32_t)(((uint64_t)blocksPerRow * blockRows + 15) / 16) + 1;
}

namespace {

// Plain writers: 8-bit indices (remapped or not) or 16-bit colours, lines
// once or doubled.
template <bool Wide, bool Doubled, bool Mapped>
struct Writer {
  static constexpr uint32_t kPixelBytes = Wide ? 2 : 1;
  const WendVideoOut* o;
  inline uint32_t Colour(uint32_t c) const {
    if constexpr (Mapped) return o->map[c];
    return c;
  }
  inline void Line(uint8_t* p, uint32_t word) const {
    // Each of the four index bytes is remapped on its own before the line is stored.
    if constexpr (Mapped)
      word = (uint32_t)o->map[word & 255] | (uint32_t)o->map[(word >> 8) & 255] << 8 |
             (uint32_t)o->map[(word >> 16) & 255] << 16 | (uint32_t)o->map[word >> 24] << 24;
    Put(p, word);
  }
  // A line whose indices are mapped already.
  inline void Put(uint8_t* p, uint32_t word) const {
    if constexpr (!Wide) {
      memcpy(p, &word, 4);
      if constexpr (Doubled) memcpy(p + o->twin, &word, 4);
    } else {
      // Wide output turns each index into its 16-bit colour, packing four pixels into 8 bytes.
      const uint16_t* c = o->colours;
      uint64_t v = (uint64_t)c[word & 255] | (uint64_t)c[(word >> 8) & 255] << 16 |
                   (uint64_t)c[(word >> 16) & 255] << 32 | (uint64_t)c[word >> 24] << 48;
      memcpy(p, &v, 8);
      if constexpr (Doubled) memcpy(p + o->twin, &v, 8);
    }
  }
  inline void Mono(uint8_t* p, uint32_t lo, uint32_t hi, uint32_t m) const {
    const intptr_t ls = o->lineStep;
    // l holds lo in all four bytes and x = hi ^ lo, so l ^ (x & mask) is hi in the bytes the row's
    // nibble selects and lo elsewhere; nibble 0101 puts hi at pixels 0 and 2. Row r uses mask bits
    // 4r to 4r + 3.
    uint32_t l = Colour(lo) * 0x01010101u;
    uint32_t x = (Colour(hi) * 0x01010101u) ^ l;
    Put(p, l ^ (x & wend::kNibble.m[m & 15]));
    Put(p + ls, l ^ (x & wend::kNibble.m[(m >> 4) & 15]));
    Put(p + 2 * ls, l ^ (x & wend::kNibble.m[(m >> 8) & 15]));
    Put(p + 3 * ls, l ^ (x & wend::kNibble.m[m >> 12]));
  }
  inline void Solid(uint8_t* p, uint32_t colour) const {
    const intptr_t ls = o->lineStep;
    uint32_t word = Colour(colour) * 0x01010101u;
    Put(p, word);
    Put(p + ls, word);
    Put(p + 2 * ls, word);
    Put(p + 3 * ls, word);
  }
};

template <bool Wide, bool Doubled, bool Mapped = false>
int32_t Frame(const WendTrees* t, const uint8_t* data, uint32_t bytes, const WendVideoOut* o) {
  return wend::WendDecodeFrameWith<Writer<Wide, Doubled, Mapped>>(t, data, bytes, o);
}

// The order follows the fields of WendVideoDsp; remapped decoders exist only for 8-bit output.
const WendVideoDsp kC = {Frame<false, false>,      Frame<false, true>,     Frame<false, false, true>,
                         Frame<false, true, true>, Frame<true, false>,     Frame<true, true>};
const WendVideoDsp* const kLevels[KOR_LEVELS] = {&kC, &kWendVideoSse2, nullptr};

}  // namespace

void WendVideoDspInit(WendVideoDsp* t, uint32_t level) { KorDspFill(t, kLevels, level); }

uint32_t WendVideoDspLevels(void) { return KorDspLevels(kLevels); }

WendFrameDecoder WendFrameDecoderFor(const WendVideoDsp* t, const WendVideoOut* out) {
  // Two bytes a pixel takes precedence over a map, and a nonzero twin picks the line-doubled
  // decoder.
  if (out->bytesPerPixel == 2) return out->twin ? t->frame16x2 : t->frame16;
  if (out->map) return out->twin ? t->frame8mapx2 : t->frame8map;
  return out->twin ? t->frame8x2 : t->frame8;
}

int32_t WendDecodeVideo(const WendTrees* trees, const uint8_t* data, uint32_t bytes,
                        const WendVideoOut* out) {
  // The static is built on the first call, with one table per level, and reused after that.
  static const struct Tables {
    WendVideoDsp t[KOR_LEVELS];
    Tables() {
      for (uint32_t l = 0; l < KOR_LEVELS; l++) WendVideoDspInit(&t[l], l);
    }
  } tables;
  // The level is read on every call, so a later WendSetMMX changes which decoder the next frame
  // uses.
  return WendFrameDecoderFor(&tables.t[WendSimdLevel()], out)(trees, data, bytes, out);
}
