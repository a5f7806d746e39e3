// A read-ahead ring over a file, knowing nothing of the format: whole
// 4096-byte blocks at block-aligned file offsets, a memory 4096 bytes
// larger than the nominal size so that a block read that starts before the
// logical end may run past it (the logical end then moves there), reads
// for a caller that take from the ring, go straight to the destination for
// large parts and finish through the ring, and a simulated read speed.
#pragma once

#include <stdint.h>

#include "platform/plat.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WEND_RING_BLOCK = 4096, WEND_RING_DIRECT = 16384 };

typedef struct WendRing {
  uint8_t* mem;       // size + WEND_RING_BLOCK bytes; null: no ring
  uint8_t* end;       // logical end
  uint8_t* read;
  uint8_t* write;
  uint32_t held;      // bytes between read and write
  uint32_t size;      // nominal, a multiple of WEND_RING_BLOCK
  uint64_t offset;    // file offset of the byte at read
  uint32_t high;      // most bytes ever held
} WendRing;

// Empties the ring; the next byte it will hold is at file offset `offset`.
void WendRingReset(WendRing* r, uint64_t offset);
// Takes up to n bytes into dst; returns the bytes taken.
uint32_t WendRingTake(WendRing* r, uint8_t* dst, uint32_t n);
// Drops up to n bytes; returns the bytes dropped.
uint32_t WendRingSkip(WendRing* r, uint64_t n);
// Reads up to n bytes (at most one block past the nominal size) from the
// file's position to the write pointer; returns the bytes read.
uint32_t WendRingFill(WendRing* r, PlatFile f, uint32_t n);

// A foreground read of n bytes into dst: from the ring, then (the ring
// empty) blocks straight from the file while more than a block is needed,
// the rest through the ring. service (may be null) is called between the
// parts. Returns the bytes delivered; *fromFile gets the bytes read from
// the file; less than n delivered means the file ended.
uint32_t WendRingRead(WendRing* r, PlatFile f, uint8_t* dst, uint32_t n, void (*service)(void*), void* user,
                      uint64_t* fromFile);

// With a read speed (bytes per second, 0 none): waits, calling service,
// until `bytes` read since t0 (milliseconds of clock) took their time.
void WendRingPace(uint32_t speed, uint32_t t0, uint64_t bytes, uint32_t (*clock)(void),
                  void (*service)(void*), void* user);

// A fixed schedule of frames on a clock, times in 10 us units: 1 while
// the next frame is not due (the first call sets it one period ahead of
// now), else 0 once, the frame's time taken (*used set until the caller
// clears it for the next frame). A caller more than a period behind
// catches up by at most about two periods, then keeps time from now.
int32_t WendScheduleEarly(int64_t* due, uint32_t period, int32_t* used, int64_t now);

#ifdef __cplusplus
}
#endif
