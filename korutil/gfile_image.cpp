// GFile sources of still images: one frame at 15 frames per second.
#include <string.h>

#include "korutil/gfile_internal.h"

template <int32_t Kind>
static int Open(GState* g, const char* name) {
  const KORImageFormat* f = KORImageFormatOf(Kind);
  char n[KOR_NAME_SIZE];
  // The format's default extension is added when the name has none. A name too long to hold it is
  // passed on to later kinds.
  if (!GWithExt(name, f->ext, n)) return GK_NOT_MINE;
  KORImageInfo info = {};
  if (!f->info(n, &info)) return GK_NOT_MINE;
  // Zero or oversized sides are treated as not this format, so later kinds still get a try.
  if (!info.width || !info.height || info.width > KOR_IMAGE_MAX_SIDE || info.height > KOR_IMAGE_MAX_SIDE)
    return GK_NOT_MINE;
  // A TIF whose compression value is 5 is also passed on to later kinds.
  if (Kind == GFILE_TIF && info.compression == 5) return GK_NOT_MINE;  // LZW is refused
  GFile& p = g->pub;
  strcpy(p.name, n);
  p.inWidth = (int32_t)info.width;
  p.inHeight = (int32_t)info.height;
  // The record shows 8 bits for indexed pictures and 24 bits for all others. The real depth comes
  // from the loaded image.
  p.inDepth = info.bits <= 8 ? 8 : 24;
  p.totalFrames = 1;
  p.inRateNum = 15;
  p.inRateDen = 1;
  return GK_OPENED;
}

template <int32_t Kind>
static bool Read(GState* g, uint32_t) {
  GFile& p = g->pub;
  // The picture is loaded on the first read only. Every later index returns the same pixels.
  if (!g->image.pixels) {
    char err[200];
    if (!KORImageLoad(KORImageFormatOf(Kind), p.name, &g->image, err, sizeof err)) {
      if (strstr(err, "Out of memory"))
        GReport(g, 2, "Out of memory");
      else
        GReport(g, 2, "%s: %s", p.name, err);
      return false;
    }
    // The size is checked against the one recorded at open, because the window and buffers were
    // built from it.
    if ((int32_t)g->image.width != p.inWidth || (int32_t)g->image.height != p.inHeight) {
      GReport(g, 2, "%s: the picture's size changed while it was read", p.name);
      KORImageFree(&g->image);
      return false;
    }
    memcpy(p.inPalette, g->image.palette, 768);
    p.inPaletteChanged = 1;
  }
  const KORImage& im = g->image;
  g->src = KORImageRow(&im, 0);
  // The rows start at row 0 with a negative pitch, following the record's rule for bottom-up rows.
  g->srcPitch = -(int32_t)im.pitch;
  p.frameDepth = (int32_t)im.depth;
  p.frameDataSize = (int32_t)p.fileSize;
  return true;
}

// The picture is read again after a rewind (with its palette).
static void Reset(GState* g) { KORImageFree(&g->image); }
static void Close(GState* g) { KORImageFree(&g->image); }

#define IMAGE_KIND(K, TYPE) {K, TYPE, nullptr, Open<K>, Read<K>, Reset, Close}
static const GKind kImages[] = {
    IMAGE_KIND(GFILE_BMP, "BMP still image"), IMAGE_KIND(GFILE_PCX, "PCX still image"),
    IMAGE_KIND(GFILE_PNG, "PNG still image"), IMAGE_KIND(GFILE_TGA, "TGA still image"),
    IMAGE_KIND(GFILE_TIF, "TIF still image"), IMAGE_KIND(GFILE_GIF, "GIF still image"),
    IMAGE_KIND(GFILE_JPEG, "JPEG still image"),
};

const GKind* GKindImage(int32_t kind) {
  // The search is linear, and an unknown kind returns null.
  for (const GKind& k : kImages)
    if (k.kind == kind) return &k;
  return nullptr;
}
