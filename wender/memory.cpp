// The decoder's allocations: 32-byte aligned, zero-filled, counted in the
// Wend's memory in use and its peak.
#include "vorn/vorn.h"
#include "wender/internal.h"

void* WendAlloc(Wend* w, size_t bytes) {
  void* p = VornAlloc(bytes);
  if (p && w) {
    // The counters are 32-bit statistics; they saturate.
    uint64_t m = (uint64_t)w->memory + bytes;
    w->memory = m > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)m;
    if (w->memory > w->peakMemory) w->peakMemory = w->memory;
  }
  return p;
}

void WendFree(Wend* w, void* p, size_t bytes) {
  if (!p) return;
  VornFree(p);
  if (w) w->memory = w->memory > bytes ? w->memory - (uint32_t)bytes : 0;
}
