/* The pacing clock of a playing movie: frame n of a run is due n frame
   periods after the run started. A run starts at the first wait or decode
   and again whenever the caller restarts it (resuming from a pause, starting
   over, after a sound underrun, or when too far behind without sound). Times
   are milliseconds of the process clock; 0 marks "not started". The start
   may be reset from another thread (the sound service). Compiles as C. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PcClock {
  volatile uint32_t start;  /* ms; 0: not started */
  uint32_t startFrame;      /* frames played - 1 when it started */
  uint64_t periodNum;       /* frame period = periodNum / periodDen ms */
  uint64_t periodDen;       /* 0: untimed (never late, never early) */
} PcClock;

/* The process clock in ms, never 0. */
uint32_t PcNow(void);
/* Frame period of rate / divisor frames per second (0 rate: untimed). */
void PcClockSetRate(PcClock* c, uint32_t rate, uint32_t divisor);
/* Starts a run at now when none is running; framesPlayed counts the frames
   decoded so far (the current one included). */
void PcClockStart(PcClock* c, uint32_t now, uint32_t framesPlayed);
/* Starts a run now, whether one was running or not. */
void PcClockResync(PcClock* c, uint32_t now, uint32_t framesPlayed);
/* Drops the run: the next wait or decode starts one. */
void PcClockRestart(PcClock* c);
/* Milliseconds the next frame is behind its schedule (negative: early);
   starts a run when none is running. The clock must be timed. */
int64_t PcClockLateness(PcClock* c, uint32_t now, uint32_t framesPlayed);

/* The frame step's decision: 1 while the next frame is early, 0 when it is
   due (always on an untimed clock). Without sound a frame more than skipMs
   behind restarts the run now: the film slows down instead of hurrying. */
int PcClockEarly(PcClock* c, uint32_t now, uint32_t framesPlayed, uint32_t skipMs, int withSound);
/* The copy's decision: 1 when the current frame is more than skipMs behind
   (with sound its copy may be skipped); 0 on an untimed clock. */
int PcClockBehind(PcClock* c, uint32_t now, uint32_t framesPlayed, uint32_t skipMs);

#ifdef __cplusplus
}
#endif
