/*
 * Tracks playback timing by comparing the milliseconds elapsed since a start point with the time
 * due for frames played since then, which decides whether a frame is early or late. The start time
 * is read and written atomically, and 0 means not started, so PcNow never returns 0. The early and
 * late checks return 0 until PcClockSetRate has set a rate.
 */
#include "playcore/clock.h"

#include "platform/plat.h"

static uint32_t Start(const PcClock* c) { return __atomic_load_n(&c->start, __ATOMIC_SEQ_CST); }

extern "C" uint32_t PcNow(void) {
  uint32_t t = PlatClockMs();
  return t ? t : 1;
}

// A frame lasts divisor / rate seconds, kept as a fraction of milliseconds: rate 30000 with
// divisor 1001 gives 1001000 / 30000, about 33.37 ms.
extern "C" void PcClockSetRate(PcClock* c, uint32_t rate, uint32_t divisor) {
  c->periodNum = 1000 * (uint64_t)divisor;
  c->periodDen = rate;
}

extern "C" void PcClockStart(PcClock* c, uint32_t now, uint32_t framesPlayed) {
  if (Start(c)) return;
  PcClockResync(c, now, framesPlayed);
}

extern "C" void PcClockResync(PcClock* c, uint32_t now, uint32_t framesPlayed) {
  // Starting one frame back means a check at the same instant already owes one period, so lateness
  // is minus one frame.
  c->startFrame = framesPlayed - 1;
  __atomic_store_n(&c->start, now, __ATOMIC_SEQ_CST);
}

extern "C" void PcClockRestart(PcClock* c) { __atomic_store_n(&c->start, 0u, __ATOMIC_SEQ_CST); }

extern "C" int64_t PcClockLateness(PcClock* c, uint32_t now, uint32_t framesPlayed) {
  PcClockStart(c, now, framesPlayed);
  uint32_t start = Start(c);
  if (!start) start = now;  // restarted meanwhile: counts as now
  uint32_t frames = framesPlayed - c->startFrame;
  unsigned __int128 due = (unsigned __int128)frames * c->periodNum / c->periodDen;
  int64_t elapsed = (int32_t)(now - start);
  // A due time too large for int64 reports as far early instead of overflowing.
  if (due > (unsigned __int128)INT64_MAX / 2) return INT64_MIN / 2;
  return elapsed - (int64_t)due;
}

extern "C" int PcClockEarly(PcClock* c, uint32_t now, uint32_t framesPlayed, uint32_t skipMs, int withSound) {
  if (!c->periodDen) return 0;
  const int64_t late = PcClockLateness(c, now, framesPlayed);
  if (late < 0) return 1;
  // Far behind without sound, the clock restarts from now instead of catching up; with sound it
  // keeps its start point.
  if (late > (int64_t)skipMs && !withSound) PcClockResync(c, now, framesPlayed);
  return 0;
}

extern "C" int PcClockBehind(PcClock* c, uint32_t now, uint32_t framesPlayed, uint32_t skipMs) {
  return c->periodDen && PcClockLateness(c, now, framesPlayed) > (int64_t)skipMs;
}
