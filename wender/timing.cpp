// Pacing and statistics: WendTooEarly (by the master track's sound, else by
// a fixed schedule of the clock), frame timings and WendGetStats.
#include <string.h>

#include "wender/internal.h"

// Clock readings in milliseconds; every duration kept below is the unsigned difference of two
// readings, so a single wrap of the 32-bit clock still gives the right span.
uint32_t WendTimerMs(void) { return PlatClockMs(); }

int32_t WendTooEarly(Wend* w) {
  if (!w || w->readError) return 0;
  WendService(w);
  if (w->firstTrack >= 0) {
    if (!w->waitingForSound || w->soundOff) return 0;
    WendTrack* m = w->tracks[w->firstTrack];
    // Bytes the master track owes: the whole bytes before the last rebase plus the 1/1024-byte
    // count since then, e.g. base 1000 and expectedX1024 5120 give 1005.
    uint64_t owed = (uint64_t)m->expectedBase + m->expectedX1024 / 1024;
    // Early while more than 8 owed bytes are still unplayed: with 1005 owed, position 996 is early
    // (1004 < 1005) and 997 is not.
    if ((uint64_t)WendMasterPosition(w) + 8 < owed) {
      WendIdleRead(w);
      return 1;
    }
    // Once the sound has caught up, later calls return 0 at the check above until waitingForSound
    // is set again.
    w->waitingForSound = 0;
    return 0;
  }
  // An untimed file is never early.
  if (!w->period) return 0;
  // Milliseconds times 100 gives the 10 us units of due and period, e.g. 1234 ms becomes 123400.
  if (!WendScheduleEarly(&w->due, w->period, &w->frameTimeUsed, (int64_t)WendTimerMs() * 100)) return 0;
  // The wait is used to read one block ahead.
  WendIdleRead(w);
  return 1;
}

void WendCloseFrameTimes(Wend* w) {
  uint32_t now = WendTimerMs();
  if (w->frameOpen) {
    w->frameOpen = 0;
    // The frame number is counted from 1, as WendStats reports it.
    uint32_t ms = now - w->frameStart;
    uint32_t number = w->frame + 1;
    // A slower frame moves the old slowest to second place, unless it is the same frame measured
    // again, so one frame never holds both places.
    if (!w->slowestFrame || ms > w->slowestMs) {
      if (number != w->slowestFrame && w->slowestFrame) {
        w->secondSlowestMs = w->slowestMs;
        w->secondSlowestFrame = w->slowestFrame;
      }
      w->slowestMs = ms;
      w->slowestFrame = number;
    } else if ((!w->secondSlowestFrame || ms > w->secondSlowestMs) && number != w->slowestFrame) {
      w->secondSlowestMs = ms;
      w->secondSlowestFrame = number;
    }
  }
  if (w->videoRunning) {
    w->videoMs += now - w->videoStart;
    w->videoRunning = 0;
  }
  if (w->blitRunning) {
    w->blitMs += now - w->blitStart;
    w->blitRunning = 0;
  }
}

void WendGetStats(Wend* w, WendStats* s) {
  memset(s, 0, sizeof *s);
  if (!w) return;
  WendCloseFrameTimes(w);
  uint32_t now = WendTimerMs();
  s->playMs = w->playStarted ? now - w->playStart : 0;
  s->period = w->period;
  s->openMs = w->openMs;
  s->framesDecoded = w->framesDecoded;
  s->framesSkipped = w->framesSkipped;
  s->soundSkips = w->firstTrack >= 0 ? w->tracks[w->firstTrack]->silences : 0;
  s->blitMs = w->blitMs;
  s->readMs = w->fgMs - w->fgMsAtOpen;
  s->videoMs = w->videoMs;
  s->audioMs = w->audioMs;
  s->idleReadMs = w->bgMs;
  uint64_t bytes = w->fgBytes + w->bgBytes;
  uint64_t ms = (uint64_t)w->fgMs + w->bgMs;
  uint64_t speed = ms ? bytes * 1000 / ms : 0;
  s->deviceSpeed = speed > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)speed;
  s->slowestMs = w->slowestFrame ? w->slowestMs : 1000;
  s->secondSlowestMs = w->secondSlowestFrame ? w->secondSlowestMs : 1000;
  s->slowestFrame = w->slowestFrame;
  s->secondSlowestFrame = w->secondSlowestFrame;
  s->averageFrame = w->averageFrame;
  s->peakMemory = w->mem.peak > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)w->mem.peak;
  s->ringSize = w->ring.mem ? w->ring.size : 0;
  s->ringHigh = w->ring.high;
}
