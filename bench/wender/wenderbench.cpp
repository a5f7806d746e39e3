// wenderbench: Wender decoding and display conversion speed.
//
// Times are this thread's processor time, so that other work on a busy
// machine does not count. Decoding: each file is opened from memory and
// decoded frame by frame (wrapping at the end) into 8-bit, 16-bit and
// line-doubled targets; a run lasts at least 0.3 s of processor time and
// the median of the runs is printed as frames per
// second, megapixels per second and megabytes of coded video data per
// second. Blitting: every WendBlitter mode on a 640 x 480 picture of a
// decoded frame, beside a memcpy of the same output bytes in the same run,
// with the ratio of the two medians.
//
// With the encoder's bench clips in the tree, a 640 x 480 natural clip of
// 30 frames is also made (losslessly, through the library's Wender
// encoder) and decoded, and the blits convert one of its frames.
//
// usage: wenderbench FILE.wdr [...]
//        wenderbench --vectors DIR   (the vector in DIR/wender with the most
//                                     coded video data)
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "wender/wender.h"
#ifdef KOR_HAVE_CLIPS
#include "bench/wenderenc/clip.h"
#include "korutil/korutil.h"
#endif

static const int kRuns = 7;
static const uint64_t kRunUs = 300000;

static std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// Coded video bytes of every frame of a file (0 when it does not open).
static uint64_t VideoBytes(const std::vector<uint8_t>& file) {
  Wend* w = WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size());
  if (!w) return 0;
  uint64_t n = 0;
  for (uint32_t i = 0; i < w->header.frames; i++) {
    if (i) WendAdvance(w);
    n += w->videoBytes;
  }
  WendClose(w);
  return n;
}

static std::string Richest(const std::string& dir) {
  std::string best;
  uint64_t most = 0;
  std::string folder = dir + "/wender";
  DIR* d = opendir(folder.c_str());
  if (!d) return best;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() < 5 || n.compare(n.size() - 4, 4, ".wdr") != 0) continue;
    uint64_t v = VideoBytes(ReadFile(folder + "/" + n));
    if (v > most) most = v, best = folder + "/" + n;
  }
  closedir(d);
  return best;
}

static uint64_t CpuUs(void) {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (uint64_t)t.tv_sec * 1000000 + (uint64_t)t.tv_nsec / 1000;
}

// Median over the runs of work per second of processor time; fn does one
// unit of work and returns how much it did.
static double Median(const std::function<double()>& fn) {
  std::vector<double> rates;
  for (int run = 0; run < kRuns; run++) {
    uint64_t start = CpuUs(), now;
    double done = 0;
    do {
      done += fn();
      now = CpuUs();
    } while (now - start < kRunUs);
    rates.push_back(done * 1e6 / (double)(now - start));
  }
  std::sort(rates.begin(), rates.end());
  return rates[kRuns / 2];
}

struct Variant {
  const char* name;
  uint32_t open, format;
};

static int BenchDecode(const std::string& path, std::vector<uint8_t>* picture, uint8_t* palette,
                       uint32_t* pw, uint32_t* ph) {
  std::vector<uint8_t> file = ReadFile(path);
  uint64_t video = VideoBytes(file);
  if (!video) {
    fprintf(stderr, "wenderbench: %s: not a Wender file\n", path.c_str());
    return 1;
  }
  static const Variant kVariants[] = {
      {"8-bit", WEND_OPEN_NOSCALE, 0},
      {"16-bit 5-6-5", WEND_OPEN_NOSCALE, WEND_TARGET_565},
      {"8-bit doubled", WEND_OPEN_DOUBLE, 0},
      {"16-bit doubled", WEND_OPEN_DOUBLE, WEND_TARGET_565},
  };
  for (const Variant& v : kVariants) {
    Wend* w = WendOpen(file.data(), WEND_OPEN_MEMORY | v.open, (int32_t)file.size());
    if (!w) return 1;
    uint32_t width = w->header.width, lines = w->header.height, frames = w->header.frames;
    int32_t pitch = (int32_t)(width * (v.format ? 2 : 1));
    std::vector<uint8_t> buf((size_t)pitch * lines);
    WendSetTarget(w, 0, 0, pitch, (int32_t)lines, buf.data(), v.format);
    double stored = (double)width * (v.open == WEND_OPEN_DOUBLE ? lines / 2 : lines);
    double fps = Median([&] {
      for (uint32_t i = 0; i < frames; i++) {
        WendDecodeFrame(w);
        WendAdvance(w);
      }
      return (double)frames;
    });
    printf("%s: %u x %u, %u frames, %llu bytes of video: decoding %-15s %8.0f frames/s %7.1f Mpixel/s "
           "%7.1f MB/s of video data\n",
           path.c_str(), width, (unsigned)(stored / width), frames, (unsigned long long)video, v.name, fps,
           fps * stored / 1e6, fps * (double)video / frames / 1e6);
    if (v.format == 0 && v.open == WEND_OPEN_NOSCALE) {
      *picture = buf;
      memcpy(palette, w->palette, 768);
      *pw = width;
      *ph = lines;
    }
    WendClose(w);
  }
  return 0;
}

