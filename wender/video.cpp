// Frame video decoding: block runs from the type tree, one writer per
// output kind (8 or 16 bits, lines once or doubled) chosen per frame.
#include "wender/video.h"

#include <string.h>

const uint16_t kWendRunLength[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,   20,   21,   22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,   42,   43,   44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};

uint32_t WendGroupMapBytes(uint32_t blocksPerRow, uint32_t blockRows) {
  return (uint32_t)(((uint64_t)blocksPerRow * blockRows + 15) / 16) + 1;
}

namespace {

// Byte masks of the pixels a 4-bit row mask selects (bit k = pixel k).
struct NibbleMasks {
  uint32_t m[16];
  constexpr NibbleMasks() : m() {
    for (uint32_t n = 0; n < 16; n++)
      for (uint32_t k = 0; k < 4; k++)
        if (n & (1u << k)) m[n] |= 0xFFu << (8 * k);
  }
};
constexpr NibbleMasks kNibble;

// Four pixels of one block line, as indices in a little-endian word; with
// a map, the indices go through it first (Colour maps one index).
template <typename Pixel, bool Doubled, bool Mapped>
struct Writer {
  const WendVideoOut* o;
  inline uint32_t Colour(uint32_t c) const {
    if constexpr (Mapped) return o->map[c];
    return c;
  }
  inline void Line(uint8_t* p, uint32_t word) const {
    if constexpr (Mapped)
      word = (uint32_t)o->map[word & 255] | (uint32_t)o->map[(word >> 8) & 255] << 8 |
             (uint32_t)o->map[(word >> 16) & 255] << 16 | (uint32_t)o->map[word >> 24] << 24;
    Put(p, word);
  }
  // A line whose indices are mapped already.
  inline void Put(uint8_t* p, uint32_t word) const {
    if constexpr (sizeof(Pixel) == 1) {
      memcpy(p, &word, 4);
      if constexpr (Doubled) memcpy(p + o->twin, &word, 4);
    } else {
      const uint16_t* c = o->colours;
      uint64_t v = (uint64_t)c[word & 255] | (uint64_t)c[(word >> 8) & 255] << 16 |
                   (uint64_t)c[(word >> 16) & 255] << 32 | (uint64_t)c[word >> 24] << 48;
      memcpy(p, &v, 8);
      if constexpr (Doubled) memcpy(p + o->twin, &v, 8);
    }
  }
};

struct Cursor {
  uint8_t* row;      // first pixel of the current block row
  uint32_t x;        // block within the row
  uint32_t index;    // blocks done
};

}  // namespace

