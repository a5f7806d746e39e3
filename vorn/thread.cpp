// The background reader thread: read-ahead steps and the sound service.
#include "vorn/internal.h"

// One step: the sound service at most every 10 ms, then a read-ahead step
// (backing off above half the reachable fill, running flat out below it).
static uint32_t Step(void* user) {
  VornDecoder* h = (VornDecoder*)user;
  uint32_t now = PlatClockMs();
  if (now - h->lastService >= 10 && h->soundTrack >= 0) {
    h->lastService = now;
    VornFeedSound(h);
  }
  if ((h->flags & VORN_OPEN_NOTHREAD) || !VornUsesReader(h)) return 10;
  VornReader* r = &h->reader;
  r->idle(r);
  int64_t fill = PlatAtomicLoad(&r->ring.fill), target = PlatAtomicLoad(&r->fillTarget);
  return (fill + 1) * 100 / (target + 1) > 50 ? 5 : 0;
}

int VornThreadStart(VornDecoder* h) {
  h->lastService = PlatClockMs();
  return PcWorkerStart(&h->worker, Step, h);
}

void VornThreadStop(VornDecoder* h) { PcWorkerStop(&h->worker); }
