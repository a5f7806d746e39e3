// GFile sources of kind 128: FLIC animations.
#include <string.h>

#include "korutil/gfile_internal.h"

static int Open(GState* g, const char* name) {
  KORFlic* f = KORFlicOpen(name);
  if (!f) return GK_NOT_MINE;
  g->handle = f;
  GFile& p = g->pub;
  KORFlicGetName(f, p.name);
  p.inWidth = (int32_t)f->width;
  p.inHeight = (int32_t)f->height;
  p.inDepth = 8;
  p.totalFrames = (int32_t)f->frames;
  GRateFromValue(f->rate, &p.inRateNum, &p.inRateDen);
  // The buffer is sized from the reader's pitch and buffer height.
  if (!GBuffer(g, f->pitch * f->bufferHeight)) return GK_FAILED;
  return GK_OPENED;
}

static bool Read(GState* g, uint32_t index) {
  KORFlic* f = (KORFlic*)g->handle;
  GFile& p = g->pub;
  bool firstSkip = true;
  // Frames before the wanted one are decoded and dropped.
  while (f->decoded <= index) {
    if (f->decoded < index) {
      GReportSkip(g, f->decoded, firstSkip);
      firstSkip = false;
    }
    const uint32_t damaged = f->damaged;
    // A palette change in any decoded frame, skipped ones included, is kept, so the palette is
    // copied below.
    if (KORFlicGetNext(f, g->buffer) == 2) p.inPaletteChanged = 1;
    if (f->damaged != damaged) {
      GReport(g, 2, "Frame %u of %s is damaged.", f->decoded, p.name);
      if (KORFileAtEnd(f->file)) {  // cut short: no frame follows
        GSourceEnded(g);
        break;
      }
    }
    // Decoding stops at the file's last frame even if a later index was asked for.
    if (f->decoded == f->frames) break;
  }
  if (p.inPaletteChanged) memcpy(p.inPalette, f->palette, 768);
  g->src = g->buffer;
  g->srcPitch = (int32_t)f->pitch;
  p.frameDepth = 8;
  p.frameDataSize = (int32_t)f->lastFrameSize;
  return true;
}

static void Reset(GState* g) {
  KORFlic* f = (KORFlic*)g->handle;
  // A rewind seeks back to the first frame's position and clears the decoded count.
  KORFileSetPos(f->file, f->frame1);
  f->decoded = 0;
}

static void Close(GState* g) {
  KORFlicClose((KORFlic*)g->handle);
  g->handle = nullptr;
}

const GKind GKindFlic = {GFILE_FLIC, "Flic", nullptr, Open, Read, Reset, Close};
