// wendplybench [--frames N] [--runs R] [FILE.wdr]: the Wender player
// headless (SDL's dummy drivers). Without a file it makes a 640 x 480
// natural clip at 15 frames a second with the kit's Wender encoder. For
// each display type and blitter mode it plays the file with no frame-rate
// limit (/F) and prints the median frames per second of the runs and the
// ratio to the first row; then it plays at the file's own rate and prints
// the processor time per frame.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/wenderenc/clip.h"
#include "korutil/korutil.h"
#include "wendply/wendply.h"

static double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // Processor time of the whole process, all threads.
  return t.tv_sec + t.tv_nsec * 1e-9;
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Returns 0 for no samples; for an even count it takes the upper middle, e.g. {1, 2, 3, 4} gives
  // 3.
  return v.empty() ? 0 : v[v.size() / 2];
}

static std::string MakeClip(const std::string& dir, uint32_t frames) {
  std::string path = dir + "/natural-640x480.wdr";
  BenchClip c = BenchNatural(640, 480, frames);
  WendMake* m = WendMakeOpen(path.c_str(), 640, 480, -6667, 0, 0, 0, 0, nullptr);
  // An empty path tells main that the clip could not be made.
  if (!m) return "";
  for (const std::vector<uint8_t>& f : c.frames) WendMakePutFrame(m, f.data(), 640, c.palette.data());
  return WendMakeClose(m, 0) ? path : "";
}

struct Result {
  double fps, wallMs, cpuMs;
  uint32_t frames;
  std::string describe;
};

static bool Play(WendPlayState* st, const std::string& line, Result* r) {
  st->closingMs = 1;
  const double c0 = CpuSeconds();
  const uint32_t t0 = PlatClockMs();
  // Every run gets " /S" appended; a run counts only if it returns 0 and sets haveStats.
  int code = WendPlayRunState(st, "", (line + " /S").c_str());
  r->wallMs = PlatClockMs() - t0;
  r->cpuMs = (CpuSeconds() - c0) * 1000;
  if (code != 0 || !st->haveStats) return false;
  r->frames = st->stats.framesDecoded;
  // The rate comes from the player's own playMs rather than wallMs, and is 0 when playMs is 0 to
  // avoid dividing by zero.
  r->fps = st->stats.playMs ? r->frames * 1000.0 / st->stats.playMs : 0;
  r->describe = st->describe;
  return true;
}

int main(int argc, char** argv) {
  uint32_t frames = 60, runs = 3;
  std::string file;
  // Flags take the next argument and --vectors's argument is skipped. Any argument not starting
  // with '-' is the file, the last one winning; other dashed arguments print the usage.
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--vectors") && i + 1 < argc)
      i++;  // the bench makes its own clip
    else if (argv[i][0] != '-')
      file = argv[i];
    else {
      fprintf(stderr, "usage: wendplybench [--frames N] [--runs R] [FILE.wdr]\n");
      return 2;
    }
  }
  // A run count of 0 becomes 1.
  if (runs < 1) runs = 1;
  // The environment is set before any player call so SDL opens its dummy drivers.
  setenv("KOR_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Every message box is answered OK at once, so no run waits on a dialog.
  PlatMessageBoxSetHook([](const char*, const char*, unsigned) { return (int)PLAT_ID_OK; });
  std::string dir;
  if (file.empty()) {
    char tmp[512];
    // The template is appended with no separator, so it relies on the form of PlatTempDir's
    // result.
    PlatTempDir(tmp, sizeof tmp);
    std::string tmpl = std::string(tmp) + "wendplybench.XXXXXX";
    std::vector<char> d(tmpl.begin(), tmpl.end());
    d.push_back(0);
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer ending in a NUL.
    if (!mkdtemp(d.data())) return 1;
    dir = d.data();
    file = MakeClip(dir, frames);
    if (file.empty()) {
      fprintf(stderr, "wendplybench: the clip could not be made\n");
      return 1;
    }
  }
  struct Mode {
    const char* sw;
    const char* what;
  } modes[] = {
      {"", "automatic (texture, blitter 1x)"},
      {"/V3", "type 4: indexed memory picture"},
      {"/V4", "type 5: texture, blitter 1x"},
      {"/V4 /W-2 /H-2", "type 5, output 2x: blitter 2x"},
      {"/V132 /W-2 /H-2", "type 5, output 2x: blitter 2x interlaced"},
      {"/V260 /W-2 /H-2", "type 5, output 2x: blitter 2x smoothing"},
      {"/V3 /W-2 /H-2", "type 4, output 2x: scaled by the surface"},
      {"/V1 /A3", "type 1 where it fits (else fails)"},
  };
  // One state is reused for every run.
  WendPlayState* st = new WendPlayState();
  printf("wendplybench: %s, %u run(s) each, median\n\n", file.c_str(), runs);
  printf("%-44s %10s %8s  %s\n", "display (no frame-rate limit, /F)", "frames/s", "ratio", "summary's blitter");
  double first = 0;
  for (const Mode& m : modes) {
    std::vector<double> fps;
    Result r{};
    for (uint32_t i = 0; i < runs; i++)
      if (Play(st, "\"" + file + "\" /F " + m.sw, &r)) fps.push_back(r.fps);
    if (fps.empty()) {
      printf("%-44s %10s\n", m.what, "fails");
      continue;
    }
    double med = Median(fps);
    // The first mode that succeeds becomes the ratio's base, so its row shows 1.00.
    if (first == 0) first = med;
    printf("%-44s %10.1f %8.2f  %s\n", m.what, med, med / first, r.describe.c_str());
  }
  printf("\n%-44s %10s %10s\n", "at the file's own rate", "CPU ms/fr", "frames/s");
  // Only three modes are replayed at the file's own rate, without /F.
  for (const Mode& m : {modes[0], modes[1], modes[5]}) {
    std::vector<double> cpu, fps;
    Result r{};
    for (uint32_t i = 0; i < runs; i++)
      if (Play(st, "\"" + file + "\" " + m.sw, &r) && r.frames) {
        cpu.push_back(r.cpuMs / r.frames);
        fps.push_back(r.fps);
      }
    if (cpu.empty()) continue;
    printf("%-44s %10.2f %10.1f\n", m.what, Median(cpu), Median(fps));
  }
  delete st;
  if (!dir.empty()) {
    // Only a generated clip and its directory are removed; a file named on the command line leaves
    // dir empty and is kept.
    remove(file.c_str());
    rmdir(dir.c_str());
  }
  return 0;
}
