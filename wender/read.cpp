// Reading frame data: the read-ahead ring with its logical end, foreground
// reads (ring, direct 4 KB-aligned blocks, remainder through the ring), idle
// reads of one block, simulated read speed, and seeking when playback wraps.
#include <string.h>

#include "wender/internal.h"

enum { kBlock = 4096, kDirectMax = 16384 };

// Reads n bytes at the file's position; counts them and keeps the position.
static uint32_t FileRead(Wend* w, uint8_t* dst, uint32_t n) {
  uint32_t got = w->file == PLAT_FILE_INVALID ? 0 : PlatFileRead(w->file, dst, n);
  w->fileOffset += got;
  return got;
}

// With a simulated read speed the call takes at least bytes / speed seconds.
static void SimulateSpeed(Wend* w, uint32_t t0, uint64_t bytes) {
  if (!w->readSpeed || !bytes) return;
  uint64_t until = (uint64_t)t0 + bytes * 1000 / w->readSpeed;
  while ((uint64_t)WendTimerMs() < until) {
    WendService(w);
    PlatSleep(1);
  }
}

static void RingEmpty(Wend* w) {
  w->ringRead = w->ringWrite = w->ring;
  w->ringEnd = w->ring + w->ringSize;
  w->ringHeld = 0;
}

// Takes up to n bytes from the ring into dst; returns the bytes taken.
static uint32_t RingTake(Wend* w, uint8_t* dst, uint32_t n) {
  uint32_t done = 0;
  while (done < n && w->ringHeld) {
    uint32_t k = n - done;
    if (k > w->ringHeld) k = w->ringHeld;
    uint32_t tail = (uint32_t)(w->ringEnd - w->ringRead);
    if (k > tail) k = tail;
    memcpy(dst + done, w->ringRead, k);
    done += k;
    w->ringRead += k;
    w->ringHeld -= k;
    w->ringOffset += k;
    if (w->ringRead == w->ringEnd) {
      w->ringRead = w->ring;
      w->ringEnd = w->ring + w->ringSize;
    }
  }
  if (!w->ringHeld) RingEmpty(w);
  return done;
}

// Reads up to n bytes (at most one block past the nominal size) at the
// write pointer; moves the logical end when the read ran past it.
static uint32_t RingFill(Wend* w, uint32_t n) {
  uint32_t got = FileRead(w, w->ringWrite, n);
  w->ringWrite += got;
  w->ringHeld += got;
  if (w->ringWrite >= w->ring + w->ringSize) {
    w->ringEnd = w->ringWrite;
    w->ringWrite = w->ring;
  }
  if (w->ringHeld > w->ringHigh) w->ringHigh = w->ringHeld;
  return got;
}

uint32_t WendReadForeground(Wend* w, uint8_t* dst, uint32_t n) {
  uint32_t t0 = WendTimerMs();
  uint64_t fromFile = 0;
  uint32_t done = 0;
  if (!w->ring) {
    uint32_t got = FileRead(w, dst, n);
    fromFile = got;
    done = got;
    if (got < n) w->readError = 1;
  } else {
    for (;;) {
      done += RingTake(w, dst + done, n - done);
      if (done == n) break;
      WendService(w);
      // The ring is empty: large parts go straight to the destination.
      while (n - done > kBlock) {
        uint32_t k = (n - done) & ~(uint32_t)(kBlock - 1);
        if (k > kDirectMax) k = kDirectMax;
        uint32_t got = FileRead(w, dst + done, k);
        fromFile += got;
        done += got;
        w->ringOffset += got;
        WendService(w);
        if (got < k) {
          w->readError = 1;
          goto out;
        }
      }
      // The rest, up to one block, through the ring.
      uint32_t need = n - done;
      uint32_t got = RingFill(w, (need + kBlock - 1) & ~(uint32_t)(kBlock - 1));
      fromFile += got;
      if (got < need) {
        w->readError = 1;
        done += RingTake(w, dst + done, got);
        break;
      }
    }
  }
out:
  w->fgBytes += fromFile;
  SimulateSpeed(w, t0, fromFile);
  w->fgMs += WendTimerMs() - t0;
  return done;
}

uint32_t WendIdleRead(Wend* w) {
  if (!w || !w->ring || w->readError || w->frame >= w->header.frames) return 0;
  if (w->ringSize - w->ringHeld < kBlock) return 0;
  uint32_t t0 = WendTimerMs();
  uint32_t got = RingFill(w, kBlock);
  w->bgBytes += got;
  SimulateSpeed(w, t0, got);
  w->bgMs += WendTimerMs() - t0;
  return got;
}

void WendReadSeek(Wend* w, uint64_t offset) {
  RingEmpty(w);
  w->ringOffset = offset;
  w->fileOffset = offset;
  if (w->file == PLAT_FILE_INVALID ||
      PlatFileSeek(w->file, (int64_t)(w->fileBase + offset), 0) < 0) {
    w->readError = 1;
    return;
  }
  // Later reads start on block boundaries.
  if (offset % kBlock) {
    uint32_t t0 = WendTimerMs();
    uint32_t got = RingFill(w, kBlock - (uint32_t)(offset % kBlock));
    w->fgBytes += got;
    SimulateSpeed(w, t0, got);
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
  if (target >= w->ringOffset && target - w->ringOffset <= w->ringHeld) {
    // Already in the ring: skip forward to it.
    uint64_t skip = target - w->ringOffset;
    while (skip) {
      uint32_t tail = (uint32_t)(w->ringEnd - w->ringRead);
      uint32_t k = skip < tail ? (uint32_t)skip : tail;
      w->ringRead += k;
      w->ringHeld -= k;
      w->ringOffset += k;
      skip -= k;
      if (w->ringRead == w->ringEnd) {
        w->ringRead = w->ring;
        w->ringEnd = w->ring + w->ringSize;
      }
    }
    if (!w->ringHeld) {
      RingEmpty(w);
      w->ringOffset = target;
    }
  } else {
    WendReadSeek(w, target);
  }
  WendLoadFrame(w);
}
