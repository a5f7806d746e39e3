// What callers read of an open file beyond the public head.
#include "vorn/internal.h"

// Clears info before anything else, so a null handle leaves every field zero. keyFrames adds bit 0
// of each frame's index entry, in one pass over all frames per call.
extern "C" void VornGetInfo(const VornHandle* handle, VornInfo* info) {
  const VornDecoder* h = VornDec(handle);
  if (!info) return;
  *info = VornInfo{};
  if (!h) return;
  info->revision = h->revision;
  info->decodeWidth = h->decodeWidth;
  info->decodeHeight = h->decodeHeight;
  info->fileRate = h->fileRate;
  info->fileRateDivisor = h->fileRateDivisor;
  info->indexEntries = h->indexEntries;
  info->largestFrame = h->largestFrame;
  info->firstFrameOffset = VornFrameOffset(h, 0);
  for (uint32_t i = 0; i < h->frames; i++) info->keyFrames += VornIndexEntry(h, i) & 1;
  info->trackCount = h->trackCount;
  info->peakSecondBytes = h->peakSecondBytes;
  info->peakSecondFrame = h->peakSecondFrame;
}

extern "C" int VornGetTrack(const VornHandle* handle, uint32_t t, VornTrackInfo* info) {
  const VornDecoder* h = VornDec(handle);
  if (!info) return 0;
  *info = VornTrackInfo{};
  // A track number past trackCount also returns 0, with info cleared.
  if (!h || t >= h->trackCount) return 0;
  info->bufferBytes = VornTrackBuffer(h, t);
  info->format = VornTrackFormat(h, t);
  info->id = VornTrackId(h, t);
  return 1;
}

extern "C" uint32_t VornGetIndexEntry(const VornHandle* handle, uint32_t i) {
  const VornDecoder* h = VornDec(handle);
  // The index holds indexEntries + 1 words, so i may equal indexEntries. A larger i or a null
  // handle gives 0.
  return h && i <= h->indexEntries ? VornIndexEntry(h, i) : 0;
}

extern "C" void VornGetPicture(const VornHandle* handle, VornPicture* p) {
  const VornDecoder* h = VornDec(handle);
  if (!p) return;
  *p = VornPicture{};
  if (!h) return;
  p->planes = VornCurrentPlanes(h);
  // Alpha is reported only when the open kept VORN_OPEN_ALPHA; otherwise it is null.
  p->alpha = (h->flags & VORN_OPEN_ALPHA) ? VornCurrentAlpha(h) : nullptr;
  p->pitch = h->pitch;
  p->rows = h->rows;
  p->width = h->decodeWidth;
  p->height = h->decodeHeight;
  p->flags = h->flags;
}

extern "C" uint32_t VornFrameData(const VornHandle* handle, const uint8_t** data) {
  const VornDecoder* h = VornDec(handle);
  if (data) *data = nullptr;
  // When no frame is positioned, or either the decoder or the reader has set a read error, the
  // result is 0 and *data stays null.
  if (!h || !h->frame || h->readError || PlatAtomicLoad(&h->reader.readError)) return 0;
  if (data) *data = h->frame;
  return h->frameBytes;
}
