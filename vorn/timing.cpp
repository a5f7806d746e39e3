// Pacing: when the next frame is due, pausing, and the per-frame history.
// The clock (playcore/clock.h) runs from the first wait or decode; frame n of
// a run is due n frame durations after it. The sound service restarts it
// from the background thread.
#include <string.h>

#include "vorn/internal.h"

void VornRecordHistory(VornDecoder* h) {
  const VornReader* r = &h->reader;
  const PcStats* s = &h->stats;
  const uint32_t values[VORN_RINGS] = {s->frameStart, s->audioTime,      s->videoTime,         s->blitTime,
                                       r->frameReadTime, r->backgroundTime, r->busyReadAheadTime};
  PcHistoryPush(&h->history, values);
  // Before the first frame: one frame duration earlier, so that a window
  // reaching back to it spans whole frames.
  if (s->framesPlayed == 0 && h->oneSecond > 1) {
    uint64_t d = h->fileRate ? 1000 * (uint64_t)h->fileRateDivisor / h->fileRate : 0;
    h->history.rings[VORN_RING_TIME][1] = s->frameStart - (uint32_t)d;
  }
}

extern "C" uint32_t VornTooEarly(VornHandle* handle) {
  VornDecoder* h = VornDec(handle);
  if (!h) return 0;
  const uint32_t played = h->stats.framesPlayed;
  if ((played == 0 && !h->paused) || h->readError) return 0;
  PcClockStart(&h->clock, VornNow(), played);
  VornServiceSound(h);
  uint32_t now = VornNow();
  VornAccount(h, now);
  if (!h->paused && (h->soundTrack < 0 || h->soundRing.running) &&
      !PcClockEarly(&h->clock, now, played, h->skipThreshold, h->soundTrack >= 0))
    return 0;
  if (VornUsesReader(h)) {
    VornReader* r = &h->reader;
    if (r->idle(r) > 0 && VornThreadReads(h)) PlatSleep(1);
  }
  return 1;
}

extern "C" uint32_t VornSetPaused(VornHandle* handle, uint32_t on) {
  VornDecoder* h = VornDec(handle);
  if (!h) return 0;
  on = on ? 1 : 0;
  VornAccount(h, VornNow());
  if (h->paused && !on) VornRestartClock(h);
  h->paused = on;
  if (h->soundTrack >= 0) {
    PcSoundLock(&h->soundRing);
    h->sound.pause(&h->sound, (int)on);
    PcSoundUnlock(&h->soundRing);
  }
  // The changes of skipped copies stay marked: the next decode must not
  // drop them, or areas changed meanwhile would never be converted.
  if (h->stats.framesPlayed && h->soundTrack >= 0) VornServiceSound(h);
  return on;
}
