// The decoder's allocator: zero-filled 32-byte aligned blocks from the
// installed pair, or from the runtime heap.
#include <stdlib.h>
#include <string.h>

#include "common/memory.h"
#include "vorn/vorn.h"

// Tag of a block: who owns the raw memory.
enum { kTagHeap = 1, kTagInstalled = 3 };

static VornAllocFn g_alloc;
static VornFreeFn g_free;

extern "C" void VornSetMemory(VornAllocFn alloc, VornFreeFn freeFn) {
  if (alloc && freeFn) {
    g_alloc = alloc;
    g_free = freeFn;
  } else {
    g_alloc = nullptr;
    g_free = nullptr;
  }
}

extern "C" void* VornAlloc(size_t bytes) {
  if (bytes == 0 || bytes > KOR_ALIGN_MAX) return nullptr;
  void* block = g_alloc ? KorAlignPlace(g_alloc(bytes + KOR_ALIGN_HEADROOM), bytes, kTagInstalled, g_free)
                        : KorAlignPlace(malloc(bytes + KOR_ALIGN_HEADROOM), bytes, kTagHeap, nullptr);
  if (block) memset(block, 0, bytes);
  return block;
}

extern "C" void VornFree(void* p) { KorAlignedFree(p); }
