// The second thread's buffers for split decoding (VornExpandSplit): made at
// open where it pays, freed at close.
#include "platform/plat.h"
#include "vorn/expand.h"
#include "vorn/split.h"
#include "vorn/internal.h"

// Pictures below this many luminance samples decode faster on one thread
// than the thread's start costs.
static const uint64_t kSplitSamples = 320 * 240;

void VornSplitOpen(VornDecoder* h) {
  h->split = nullptr;
  if (PlatCpuCount() < 2 || (uint64_t)h->pitch * h->rows < kSplitSamples ||
      (h->flags & ((uint32_t)VORN_FLAG_OLD_CODING | (uint32_t)VORN_VIDEO_GRAY)))
    return;
  uint32_t sizes[VORN_BUNDLES];
  ExpandBundleSizes(sizes, h->pitch);
  size_t total = (sizeof(VornSplit) + 31) & ~(size_t)31;
  for (uint32_t s : sizes) total += ((size_t)s + 31) & ~(size_t)31;
  total += h->blockCount;
  uint8_t* block = (uint8_t*)VornAlloc(total);
  if (!block) return;  // decodes on one thread
  VornSplit* sp = (VornSplit*)block;
  uint8_t* p = block + ((sizeof(VornSplit) + 31) & ~(size_t)31);
  for (int i = 0; i < VORN_BUNDLES; i++) {
    sp->bundles[i] = p;
    p += ((size_t)sizes[i] + 31) & ~(size_t)31;
  }
  sp->map = p;
  sp->mapBytes = h->blockCount;
  h->split = sp;
  h->totalMemory += (uint32_t)total;
}

void VornSplitClose(VornDecoder* h) {
  VornFree(h->split);
  h->split = nullptr;
}
