// kor convert IN OUT.y4m for any picture source other than Vorn files (and
// for Vorn files at another --fps; YUV4MPEG2 sources only with --size or
// --fps, else convert_y4m_copy.cpp): the frames as 4:2:0 YUV4MPEG2 at the
// source's rate or the one asked, converted from 32-bit
// pixels the way the Vorn encoder converts them (so a source and its Vorn
// file give planes alike).
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/scale.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/source_opts.h"
#include "korutil/korutil.h"
#include "platform/plat.h"
#include "vornmake/yuv.h"

namespace {

const char* g_in;
bool g_failed;

int32_t Report(const char* text, int32_t level) {
  if (level == 2 && text) {
    fprintf(stderr, "kor convert: %s%s%s\n", strstr(text, g_in) ? "" : g_in, strstr(text, g_in) ? "" : ": ", text);
    g_failed = true;
  }
  return KorInterrupted() ? 1 : 0;
}

}  // namespace

int KorConvertY4m(const char* in, const char* out, const KorSourceOpts* src, int32_t sizeW, int32_t sizeH,
                  uint32_t fpsNum, uint32_t fpsDen, int keepPartial, int quiet) {
  g_in = in;
  g_failed = false;
  // --fps: frames repeated or left out by the reader (0: the source's rate).
  GFile* g = GFileOpen(in, GFILE_TRUECOLOUR, 0, 0, (int32_t)fpsNum, (int32_t)fpsDen, src->x, src->y, src->width, src->height, src->first,
                       src->last, 0, 0, 0, 256, 0, 2, 0, nullptr, nullptr, Report);
  if (!g) return KorInterrupted() ? KorInterrupted() : 1;
  if (const int bad = KorSourceCheck(src, g->totalFrames, in)) {
    GFileClose(g);
    return bad;
  }
  const char* inputs[] = {in};
  KorOut o;
  if (!KorOutOpen(&o, "kor convert", out, inputs, 1)) {
    GFileClose(g);
    return 1;
  }
  const uint64_t startUs = PlatClockUs();
  const bool scaled = sizeW && (sizeW != g->width || sizeH != g->height);
  const uint32_t w = (uint32_t)(scaled ? sizeW : g->width), h = (uint32_t)(scaled ? sizeH : g->height);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  char text[160];
  const int n = snprintf(text, sizeof text, "YUV4MPEG2 W%u H%u F%d:%d Ip A1:1 C420jpeg\n", w, h, g->outRateNum,
                         g->outRateDen);
  KorOutPut(&o, text, (size_t)n);
  std::vector<uint8_t> sized(scaled ? (size_t)w * h * 4 : 0), planes((size_t)w * h + 2 * (size_t)cw * ch);
  uint8_t* y = planes.data();
  uint8_t* cb = y + (size_t)w * h;
  uint8_t* cr = cb + (size_t)cw * ch;
  int status = 0;
  uint32_t done = 0;
  for (int32_t f = 0; f < g->outFrames; f++) {
    if ((status = KorInterrupted())) break;
    if (!GFileGet(g) || g_failed) {
      status = KorInterrupted() ? KorInterrupted() : 1;
      break;
    }
    const uint8_t* pixels = g->frame;
    int32_t pitch = g->pitch;
    if (scaled) {
      KorScalePicture(g->frame, g->pitch, g->width, g->height, sized.data(), (int32_t)w * 4, (int32_t)w,
                      (int32_t)h, 4, 1);
      pixels = sized.data();
      pitch = (int32_t)w * 4;
    }
    for (uint32_t r = 0; r < h; r++) VmkYuvLumaRow(pixels + (size_t)r * pitch, w, y + (size_t)r * w, nullptr);
    for (uint32_t r = 0; r < ch; r++) {
      const uint8_t* r0 = pixels + (size_t)(2 * r) * pitch;
      VmkYuvChromaRow(r0, 2 * r + 1 < h ? r0 + pitch : r0, w, cr + (size_t)r * cw, cb + (size_t)r * cw);
    }
    KorOutPut(&o, "FRAME\n", 6);
    if (!KorOutPut(&o, planes.data(), planes.size())) break;
    done++;
  }
  const double fps = g->outRateDen ? (double)g->outRateNum / g->outRateDen : 0;
  GFileClose(g);
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, done, fps, startUs);
}
