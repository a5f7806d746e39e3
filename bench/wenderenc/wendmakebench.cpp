// wendmakebench: lossless Wender sizes beside GIF, and encoding speed on 1
// and 2 threads, on a 640 x 480 natural clip and a 320 x 240 cartoon.
//   wendmakebench [--frames N] [--runs N]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/wenderenc/clip.h"
#include "bench/wenderenc/gif.h"
#include "korutil/korutil.h"

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int32_t Quiet(const char* text, int32_t level) {
  if (level == 2) fprintf(stderr, "wendmakebench: %s\n", text);
  return 0;
}

// Lossless encoding at 15 frames per second; the file's size and the time.
uint32_t EncodeWender(const BenchClip& c, const std::string& path, int32_t threads, double* seconds) {
  const double t0 = Seconds();
  WendMake* m = WendMakeOpen(path.c_str(), (int32_t)c.width, (int32_t)c.height, -6667, 0, 0, 0, threads, Quiet);
  if (!m) return 0;
  for (const std::vector<uint8_t>& f : c.frames) WendMakePutFrame(m, f.data(), (int32_t)c.width, c.palette.data());
  const uint32_t size = WendMakeClose(m, 0);
  *seconds = Seconds() - t0;
  return size;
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
    std::vector<double> t1, t2;
    uint32_t size = 0;
    for (uint32_t r = 0; r < runs; r++) {
      double s;
      size = EncodeWender(c.clip, d + "/clip.wdr", 1, &s);
      t1.push_back(s);
      size = EncodeWender(c.clip, d + "/clip.wdr", 2, &s);
      t2.push_back(s);
    }
    if (!size || !gif) {
      status = 1;
      continue;
    }
    printf("  lossless Wender %10u bytes\n", size);
    printf("  GIF (giflib)    %10llu bytes   Wender / GIF %.3f\n", (unsigned long long)gif, (double)size / gif);
    printf("  encode: %.1f frames/s on 1 thread, %.1f on 2 (median of %u)\n", frames / Median(t1),
           frames / Median(t2), runs);
  }
  std::string rm = "rm -rf '" + d + "'";
  if (system(rm.c_str())) {
  }
  return status;
}
