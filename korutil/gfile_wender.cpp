// GFile sources of kind 129: Wender files, also appended to a player
// program (opened there on the program's descriptor at the movie's offset).
// Frames are decoded in order into an 8-bit buffer of the shown size (the
// file's own interlacing or line doubling in force), palettes as they come.
#include <string.h>
#include <unistd.h>

#include "korutil/gfile_internal.h"
#include "wender/wender.h"

// A converter never skips a frame, and opens no sound track.
static const uint32_t kOpenFlags = WEND_OPEN_NOSKIP;

// Reopens the source at frame 0 (by name, or on g->fd at g->offset); null
// when it cannot be opened.
static Wend* OpenSource(GState* g) {
  if (g->fd < 0) return WendOpen(g->pub.name, kOpenFlags, -1);
  if (lseek(g->fd, g->offset, SEEK_SET) != (off_t)g->offset) return nullptr;
  return WendOpen(WEND_FD_SOURCE(g->fd), kOpenFlags | WEND_OPEN_HANDLE, -1);
}

static bool StartDecoding(GState* g, Wend* w) {
  g->handle = w;
  g->position = 0;
  memset(g->buffer, 0, g->bufferBytes);
  return WendSetTarget(w, 0, 0, (int32_t)w->header.width, (int32_t)w->header.height, g->buffer, 0) != 0;
}

// Takes an open Wend as the source: GK_OPENED, or GK_FAILED after a message.
static int Take(GState* g, Wend* w) {
  GFile& p = g->pub;
  const WendHeader& h = w->header;
  g->handle = w;
  p.inWidth = (int32_t)h.width;
  p.inHeight = (int32_t)h.height;
  p.inDepth = 8;
  p.totalFrames = (int32_t)h.frames;
  GRateFromValue(h.rate, &p.inRateNum, &p.inRateDen);
  for (int t = 0; t < WEND_TRACKS; t++)
    if (h.soundMax[t] && WendTrackUsable(h.track[t])) p.hasSound = 1;
  // Sizes were bounded at open; the buffer holds one shown picture.
  const uint64_t bytes = (uint64_t)h.width * h.height;
  if (!h.frames || !bytes || bytes >= 0x7FFFFFE0u) {
    GReport(g, 2, "%s holds no picture that can be converted.", p.name);
    return GK_FAILED;
  }
  if (!GBuffer(g, (uint32_t)bytes) || !StartDecoding(g, w)) {
    GReport(g, 2, "Out of memory");
    return GK_FAILED;
  }
  return GK_OPENED;
}

// A file with a Wender magic that does not open is reported with the
// reason rather than passed on to the next kind.
static int Open(GState* g, const char* name) {
  char n[KOR_NAME_SIZE];
  if (!GWithExt(name, ".wdr", n)) return GK_NOT_MINE;
  Wend* w = WendOpen(n, kOpenFlags, -1);
  if (!w) {
    if (!WendIsWenderFile(n)) return GK_NOT_MINE;
    GReport(g, 2, "%s cannot be read as a Wender file: %s.", n, WendLastError());
    return GK_FAILED;
  }
  strcpy(g->pub.name, n);
  return Take(g, w);
}

int GWenderOpenProgram(GState* g) {
  Wend* w = OpenSource(g);
  if (!w) return GK_NOT_MINE;
  g->kindOps = &GKindWender;
  return Take(g, w);
}

static bool Read(GState* g, uint32_t index) {
  Wend* w = (Wend*)g->handle;
  GFile& p = g->pub;
  if (!w) {
    GSourceEnded(g);
    return false;
  }
  const uint32_t frames = w->header.frames;
  bool firstSkip = true;
  while (g->position <= index && g->position < frames) {
    if (g->position) WendAdvance(w);
    g->position++;
    const uint32_t damaged = w->damagedFrames;
    WendDecodeFrame(w);
    if (w->readError) {
      GReport(g, 2, "Frame %u of %s cannot be read (the file is truncated or damaged).", g->position, p.name);
      g->position = frames;
      GSourceEnded(g);
      return false;
    }
    if (w->damagedFrames != damaged) GReport(g, 2, "Frame %u of %s is damaged.", g->position, p.name);
    // The first frame brings the palette whether or not it has a chunk.
    if (w->paletteChanged || g->position == 1) p.inPaletteChanged = 1;
    if (g->position <= index) {
      GReportSkip(g, g->position - 1, firstSkip);
      firstSkip = false;
    }
  }
  if (p.inPaletteChanged) memcpy(p.inPalette, w->palette, 768);
  g->src = g->buffer;
  g->srcPitch = (int32_t)w->header.width;
  p.frameDepth = 8;
  p.frameDataSize = (int32_t)w->frameBytes;
  return true;
}

// Back to frame 0: the file is opened again (the decoder reads forwards
// only); when that fails no further frame is read.
static void Reset(GState* g) {
  WendClose((Wend*)g->handle);
  g->handle = nullptr;
  g->position = 0;
  Wend* w = OpenSource(g);
  if (w && !StartDecoding(g, w)) {
    WendClose(w);
    w = nullptr;
  }
  g->handle = w;
  if (!w) GReport(g, 2, "%s cannot be opened again.", g->pub.name);
}

static void Close(GState* g) {
  WendClose((Wend*)g->handle);
  g->handle = nullptr;
}

const GKind GKindWender = {GFILE_WENDER, "Wender", ".wdr", Open, Read, Reset, Close};
