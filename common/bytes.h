// Byte order: multi-byte numbers at any alignment, little- and big-endian.
#pragma once

#include <stdint.h>

// Each byte is widened to uint32_t before shifting, so b[3] << 24 in the wider readers stays
// unsigned and cannot overflow a signed int. Reading byte by byte works at any alignment and on
// any host byte order: bytes 34 12 give 0x1234.
static inline uint32_t KorLe16(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint32_t)b[0] | (uint32_t)b[1] << 8;
}

static inline uint32_t KorLe24(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16;
}

static inline uint32_t KorLe32(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// The low word comes from the first four bytes and the high word from the next four; the cast to
// 64 bits must come before the shift by 32.
static inline uint64_t KorLe64(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint64_t)KorLe32(b) | (uint64_t)KorLe32(b + 4) << 32;
}

static inline uint32_t KorBe16(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint32_t)b[0] << 8 | (uint32_t)b[1];
}

static inline uint32_t KorBe32(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

// The reverse of KorLe64: here the first four bytes form the high word.
static inline uint64_t KorBe64(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint64_t)KorBe32(b) << 32 | (uint64_t)KorBe32(b + 4);
}

// Only the low 16 bits of v are stored and higher bits are dropped, so 0x12345 writes 45 23.
static inline void KorPutLe16(void* p, uint32_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
}

static inline void KorPutLe32(void* p, uint32_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
  b[2] = (uint8_t)(v >> 16);
  b[3] = (uint8_t)(v >> 24);
}

static inline void KorPutBe16(void* p, uint32_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)(v >> 8);
  b[1] = (uint8_t)v;
}

static inline void KorPutBe32(void* p, uint32_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)(v >> 24);
  b[1] = (uint8_t)(v >> 16);
  b[2] = (uint8_t)(v >> 8);
  b[3] = (uint8_t)v;
}
