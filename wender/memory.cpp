// The decoder's allocations: 32-byte aligned, zero-filled, counted in the
// Wend's memory figures.
#include "wender/internal.h"

void* WendAlloc(Wend* w, size_t bytes) { return KorMemAlloc(w ? &w->mem : nullptr, bytes); }

void WendFree(Wend* w, void* p) { KorMemFree(w ? &w->mem : nullptr, p); }
