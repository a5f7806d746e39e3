// Aligned blocks, memory accounting and grouped allocations.
//
// Every block is aligned to 32 bytes. It is carved out of raw memory of
// KOR_ALIGN_HEADROOM more bytes; the bytes before the block record the step
// back to the raw memory, the owner's tag, the block's size and the function
// that frees the raw memory (null: the runtime heap). So a block is freed by
// KorAlignedFree whoever allocated its raw memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KOR_ALIGN = 32, KOR_ALIGN_HEADROOM = 64 };

// Largest block handed out; larger requests fail (they come from corrupt
// sizes and would only exhaust the machine).
#define KOR_ALIGN_MAX ((size_t)1 << 34)

typedef void (*KorRawFree)(void* raw);

// Turns raw memory of bytes + KOR_ALIGN_HEADROOM into a block of bytes
// (not cleared); rawFree frees it later (null: free()). Null for null raw.
void* KorAlignPlace(void* raw, size_t bytes, uint8_t tag, KorRawFree rawFree);
// A block from the runtime heap; null for 0 bytes, over KOR_ALIGN_MAX or on
// failure. KorAlignedZero clears it.
void* KorAlignedAlloc(size_t bytes);
void* KorAlignedZero(size_t bytes);
// Frees a block of any origin; null is accepted.
void KorAlignedFree(void* block);
// The size, the tag and the free function given when the block was made.
size_t KorAlignedSize(const void* block);
uint8_t KorAlignedTag(const void* block);
KorRawFree KorAlignedFreeFn(const void* block);

// Memory accounting of one owner (a decoder handle, a library session):
// bytes in use, their peak, and the sum of every block ever counted.
typedef struct KorMemStats {
  uint64_t inUse, peak, total;
} KorMemStats;

void KorMemAdd(KorMemStats* s, size_t bytes);
void KorMemRemove(KorMemStats* s, size_t bytes);
// A heap block counted in s (zero-filled); KorMemFree uncounts and frees.
void* KorMemAlloc(KorMemStats* s, size_t bytes);
void KorMemFree(KorMemStats* s, void* block);

// ---------------------------------------------------------------- grouped allocations
// One block holding a main object and pieces that belong to it: the main
// object's size rounded up to 16, then the pieces in the order they were
// registered, each taking its size S rounded up to 16 plus a gap of k x 32
// bytes, k = ((T / 32) - ((S / 32) mod 32) + 1) mod 32 with T the space
// taken by the pieces before it (the gaps stagger the pieces' starts over
// the cache).
enum { KOR_GROUP_MAX = 128 };

typedef struct KorGroupPiece {
  void** where;        // absolute place for the pointer, or null
  size_t fieldOffset;  // else: offset of the pointer inside the main object
  size_t bytes;
} KorGroupPiece;

typedef struct KorGroup {
  size_t mainBytes;
  uint32_t count;
  int overflow;  // a piece was refused (too many or too large)
  KorGroupPiece pieces[KOR_GROUP_MAX];
} KorGroup;

void KorGroupStart(KorGroup* g, size_t mainBytes);
// A piece whose pointer goes into the main object at fieldOffset.
void KorGroupAddField(KorGroup* g, size_t fieldOffset, size_t bytes);
// A piece whose pointer goes to *where.
void KorGroupAddPointer(KorGroup* g, void** where, size_t bytes);
// Offset of each piece from the block's start; returns the total size, or 0
// when the group cannot be laid out.
size_t KorGroupLayout(const KorGroup* g, size_t* offsets);
// Allocates the block with alloc (zero-filled blocks of the given size),
// stores every piece's pointer and returns the block (the main object at
// its start), or null. *total gets the block's size.
typedef void* (*KorBlockAlloc)(size_t bytes);
void* KorGroupAlloc(KorGroup* g, KorBlockAlloc alloc, size_t* total);

#ifdef __cplusplus
}
#endif
