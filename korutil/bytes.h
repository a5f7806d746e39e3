// Four-character codes and the 64-bit writes of the movie files, beside the
// byte-order helpers of common/bytes.h.
#pragma once

#include <stdint.h>

#include "common/bytes.h"

static inline void WrLe64(uint8_t* p, uint64_t v) {
  KorPutLe32(p, (uint32_t)v);
  KorPutLe32(p + 4, (uint32_t)(v >> 32));
}
static inline void WrBe64(uint8_t* p, uint64_t v) {
  KorPutBe32(p, (uint32_t)(v >> 32));
  KorPutBe32(p + 4, (uint32_t)v);
}

// A four-character code as it reads from memory in file order, packed
// big-endian: FourCC("vids") == KorBe32("vids").
static constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
         (uint8_t)s[3];
}
