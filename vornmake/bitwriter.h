// Bit output of the encoder: the common least-significant-bit-first writer,
// and a counter with its interface for measuring codings.
#pragma once

#include <stdint.h>

#include "common/bits.h"

struct VmkBitCounter {
  uint32_t bits;
};
static inline void KorBitsPut(VmkBitCounter* c, uint32_t, uint32_t n) { c->bits += n; }
