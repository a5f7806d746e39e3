// Byte-order reads and writes on unaligned memory.
#pragma once

#include <stdint.h>

static inline uint32_t RdLe16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static inline uint32_t RdLe32(const uint8_t* p) { return RdLe16(p) | RdLe16(p + 2) << 16; }
static inline uint64_t RdLe64(const uint8_t* p) { return RdLe32(p) | (uint64_t)RdLe32(p + 4) << 32; }
static inline uint32_t RdBe16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
static inline uint32_t RdBe24(const uint8_t* p) { return (uint32_t)p[0] << 16 | RdBe16(p + 1); }
static inline uint32_t RdBe32(const uint8_t* p) { return RdBe16(p) << 16 | RdBe16(p + 2); }
static inline uint64_t RdBe64(const uint8_t* p) { return (uint64_t)RdBe32(p) << 32 | RdBe32(p + 4); }

static inline void WrLe16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static inline void WrLe32(uint8_t* p, uint32_t v) {
  WrLe16(p, v);
  WrLe16(p + 2, v >> 16);
}
static inline void WrLe64(uint8_t* p, uint64_t v) {
  WrLe32(p, (uint32_t)v);
  WrLe32(p + 4, (uint32_t)(v >> 32));
}
static inline void WrBe16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
static inline void WrBe32(uint8_t* p, uint32_t v) {
  WrBe16(p, v >> 16);
  WrBe16(p + 2, v);
}
static inline void WrBe64(uint8_t* p, uint64_t v) {
  WrBe32(p, (uint32_t)(v >> 32));
  WrBe32(p + 4, (uint32_t)v);
}

// A four-character code as it reads from memory in file order, packed
// big-endian: FourCC("vids") == RdBe32((const uint8_t*)"vids").
static constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
         (uint8_t)s[3];
}
