// GFile sources of kinds 32 and 33: AVI movies (the first video stream)
// and QuickTime / MP4 movies (the first video track).
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "korutil/avi.h"
#include "korutil/bytes.h"
#include "korutil/gfile_internal.h"
#include "korutil/qt.h"

namespace {

struct Avi {
  AviFile* file;
  AviVideo* video;
  uint32_t soundPerFrame;  // PCM bytes per video frame (shown in the frame's data size)
};

// 8-bit palettes arrive as blue, green, red, 0.
void TakePalette(GState* g, const uint8_t* bgr0) {
  uint8_t pal[768];
  for (int i = 0; i < 256; i++) {
    pal[3 * i] = bgr0[4 * i + 2];
    pal[3 * i + 1] = bgr0[4 * i + 1];
    pal[3 * i + 2] = bgr0[4 * i];
  }
  if (memcmp(pal, g->pub.inPalette, 768) || !g->pub.inFramesRead) {
    memcpy(g->pub.inPalette, pal, 768);
    g->pub.inPaletteChanged = 1;
  }
}

int OpenAvi(GState* g, const char* name) {
  char n[KOR_NAME_SIZE];
  if (!GWithExt(name, ".avi", n) || (!HasExtension(name) && access(n, F_OK))) return GK_NOT_MINE;
  KORAVIInit();
  char why[MOVIE_WHY_SIZE];
  AviFile* file = AviOpen(n, why);
  if (!file) return GK_NOT_MINE;
  const int stream = AviFindStream(file, FourCC("vids"), 0);
  if (stream < 0) {
    AviClose(file);
    return GK_NOT_MINE;
  }
  Avi* a = new Avi{file, nullptr, 0};
  g->extra = a;
  GFile& p = g->pub;
  strcpy(p.name, n);
  a->video = AviVideoOpen(file, stream, why);
  if (!a->video) {
    GReport(g, 2, "%s: %s", n, why);
    GReport(g, 2, "Error opening: %s", n);
    return GK_FAILED;
  }
  const AviVideo* v = a->video;
  p.inWidth = (int32_t)v->width;
  p.inHeight = (int32_t)v->height;
  p.inDepth = v->depth;
  p.totalFrames = (int32_t)v->frames;
  p.inRateNum = (int32_t)v->rateNum;
  p.inRateDen = (int32_t)v->rateDen;
  const int sound = AviFindStream(file, FourCC("auds"), 0);
  AviSound s;
  if (sound >= 0 && AviSoundFormat(file, sound, &s, nullptr)) {
    p.hasSound = 1;
    if (s.formatSize == 16 && v->frames)
      a->soundPerFrame = (uint32_t)((uint64_t)s.length * s.block / v->frames);
  }
  const uint32_t bytes = v->width * 4 * v->height;  // room for 32-bit frames
  if (!v->frames || !GBuffer(g, bytes)) return GK_FAILED;
  return GK_OPENED;
}

bool ReadAvi(GState* g, uint32_t index) {
  Avi* a = (Avi*)g->extra;
  GFile& p = g->pub;
  AviVideo* v = a->video;
  // True-colour output takes 24-bit frames as 32 bits straight from the
  // decoder (one pass fewer).
  const int32_t depth = p.trueColour && v->depth == 24 ? 32 : v->depth;
  const int32_t pitch = (int32_t)((v->width * (uint32_t)(depth / 8) + 3) & ~3u);
  char why[MOVIE_WHY_SIZE];
  if (!AviVideoGet(v, index, g->buffer, pitch, depth, why)) {
    GReport(g, 2, "%s: %s", p.name, why);
    return false;
  }
  if (v->depth == 8) TakePalette(g, v->palette);
  g->src = g->buffer;
  g->srcPitch = pitch;
  p.frameDepth = depth;
  p.frameDataSize = (int32_t)(v->frameSize + a->soundPerFrame);
  return true;
}

void CloseAvi(GState* g) {
  Avi* a = (Avi*)g->extra;
  if (!a) return;
  AviVideoClose(a->video);
  AviClose(a->file);
  delete a;
  g->extra = nullptr;
}

int OpenQt(GState* g, const char* name) {
  char n[KOR_NAME_SIZE];
  if (!GWithExt(name, ".mov", n)) return GK_NOT_MINE;
  char why[MOVIE_WHY_SIZE] = "";
  QTFile* q = QTFileOpenWhy(n, why);
  if (!q) {
    // A movie with pictures this reader cannot show fails with the reason;
    // other files (and movies of sound alone) are left to the next kinds.
    QtMovie* m = QtOpen(n, nullptr);
    const bool pictures = m && QtFindTrack(m, FourCC("vide"), 0) >= 0;
    QtClose(m);
    if (!pictures) return GK_NOT_MINE;
    strcpy(g->pub.name, n);
    GReport(g, 2, "%s: %s", n, why);
    GReport(g, 2, "Error opening: %s", n);
    return GK_FAILED;
  }
  g->handle = q;
  GFile& p = g->pub;
  strcpy(p.name, n);
  p.inWidth = q->width;
  p.inHeight = q->height;
  p.inDepth = q->depth;
  p.totalFrames = q->frames;
  p.inRateNum = q->rateNum;
  p.inRateDen = q->rateDen;
  p.hasSound = q->hasSound;
  g->position = UINT32_MAX;  // nothing shown yet
  return q->frames > 0 ? GK_OPENED : GK_FAILED;
}

bool ReadQt(GState* g, uint32_t index) {
  QTFile* q = (QTFile*)g->handle;
  GFile& p = g->pub;
  // Positioned once on the first frame of the range, then frame by frame.
  if (g->position == UINT32_MAX || index != g->position + 1) QTFileGoto(q, (int32_t)index);
  QTFileGet(q);
  g->position = index;
  if (q->depth == 8) TakePalette(g, q->palette);
  g->src = q->picture;
  g->srcPitch = q->pitch;
  p.frameDepth = q->depth;
  p.frameDataSize = q->dataSize;
  return q->picture != nullptr;
}

void ResetQt(GState* g) { g->position = UINT32_MAX; }

void CloseQt(GState* g) {
  QTFileClose((QTFile*)g->handle);
  g->handle = nullptr;
}

}  // namespace

const GKind GKindAviMovie = {GFILE_AVI, "AVI", ".avi", OpenAvi, ReadAvi, nullptr, CloseAvi};
const GKind GKindQtMovie = {GFILE_QT, "QuickTime", ".mov", OpenQt, ReadQt, ResetQt, CloseQt};
