// The nine bundles: sizes, and refills of one chunk at the start of a block
// row.
#include <string.h>

#include "vorn/expand.h"
#include "vorn/plane.h"
#include "vorn/tables.h"

namespace {

// Bytes each stored value takes in a bundle's buffer, by bundle index; RefillDC stores two-byte
// values, the other refills single bytes.
const uint8_t kValueBytes[VORN_BUNDLES] = {1, 1, 1, 1, 1, 1, 2, 2, 1};
// Values each bundle holds per 8-pixel block of a row, by bundle index.
const uint8_t kPerBlock[VORN_BUNDLES] = {1, 1, 64, 8, 1, 1, 1, 1, 48};

// Buffer bytes for one bundle: bits per value times values for width / 8 blocks, plus room for 512
// more values, rounded up to a multiple of 4. The subtype bundle counts half the pitch. For
// example, pitch 64 with one one-byte value per block gives 64 / 8 = 8 bytes plus 512, which is
// 520.
uint64_t BundleSize(int i, uint64_t pitch) {
  uint64_t width = i == VORN_BUNDLE_SUBTYPE ? pitch / 2 : pitch;
  uint64_t w = kValueBytes[i] * 8;
  uint64_t size = (w * (width / 8) * kPerBlock[i]) / 8 + (512 * w) / 8;
  return (size + 3) & ~3ull;
}

// Bits needed to write v, capped at 32. For example, 519 needs 10 bits.
uint32_t BitLength(uint64_t v) {
  uint32_t n = v ? 64 - (uint32_t)__builtin_clzll(v) : 0;
  return n > 32 ? 32 : n;
}

// A sign bit follows only a nonzero magnitude, so zero costs no extra bit. A negative result is
// returned as its two's-complement uint32.
inline uint32_t Signed(KorBitReader* b, uint32_t m) { return m && KorBitsGet1(b) ? (uint32_t)-(int32_t)m : m; }

// The refills work on a local copy of the bit reader (and of the colour
// context): stores of values through byte pointers could otherwise alias it
// and force it through memory on every symbol.

void RefillTypes(KorBitReader* src, VornBundle* bd, const VornTree* tree, uint32_t c) {
  KorBitReader bits = *src, *b = &bits;
  uint8_t* v = bd->values;
  // One flag bit chooses between filling the whole chunk with one 4-bit value and coding every
  // value through the tree.
  if (KorBitsGet1(b)) {
    memset(v, (int)KorBitsGet(b, 4), c);
  } else {
    uint32_t last = 0;
    for (uint32_t i = 0; i < c;) {
      uint32_t s = VornTreeGet(b, tree);
      // Symbols below 12 are literal types. Higher symbols index kVornRepeat and repeat the last
      // literal, which is 0 if no literal has come yet in this chunk.
      if (s < 12) {
        v[i++] = (uint8_t)s;
        last = s;
      } else {
        // A repeat running past the chunk is cut at its end.
        uint32_t n = kVornRepeat[s - 12];
        if (n > c - i) n = c - i;
        memset(v + i, (int)last, n);
        i += n;
      }
    }
  }
  *src = bits;
}

// Revisions f, g and h code colours as sign and magnitude about 128.
inline uint32_t FromSignMagnitude(uint32_t v) { return (v & 0x80 ? 128 - (v & 0x7F) : 128 + (v & 0x7F)) & 0xFF; }

// The tree for the high nibble is picked by the previous colour's high nibble, which is carried in
// *context. The low nibble always uses one tree.
inline uint32_t Colour(KorBitReader* b, const VornTree* high, const VornTree* low, uint32_t* context,
                       uint32_t signMagnitude) {
  uint32_t hi = VornTreeGet(b, &high[*context]);
  *context = hi;
  uint32_t v = hi * 16 + VornTreeGet(b, low);
  if (signMagnitude) v = FromSignMagnitude(v);
  return v;
}

void RefillColours(VornPlane* p, VornBundle* bd, uint32_t c) {
  KorBitReader bits = p->bits, *b = &bits;
  uint32_t context = p->context;
  const VornTree* low = &p->tree[VORN_BUNDLE_COLOUR];
  uint8_t* v = bd->values;
  if (KorBitsGet1(b)) {
    memset(v, (int)Colour(b, p->high, low, &context, p->signMagnitude), c);
  } else {
    // Four colours (at most 56 bits) from one top-up of the cache.
    const VornTree* high = p->high;
    uint32_t i = 0;
    for (; i + 4 <= c; i += 4) {
      KorBitsTopUp(b);
      for (uint32_t k = 0; k < 4; k++) {
        // The context passes from each colour to the next inside the unrolled group, just as it
        // does in Colour.
        uint32_t hi = VornTreePeekGet(b, &high[context]);
        context = hi;
        v[i + k] = (uint8_t)(hi * 16 + VornTreePeekGet(b, low));
      }
    }
    // The tail is decoded with sign-magnitude off, because the loop below converts every value at
    // once.
    for (; i < c; i++) v[i] = (uint8_t)Colour(b, high, low, &context, 0);
    // The conversion comes after decoding, so the context follows the raw high nibbles and not the
    // converted colours.
    if (p->signMagnitude)
      for (i = 0; i < c; i++) v[i] = (uint8_t)FromSignMagnitude(v[i]);
  }
  p->bits = bits;
  p->context = context;
}

void RefillPatterns(VornPlane* p, VornBundle* bd, uint32_t c) {
  KorBitReader bits = p->bits, *b = &bits;
  const VornTree* t = &p->tree[VORN_BUNDLE_PATTERN];
  uint8_t* v = bd->values;
  // Four values (eight symbols, at most 56 bits) from one top-up.
  uint32_t i = 0;
  for (; i + 4 <= c; i += 4) {
    KorBitsTopUp(b);
    for (uint32_t k = 0; k < 4; k++) {
      uint32_t lo = VornTreePeekGet(b, t);
      // Each value is two tree symbols, low nibble first.
      v[i + k] = (uint8_t)(lo + 16 * VornTreePeekGet(b, t));
    }
  }
  for (; i < c; i++) {
    uint32_t lo = VornTreeGet(b, t);
    v[i] = (uint8_t)(lo + 16 * VornTreeGet(b, t));
  }
  p->bits = bits;
}

void RefillOffsets(KorBitReader* src, VornBundle* bd, const VornTree* tree, uint32_t c) {
  KorBitReader bits = *src, *b = &bits;
  if (KorBitsGet1(b)) {
    // Offsets are stored as bytes; a negative offset keeps its low 8 bits, and readers cast it
    // back through int8_t.
    memset(bd->values, (int)Signed(b, KorBitsGet(b, 4)), c);
  } else {
    for (uint32_t i = 0; i < c; i++) bd->values[i] = (uint8_t)Signed(b, VornTreeGet(b, tree));
  }
  *src = bits;
}

void RefillDC(KorBitReader* src, VornBundle* bd, uint32_t c, bool inter) {
  KorBitReader bits = *src, *b = &bits;
  // The first value is absolute: for inter it is a 10-bit magnitude with a sign, for intra an
  // unsigned 11-bit value. It is stored as a native-order int16_t.
  int32_t prev = inter ? (int32_t)Signed(b, KorBitsGet(b, 10)) : (int32_t)KorBitsGet(b, 11);
  int16_t v = (int16_t)prev;
  memcpy(bd->values, &v, 2);
  // The remaining values come in groups of up to 8, each with a 4-bit delta width. A width of 0
  // repeats prev. For example, c = 10 gives a group of 8 (i = 1 to 8) and then a group of 1.
  for (uint32_t i = 1; i < c;) {
    uint32_t g = c - i < 8 ? c - i : 8;
    uint32_t n = KorBitsGet(b, 4);
    for (uint32_t k = 0; k < g; k++, i++) {
      // The sum is taken in unsigned arithmetic, so a wrap is defined; it is cut to int16_t when
      // stored.
      if (n) prev = (int32_t)((uint32_t)prev + Signed(b, KorBitsGet(b, n)));
      v = (int16_t)prev;
      memcpy(bd->values + 2 * i, &v, 2);
    }
  }
  *src = bits;
}

void RefillRuns(VornPlane* p, VornBundle* bd, uint32_t c) {
  KorBitReader bits = p->bits, *b = &bits;
  if (KorBitsGet1(b)) {
    memset(bd->values, (int)KorBitsGet(b, 4), c);
  } else {
    const VornTree* t = &p->tree[VORN_BUNDLE_RUN];
    uint8_t* v = bd->values;
    // Eight symbols (at most 56 bits) from one top-up.
    uint32_t i = 0;
    for (; i + 8 <= c; i += 8) {
      KorBitsTopUp(b);
      for (uint32_t k = 0; k < 8; k++) v[i + k] = (uint8_t)VornTreePeekGet(b, t);
    }
    for (; i < c; i++) v[i] = (uint8_t)VornTreeGet(b, t);
  }
  p->bits = bits;
}

}  // namespace

