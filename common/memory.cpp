/*
 * Implements the aligned block header, byte accounting on top of it, and grouped allocations.
 * KorAlignPlace writes the header just below the 32-aligned block, and the KorAligned readers and
 * KorAlignedFree read it back, so each expects a pointer that KorAlignPlace returned. Grouped
 * allocation runs in order: start, add pieces, then KorGroupAlloc.
 */
#include "common/memory.h"

#include <stdlib.h>
#include <string.h>

// What lies before a block: [-1] the step back to the raw memory (33 to 64),
// [-2] the tag, [-16, -8) the raw memory's free function, [-32, -24) the
// block's size.
enum { kStep = 1, kTag = 2, kFreeFn = 16, kSize = 32 };

extern "C" void* KorAlignPlace(void* raw, size_t bytes, uint8_t tag, KorRawFree rawFree) {
  if (!raw) return nullptr;
  // step is 64 minus the raw address mod 32, so it lies in 33..64: raw at an address ending in
  // 0x05 gives step 59 and a 32-aligned block, leaving at least 33 bytes below it for the header.
  uint8_t step = (uint8_t)(KOR_ALIGN_HEADROOM - ((uintptr_t)raw & (KOR_ALIGN - 1)));
  uint8_t* block = (uint8_t*)raw + step;
  block[-kStep] = step;
  block[-kTag] = tag;
  memcpy(block - kFreeFn, &rawFree, sizeof rawFree);
  uint64_t size = bytes;
  memcpy(block - kSize, &size, sizeof size);
  return block;
}

extern "C" void* KorAlignedAlloc(size_t bytes) {
  if (bytes == 0 || bytes > KOR_ALIGN_MAX) return nullptr;
  return KorAlignPlace(malloc(bytes + KOR_ALIGN_HEADROOM), bytes, 0, nullptr);
}

extern "C" void* KorAlignedZero(size_t bytes) {
  void* p = KorAlignedAlloc(bytes);
  if (p) memset(p, 0, bytes);
  return p;
}

extern "C" void KorAlignedFree(void* p) {
  if (!p) return;
  uint8_t* block = (uint8_t*)p;
  void* raw = block - block[-kStep];
  KorRawFree rawFree = KorAlignedFreeFn(p);
  if (rawFree)
    rawFree(raw);
  else
    free(raw);
}

extern "C" size_t KorAlignedSize(const void* p) {
  if (!p) return 0;
  uint64_t size;
  memcpy(&size, (const uint8_t*)p - kSize, sizeof size);
  return (size_t)size;
}

extern "C" KorRawFree KorAlignedFreeFn(const void* p) {
  KorRawFree rawFree = nullptr;
  if (p) memcpy(&rawFree, (const uint8_t*)p - kFreeFn, sizeof rawFree);
  return rawFree;
}

extern "C" uint8_t KorAlignedTag(const void* p) { return p ? ((const uint8_t*)p)[-kTag] : 0; }

extern "C" void KorMemAdd(KorMemStats* s, size_t bytes) {
  s->inUse += bytes;
  s->total += bytes;
  if (s->inUse > s->peak) s->peak = s->inUse;
}

// Clamps at zero rather than wrapping when more is removed than was counted.
extern "C" void KorMemRemove(KorMemStats* s, size_t bytes) { s->inUse = s->inUse > bytes ? s->inUse - bytes : 0; }

extern "C" void* KorMemAlloc(KorMemStats* s, size_t bytes) {
  void* p = KorAlignedZero(bytes);
  if (p && s) KorMemAdd(s, bytes);
  return p;
}

extern "C" void KorMemFree(KorMemStats* s, void* block) {
  if (!block) return;
  if (s) KorMemRemove(s, KorAlignedSize(block));
  KorAlignedFree(block);
}

// ---------------------------------------------------------------- groups
extern "C" void KorGroupStart(KorGroup* g, size_t mainBytes) {
  g->mainBytes = mainBytes;
  g->count = 0;
  g->overflow = 0;
}

static void Add(KorGroup* g, void** where, size_t fieldOffset, size_t bytes) {
  if (g->count >= KOR_GROUP_MAX || bytes > KOR_ALIGN_MAX) {
    g->overflow = 1;
    return;
  }
  KorGroupPiece& p = g->pieces[g->count++];
  p.where = where;
  p.fieldOffset = fieldOffset;
  p.bytes = bytes;
}

extern "C" void KorGroupAddField(KorGroup* g, size_t fieldOffset, size_t bytes) {
  Add(g, nullptr, fieldOffset, bytes);
}

extern "C" void KorGroupAddPointer(KorGroup* g, void** where, size_t bytes) { Add(g, where, 0, bytes); }

static size_t Round16(size_t n) { return (n + 15) & ~(size_t)15; }

extern "C" size_t KorGroupLayout(const KorGroup* g, size_t* offsets) {
  if (g->overflow || g->mainBytes > KOR_ALIGN_MAX) return 0;
  size_t base = Round16(g->mainBytes);
  size_t taken = 0;
  for (uint32_t i = 0; i < g->count; i++) {
    size_t s = g->pieces[i].bytes;
    // The + 32 keeps the unsigned difference from wrapping. With mainBytes 40 (base 48) and a
    // first piece of 100 bytes: k = (0 + 32 - 3 + 1) mod 32 = 30, so the piece starts at 48 + 960
    // and taken becomes 112 + 960 = 1072.
    size_t k = ((taken / 32) % 32 + 32 - (s / 32) % 32 + 1) % 32;
    offsets[i] = base + taken + k * 32;
    taken += Round16(s) + k * 32;
    // Checked after each piece, so a total over KOR_ALIGN_MAX fails the whole layout with 0.
    if (base + taken > KOR_ALIGN_MAX) return 0;
  }
  return base + taken;
}

extern "C" void* KorGroupAlloc(KorGroup* g, KorBlockAlloc alloc, size_t* total) {
  size_t offsets[KOR_GROUP_MAX];
  size_t size = KorGroupLayout(g, offsets);
  // A size of 0, from a failed layout or from an empty group with mainBytes 0, skips alloc and
  // returns null.
  uint8_t* block = size ? (uint8_t*)alloc(size) : nullptr;
  if (!block) return nullptr;
  for (uint32_t i = 0; i < g->count; i++) {
    void* piece = block + offsets[i];
    // Each piece's pointer goes either to an outside address or into the main object at
    // fieldOffset; memcpy writes that field without assuming its alignment.
    if (g->pieces[i].where)
      *g->pieces[i].where = piece;
    else
      memcpy(block + g->pieces[i].fieldOffset, &piece, sizeof piece);
  }
  if (total) *total = size;
  return block;
}
