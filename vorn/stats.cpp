// Playback statistics: the last frames from the history rings, and the
// totals of the whole playback.
#include <string.h>

#include "common/rational.h"
#include "vorn/internal.h"

// Fills rec over a window of k frames ending at the current one: times from the history rings, and
// the data rate from the frame offsets across that window.
extern "C" void VornReadRecent(VornHandle* handle, VornRecent* rec, uint32_t k) {
  VornDecoder* h = VornDec(handle);
  if (!h || !rec) return;
  VornAccount(h, VornNow());
  uint32_t e = h->oneSecond;
  // Before the first frame the number is -1, which is above frames, so current becomes 0.
  uint32_t current = h->frameNumber <= h->frames ? h->frameNumber : 0;
  // k is clamped to the ring (oneSecond - 1), then to the frames before the current one; with
  // oneSecond 30, k 0 and current 10, k becomes 29 and then 9.
  if (k == 0 || k >= e) k = e - 1;
  if (k > current) k = current > 1 ? current - 1 : 1;
  // With oneSecond 1 the clamp above can leave k at 1, so this brings it back to 0.
  if (k > e - 1) k = e - 1;  // one-frame rings hold no window
  memset(rec, 0, sizeof *rec);
  const VornReader* r = &h->reader;
  const PcHistory* hist = &h->history;
  rec->frame = h->frameNumber;
  rec->rate = h->rate;
  rec->rateDivisor = h->rateDivisor;
  rec->frames = k;
  rec->windowTime = PcHistorySpan(hist, VORN_RING_TIME, k);
  if (!rec->windowTime) rec->windowTime = 1;
  rec->audioTime = PcHistorySpan(hist, VORN_RING_AUDIO, k);
  rec->videoTime = PcHistorySpan(hist, VORN_RING_VIDEO, k);
  rec->blitTime = PcHistorySpan(hist, VORN_RING_BLIT, k);
  rec->frameReadTime = PcHistorySpan(hist, VORN_RING_FRAMEREAD, k);
  rec->backgroundTime = PcHistorySpan(hist, VORN_RING_BACKGROUND, k);
  rec->busyReadAheadTime = PcHistorySpan(hist, VORN_RING_BUSY, k);
  rec->fillTarget = (uint32_t)PlatAtomicLoad(&r->fillTarget);
  rec->fill = (uint32_t)PlatAtomicLoad(&r->ring.fill);
  // Bytes between frames current - k and current, scaled by the file rate over k frames: 50000
  // bytes over 10 frames at 30/1 give 150000 bytes per second; current >= k keeps current - k from
  // wrapping.
  if (k && current >= k && h->fileRateDivisor) {
    uint64_t bytes = VornFrameOffset(h, current) - VornFrameOffset(h, current - k);
    rec->dataRate = KorClampU32(bytes * h->fileRate / ((uint64_t)k * h->fileRateDivisor));
  }
}

extern "C" void VornReadTotals(VornHandle* handle, VornTotals* t) {
  VornDecoder* h = VornDec(handle);
  if (!h || !t) return;
  uint32_t now = VornNow();
  VornAccount(h, now);
  memset(t, 0, sizeof *t);
  const VornReader* r = &h->reader;
  // A first-frame offset past the data size would wrap this unsigned difference; read as signed it
  // is negative and becomes 0.
  uint64_t data = (uint64_t)h->dataSize - VornFrameOffset(h, 0);
  if ((int64_t)data < 0) data = 0;
  t->width = h->width;
  t->height = h->height;
  const PcStats* st = &h->stats;
  // Stays 0 until playStart has been set.
  t->playTime = st->playStart ? now - st->playStart : 0;
  t->fileRate = h->fileRate;
  t->fileRateDivisor = h->fileRateDivisor;
  t->rate = h->rate;
  t->rateDivisor = h->rateDivisor;
  t->openTime = h->openTime;
  t->frames = h->frames;
  t->framesPlayed = st->framesPlayed;
  t->skippedFrames = 0;
  t->skippedBlits = h->skippedBlits;
  t->soundSkips = h->soundSkips;
  t->blitTime = st->blitTime;
  t->frameReadTime = r->frameReadTime;
  t->videoTime = st->videoTime;
  t->audioTime = st->audioTime;
  t->backgroundTime = r->backgroundTime;
  t->busyReadAheadTime = r->busyReadAheadTime;
  // 0 (not measured) when the reads took no measurable time.
  t->deviceSpeed = r->readTime ? KorClampU32((uint64_t)r->bytesRead * 1000 / r->readTime) : 0;
  t->slowest = st->slowest;
  t->secondSlowest = st->secondSlowest;
  t->slowestFrame = st->slowestFrame;
  t->secondSlowestFrame = st->secondSlowestFrame;
  // Over the whole data: 3000000 bytes in 300 frames at 30/1 give 300000 bytes per second and
  // 10000 bytes per frame.
  if (h->frames && h->fileRateDivisor) {
    t->averageDataRate = KorClampU32(data * h->fileRate / ((uint64_t)h->fileRateDivisor * h->frames));
    t->averageFrameSize = KorClampU32(data / h->frames);
  }
  t->totalMemory = h->totalMemory;
  t->readBufferSize = r->ring.size;
  t->highestFill = r->ring.highestFill;
  t->peakSecondBytes = h->peakSecondBytes;
  // Held 0-based; reported 1-based.
  t->peakSecondFrame = h->peakSecondFrame + 1;
}
