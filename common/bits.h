// Bit streams over byte buffers, bounded: readers never load a byte past
// their size (missing bytes read as 0 and KorBitsOverrun tells), writers
// drop what does not fit and set overflow.
//
// Two orders: least significant bit first (KorBits*: the first bit of a
// stream is bit 0 of its first byte; equivalently of its first
// little-endian word) and most significant bit first (KorMsb*: bit 7 of the
// first byte). Fields of several bits keep the stream's order: an LSB-first
// n-bit field has its first bit in bit 0, an MSB-first one in bit n - 1.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "common/bytes.h"

// ---------------------------------------------------------------- LSB-first reader
typedef struct KorBitReader {
  const uint8_t* base;  // first byte of the stream
  size_t size;          // bytes that may be read from base
  size_t pos;           // next byte to load into the cache (may pass size)
  uint64_t cache;       // unread bits, next one in bit 0
  uint32_t count;       // bits held in cache
} KorBitReader;

static inline void KorBitsInit(KorBitReader* b, const void* base, size_t size) {
  b->base = (const uint8_t*)base;
  b->size = size;
  b->pos = 0;
  b->cache = 0;
  b->count = 0;
}

// Eight bytes from p, little-endian, of which only the first `have` exist.
static inline uint64_t KorBitsLoadLe(const uint8_t* p, size_t have) {
  uint64_t v = 0;
  if (have >= 8) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(&v, p, 8);
#else
    v = KorLe64(p);
#endif
    return v;
  }
  for (size_t i = 0; i < have; i++) v |= (uint64_t)p[i] << (8 * i);
  return v;
}

// Tops the cache up to at least 56 bits (count must be below 64).
static inline void KorBitsTopUp(KorBitReader* b) {
  size_t have = b->pos < b->size ? b->size - b->pos : 0;
  uint64_t v = KorBitsLoadLe(b->base + (have ? b->pos : 0), have);
  b->cache |= v << b->count;
  b->pos += (63 - b->count) >> 3;
  b->count |= 56;
  // Bits loaded beyond the new count are dropped so that a later load
  // cannot OR onto them.
  b->cache &= ~0ull >> (64 - b->count);
}

// Makes sure the cache holds at least 32 bits.
static inline void KorBitsFill(KorBitReader* b) {
  if (b->count < 32) KorBitsTopUp(b);
}

// The cached bits, next one in bit 0 (fill first: at least `count` valid).
static inline uint64_t KorBitsPeek(const KorBitReader* b) { return b->cache; }

// Drops n cached bits (n <= count).
static inline void KorBitsSkip(KorBitReader* b, uint32_t n) {
  b->cache >>= n;
  b->count -= n;
}

// An n-bit field, n = 0..32.
static inline uint32_t KorBitsGet(KorBitReader* b, uint32_t n) {
  KorBitsFill(b);
  uint32_t v = (uint32_t)(b->cache & ((1ull << n) - 1));
  KorBitsSkip(b, n);
  return v;
}

static inline uint32_t KorBitsGet1(KorBitReader* b) { return KorBitsGet(b, 1); }

// Bits taken so far.
static inline uint64_t KorBitsUsed(const KorBitReader* b) { return (uint64_t)b->pos * 8 - b->count; }

// More bits were taken than the stream holds.
static inline int KorBitsOverrun(const KorBitReader* b) { return KorBitsUsed(b) > (uint64_t)b->size * 8; }

// Offset of the 32-bit word after the last one bits were taken from.
static inline uint64_t KorBitsEndWord(const KorBitReader* b) { return (KorBitsUsed(b) + 31) / 32 * 4; }

// ---------------------------------------------------------------- MSB-first reader
typedef struct KorMsbReader {
  const uint8_t* base;
  size_t size;
  size_t pos;
  uint64_t cache;  // unread bits, next one in bit 63
  uint32_t count;
} KorMsbReader;

static inline void KorMsbInit(KorMsbReader* b, const void* base, size_t size) {
  b->base = (const uint8_t*)base;
  b->size = size;
  b->pos = 0;
  b->cache = 0;
  b->count = 0;
}

static inline void KorMsbTopUp(KorMsbReader* b) {
  size_t have = b->pos < b->size ? b->size - b->pos : 0;
  const uint8_t* p = b->base + (have ? b->pos : 0);
  uint64_t v = 0;
  if (have >= 8)
    v = KorBe64(p);
  else
    for (size_t i = 0; i < have; i++) v |= (uint64_t)p[i] << (56 - 8 * i);
  b->cache |= v >> b->count;
  b->pos += (63 - b->count) >> 3;
  b->count |= 56;
  b->cache &= ~0ull << (64 - b->count);
}

static inline void KorMsbFill(KorMsbReader* b) {
  if (b->count < 32) KorMsbTopUp(b);
}

