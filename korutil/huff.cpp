// Huffman encoder records: opening, statistics with the recent values, and
// the coding of symbols. Tree building and writing are huff_tree.cpp.
#include <string.h>

#include "korutil/huff_internal.h"

// One zeroed block holds the header (rounded up to 32 bytes), then n 32-bit codes, then n one-byte
// lengths. Zeroing leaves no statistics, no byte encoders and started clear.
static HuffEncoder* OpenOne(bool wide) {
  const uint32_t n = wide ? 65536 : 256;
  const uint32_t head = (sizeof(HuffEncoder) + 31) & ~31u;
  const uint32_t bytes = head + n * 4 + n;
  uint8_t* block = (uint8_t*)kormalloc((int32_t)bytes);
  if (!block) return nullptr;
  memset(block, 0, bytes);
  HuffEncoder* h = (HuffEncoder*)block;
  h->symbols = (uint32_t*)(block + head);
  h->lengths = block + head + n * 4;
  h->wide = wide;
  return h;
}

// A zero low byte in type picks a 16-bit encoder: 0x100 is 16-bit and 0x101 is byte-wide. A 16-bit
// encoder also owns two byte encoders, which code the low and high bytes of its leaves when the
// tree is written.
extern "C" HuffEncoder* HuffOpen(int32_t type) {
  const bool wide = (type & 0xFF) == 0;
  HuffEncoder* h = OpenOne(wide);
  if (!h || !wide) return h;
  h->low = OpenOne(false);
  h->high = OpenOne(false);
  // HuffClose skips null children, so a half-built encoder is freed whole.
  if (!h->low || !h->high) {
    HuffClose(h);
    return nullptr;
  }
  return h;
}

extern "C" void HuffClose(HuffEncoder* h) {
  if (!h) return;
  HuffClose(h->low);
  HuffClose(h->high);
  memset(h, 0, sizeof *h);
  korfree(h);
}

extern "C" void HuffSetOutput(HuffEncoder* h, KORFile* file) {
  if (!h) return;
  h->file = file;
  if (h->low) h->low->file = file;
  if (h->high) h->high->file = file;
}

// Also clears started, so HuffEncode refuses symbols until HuffStartEncode builds codes from the
// new counts.
extern "C" void HuffInitStats(HuffEncoder* h) {
  if (!h) return;
  memset(h->symbols, 0, HuffSymbolCount(h) * 4);
  memset(h->lengths, 0, HuffSymbolCount(h));
  memset(h->lasts, 0, sizeof h->lasts);
  memset(h->escapes, 0, sizeof h->escapes);
  h->hasStats = 0;
  h->tooDeep = 0;
  h->started = 0;
}

extern "C" void HuffInitLasts(HuffEncoder* h) {
  if (h) memset(h->lasts, 0, sizeof h->lasts);
}

// The recent values after v was handled: a new value moves to the front, a
// repeat of the most recent one leaves them as they are.
static inline void Remember(HuffEncoder* h, uint32_t v) {
  if (v == h->lasts[0]) return;
  h->lasts[2] = h->lasts[1];
  h->lasts[1] = h->lasts[0];
  h->lasts[0] = v;
}

// In a 16-bit encoder, a value equal to one of the three recent values counts toward that slot's
// escape instead of toward itself. HuffStartEncode later replaces these counts with the escape
// symbols themselves.
extern "C" void HuffAddStat(HuffEncoder* h, uint32_t symbol) {
  if (!h) return;
  h->hasStats = 1;
  if (!h->wide) {
    h->symbols[symbol & 0xFF]++;
    return;
  }
  const uint32_t v = symbol & 0xFFFF;
  for (int i = 0; i < 3; i++)
    if (v == h->lasts[i]) {
      h->escapes[i]++;
      if (!h->symbols[v]) h->symbols[v] = 1;  // keeps a code of its own
      Remember(h, v);
      return;
    }
  h->symbols[v]++;
  Remember(h, v);
}

extern "C" int32_t HuffEncode(HuffEncoder* h, uint32_t symbol) {
  if (!h || !h->started) return -1;
  uint32_t v = symbol & (h->wide ? 0xFFFF : 0xFF);
  uint32_t code = h->symbols[v], length = h->lengths[v];
  if (h->wide) {
    // A recent-value escape code replaces the symbol's own code only when it is shorter. Escapes
    // kept out of the tree have length 255 and never win.
    for (int i = 0; i < 3; i++)
      if (v == h->lasts[i] && h->lengths[h->escapes[i]] < length) {
        code = h->symbols[h->escapes[i]];
        length = h->lengths[h->escapes[i]];
        break;
      }
    Remember(h, v);
  }
  if (code == HUFF_NO_CODE) return -1;
  h->bits += length;
  // Counted in bytes: two per 16-bit symbol.
  h->symbolCount += h->wide ? 2 : 1;
  return (int32_t)KORFilePutBits(h->file, code, (int32_t)length);
}
