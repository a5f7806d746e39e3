// The library's allocator: 32-byte aligned blocks from the caller's
// allocator when one is installed (a block goes back to the free function
// installed when it was made), else from the runtime heap.
#include "vornmake/vornmake.h"

#include <stdlib.h>

#include "common/memory.h"

enum { kFromHeap = 0, kFromCaller = 3 };

static VornMakeAllocFunc g_alloc;
static VornMakeFreeFunc g_free;

extern "C" void KORSetMemory(VornMakeAllocFunc alloc, VornMakeFreeFunc free) {
  g_alloc = alloc;
  g_free = free;
}

extern "C" void* kormalloc(int32_t bytes) {
  // The count is signed 32-bit: a negative one cannot be met.
  if (bytes <= 0) return nullptr;
  uint32_t size = (uint32_t)bytes + KOR_ALIGN_HEADROOM;
  if (g_alloc) {
    void* raw = g_alloc(size);
    if (raw == (void*)-1) return nullptr;  // refused: no fallback
    if (raw) return KorAlignPlace(raw, (size_t)bytes, kFromCaller, g_free);
  }
  return KorAlignPlace(malloc(size), (size_t)bytes, kFromHeap, nullptr);
}

extern "C" void korfree(void* block) {
  if (!block) return;
  // A caller block whose free function was taken away is not freed here.
  if (KorAlignedTag(block) == kFromCaller && !KorAlignedFreeFn(block)) return;
  KorAlignedFree(block);
}