static inline void KorMsbSkip(KorMsbReader* b, uint32_t n) {
  b->cache = n < 64 ? b->cache << n : 0;
  b->count -= n;
}

// An n-bit field, n = 0..32, its first bit in bit n - 1.
static inline uint32_t KorMsbGet(KorMsbReader* b, uint32_t n) {
  KorMsbFill(b);
  uint32_t v = n ? (uint32_t)(b->cache >> (64 - n)) : 0;
  KorMsbSkip(b, n);
  return v;
}

static inline uint64_t KorMsbUsed(const KorMsbReader* b) { return (uint64_t)b->pos * 8 - b->count; }
static inline int KorMsbOverrun(const KorMsbReader* b) { return KorMsbUsed(b) > (uint64_t)b->size * 8; }

// ---------------------------------------------------------------- LSB-first writer
// Writes little-endian 32-bit words.
typedef struct KorBitWriter {
  uint8_t* data;
  uint32_t capacity;  // in 32-bit words
  uint32_t pos;       // words stored
  uint64_t acc;       // pending bits, next one in bit 0
  uint32_t count;     // pending bits (below 32 between calls)
  uint32_t overflow;  // a word did not fit
} KorBitWriter;

static inline void KorBitWriterInit(KorBitWriter* w, void* buffer, uint32_t bytes) {
  w->data = (uint8_t*)buffer;
  w->capacity = bytes / 4;
  w->pos = 0;
  w->acc = 0;
  w->count = 0;
  w->overflow = 0;
}

// Appends the low n bits of v (n = 0..32; v has no bits above them).
static inline void KorBitsPut(KorBitWriter* w, uint32_t v, uint32_t n) {
  w->acc |= (uint64_t)v << w->count;
  w->count += n;
  if (w->count >= 32) {
    if (w->pos < w->capacity)
      KorPutLe32(w->data + 4 * (size_t)w->pos++, (uint32_t)w->acc);
    else
      w->overflow = 1;
    w->acc >>= 32;
    w->count -= 32;
  }
}

// Bits written so far.
static inline uint64_t KorBitsTell(const KorBitWriter* w) { return (uint64_t)w->pos * 32 + w->count; }

// Zero bits up to the next word.
static inline void KorBitsAlign(KorBitWriter* w) {
  if (w->count) KorBitsPut(w, 0, 32 - w->count);
}

// Appends n bits of an LSB-first stream of little-endian words, starting at
// its bit `start`.
static inline void KorBitsCopy(KorBitWriter* w, const void* src, uint64_t start, uint64_t n) {
  const uint8_t* p = (const uint8_t*)src + (start >> 5) * 4;
  uint32_t shift = (uint32_t)(start & 31);
  while (n >= 32) {
    uint64_t two = KorLe32(p) | (shift ? (uint64_t)KorLe32(p + 4) << 32 : 0);
    KorBitsPut(w, (uint32_t)(two >> shift), 32);
    p += 4;
    n -= 32;
  }
  if (n) {
    uint64_t two = KorLe32(p) | (shift + n > 32 ? (uint64_t)KorLe32(p + 4) << 32 : 0);
    KorBitsPut(w, (uint32_t)(two >> shift) & (uint32_t)((1ull << n) - 1), (uint32_t)n);
  }
}

// ---------------------------------------------------------------- MSB-first writer
// Writes bytes.
typedef struct KorMsbWriter {
  uint8_t* data;
  size_t capacity;  // bytes
  size_t pos;       // bytes stored
  uint64_t acc;     // pending bits, the last one in bit 0
  uint32_t count;   // pending bits (below 8 between calls)
  uint32_t overflow;
} KorMsbWriter;

static inline void KorMsbWriterInit(KorMsbWriter* w, void* buffer, size_t bytes) {
  w->data = (uint8_t*)buffer;
  w->capacity = bytes;
  w->pos = 0;
  w->acc = 0;
  w->count = 0;
  w->overflow = 0;
}

// Appends the low n bits of v, bit n - 1 first (n = 0..32).
static inline void KorMsbPut(KorMsbWriter* w, uint32_t v, uint32_t n) {
  w->acc = n ? (w->acc << n | v) : w->acc;
  w->count += n;
  while (w->count >= 8) {
    w->count -= 8;
    if (w->pos < w->capacity)
      w->data[w->pos++] = (uint8_t)(w->acc >> w->count);
    else
      w->overflow = 1;
  }
  w->acc &= (1ull << w->count) - 1;
}

static inline uint64_t KorMsbTell(const KorMsbWriter* w) { return (uint64_t)w->pos * 8 + w->count; }

// Zero bits up to the next byte.
static inline void KorMsbAlign(KorMsbWriter* w) {
  if (w->count) KorMsbPut(w, 0, 8 - w->count);
}
