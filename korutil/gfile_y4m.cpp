// GFile sources of YUV4MPEG2 streams (4:2:0, 4:2:2, 4:4:4, mono, 4:4:4 with
// alpha), also from standard input as "-" (kept in a temporary file so
// that it can be counted, rewound and analysed). Frames arrive as 32-bit
// pixels: studio-range BT.601 colour, and in the fourth byte the luminance
// (or the alpha plane of C444alpha).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/y4m.h"
#include "common/yuv.h"
#include "korutil/gfile_internal.h"
#include "platform/plat.h"

namespace {

// kBand: luminance rows converted at a time (even, so a band starts on a
// chroma row of 4:2:0).
enum { kBand = 32 };
enum Chroma { k420 = KOR_Y4M_420, k422 = KOR_Y4M_422, k444 = KOR_Y4M_444, kMono = KOR_Y4M_MONO,
              k444Alpha = KOR_Y4M_444ALPHA };

struct Y4m {
  FILE* f;
  uint32_t width, height;
  Chroma chroma;
  size_t frameBytes;
  std::vector<long> frames;  // offset of each frame's planes
  uint8_t* planes;           // one band of each plane (BandBytes)
};

// Bytes of one band of every plane: kBand rows of luminance (and alpha),
// the chroma rows they use.
size_t BandBytes(size_t w, size_t cw, size_t bandChroma, Chroma c) {
  return w * kBand * (c == k444Alpha ? 2 : 1) + (c == kMono ? 0 : 2 * cw * bandChroma);
}

int Fail(GState* g, Y4m* y, const char* why, const char* what = "") {
  GReport(g, 2, "%s: %s%s", g->pub.name, why, what);
  (void)y;
  return GK_FAILED;
}


}  // namespace

static int Open(GState* g, const char* name) {
  const bool input = !strcmp(name, "-");
  FILE* f = input ? PlatSpoolStdin() : fopen(name, "rb");
  if (!f) return GK_NOT_MINE;
  char line[KOR_Y4M_MOST_LINE];
  if (!KorY4mLine(f, line, sizeof line) || !KorY4mIsHeader(line)) {
    fclose(f);
    return GK_NOT_MINE;
  }
  Y4m* y = new Y4m{f, 0, 0, k420, 0, {}, nullptr};
  g->extra = y;
  GFile& p = g->pub;
  snprintf(p.name, sizeof p.name, "%s", name);
  if (input) snprintf(g->reopen, sizeof g->reopen, "/proc/self/fd/%d", fileno(f));
  KorY4mHeader hd;
  const char* why;
  if (!KorY4mParse(line, &hd, &why)) return Fail(g, y, why, hd.bad);
  p.inRateNum = (int32_t)hd.rateNum;
  p.inRateDen = (int32_t)hd.rateDen;
  y->width = hd.width;
  y->height = hd.height;
  y->chroma = (Chroma)hd.chroma;
  const size_t luma = (size_t)y->width * y->height;
  const size_t cw = y->chroma == k444 || y->chroma == k444Alpha ? y->width : (y->width + 1) / 2;
  y->frameBytes = KorY4mFrameBytes(&hd, hd.width, hd.height);
  // Every whole frame's offset; a frame cut short ends the stream.
  struct stat st;
  const long size = fstat(fileno(f), &st) ? 0 : (long)st.st_size;
  long partial = 0;
  while (y->frames.size() < GFILE_LAST_DEFAULT && KorY4mLine(f, line, sizeof line) && !strncmp(line, "FRAME", 5)) {
    const long at = ftell(f);
    if (at < 0) break;
    if ((size_t)(size - at) < y->frameBytes) {
      partial = size - at;
      break;
    }
    y->frames.push_back(at);
    if (fseek(f, (long)y->frameBytes, SEEK_CUR)) break;
  }
  if (y->frames.empty()) return Fail(g, y, "no frames");
  if (partial > 0)
    GReport(g, 1, "warning: %s ends in a partial frame (%ld bytes): it is left out", p.name, partial);
  y->planes = (uint8_t*)kormalloc((int32_t)BandBytes(y->width, cw, y->chroma == k420 ? kBand / 2 : kBand, y->chroma));
  if (!y->planes || !GBuffer(g, (uint32_t)(luma * 4))) return Fail(g, y, "Out of memory");
  p.inWidth = (int32_t)y->width;
  p.inHeight = (int32_t)y->height;
  p.inDepth = y->chroma == kMono ? 8 : 32;
  p.totalFrames = (int32_t)y->frames.size();
  p.fileSize = (uint32_t)(size > 0xFFFFFFFFL ? 0xFFFFFFFFL : size);
  return GK_OPENED;
}

