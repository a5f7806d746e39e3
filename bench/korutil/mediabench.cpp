// korutilmediabench: today's codings as input, end to end. A 1280 x 720
// clip of moving gradients and shapes is made in a temporary folder and
// coded as AV1 by aomenc (VP9 by vpxenc with --vp9 or without aomenc), as
// WebM and as IVF. Each run times, alternating:
//   - the decoder's own tool alone on the IVF (dav1d, or vpxdec), output
//     thrown away;
//   - the kit's input decoding: every frame of the WebM through WebmFile to
//     32-bit pixels (demuxing, decoding and colour conversion);
//   - kor convert IN.webm OUT.vrn, the whole conversion.
// Printed: medians in frames per second, the kit's decoding against the
// tool alone, and the share of the conversion spent decoding the input.
//
// usage: korutilmediabench [--frames N] [--runs N] [--vp9]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korutil/webm.h"

static const uint32_t kWidth = 1280, kHeight = 720;

static double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

static bool Have(const char* tool) { return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

static double Run(const std::string& cmd) {
  const double t = Now();
  const int rc = system((cmd + " >/dev/null 2>&1").c_str());
  if (rc != 0) {
    fprintf(stderr, "korutilmediabench: failed: %s\n", cmd.c_str());
    exit(1);
  }
  return Now() - t;
}

// A 4:2:0 clip: gradients moving across, a bright square, fine stripes.
static bool WriteClip(const std::string& name, uint32_t frames) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "YUV4MPEG2 W%u H%u F25:1 Ip A1:1 C420jpeg\n", kWidth, kHeight);
  std::vector<uint8_t> y(kWidth * kHeight), c(kWidth * kHeight / 2);
  for (uint32_t n = 0; n < frames; n++) {
    for (uint32_t r = 0; r < kHeight; r++)
      for (uint32_t x = 0; x < kWidth; x++) {
        uint32_t v = 16 + ((x + 4 * n) * 219 / kWidth + r * 60 / kHeight) % 220;
        if (x / 8 % 2 && r > kHeight * 3 / 4) v = v / 2 + 60;
        const uint32_t sx = (100 + 9 * n) % (kWidth - 160), sy = (80 + 5 * n) % (kHeight - 160);
        if (x >= sx && x < sx + 160 && r >= sy && r < sy + 160) v = 230;
        y[r * kWidth + x] = (uint8_t)v;
      }
    for (uint32_t i = 0; i < c.size(); i++) c[i] = (uint8_t)(128 + (int)((i / 7 + n) % 64) - 32);
    fputs("FRAME\n", f);
    fwrite(y.data(), 1, y.size(), f);
    fwrite(c.data(), 1, c.size(), f);
  }
  return fclose(f) == 0;
}

static double DecodeWebm(const std::string& name, uint32_t frames) {
  const double t = Now();
  char why[MOVIE_WHY_SIZE] = "";
  WebmFile* w = WebmFileOpen(name.c_str(), why);
  if (!w || (uint32_t)w->frames != frames) {
    fprintf(stderr, "korutilmediabench: %s: %s\n", name.c_str(), w ? "frame count differs" : why);
    exit(1);
  }
  for (uint32_t i = 0; i < frames; i++)
    if (!WebmFileGet(w, why)) {
      fprintf(stderr, "korutilmediabench: frame %u: %s\n", i, why);
      exit(1);
    }
  WebmFileClose(w);
  return Now() - t;
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  uint32_t frames = 60, runs = 3;
  bool vp9 = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--vp9")) vp9 = true;
    else {
      fprintf(stderr, "usage: korutilmediabench [--frames N] [--runs N] [--vp9]\n");
      return 2;
    }
  }
  if (frames < 1 || runs < 1) return 2;
  if (!vp9 && !(Have("aomenc") && Have("dav1d"))) vp9 = true;
  const char* enc = vp9 ? "vpxenc" : "aomenc";
  const char* tool = vp9 ? "vpxdec" : "dav1d";
  if (!Have(enc) || !Have(tool)) {
    printf("korutilmediabench: skipped: needs aomenc and dav1d (aom-tools, dav1d) or vpxenc and vpxdec (vpx-tools)\n");
    return 0;
  }
  char dirTemplate[] = "/tmp/korutilmediabench.XXXXXX";
  const char* d = mkdtemp(dirTemplate);
  if (!d) return 1;
  const std::string dir = d, y4m = dir + "/clip.y4m", webm = dir + "/clip.webm", ivf = dir + "/clip.ivf";
  const std::string kor = std::string(KOR_BIN_DIR) + "/kor";
  if (!WriteClip(y4m, frames)) return 1;
  const std::string args = vp9 ? " --codec=vp9 --good --cpu-used=8 --target-bitrate=2000 --limit=" + std::to_string(frames)
                               : " --cpu-used=9 --target-bitrate=2000 --limit=" + std::to_string(frames);
  printf("Making a %u x %u clip of %u frames with %s...\n", kWidth, kHeight, frames, enc);
  fflush(stdout);
  Run(std::string(enc) + args + " -o " + webm + " " + y4m);
  Run(std::string(enc) + args + " --ivf -o " + ivf + " " + y4m);
  const std::string alone = vp9 ? "vpxdec --rawvideo -o /dev/null " + ivf : "dav1d -q -i " + ivf + " -o /dev/null --muxer null";
  std::vector<double> tTool, tKit, tConvert;
  for (uint32_t r = 0; r < runs; r++) {
    tTool.push_back(Run(alone));
    tKit.push_back(DecodeWebm(webm, frames));
    tConvert.push_back(Run(kor + " convert " + webm + " " + dir + "/out.vrn --quiet"));
  }
  const double tool1 = Median(tTool), kit = Median(tKit), conv = Median(tConvert);
  printf("Coding:              %s, %u frames of %u x %u, %u runs (medians)\n", vp9 ? "VP9" : "AV1", frames, kWidth,
         kHeight, runs);
  printf("%-20s %8.1f frames per second\n", (std::string(tool) + " alone:").c_str(), frames / tool1);
  printf("%-20s %8.1f frames per second (%.2fx %s)\n", "kit input decoding:", frames / kit, tool1 / kit, tool);
  printf("%-20s %8.1f frames per second\n", "kor convert:", frames / conv);
  printf("Share of kor convert: input decoding %.0f%%, encoding and the rest %.0f%%\n", 100 * kit / conv,
         100 * (1 - kit / conv));
  Run("rm -rf " + dir);
  return 0;
}
