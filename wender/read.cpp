// Reading an open file's frames: foreground and idle reads through the
// read-ahead ring (with the simulated read speed and the statistics), loading
// the current frame, and seeking when playback wraps.
#include <string.h>

#include "wender/internal.h"

static void Service(void* w) { WendService((Wend*)w); }

static uint32_t Clock(void) { return WendTimerMs(); }

uint32_t WendReadForeground(Wend* w, uint8_t* dst, uint32_t n) {
  uint32_t t0 = WendTimerMs();
  uint64_t fromFile = 0;
  uint32_t done = WendRingRead(&w->ring, w->file, dst, n, Service, w, &fromFile);
  if (done < n) w->readError = 1;
  w->fgBytes += fromFile;
  WendRingPace(w->readSpeed, t0, fromFile, Clock, Service, w);
  w->fgMs += WendTimerMs() - t0;
  return done;
}

uint32_t WendIdleRead(Wend* w) {
  if (!w || !w->ring.mem || w->readError || w->frame >= w->header.frames) return 0;
  if (w->ring.size - w->ring.held < WEND_RING_BLOCK) return 0;
  uint32_t t0 = WendTimerMs();
  uint32_t got = WendRingFill(&w->ring, w->file, WEND_RING_BLOCK);
  w->bgBytes += got;
  WendRingPace(w->readSpeed, t0, got, Clock, Service, w);
  w->bgMs += WendTimerMs() - t0;
  return got;
}

void WendReadSeek(Wend* w, uint64_t offset) {
  WendRingReset(&w->ring, offset);
  if (w->file == PLAT_FILE_INVALID || PlatFileSeek(w->file, (int64_t)(w->fileBase + offset), 0) < 0) {
    w->readError = 1;
    return;
  }
  // Later reads start on block boundaries.
  if (offset % WEND_RING_BLOCK) {
    uint32_t t0 = WendTimerMs();
    uint32_t got = WendRingFill(&w->ring, w->file, WEND_RING_BLOCK - (uint32_t)(offset % WEND_RING_BLOCK));
    w->fgBytes += got;
    WendRingPace(w->readSpeed, t0, got, Clock, Service, w);
    w->fgMs += WendTimerMs() - t0;
  }
}

void WendLoadFrame(Wend* w) {
  w->frameData = w->io;
  w->frameBytes = 0;
  if (w->readError) return;
  uint32_t n = WendFrameSize(w, w->frame);
  if (w->preloaded) {
    if (w->frameOffset > w->loadedBytes || n > w->loadedBytes - w->frameOffset) {
      w->readError = 1;
      return;
    }
    w->frameData = w->io + w->frameOffset;
    w->frameBytes = n;
    return;
  }
  // The I/O buffer holds the largest frame the file can hold; a larger
  // frame runs past the end of the file.
  if (n > w->ioSize) {
    w->readError = 1;
    return;
  }
  w->frameBytes = WendReadForeground(w, w->io, n);
}

void WendSeekFrame(Wend* w) {
  if (w->frame == 0) {
    memset(w->palette, 0, sizeof w->palette);
    w->paletteSpare = 0;
    WendSoundRestart(w);
  }
  uint64_t offset = 0;
  for (uint32_t i = 0; i < w->frame; i++) offset += WendFrameSize(w, i);
  if (w->preloaded) {
    w->frameOffset = offset;
    WendLoadFrame(w);
    return;
  }
  uint64_t target = w->frame0Offset + offset;
  WendRing* r = &w->ring;
  // Already in the ring: skip forward to it; else read from there.
  if (target >= r->offset && target - r->offset <= r->held)
    WendRingSkip(r, target - r->offset);
  else
    WendReadSeek(w, target);
  WendLoadFrame(w);
}