template <typename Pixel, bool Doubled, bool Mapped = false>
static int32_t Decode(const WendTrees* trees, const uint8_t* data, uint32_t bytes,
                      const WendVideoOut* o) {
  const Writer<Pixel, Doubled, Mapped> w{o};
  const intptr_t ls = o->lineStep;
  const intptr_t blockRowStep = ls * 4;
  const uint32_t B = o->blocksPerRow;
  const uint32_t total = B * o->blockRows;
  const WendBigTree* typeTree = &trees->tree[WEND_TREE_TYPE];
  const WendBigTree* mapTree = &trees->tree[WEND_TREE_MONOMAP];
  const WendBigTree* colourTree = &trees->tree[WEND_TREE_MONOCOLOUR];
  const WendBigTree* fullTree = &trees->tree[WEND_TREE_FULL];
  WendRegisters regs = {};
  uint32_t* typeReg = regs.r[WEND_TREE_TYPE];
  uint32_t* mapReg = regs.r[WEND_TREE_MONOMAP];
  uint32_t* colourReg = regs.r[WEND_TREE_MONOCOLOUR];
  uint32_t* fullReg = regs.r[WEND_TREE_FULL];
  KorBitReader b;
  KorBitsInit(&b, data, bytes);
  // A run needing a tree the file does not have damages the frame.
  const bool haveMono = colourTree->t.count && mapTree->t.count, haveFull = fullTree->t.count != 0;
  bool bad = !typeTree->t.count && total;
  uint8_t* groups = o->groups;
  uint32_t marked = 0;  // first group not yet written
  Cursor c = {o->first, 0, 0};
  const uint32_t step = 4 * sizeof(Pixel);

  while (c.index < total && !bad) {
    uint32_t d = WendTreeGet(&b, typeTree, typeReg);
    uint32_t n = kWendRunLength[(d >> 2) & 63];
    if (n > total - c.index) n = total - c.index;
    uint32_t kind = d & 3;
    if ((kind == 0 && !haveMono) || (kind == 1 && !haveFull)) {
      bad = true;
      break;
    }
    uint32_t last = c.index + n - 1;
    if (kind == 2) {
      // Skip: groups wholly before the run's end are unchanged so far.
      if (groups)
        for (uint32_t g = (last + 1) / 16; marked < g; marked++) groups[marked] = 0;
      uint32_t x = c.x + n;
      c.row += (intptr_t)(x / B) * blockRowStep;
      c.x = x % B;
      c.index += n;
    } else {
      for (uint32_t i = 0; i < n; i++) {
        uint8_t* p = c.row + (intptr_t)c.x * step;
        if (kind == 3) {
          uint32_t word = w.Colour(d >> 8) * 0x01010101u;
          w.Put(p, word);
          w.Put(p + ls, word);
          w.Put(p + 2 * ls, word);
          w.Put(p + 3 * ls, word);
        } else if (kind == 0) {
          uint32_t pair = WendTreeGet(&b, colourTree, colourReg);
          uint32_t m = WendTreeGet(&b, mapTree, mapReg);
          uint32_t lo = w.Colour(pair & 255) * 0x01010101u;
          uint32_t x = (w.Colour(pair >> 8) * 0x01010101u) ^ lo;
          w.Put(p, lo ^ (x & kNibble.m[m & 15]));
          w.Put(p + ls, lo ^ (x & kNibble.m[(m >> 4) & 15]));
          w.Put(p + 2 * ls, lo ^ (x & kNibble.m[(m >> 8) & 15]));
          w.Put(p + 3 * ls, lo ^ (x & kNibble.m[m >> 12]));
        } else {
          uint32_t form = 0;  // 0 four lines, 1 four 2 x 2 squares, 2 two line pairs
          if (o->wdr4) {
            if (KorBitsGet1(&b))
              form = 1;
            else if (KorBitsGet1(&b))
              form = 2;
          }
          if (form == 0) {
            for (uint32_t r = 0; r < 4; r++) {
              uint32_t a = WendTreeGet(&b, fullTree, fullReg);
              uint32_t bb = WendTreeGet(&b, fullTree, fullReg);
              w.Line(p + (intptr_t)r * ls, bb | a << 16);
            }
          } else if (form == 1) {
            uint32_t a = WendTreeGet(&b, fullTree, fullReg);
            uint32_t bb = WendTreeGet(&b, fullTree, fullReg);
            uint32_t top = (a & 255) * 0x0101u | (a >> 8) * 0x01010000u;
            uint32_t bottom = (bb & 255) * 0x0101u | (bb >> 8) * 0x01010000u;
            w.Line(p, top);
            w.Line(p + ls, top);
            w.Line(p + 2 * ls, bottom);
            w.Line(p + 3 * ls, bottom);
          } else {
            for (uint32_t r = 0; r < 4; r += 2) {
              uint32_t a = WendTreeGet(&b, fullTree, fullReg);
              uint32_t bb = WendTreeGet(&b, fullTree, fullReg);
              uint32_t word = bb | a << 16;
              w.Line(p + (intptr_t)r * ls, word);
              w.Line(p + (intptr_t)(r + 1) * ls, word);
            }
          }
        }
        if (++c.x == B) {
          c.x = 0;
          c.row += blockRowStep;
        }
      }
      c.index += n;
      if (groups)
        for (uint32_t g = last / 16; marked <= g; marked++) groups[marked] = 1;
    }
    if (KorBitsOverrun(&b)) bad = true;
  }
  if (bad) {
    if (groups) {
      memset(groups, 1, WendGroupMapBytes(B, o->blockRows) - 1);
      groups[WendGroupMapBytes(B, o->blockRows) - 1] = 0;
    }
    return 1;
  }
  if (groups) groups[marked] = 0;
  return 0;
}

int32_t WendDecodeVideo(const WendTrees* trees, const uint8_t* data, uint32_t bytes,
                        const WendVideoOut* out) {
  if (out->bytesPerPixel == 2)
    return out->twin ? Decode<uint16_t, true>(trees, data, bytes, out)
                     : Decode<uint16_t, false>(trees, data, bytes, out);
  if (out->map)
    return out->twin ? Decode<uint8_t, true, true>(trees, data, bytes, out)
                     : Decode<uint8_t, false, true>(trees, data, bytes, out);
  return out->twin ? Decode<uint8_t, true>(trees, data, bytes, out)
                   : Decode<uint8_t, false>(trees, data, bytes, out);
}
