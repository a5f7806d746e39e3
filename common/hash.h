// A 32-bit integer hash with full avalanche, for reproducible noise in
// drawn pictures (not for tables keyed by untrusted data).
#pragma once

#include <stdint.h>

static inline uint32_t KorHash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
