// GFile sources of kind 130: raw frame files. After the 20-byte header
// ("RAWB", frame count, width, height, rate value) each frame is led by a
// 32-bit tag: 0 a 768-byte palette follows (and another tag), 1 width x
// height pixels follow, anything else repeats the previous picture.
#include <string.h>

#include "korutil/gfile_internal.h"

static int Open(GState* g, const char* name) {
  char n[KOR_NAME_SIZE];
  if (!GWithExt(name, ".raw", n)) return GK_NOT_MINE;
  KORFile* f = KORFileOpen(16384, n, KORFILE_READ);
  if (!f) return GK_NOT_MINE;
  uint8_t h[20];
  if (KORFileGetNB(f, h, 20) != 20 || memcmp(h, "RAWB", 4)) {
    KORFileClose(f);
    return GK_NOT_MINE;
  }
  const uint32_t count = KorLe32(h + 4), w = KorLe32(h + 8), ht = KorLe32(h + 12);
  const int32_t v = (int32_t)KorLe32(h + 16);
  GFile& p = g->pub;
  strcpy(p.name, n);
  g->file = f;
  // Sizes a picture can have, a frame count the range can hold and a rate.
  if (!count || count > GFILE_LAST_DEFAULT || !w || !ht || w > KOR_IMAGE_MAX_SIDE ||
      ht > KOR_IMAGE_MAX_SIDE || v == 0 || v == INT32_MIN) {
    GReport(g, 2, "%s: damaged raw frame header (%u frames of %u x %u, rate %d)", n, count, w, ht, v);
    return GK_FAILED;
  }
  p.inWidth = (int32_t)w;
  p.inHeight = (int32_t)ht;
  p.inDepth = 8;
  p.totalFrames = (int32_t)count;
  if (v > 0) {
    p.inRateNum = 100000;
    p.inRateDen = v;
  } else {
    p.inRateNum = 1000;
    p.inRateDen = -v;
  }
  if (!GBuffer(g, w * ht)) return GK_FAILED;
  g->rawFrame = 0;
  return GK_OPENED;
}

// The next frame of the file into the buffer; false at a short read.
static bool Next(GState* g) {
  GFile& p = g->pub;
  const uint32_t area = (uint32_t)p.inWidth * (uint32_t)p.inHeight;
  for (;;) {
    uint8_t tag[4];
    if (KORFileGetNB(g->file, tag, 4) != 4) return false;
    const uint32_t t = KorLe32(tag);
    if (t == 0) {
      if (KORFileGetNB(g->file, p.inPalette, 768) != 768) return false;
      p.inPaletteChanged = 1;
      continue;
    }
    if (t == 1 && KORFileGetNB(g->file, g->buffer, (int32_t)area) != (int32_t)area) return false;
    g->rawFrame++;
    return true;
  }
}

static bool Read(GState* g, uint32_t index) {
  GFile& p = g->pub;
  bool firstSkip = true;
  while (g->rawFrame <= index) {
    if (g->rawFrame < index) {
      GReportSkip(g, g->rawFrame, firstSkip);
      firstSkip = false;
    }
    if (!Next(g)) {
      GReport(g, 2, "%s: frame %u is cut short", p.name, g->rawFrame + 1);
      g->rawFrame = (uint32_t)p.totalFrames;
      GSourceEnded(g);
      break;
    }
  }
  g->src = g->buffer;
  g->srcPitch = p.inWidth;
  p.frameDepth = 8;
  p.frameDataSize = p.inWidth * p.inHeight;
  return true;
}

static void Reset(GState* g) {
  KORFileSetPos(g->file, 20);
  g->rawFrame = 0;
}

static void Close(GState* g) {
  KORFileClose(g->file);
  g->file = nullptr;
}

const GKind GKindRaw = {GFILE_RAW, "", ".raw", Open, Read, Reset, Close};
