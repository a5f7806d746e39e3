// wendmakebench: lossless Wender sizes beside GIF (and our FLC writer's,
// when the library has it), encoding speed on 1 and 2 threads and (with the
// decoder built) decoding speed, on a 640 x 480 natural clip and a 320 x
// 240 cartoon.
//   wendmakebench [--frames N] [--runs N]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/wenderenc/clip.h"
#include "bench/wenderenc/gif.h"
#include "korutil/korutil.h"
#ifdef KOR_HAVE_WENDER
#include "wender/wender.h"
#endif

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process, all threads.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

int32_t Quiet(const char* text, int32_t level) {
  if (level == 2) fprintf(stderr, "wendmakebench: %s\n", text);
  return 0;
}

// Encoding at 15 frames per second (lossless when dataRate is 0); the
// file's size and the time.
uint32_t EncodeWender(const BenchClip& c, const std::string& path, int32_t threads, double* seconds,
                      double* cpu, int32_t dataRate = 0) {
  const double t0 = Seconds(), c0 = CpuSeconds();
  WendMake* m =
      WendMakeOpen(path.c_str(), (int32_t)c.width, (int32_t)c.height, -6667, 0, dataRate, 0, threads, Quiet);
  if (!m) return 0;
  for (const std::vector<uint8_t>& f : c.frames) WendMakePutFrame(m, f.data(), (int32_t)c.width, c.palette.data());
  const uint32_t size = WendMakeClose(m, 0);
  *seconds = Seconds() - t0;
  *cpu = CpuSeconds() - c0;
  return size;
}

#ifdef KOR_HAVE_WENDER
// Frames decoded a second: every frame of the file, from memory, into an
// 8-bit picture; the best of `runs`.
double DecodeFps(const std::string& path, uint32_t runs) {
  std::vector<uint8_t> file;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    fclose(f);
  }
  double best = 0;
  for (uint32_t r = 0; r < runs; r++) {
    Wend* w = WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size());
    if (!w) return 0;
    const uint32_t width = w->header.width, height = w->header.height, frames = w->header.frames;
    std::vector<uint8_t> picture((size_t)width * height);
    WendSetTarget(w, 0, 0, (int32_t)width, (int32_t)height, picture.data(), 0);
    const double t0 = Seconds();
    for (uint32_t i = 0; i < frames; i++) {
      if (i) WendAdvance(w);
      WendDecodeFrame(w);
    }
    const double fps = frames / (Seconds() - t0);
    WendClose(w);
    if (fps > best) best = fps;
  }
  return best;
}
#endif

#ifdef KOR_HAVE_FLIC
// The same frames as an FLC file through the library's FLIC writer.
uint32_t EncodeFlc(const BenchClip& c, const std::string& path) {
  KOROFlic* w = KOROFlicCreate(path.c_str(), (int32_t)c.width, (int32_t)c.height, -6667);
  if (!w) return 0;
  for (const std::vector<uint8_t>& f : c.frames) KOROFlicPutNext(w, f.data(), c.palette.data());
  return KOROFlicClose(w);
}
#endif

// The largest departure of one second's frames (15 a second) from the
// rate, as a fraction of it, read from the file's frame size table.
double WorstSecond(const std::string& path, uint32_t rate) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  uint8_t h[104];
  double worst = 0;
  if (fread(h, 1, 104, f) == 104) {
    const uint32_t frames = h[12] | h[13] << 8 | h[14] << 16 | (uint32_t)h[15] << 24;
    std::vector<uint8_t> t((size_t)frames * 4);
    if (fread(t.data(), 1, t.size(), f) == t.size())
      for (uint32_t s = 0; (s + 1) * 15 <= frames; s++) {
        uint64_t bytes = 0;
        for (uint32_t k = s * 15; k < s * 15 + 15; k++)
          bytes += (t[4 * k] | t[4 * k + 1] << 8 | t[4 * k + 2] << 16 | (uint32_t)t[4 * k + 3] << 24) & ~3u;
        const double off = fabs((double)bytes - rate) / rate;
        if (off > worst) worst = off;
      }
  }
  fclose(f);
  return worst;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t frames = 60, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--frames")) frames = (uint32_t)atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--runs")) runs = (uint32_t)atoi(argv[i + 1]);
    // --vectors: not used
  }
  if (!frames || !runs) {
    fprintf(stderr, "usage: wendmakebench [--frames N] [--runs N]\n");
    return 2;
  }
  char dir[] = "/tmp/wendmakebench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string d = dir;
  struct Clip {
    const char* name;
    BenchClip clip;
  } clips[] = {{"natural 640x480", BenchNatural(640, 480, frames)}, {"cartoon 320x240", BenchCartoon(320, 240, frames)}};
  int status = 0;
  for (const Clip& c : clips) {
    printf("%s, %u frames:\n", c.name, frames);
    const uint64_t gif = BenchWriteGif(c.clip, d + "/clip.gif", 7);
    std::vector<double> t1, t2, cpu1;
    uint32_t size = 0;
    for (uint32_t r = 0; r < runs; r++) {
      double s, cpu;
      size = EncodeWender(c.clip, d + "/clip.wdr", 1, &s, &cpu);
      t1.push_back(s);
      cpu1.push_back(cpu);
      size = EncodeWender(c.clip, d + "/clip.wdr", 2, &s, &cpu);
      t2.push_back(s);
    }
    if (!size || !gif) {
      status = 1;
      continue;
    }
    printf("  lossless Wender %10u bytes\n", size);
#ifdef KOR_HAVE_FLIC
    const uint32_t flc = EncodeFlc(c.clip, d + "/clip.flc");
    printf("  FLC (ours)      %10u bytes   Wender / FLC %.3f\n", flc, flc ? (double)size / flc : 0.0);
#endif
    printf("  GIF (giflib)    %10llu bytes   Wender / GIF %.3f\n", (unsigned long long)gif, (double)size / gif);
    printf("  encode: %.1f frames/s on 1 thread, %.1f on 2 (median of %u); %.2f ms of processor time a\n"
           "          frame on 1 thread (%.0f frames a processor second)\n",
           frames / Median(t1), frames / Median(t2), runs, Median(cpu1) * 1000 / frames, frames / Median(cpu1));
#ifdef KOR_HAVE_WENDER
    printf("  decode: %.0f frames/s (best of %u)\n", DecodeFps(d + "/clip.wdr", runs), runs);
#endif
    // Lossy at a third of the lossless data rate.
    const uint32_t rate = (uint32_t)((uint64_t)size * 15 / frames / 3);
    double s, cpu;
    const uint32_t lossy = EncodeWender(c.clip, d + "/rate.wdr", 2, &s, &cpu, (int32_t)rate);
    printf("  lossy at %u bytes a second: %u bytes, worst second %.1f %% off the rate, %.1f frames/s on 2\n"
           "          threads\n",
           rate, lossy, WorstSecond(d + "/rate.wdr", rate) * 100, frames / s);
  }
  std::string rm = "rm -rf '" + d + "'";
  if (system(rm.c_str())) {
  }
  return status;
}