uint32_t ExpandBundleSizes(uint32_t* sizes, uint32_t pitch) {
  for (int i = 0; i < VORN_BUNDLES; i++) {
    uint64_t s = BundleSize(i, pitch);
    // Sizes are capped at 32 bits. The return value is the last bundle's size.
    sizes[i] = s > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)s;
  }
  return sizes[VORN_BUNDLES - 1];
}

void VornBundlesInit(VornPlane* p, uint8_t* const* buffers, uint32_t lumaPitch) {
  for (int i = 0; i < VORN_BUNDLES; i++) {
    VornBundle* bd = &p->bundle[i];
    // Capacity counts values, not bytes. It comes from lumaPitch, whatever this plane's own width
    // is.
    uint64_t cap = BundleSize(i, lumaPitch) / kValueBytes[i];
    bd->values = buffers[i];
    bd->capacity = cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cap;
    bd->count = bd->next = bd->done = 0;
    uint32_t blocks = (i == VORN_BUNDLE_SUBTYPE ? p->width / 2 : p->width) / 8;
    // The count field must hold 511 plus one row's values. For example, width 64 with 64 per block
    // gives 511 + 512 = 1023, which is 10 bits.
    bd->countBits = BitLength(511 + (uint64_t)kPerBlock[i] * blocks);
  }
}

