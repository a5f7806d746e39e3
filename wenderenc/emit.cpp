// The symbols of a frame: runs of equal block types as descriptors, each
// followed by its blocks' values, and the picture the decoder will show.
#include <string.h>

#include "wenderenc/wmk.h"

namespace {

// The first value goes in the low byte, so Pair(3, 5) is 0x503.
inline uint32_t Pair(uint32_t lo, uint32_t hi) { return lo | hi << 8; }

// Calls put(tree, value) and bits(value, count) for the frame's stream and
// returns its estimated bits.
template <class Put, class Bits>
double Walk(const WmkCand* cands, const uint8_t* types, uint32_t blocks, bool wdr4,
            const WmkCosts* costs, Put put, Bits raw) {
  // total adds each tree value's estimated bits from costs and each raw field's exact width.
  double total = 0;
  auto tree = [&](uint32_t t, uint32_t v) {
    put(t, v);
    total += costs->bits[t][v];
  };
  auto bits = [&](uint32_t v, uint32_t n) {
    raw(v, n);
    total += n;
  };
  auto full = [&](const WmkCand& c) {
    const uint8_t* p = c.full[c.fullMode];
    // Without wdr4 every full block is written as rows, with no mode bits; with it, the 1 or 2
    // mode bits match the extras that analysis charged.
    switch (wdr4 ? c.fullMode : (uint8_t)WMK_FULL_ROWS) {
      case WMK_FULL_DOUBLE:
        bits(1, 1);
        // A double block keeps only the top-left pixel of each 2 x 2 square, so two pairs draw the
        // whole block.
        tree(WMK_FULL, Pair(p[0], p[2]));
        tree(WMK_FULL, Pair(p[8], p[10]));
        return;
      case WMK_FULL_HALF:
        bits(2, 2);
        // Only rows 0 and 2 are written, each standing also for the row below it.
        for (int r = 0; r < 16; r += 8) {
          tree(WMK_FULL, Pair(p[r + 2], p[r + 3]));
          tree(WMK_FULL, Pair(p[r], p[r + 1]));
        }
        return;
      default:
        if (wdr4) bits(0, 2);
        for (int r = 0; r < 16; r += 4) {
          // Each row goes as its right pair, then its left pair.
          tree(WMK_FULL, Pair(p[r + 2], p[r + 3]));
          tree(WMK_FULL, Pair(p[r], p[r + 1]));
        }
    }
  };
  for (uint32_t b = 0; b < blocks;) {
    const uint32_t t = types[b];
    uint32_t e = b + 1;
    while (e < blocks && types[e] == t && (t != WMK_SOLID || cands[e].solid == cands[b].solid)) e++;
    uint8_t idx[64];
    // idx receives one entry per descriptor, each an index into WmkRunLength; the flag tells
    // whether the run reaches the frame's last block.
    const uint32_t pieces = WmkRunSplit(e - b, e == blocks, idx);
    for (uint32_t i = 0; i < pieces; i++) {
      // The block type sits in bits 0 to 1 and the length index from bit 2; solid runs add their
      // colour from bit 8.
      tree(WMK_TYPE, t | (uint32_t)idx[i] << 2 | (t == WMK_SOLID ? (uint32_t)cands[b].solid << 8 : 0));
      // The last piece is clipped to the run's end, so its listed length may exceed the blocks
      // that are left.
      const uint32_t end = b + WmkRunLength[idx[i]] < e ? b + WmkRunLength[idx[i]] : e;
      for (; b < end; b++) {
        const WmkCand& c = cands[b];
        if (t == WMK_MONO) {
          tree(WMK_MONOCOLOUR, c.monoColours);
          tree(WMK_MONOMAP, c.monoMask);
        } else if (t == WMK_BLOCKFULL) {
          full(c);
        }
      }
    }
    // Skip and solid blocks carry no values after their descriptor.
    b = e;
  }
  return total;
}

}  // namespace

double WmkFrameBits(const WmkCand* cands, const uint8_t* types, uint32_t blocks, bool wdr4,
                    const WmkCosts* costs) {
  // Estimates a frame's bits with the same walk, discarding the symbols.
  return Walk(cands, types, blocks, wdr4, costs, [](uint32_t, uint32_t) {}, [](uint32_t, uint32_t) {});
}

double WmkEmitFrame(const WmkCand* cands, const uint8_t* types, uint32_t blocksPerRow,
                    uint32_t blockRows, bool wdr4, const WmkCosts* costs, const WmkPicture* ref,
                    uint8_t* recon, intptr_t reconPitch, std::vector<WmkOp>* ops) {
  const uint32_t blocks = blocksPerRow * blockRows;
  // ops receives the symbols in stream order; the loop below then draws into recon what the
  // decoder will show.
  const double bits = Walk(
      cands, types, blocks, wdr4, costs, [&](uint32_t t, uint32_t v) { ops->push_back(WmkOpTree(t, v)); },
      [&](uint32_t v, uint32_t n) { ops->push_back(WmkOpBits(v, n)); });
  for (uint32_t b = 0; b < blocks; b++) {
    const WmkCand& c = cands[b];
    const uint32_t x = b % blocksPerRow * 4, y = b / blocksPerRow * 4;
    uint8_t* d = recon + (intptr_t)y * reconPitch + x;
    uint8_t px[16];
    switch (types[b]) {
      case WMK_SKIP:
        // When ref is recon itself, a skipped block already holds its pixels.
        if (ref->pixels == recon) continue;  // the picture is updated in place
        for (int r = 0; r < 4; r++) memcpy(px + 4 * r, ref->pixels + (intptr_t)(y + r) * ref->pitch + x, 4);
        break;
      case WMK_SOLID:
        memset(px, c.solid, 16);
        break;
      case WMK_MONO:
        for (int i = 0; i < 16; i++)
          px[i] = (uint8_t)(c.monoMask >> i & 1 ? c.monoColours >> 8 : c.monoColours & 0xFF);
        break;
      default:
        memcpy(px, c.full[c.fullMode], 16);
    }
    for (int r = 0; r < 4; r++) memcpy(d + r * reconPitch, px + 4 * r, 4);
  }
  return bits;
}
