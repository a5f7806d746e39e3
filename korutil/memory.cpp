// The library's allocator: 32-byte aligned blocks from the runtime heap.
#include "korutil/korutil.h"

#include "common/memory.h"
#include "platform/plat.h"

extern "C" void* kormalloc(int32_t bytes) {
  if (bytes == 0 || bytes == -1) return nullptr;
  // The count is a signed 32-bit number: a negative one cannot be met.
  void* block = bytes > 0 ? KorAlignedAlloc((size_t)bytes) : nullptr;
  if (!block) PlatMessageBox("Memory Error", "Error: ran out of memory!", PLAT_MB_OK | PLAT_MB_ICONERROR);
  return block;
}

extern "C" void korfree(void* block) { KorAlignedFree(block); }
