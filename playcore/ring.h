/* A byte ring for read-ahead: one writer and one reader, possibly on two
   threads (the fill and free counts change only by atomic additions). A
   write may run past the nominal end into spare memory after it; reading
   then wraps at that logical end, which returns to the nominal end once the
   reader has passed it. Compiles as C. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PcRing {
  uint8_t *start, *end;   /* nominal extent: size bytes */
  uint8_t* logicalEnd;    /* where reading wraps */
  uint8_t *readPtr, *writePtr;
  uint32_t size;
  volatile int32_t fill;       /* bytes held */
  volatile int32_t freeBytes;  /* size - fill */
  uint32_t highestFill;
  int rewindWhenEmpty;    /* a take that empties the ring rewinds it */
} PcRing;

/* memory holds size bytes, and as many spare ones after them as a write may
   run past the end; null memory makes an empty ring of size 0. */
void PcRingInit(PcRing* r, uint8_t* memory, uint32_t size, int rewindWhenEmpty);
/* Drops what the ring holds: both pointers at the start. */
void PcRingEmpty(PcRing* r);
/* After n bytes were written at the write pointer: a write that reached or
   ran past the nominal end moves the logical end there and the next write
   to the start. */
void PcRingWrote(PcRing* r, uint32_t n);
/* Copies up to n held bytes to dst (wrapping); returns the count. */
uint32_t PcRingTake(PcRing* r, uint8_t* dst, uint32_t n);
/* Drops n held bytes (n <= fill). */
void PcRingSkip(PcRing* r, uint32_t n);

#ifdef __cplusplus
}
#endif
