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

#include "common/yuv.h"
#include "korutil/gfile_internal.h"
#include "platform/plat.h"

namespace {

enum { kMostSide = 8192, kMostLine = 1024 };
enum Chroma { k420, k422, k444, kMono, k444Alpha };

struct Y4m {
  FILE* f;
  uint32_t width, height;
  Chroma chroma;
  size_t frameBytes;
  std::vector<long> frames;  // offset of each frame's planes
  uint8_t* planes;
};

// One header line without its line feed; false at the end or when too long.
bool Line(FILE* f, char* line, size_t size) {
  size_t n = 0;
  for (int c; (c = fgetc(f)) != EOF;) {
    if (c == '\n') {
      line[n] = 0;
      return true;
    }
    if (n + 1 >= size) return false;
    line[n++] = (char)c;
  }
  return false;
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
  char line[kMostLine];
  if (!Line(f, line, sizeof line) || strncmp(line, "YUV4MPEG2", 9) || (line[9] && line[9] != ' ')) {
    fclose(f);
    return GK_NOT_MINE;
  }
  Y4m* y = new Y4m{f, 0, 0, k420, 0, {}, nullptr};
  g->extra = y;
  GFile& p = g->pub;
  snprintf(p.name, sizeof p.name, "%s", name);
  if (input) snprintf(g->reopen, sizeof g->reopen, "/proc/self/fd/%d", fileno(f));
  p.inRateNum = 25;
  p.inRateDen = 1;
  for (char* tok = strtok(line + 9, " "); tok; tok = strtok(nullptr, " ")) {
    char* end;
    switch (tok[0]) {
      case 'W': y->width = (uint32_t)strtoul(tok + 1, &end, 10); break;
      case 'H': y->height = (uint32_t)strtoul(tok + 1, &end, 10); break;
      case 'F': {
        const unsigned long n = strtoul(tok + 1, &end, 10), d = *end == ':' ? strtoul(end + 1, &end, 10) : 0;
        if (!n || !d || n > INT32_MAX || d > INT32_MAX) return Fail(g, y, "bad frame rate ", tok + 1);
        p.inRateNum = (int32_t)n;
        p.inRateDen = (int32_t)d;
        break;
      }
      case 'C': {
        const char* c = tok + 1;
        if (!strncmp(c, "420", 3))
          y->chroma = k420;
        else if (!strcmp(c, "422"))
          y->chroma = k422;
        else if (!strcmp(c, "444"))
          y->chroma = k444;
        else if (!strcmp(c, "444alpha"))
          y->chroma = k444Alpha;
        else if (!strcmp(c, "mono"))
          y->chroma = kMono;
        else
          return Fail(g, y, "colour space not supported (4:2:0, 4:2:2, 4:4:4 or mono): ", c);
        break;
      }
      default: break;  // interlacing, aspect and extensions do not matter here
    }
  }
  if (!y->width || !y->height || y->width > kMostSide || y->height > kMostSide)
    return Fail(g, y, "bad picture size");
  const size_t luma = (size_t)y->width * y->height;
  const size_t cw = y->chroma == k444 || y->chroma == k444Alpha ? y->width : (y->width + 1) / 2;
  const size_t ch = y->chroma == k420 ? (y->height + 1) / 2 : y->height;
  y->frameBytes = luma + (y->chroma == kMono ? 0 : 2 * cw * ch) + (y->chroma == k444Alpha ? luma : 0);
  // Every whole frame's offset; a frame cut short ends the stream.
  struct stat st;
  const long size = fstat(fileno(f), &st) ? 0 : (long)st.st_size;
  long partial = 0;
  while (y->frames.size() < GFILE_LAST_DEFAULT && Line(f, line, sizeof line) && !strncmp(line, "FRAME", 5)) {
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
  y->planes = (uint8_t*)kormalloc((int32_t)y->frameBytes);
  if (!y->planes || !GBuffer(g, (uint32_t)(luma * 4))) return Fail(g, y, "Out of memory");
  p.inWidth = (int32_t)y->width;
  p.inHeight = (int32_t)y->height;
  p.inDepth = y->chroma == kMono ? 8 : 32;
  p.totalFrames = (int32_t)y->frames.size();
  p.fileSize = (uint32_t)(size > 0xFFFFFFFFL ? 0xFFFFFFFFL : size);
  return GK_OPENED;
}

static bool Read(GState* g, uint32_t index) {
  Y4m* y = (Y4m*)g->extra;
  GFile& p = g->pub;
  if (index >= y->frames.size() || fseek(y->f, y->frames[index], SEEK_SET) ||
      fread(y->planes, 1, y->frameBytes, y->f) != y->frameBytes) {
    GReport(g, 2, "%s: frame %u cannot be read", p.name, index + 1);
    return false;
  }
  const uint32_t w = y->width, h = y->height;
  const uint32_t cw = y->chroma == k444 || y->chroma == k444Alpha ? w : (w + 1) / 2;
  const uint32_t ch = y->chroma == k420 ? (h + 1) / 2 : h;
  const uint32_t xs = cw == w ? 0 : 1, ys = ch == h ? 0 : 1;
  const uint8_t* yp = y->planes;
  const uint8_t* cb = yp + (size_t)w * h;
  const uint8_t* cr = cb + (size_t)cw * ch;
  const uint8_t* alpha = y->chroma == k444Alpha ? cr + (size_t)cw * ch : yp;
  KorYuvPicture pic = {};
  pic.plane[0] = yp, pic.plane[1] = cb, pic.plane[2] = cr;
  pic.stride[0] = w, pic.stride[1] = pic.stride[2] = cw;
  pic.width = w, pic.height = h, pic.bits = 8, pic.shiftX = xs, pic.shiftY = ys;
  pic.mono = y->chroma == kMono;
  pic.matrix = KOR_YUV_BT601;
  if (!KorYuvToBgra(&pic, g->buffer, (ptrdiff_t)w * 4, w, h)) {
    GReport(g, 2, "Out of memory");
    return false;
  }
  // The fourth byte: the luminance, or the alpha plane.
  const size_t n = (size_t)w * h;
  for (size_t i = 0; i < n; i++) g->buffer[4 * i + 3] = alpha[i];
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