bool VornBundlesRefill(VornPlane* p) {
  for (int i = 0; i < VORN_BUNDLES; i++) {
    VornBundle* bd = &p->bundle[i];
    // A new chunk is read only after every value of the current one has been taken, and never
    // after an empty chunk ended the bundle.
    if (bd->next < bd->count || bd->done) continue;
    bd->next = bd->count = 0;
    uint32_t c = KorBitsGet(&p->bits, bd->countBits);
    if (c == 0) {
      bd->done = 1;
      continue;
    }
    // A chunk larger than the buffer can't be held: stop the frame.
    if (c > bd->capacity) return false;
    switch (i) {
      case VORN_BUNDLE_TYPE:
      case VORN_BUNDLE_SUBTYPE: RefillTypes(&p->bits, bd, &p->tree[i], c); break;
      case VORN_BUNDLE_COLOUR: RefillColours(p, bd, c); break;
      case VORN_BUNDLE_PATTERN: RefillPatterns(p, bd, c); break;
      case VORN_BUNDLE_XOFF:
      case VORN_BUNDLE_YOFF: RefillOffsets(&p->bits, bd, &p->tree[i], c); break;
      case VORN_BUNDLE_INTRADC: RefillDC(&p->bits, bd, c, false); break;
      case VORN_BUNDLE_INTERDC: RefillDC(&p->bits, bd, c, true); break;
      default: RefillRuns(p, bd, c); break;
    }
    bd->count = c;
    // Any chunk that took more bits than the stream holds stops the refill.
    if (KorBitsOverrun(&p->bits)) return false;
  }
  return true;
}
