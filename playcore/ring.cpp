/*
 * Holds read-ahead bytes for one writer and one reader. PcRingWrote accounts for bytes already
 * written at writePtr, and PcRingTake and PcRingSkip consume them through Advance and Taken. The
 * two sides share only the atomic fill and free counts, plus logicalEnd, which the writer moves
 * and the reader puts back.
 */
#include "playcore/ring.h"

#include <string.h>

#include "platform/plat.h"

extern "C" void PcRingInit(PcRing* r, uint8_t* memory, uint32_t size, int rewindWhenEmpty) {
  r->start = memory;
  // With null memory the size is 0, so freeBytes starts at 0.
  r->size = memory ? size : 0;
  r->end = memory ? memory + r->size : nullptr;
  r->rewindWhenEmpty = rewindWhenEmpty;
  r->highestFill = 0;
  PcRingEmpty(r);
}

extern "C" void PcRingEmpty(PcRing* r) {
  PlatAtomicStore(&r->fill, 0);
  PlatAtomicStore(&r->freeBytes, (int32_t)r->size);
  r->readPtr = r->writePtr = r->start;
  r->logicalEnd = r->end;
}

extern "C" void PcRingWrote(PcRing* r, uint32_t n) {
  r->writePtr += n;
  // A write that lands exactly on end also wraps: logicalEnd becomes end itself.
  if (r->writePtr >= r->end) {
    r->logicalEnd = r->writePtr;
    r->writePtr = r->start;
  }
  PlatAtomicAdd(&r->freeBytes, -(int32_t)n);
  int32_t fill = PlatAtomicAdd(&r->fill, (int32_t)n);
  if ((uint32_t)fill > r->highestFill) r->highestFill = (uint32_t)fill;
}

// Moves the read pointer on by n bytes, wrapping at the logical end.
static void Advance(PcRing* r, uint32_t n) {
  while (n) {
    // Example: 10 bytes before logicalEnd and n = 16. Ten bytes reach it, the pointer returns to
    // start with logicalEnd back at end, and the loop moves the other 6.
    uint32_t run = (uint32_t)(r->logicalEnd - r->readPtr);
    if (run > n) run = n;
    r->readPtr += run;
    n -= run;
    if (r->readPtr == r->logicalEnd) {
      r->readPtr = r->start;
      r->logicalEnd = r->end;
    }
  }
}

static void Taken(PcRing* r, uint32_t n) {
  int32_t left = PlatAtomicAdd(&r->fill, -(int32_t)n);
  PlatAtomicAdd(&r->freeBytes, (int32_t)n);
  // With rewinding, an emptied ring takes its next write at the start again.
  if (left == 0 && r->rewindWhenEmpty) r->readPtr = r->writePtr = r->start;
}

extern "C" uint32_t PcRingTake(PcRing* r, uint8_t* dst, uint32_t n) {
  int32_t fill = PlatAtomicLoad(&r->fill);
  // Fill is read once, so bytes the writer adds during the copy wait for the next take.
  uint32_t take = fill > 0 ? ((uint32_t)fill < n ? (uint32_t)fill : n) : 0;
  uint32_t done = 0;
  while (done < take) {
    uint32_t run = (uint32_t)(r->logicalEnd - r->readPtr);
    if (run > take - done) run = take - done;
    memcpy(dst + done, r->readPtr, run);
    done += run;
    Advance(r, run);
  }
  Taken(r, take);
  return take;
}

extern "C" void PcRingSkip(PcRing* r, uint32_t n) {
  Advance(r, n);
  Taken(r, n);
}
