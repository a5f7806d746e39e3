// The Wender container as pure functions over bytes: the header, the frame
// tables and the parts of one frame. Used by the decoder, kor and the tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/bytes.h"
#include "wender/wender.h"

#ifdef __cplusplus
extern "C" {
#endif

// Limits of what a file may claim, each a bound on memory or work.
enum {
  WEND_MAX_SIDE = 16384,        // pixels per side of a picture
  // Frames a file may have (ring frame included): over 600 hours at 30 a
  // second, with tables of 320 MB.
  WEND_MAX_ENTRIES = 0x4000000,
};

// Fills h from the 104 header bytes. 1 when the magic is "WDR2" or "WDR4".
int32_t WendHeaderRead(const uint8_t* bytes, WendHeader* h);
// Frame table entries: frames plus the ring frame.
uint32_t WendHeaderEntries(const WendHeader* h);
// 1 for "WDR4" files (their full blocks have three codings).
int32_t WendHeaderIsWdr4(const WendHeader* h);
// Null when the header is usable with `available` bytes after it (the tables,
// the tree block and the frames; UINT64_MAX when unknown), else the reason.
const char* WendHeaderCheck(const WendHeader* h, uint64_t available);
// Frame period in 10 us units of a header rate value (0: untimed).
uint32_t WendPeriodOf(int32_t rate);
// Frames per second for the peak rate: 100000 / period, at least 1;
// 100000 when untimed.
uint32_t WendFramesPerSecond(uint32_t period);

// Sums over the size table (entries as stored; their two low bits are
// flags and are cleared here). The peak is the largest sum of `fps`
// consecutive entries; its start is counted from 1.
typedef struct WendSizeStats {
  uint64_t total;
  uint32_t largest;
  uint32_t peak;
  uint32_t peakFrame;
  uint32_t average;
} WendSizeStats;
void WendSizeStatsOf(const uint32_t* sizes, uint32_t entries, uint32_t fps, WendSizeStats* s);

// The parts of one frame of `bytes` bytes with type byte `type`.
typedef struct WendFrameParts {
  const uint8_t* palette;       // the commands after the length byte, or null
  uint32_t paletteBytes;        // bytes of commands the chunk holds
  const uint8_t* sound[WEND_TRACKS];  // chunk bodies after the length word
  uint32_t soundBytes[WEND_TRACKS];
  const uint8_t* video;
  uint32_t videoBytes;
} WendFrameParts;
// Null when the chunks fit in the frame, else the reason (parts then hold
// what was found before it).
const char* WendFrameSplit(const uint8_t* frame, uint32_t bytes, uint32_t type,
                           WendFrameParts* parts);

#ifdef __cplusplus
}
#endif
