// Graphics input speed: GFileGet frames per second on a 640 x 480 true-
// colour PNG sequence, a Motion-JPEG AVI and an FLC, each with 32-bit
// output and with 8-bit output through GFileBestPalette, beside libpng and
// libjpeg-turbo decoding the same pictures alone, and the median cut's time
// per frame.
// Medians of --runs runs, all measured in one run of the program, in
// processor time (single-threaded work, so a busy machine counts less).
//   gfilebench [--frames N] [--runs N]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korutil/aviwrite.h"
#include "korutil/bytes.h"
#include "korutil/image.h"
#include "korutil/jpegframe.h"
#include "korutil/korutil.h"
#include "korutil/movie.h"
#include "korutil/palette.h"

namespace {

const uint32_t kW = 640, kH = 480;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);  // processor time: the machine may be busy
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A moving picture with smooth areas, edges and some noise (many colours).
void Draw(uint32_t f, uint8_t* bgr, uint32_t pitch) {
  uint32_t seed = 7;
  for (uint32_t y = 0; y < kH; y++) {
    uint8_t* row = bgr + (size_t)y * pitch;
    for (uint32_t x = 0; x < kW; x++) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t n = seed >> 29;
      const bool disc = (x - 200 - f * 4) * (x - 200 - f * 4) + (y - 240) * (y - 240) < 90 * 90;
      row[3 * x] = (uint8_t)(disc ? 40 + n : (x + f * 2) * 255 / kW);
      row[3 * x + 1] = (uint8_t)(disc ? 200 - y / 4 : y * 255 / kH + n);
      row[3 * x + 2] = (uint8_t)((x ^ y) / 4 + f * 3 + n);
    }
  }
}

struct Source {
  const char* what;
  std::string name;
  int32_t paletteMode;  // for the 8-bit runs
};

