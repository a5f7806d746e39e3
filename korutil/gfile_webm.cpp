// GFile sources of kind 34: WebM and Matroska movies (the first video
// track), through WebmFile.
#include <stdio.h>
#include <string.h>

#include "korutil/gfile_internal.h"
#include "korutil/webm.h"

namespace {

int Open(GState* g, const char* name) {
  if (!HasExtension(name)) return GK_NOT_MINE;  // no default extension: .webm and .mkv both occur
  char why[MOVIE_WHY_SIZE] = "";
  WebmFile* w = WebmFileOpen(name, why);
  if (!w) {
    // A WebM file with pictures this reader cannot show fails with the
    // reason; other files (and WebM files of sound alone) go on.
    WebmMovie* m = WebmOpen(name, nullptr);
    const bool pictures = m && WebmFindTrack(m, 1, 0) >= 0;
    WebmClose(m);
    if (!pictures) return GK_NOT_MINE;
    snprintf(g->pub.name, sizeof g->pub.name, "%s", name);
    GReport(g, 2, "%s: %s", name, why);
    GReport(g, 2, "Error opening: %s", name);
    return GK_FAILED;
  }
  g->handle = w;
  GFile& p = g->pub;
  snprintf(p.name, sizeof p.name, "%s", name);
  p.inWidth = w->width;
  p.inHeight = w->height;
  p.inDepth = 32;
  p.totalFrames = w->frames;
  p.inRateNum = w->rateNum;
  p.inRateDen = w->rateDen;
  p.hasSound = w->hasSound;
  g->position = UINT32_MAX;  // nothing shown yet
  return GK_OPENED;
}

bool Read(GState* g, uint32_t index) {
  WebmFile* w = (WebmFile*)g->handle;
  GFile& p = g->pub;
  // Positioned once on the first frame of the range, then frame by frame.
  if (g->position == UINT32_MAX || index != g->position + 1) WebmFileGoto(w, (int32_t)index);
  char why[MOVIE_WHY_SIZE];
  const bool ok = WebmFileGet(w, why);
  g->position = index;
  if (!ok) {
    GReport(g, 2, "%s: frame %u: %s", p.name, index + 1, why);
    return false;
  }
  g->src = w->picture;
  g->srcPitch = w->pitch;
  p.frameDepth = 32;
  p.frameDataSize = w->dataSize;
  return true;
}

void Reset(GState* g) { g->position = UINT32_MAX; }

void Close(GState* g) {
  WebmFileClose((WebmFile*)g->handle);
  g->handle = nullptr;
}

}  // namespace

const GKind GKindWebm = {GFILE_WEBM, "WebM", nullptr, Open, Read, Reset, Close};
