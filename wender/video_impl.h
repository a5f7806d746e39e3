// The frame decoder over a block writer, for each output kind and
// instruction-set level to instantiate. A writer has kPixelBytes and writes
// one block (4 lines, lineStep apart; line-doubled writers also one pitch
// further): Line(p, word) four pixels of a line (indices in a little-endian
// word, remapped when the output maps colours), Mono(p, lo, hi, mask) two
// colours by a 16-bit mask (bit 4r + k: row r, column k takes hi), Solid(p,
// colour) one colour.
#pragma once

#include <string.h>

#include "wender/trees.h"
#include "wender/video.h"

namespace wend {

// Byte masks of the pixels a 4-bit row mask selects (bit k = pixel k).
struct NibbleMasks {
  uint32_t m[16];
  constexpr NibbleMasks() : m() {
    for (uint32_t n = 0; n < 16; n++)
      for (uint32_t k = 0; k < 4; k++)
        if (n & (1u << k)) m[n] |= 0xFFu << (8 * k);
  }
};
inline constexpr NibbleMasks kNibble;

struct Cursor {
  uint8_t* row;      // first pixel of the current block row
  uint32_t x;        // block within the row
  uint32_t index;    // blocks done
};

template <class Writer>
int32_t WendDecodeFrameWith(const WendTrees* trees, const uint8_t* data, uint32_t bytes,
                            const WendVideoOut* o) {
  const Writer w{o};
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
  const uint32_t step = 4 * Writer::kPixelBytes;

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
          w.Solid(p, d >> 8);
        } else if (kind == 0) {
          uint32_t pair = WendTreeGet(&b, colourTree, colourReg);
          uint32_t m = WendTreeGet(&b, mapTree, mapReg);
          w.Mono(p, pair & 255, pair >> 8, m);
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

}  // namespace wend