// Frames per second of one whole pass over the source.
double Pass(const Source& s, bool trueColour, uint32_t frames) {
  GFile* g = GFileOpen(s.name.c_str(), trueColour ? GFILE_TRUECOLOUR : 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       trueColour ? 0 : s.paletteMode, 0, 0, 256, 0, 2, 0, nullptr, nullptr, nullptr);
  if (!g) {
    fprintf(stderr, "gfilebench: cannot open %s\n", s.name.c_str());
    exit(1);
  }
  const double t = Now();
  uint32_t n = 0;
  while (n < frames && GFileGet(g)) n++;
  const double secs = Now() - t;
  GFileClose(g);
  return n / secs;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t frames = 24, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--frames")) frames = (uint32_t)atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--runs")) runs = (uint32_t)atoi(argv[i + 1]);
    // --vectors: not needed.
  }
  if (!frames || !runs) return 2;
  char dir[] = "/tmp/gfilebench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  // The sources: a numbered PNG sequence and an FLC of the same pictures
  // through one computed palette.
  KORImage im = {};
  if (!KORImageAlloc(&im, kW, kH, 24)) return 1;
  char err[200];
  for (uint32_t f = 0; f < frames; f++) {
    std::vector<uint8_t> all((size_t)kW * kH * 3);
    Draw(f, all.data(), kW * 3);
    for (uint32_t y = 0; y < kH; y++) memcpy(KORImageRow(&im, y), &all[(size_t)y * kW * 3], kW * 3);
    char name[256];
    snprintf(name, sizeof name, "%s/f%04u.png", dir, f);
    if (!KORImageSave(&KORImagePng, name, &im, err, sizeof err)) {
      fprintf(stderr, "gfilebench: %s\n", err);
      return 1;
    }
  }
  KORImageFree(&im);
  const std::string pattern = std::string(dir) + "/f????.png*0-" + std::to_string(frames - 1);
  const std::string flc = std::string(dir) + "/a.flc";
  {
    GFile* g = GFileOpen(pattern.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr,
                         nullptr, nullptr);
    KOROFlic* o = g ? KOROFlicCreate(flc.c_str(), kW, kH, -4000) : nullptr;
    if (!o) return 1;
    while (g->outFramesDone < g->outFrames && GFileGet(g)) KOROFlicPutNext(o, g->frame, g->palette);
    KOROFlicClose(o);
    GFileClose(g);
  }
  // The same pictures as JPEGs (quality 85) in a Motion-JPEG AVI.
  const std::string avi = std::string(dir) + "/a.avi";
  std::vector<std::vector<uint8_t>> jpegs;
  {
    char why[MOVIE_WHY_SIZE] = "";
    AviWriter* w = AviWriterCreate(avi.c_str(), 0, 0, why);
    uint8_t format[64];
    const int video = w ? AviWriterAddVideo(w, FourCC("MJPG"), 25, 1, format,
                                            AviBitmapInfo(format, kW, kH, 24, FourCC("MJPG"), nullptr, 0))
                        : -1;
    std::vector<uint8_t> all((size_t)kW * kH * 3);
    for (uint32_t f = 0; f < frames && video >= 0; f++) {
      Draw(f, all.data(), kW * 3);
      uint8_t* out = nullptr;
      uint32_t size = 0;
      if (!JpegFrameEncode(all.data(), (int32_t)kW * 3, 24, kW, kH, 85, &out, &size)) return 1;
      jpegs.emplace_back(out, out + size);
      korfree(out);
      AviWriterPut(w, video, jpegs.back().data(), size, 1);
    }
    if (!w || video < 0 || !AviWriterClose(w, why)) {
      fprintf(stderr, "gfilebench: %s\n", why);
      return 1;
    }
  }
  const Source sources[] = {{"PNG sequence", pattern, 0}, {"Motion-JPEG AVI", avi, 0}, {"FLC", flc, 1}};
  printf("GFileGet, %u x %u, %u frames, median of %u runs (frames per second)\n", kW, kH, frames, runs);
  for (const Source& s : sources)
    for (bool tc : {true, false}) {
      std::vector<double> v;
      for (uint32_t r = 0; r < runs; r++) v.push_back(Pass(s, tc, frames));
      printf("  %-15s %-34s %8.1f\n", s.what, tc ? "32-bit output" : "8-bit output (GFileBestPalette)", Median(v));
    }
  // The PNG files decoded alone, for comparison.
  {
    std::vector<double> v;
    for (uint32_t r = 0; r < runs; r++) {
      const double t = Now();
      for (uint32_t f = 0; f < frames; f++) {
        char name[256];
        snprintf(name, sizeof name, "%s/f%04u.png", dir, f);
        KORImage one = {};
        if (!KORImageLoad(&KORImagePng, name, &one, err, sizeof err)) return 1;
        KORImageFree(&one);
      }
      v.push_back(frames / (Now() - t));
    }
    printf("  %-15s %-34s %8.1f\n", "PNG sequence", "libpng decoding alone", Median(v));
  }
  // The JPEGs decoded alone at 32 bits, each run beside a GFileGet pass, and
  // the ratio of the two.
  {
    std::vector<double> alone, ratio;
    std::vector<uint8_t> out((size_t)kW * kH * 4);
    JpegFrame* j = JpegFrameCreate();
    char why[MOVIE_WHY_SIZE];
    for (uint32_t r = 0; r < runs; r++) {
      const double t = Now();
      for (const std::vector<uint8_t>& jpeg : jpegs)
        if (!JpegFrameDecode(j, jpeg.data(), jpeg.size(), out.data(), (int32_t)kW * 4, 32, kW, kH, why)) return 1;
      alone.push_back(jpegs.size() / (Now() - t));
      ratio.push_back(Pass(sources[1], true, frames) / alone.back());
    }
    JpegFrameFree(j);
    printf("  %-15s %-34s %8.1f\n", "Motion-JPEG AVI", "libjpeg-turbo decoding alone", Median(alone));
    printf("  %-15s %-34s %8.3f\n", "Motion-JPEG AVI", "ratio 32-bit GFileGet / alone", Median(ratio));
  }
  // The median cut alone on one frame's histogram.
  std::vector<uint8_t> all((size_t)kW * kH * 3);
  std::vector<uint32_t> hist(KOR_KEYS);
  std::vector<double> times;
  uint32_t colours = 0;
  for (uint32_t r = 0; r < runs * 3; r++) {
    Draw(r, all.data(), kW * 3);
    std::fill(hist.begin(), hist.end(), 0);
    for (size_t i = 0; i < (size_t)kW * kH; i++) hist[KORPaletteKey(all[3 * i + 2], all[3 * i + 1], all[3 * i])]++;
    colours = 0;
    for (uint32_t c : hist) colours += c != 0;
    uint8_t pal[768] = {};
    const double t = Now();
    KORQuantise(pal, hist.data(), 0, 256, 10, 10, nullptr, nullptr);
    times.push_back(Now() - t);
  }
  printf("Median cut to 236 colours of one %u x %u frame (%u distinct colours): %.2f ms\n", kW, kH, colours,
         Median(times) * 1000);
  char cmd[300];
  snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
  return system(cmd) == 0 ? 0 : 1;
}
