/*
 * Turns the player's time marks into statistics. decodeEnd and frameStart (0 when unset) each
 * count once, toward blit time and the two slowest frames. History rings keep the newest value at
 * index 0.
 */
#include "playcore/stats.h"

#include <string.h>

extern "C" void PcStatsAccountBlit(PcStats* s, uint32_t now) {
  if (!s->decodeEnd) return;
  s->blitTime += now - s->decodeEnd;
  s->decodeEnd = 0;
}

extern "C" void PcStatsAccount(PcStats* s, uint32_t now, uint32_t frame, int distinct) {
  PcStatsAccountBlit(s, now);
  if (!s->frameStart) return;
  uint32_t t = now - s->frameStart;
  s->frameStart = 0;
  if (t > s->slowest) {
    // With distinct, a frame that beats its own record leaves second place to another frame.
    if (!distinct || frame != s->slowestFrame) {
      s->secondSlowest = s->slowest;
      s->secondSlowestFrame = s->slowestFrame;
    }
    s->slowest = t;
    s->slowestFrame = frame;
  } else if (t > s->secondSlowest && (!distinct || frame != s->slowestFrame)) {
    s->secondSlowest = t;
    s->secondSlowestFrame = frame;
  }
}

extern "C" void PcHistoryPush(PcHistory* h, const uint32_t* values) {
  for (uint32_t i = 0; i < h->count; i++) {
    uint32_t* ring = h->rings[i];
    memmove(ring + 1, ring, (size_t)(h->length - 1) * sizeof *ring);
    ring[0] = values[i];
  }
}

extern "C" uint32_t PcHistorySpan(const PcHistory* h, uint32_t i, uint32_t k) {
  // Example: a newest value of 900 and 600 from k pushes back give a span of 300.
  return h->rings[i][0] - h->rings[i][k];
}