static void BenchBlit(const std::vector<uint8_t>& small, const uint8_t* palette, uint32_t sw, uint32_t sh) {
  // 640 x 480 made of the decoded picture, repeated.
  const int32_t W = 640, H = 480;
  std::vector<uint8_t> src((size_t)W * H);
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < W; x++) src[(size_t)y * W + x] = small[(size_t)(y % sh) * sw + x % sw];
  struct Mode {
    uint32_t flags;
  };
  static const uint32_t kModes[] = {0,
                                    WEND_BLIT_DOUBLE,
                                    WEND_BLIT_DOUBLE | WEND_BLIT_INTERLACE,
                                    WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH,
                                    WEND_BLIT_565,
                                    WEND_BLIT_565 | WEND_BLIT_DOUBLE,
                                    WEND_BLIT_565 | WEND_BLIT_DOUBLE | WEND_BLIT_INTERLACE,
                                    WEND_BLIT_565 | WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH};
  for (int simd = 1; simd >= 0; simd--) {
    if (simd && !WendSetMMX(1)) continue;
    WendSetMMX(simd);
    for (uint32_t flags : kModes) {
      WendBlitter* b = WendBlitterCreate(flags);
      WendBlitterSetPalette(b, palette, 0);
      char name[64];
      WendBlitterDescribe(b, name);
      int32_t scale = (flags & WEND_BLIT_DOUBLE) ? 2 : 1, bpp = (flags & WEND_BLIT_16MASK) ? 2 : 1;
      int32_t pitch = W * scale * bpp;
      std::vector<uint8_t> dst((size_t)pitch * H * scale), copy(dst.size());
      // The interlaced modes write every other line: half the bytes.
      size_t outBytes = (flags & WEND_BLIT_INTERLACE) ? dst.size() / 2 : dst.size();
      double blits = Median([&] {
        WendBlitterConvert(b, dst.data(), pitch, 0, 0, src.data(), W, 0, 0, W, H);
        return 1.0;
      });
      double copies = Median([&] {
        memcpy(copy.data(), dst.data(), outBytes);
        return 1.0;
      });
      printf("blit 640 x 480 %-28s %8.0f frames/s %8.1f Mpixel/s; memcpy of %7zu bytes %8.0f/s; "
             "blit takes %.2f x memcpy\n",
             name, blits, blits * W * H / 1e6, outBytes, copies, copies / blits);
      WendBlitterDestroy(b);
    }
  }
  WendSetMMX(1);
}

#ifdef KOR_HAVE_CLIPS
// A natural 640 x 480 clip, lossless, at 15 frames a second; "" on failure.
static std::string MakeNatural() {
  char tmp[512];
  PlatTempDir(tmp, sizeof tmp);
  std::string tmpl = std::string(tmp) + "wenderbench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back(0);
  if (!mkdtemp(dir.data())) return "";
  std::string path = std::string(dir.data()) + "/natural-640x480.wdr";
  BenchClip c = BenchNatural(640, 480, 30);
  WendMake* m = WendMakeOpen(path.c_str(), 640, 480, -6667, 0, 0, 0, 0, nullptr);
  if (!m) return "";
  for (const std::vector<uint8_t>& f : c.frames) WendMakePutFrame(m, f.data(), 640, c.palette.data());
  return WendMakeClose(m, 0) ? path : "";
}
#endif

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--vectors") && i + 1 < argc) {
      std::string best = Richest(argv[++i]);
      if (best.empty()) {
        fprintf(stderr, "wenderbench: no Wender vectors in %s/wender\n", argv[i]);
        return 1;
      }
      files.push_back(best);
    } else if (argv[i][0] == '-') {
      fprintf(stderr, "usage: wenderbench FILE.wdr [...] | --vectors DIR\n");
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    fprintf(stderr, "usage: wenderbench FILE.wdr [...] | --vectors DIR\n");
    return 2;
  }
  std::string natural;
#ifdef KOR_HAVE_CLIPS
  natural = MakeNatural();
  if (natural.empty()) {
    fprintf(stderr, "wenderbench: the natural clip could not be made\n");
    return 1;
  }
  files.push_back(natural);
#endif
  std::vector<uint8_t> picture;
  uint8_t palette[768];
  uint32_t w = 0, h = 0;
  int status = 0;
  for (const std::string& f : files)
    if ((status = BenchDecode(f, &picture, palette, &w, &h))) break;
  if (!status) BenchBlit(picture, palette, w, h);
  if (!natural.empty()) {
    unlink(natural.c_str());
    rmdir(natural.substr(0, natural.rfind('/')).c_str());
  }
  return status;
}