// Reads `bytes` at `at` of the stream; false when they are not all there.
static bool ReadAt(FILE* f, uint8_t* out, size_t bytes, long at) {
  while (bytes) {
    const ssize_t n = pread(fileno(f), out, bytes, at);
    if (n <= 0) return false;
    out += n, bytes -= (size_t)n, at += n;
  }
  return true;
}

// Converts the frame a band of rows at a time, so only a band of the
// planes is held.
static bool Read(GState* g, uint32_t index) {
  Y4m* y = (Y4m*)g->extra;
  GFile& p = g->pub;
  const uint32_t w = y->width, h = y->height;
  const uint32_t cw = y->chroma == k444 || y->chroma == k444Alpha ? w : (w + 1) / 2;
  const uint32_t ch = y->chroma == k420 ? (h + 1) / 2 : h;
  const uint32_t xs = cw == w ? 0 : 1, ys = ch == h ? 0 : 1;
  const bool mono = y->chroma == kMono, alphaPlane = y->chroma == k444Alpha;
  if (index >= y->frames.size()) {
    GReport(g, 2, "%s: frame %u cannot be read", p.name, index + 1);
    return false;
  }
  const long at = y->frames[index];
  const long cbAt = at + (long)w * h, crAt = cbAt + (long)cw * ch, alphaAt = crAt + (long)cw * ch;
  for (uint32_t top = 0; top < h; top += kBand) {
    const uint32_t rows = h - top < (uint32_t)kBand ? h - top : (uint32_t)kBand;
    const uint32_t ctop = top >> ys, crows = ((top + rows - 1) >> ys) - ctop + 1;
    uint8_t* yp = y->planes;
    uint8_t* cb = yp + (size_t)w * kBand;
    uint8_t* cr = cb + (size_t)cw * (kBand >> ys);
    uint8_t* alpha = alphaPlane ? cr + (size_t)cw * (kBand >> ys) : yp;
    bool ok = ReadAt(y->f, yp, (size_t)w * rows, at + (long)w * top);
    if (!mono)
      ok = ok && ReadAt(y->f, cb, (size_t)cw * crows, cbAt + (long)cw * ctop) &&
           ReadAt(y->f, cr, (size_t)cw * crows, crAt + (long)cw * ctop);
    if (alphaPlane) ok = ok && ReadAt(y->f, alpha, (size_t)w * rows, alphaAt + (long)w * top);
    if (!ok) {
      GReport(g, 2, "%s: frame %u cannot be read", p.name, index + 1);
      return false;
    }
    KorYuvPicture pic = {};
    pic.plane[0] = yp, pic.plane[1] = cb, pic.plane[2] = cr;
    pic.stride[0] = w, pic.stride[1] = pic.stride[2] = cw;
    pic.width = w, pic.height = rows, pic.bits = 8, pic.shiftX = xs, pic.shiftY = ys;
    pic.mono = mono;
    pic.matrix = KOR_YUV_BT601;
    uint8_t* out = g->buffer + (size_t)top * w * 4;
    if (!KorYuvToBgra(&pic, out, (ptrdiff_t)w * 4, w, rows)) {
      GReport(g, 2, "Out of memory");
      return false;
    }
    // The fourth byte: the luminance, or the alpha plane.
    const size_t n = (size_t)w * rows;
    for (size_t i = 0; i < n; i++) out[4 * i + 3] = alpha[i];
  }
  g->src = g->buffer;
  g->srcPitch = (int32_t)(w * 4);
  p.frameDepth = 32;
  p.frameDataSize = (int32_t)y->frameBytes;
  return true;
}

static void Close(GState* g) {
  Y4m* y = (Y4m*)g->extra;
  if (!y) return;
  if (y->f) fclose(y->f);
  korfree(y->planes);
  delete y;
  g->extra = nullptr;
}

const GKind GKindY4m = {GFILE_Y4M, "YUV4MPEG2", nullptr, Open, Read, nullptr, Close};
