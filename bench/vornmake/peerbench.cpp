// vornpeerbench: our encoder and decoder beside the programs a user would
// pick instead, on clips that pan and zoom slowly across three photographs
// (100 frames at 25 fps; hard cuts between the photographs).
//
// usage: vornpeerbench [--frames N] [--sizes vga,720p] [--decode-runs N] [--keep DIR]
//                      [--ours-only] [PHOTO.png|PHOTO.jpg ...]
//
// Without photographs the bench draws three of its own. For each size it
// encodes the clip at three rates with `kor convert` (the default speed on
// one and two threads, the reference mode --speed 0 on two) and, where
// installed, with vpxenc as VP8 (--good --cpu-used=4, one and two threads)
// and VP9 (two threads); it decodes every file, and prints encoding frames
// per second, the actual rate, PSNR of Y, Cb and Cr against the clip, peak
// memory, the BD-rates of ours against VP8 and against the reference mode,
// and whole-process decoding speed of ours, vpxdec and dav1d on files of the
// same quality (ours at the middle rate; VP8 and AV1, made with aomenc, at
// the rate or quantiser that meets its PSNR Y). Every program runs as its
// own process reading the same YUV4MPEG2 file; times are wall times.
// --ours-only leaves the peers out (ours against the reference mode alone).
//        (--vectors DIR is accepted and ignored)
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/vornmake/photo.h"
#include "vornmake/prepare.h"
#include "vornmake/vmk.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// ---------------------------------------------------------------- processes

struct Run {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the process
  double peakMB = 0;      // largest resident size
};

// The process's peak resident size (VmHWM) in MB, 0 when it cannot be read.
double PeakMB(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  double mb = 0;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, "VmHWM:", 6)) mb = atof(line + 6) / 1024.0;
  fclose(f);
  return mb;
}

// Runs argv with standard output to `out` (null: /dev/null) and standard
// error to /dev/null. The peak memory is sampled every millisecond from the moment
// the program runs: the kernel's own maximum (ru_maxrss) would count this
// bench's pictures, which the child holds until it executes the program.
Run Exec(const std::vector<std::string>& argv, const char* out = nullptr) {
  Run r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int started[2];  // closed on exec: end of file tells the program runs
  if (pipe2(started, O_CLOEXEC) != 0) return r;
  const double t0 = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(started[0]);
    close(started[1]);
    return r;
  }
  if (pid == 0) {
    close(started[0]);
    const int o = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open("/dev/null", O_WRONLY);
    if (o >= 0) dup2(o, 1);
    if (e >= 0) dup2(e, 2);
    // No program may wait for an answer from the terminal.
    const int i = open("/dev/null", O_RDONLY);
    if (i >= 0) dup2(i, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(started[1]);
  char byte;
  while (read(started[0], &byte, 1) > 0) {
  }
  close(started[0]);
  int status = 0;
  rusage ru;
  for (;;) {
    const double mb = PeakMB(pid);
    if (mb > r.peakMB) r.peakMB = mb;
    const pid_t done = wait4(pid, &status, WNOHANG, &ru);
    if (done == pid) break;
    if (done < 0) return r;
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  r.seconds = Now() - t0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  return r;
}

bool Have(const char* program) {
  return Exec({"sh", "-c", std::string("command -v ") + program}).ok;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------- pictures

// A clip's planes, 4:2:0, each plane its own width apart.
struct Clip {
  uint32_t w, h, frames;
  std::vector<std::vector<uint8_t>> y, cb, cr;
};

uint32_t ChromaW(const Clip& c) { return (c.w + 1) / 2; }
uint32_t ChromaH(const Clip& c) { return (c.h + 1) / 2; }

// Draws the clip and converts it as the encoder does.
Clip MakeClip(const std::vector<BenchPhoto>& photos, uint32_t w, uint32_t h, uint32_t frames) {
  Clip c{w, h, frames, {}, {}, {}};
  const uint32_t pw = (w + 7) & ~7u, ph = (h + 7) & ~7u;
  const uint32_t cw = (((w + 1) / 2) + 7) & ~7u, ch = (((h + 1) / 2) + 7) & ~7u;
  VmkPrepareGeometry g = {w, h, (int32_t)w * 4, 0, w, h, pw, ph, cw, ch};
  std::vector<uint8_t> bgra((size_t)w * h * 4), s0(bgra.size()), s1(bgra.size());
  std::vector<uint8_t> y((size_t)pw * ph), a(y.size()), cr((size_t)cw * ch), cb(cr.size());
  for (uint32_t t = 0; t < frames; t++) {
    BenchPhotoClipFrame(photos, w, h, t, frames, bgra.data());
    VmkPrepare(&g, bgra.data(), 0, 0, y.data(), cr.data(), cb.data(), a.data(), s0.data(), s1.data());
    std::vector<uint8_t> py((size_t)w * h), pcb((size_t)ChromaW(c) * ChromaH(c)), pcr(pcb.size());
    for (uint32_t r = 0; r < h; r++) memcpy(&py[(size_t)r * w], &y[(size_t)r * pw], w);
    for (uint32_t r = 0; r < ChromaH(c); r++) {
      memcpy(&pcb[(size_t)r * ChromaW(c)], &cb[(size_t)r * cw], ChromaW(c));
      memcpy(&pcr[(size_t)r * ChromaW(c)], &cr[(size_t)r * cw], ChromaW(c));
    }
    c.y.push_back(std::move(py));
    c.cb.push_back(std::move(pcb));
    c.cr.push_back(std::move(pcr));
  }
  return c;
}

bool WriteY4m(const std::string& path, const Clip& c) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "YUV4MPEG2 W%u H%u F25:1 Ip A1:1 C420jpeg\n", c.w, c.h);
  for (uint32_t t = 0; t < c.frames; t++) {
    fputs("FRAME\n", f);
    fwrite(c.y[t].data(), 1, c.y[t].size(), f);
    fwrite(c.cb[t].data(), 1, c.cb[t].size(), f);
    fwrite(c.cr[t].data(), 1, c.cr[t].size(), f);
  }
  return fclose(f) == 0;
}

struct Quality {
  bool ok = false;
  double psnr[3] = {0, 0, 0};  // Y, Cb, Cr
};

// PSNR of a decoded file against the clip: raw planes (i420) or YUV4MPEG2
// (header and FRAME lines skipped).
Quality Compare(const Clip& c, const std::string& path, bool y4m) {
  Quality q;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return q;
  char line[256];
  if (y4m && !fgets(line, sizeof line, f)) {
    fclose(f);
    return q;
  }
  const size_t ny = (size_t)c.w * c.h, nc = (size_t)ChromaW(c) * ChromaH(c);
  std::vector<uint8_t> pic(ny + 2 * nc);
  double se[3] = {0, 0, 0};
  uint32_t got = 0;
  while (got < c.frames) {
    if (y4m && !fgets(line, sizeof line, f)) break;
    if (fread(pic.data(), 1, pic.size(), f) != pic.size()) break;
    const uint8_t* planes[3] = {c.y[got].data(), c.cb[got].data(), c.cr[got].data()};
    const uint8_t* dec[3] = {pic.data(), pic.data() + ny, pic.data() + ny + nc};
    for (int i = 0; i < 3; i++) {
      const size_t n = i ? nc : ny;
      double s = 0;
      for (size_t k = 0; k < n; k++) {
        const int d = planes[i][k] - dec[i][k];
        s += d * d;
      }
      se[i] += s;
    }
    got++;
  }
  fclose(f);
  if (got != c.frames) return q;
  q.ok = true;
  for (int i = 0; i < 3; i++) {
    const double n = (double)c.frames * (i ? nc : ny);
    q.psnr[i] = 10 * log10(255.0 * 255.0 * n / std::max(se[i], 1e-9));
  }
  return q;
}

// ---------------------------------------------------------------- encoders

struct Point {
  bool ok = false;
  double fps = 0, cpuMs = 0, kbps = 0, peakMB = 0;  // cpuMs: processor time a frame
  Quality q;
  std::string file;
};

struct Bench {
  std::string dir, kor, y4m, dec, decRaw;
  const Clip* clip;
};

double Kbps(const Bench& b, long bytes) { return bytes * 8.0 * 25 / b.clip->frames / 1000; }

// speed < 0: the encoder's default.
Point Ours(const Bench& b, uint32_t rate, uint32_t threads, int speed, const std::string& name) {
  Point p;
  p.file = b.dir + "/" + name + ".vrn";
  std::vector<std::string> argv = {b.kor, "convert", b.y4m, p.file, "--rate", std::to_string(rate),
                                   "--threads", std::to_string(threads), "--quiet"};
  if (speed >= 0) {
    argv.push_back("--speed");
    argv.push_back(std::to_string(speed));
  }
  const Run r = Exec(argv);
  if (!r.ok) return p;
  p.fps = b.clip->frames / r.seconds;
  p.cpuMs = r.cpuSeconds * 1000 / b.clip->frames;
  p.peakMB = r.peakMB;
  p.kbps = Kbps(b, FileSize(p.file));
  if (!Exec({b.kor, "convert", p.file, b.dec}).ok) return p;
  p.q = Compare(*b.clip, b.dec, true);
  p.ok = p.q.ok;
  return p;
}

// IVF: 32-byte file header, 12 bytes before each frame.
long IvfPayload(const std::string& path, uint32_t frames) { return FileSize(path) - 32 - 12 * (long)frames; }

// At a rate (kbit/s), or at a fixed quantiser q (0..63) when q >= 0.
Point Vpx(const Bench& b, const char* codec, double kbps, uint32_t threads, const std::string& name, int q = -1) {
  Point p;
  p.file = b.dir + "/" + name + ".ivf";
  std::vector<std::string> argv = {"vpxenc", std::string("--codec=") + codec, "--good", "--cpu-used=4",
                                   "--passes=1", "--end-usage=vbr", "--kf-max-dist=250",
                                   "--threads=" + std::to_string(threads), "-q", "-o", p.file, b.y4m};
  if (q >= 0) {
    // Equal bounds draw a warning that waits for an answer unless told not to.
    argv.insert(argv.begin() + 7, {"--target-bitrate=1000000", "--min-q=" + std::to_string(q),
                                   "--max-q=" + std::to_string(q), "--disable-warning-prompt"});
  } else {
    argv.insert(argv.begin() + 7, "--target-bitrate=" + std::to_string((long)(kbps + 0.5)));
  }
  if (!strcmp(codec, "vp9")) argv.insert(argv.end() - 4, "--row-mt=1");
  const Run r = Exec(argv);
  if (!r.ok) return p;
  p.fps = b.clip->frames / r.seconds;
  p.cpuMs = r.cpuSeconds * 1000 / b.clip->frames;
  p.peakMB = r.peakMB;
  p.kbps = Kbps(b, IvfPayload(p.file, b.clip->frames));
  if (!Exec({"vpxdec", "--i420", "-o", b.decRaw, p.file}).ok) return p;
  p.q = Compare(*b.clip, b.decRaw, false);
  p.ok = p.q.ok;
  return p;
}

Point Av1(const Bench& b, int cq, const std::string& name) {
  Point p;
  p.file = b.dir + "/" + name + ".ivf";
  const Run r = Exec({"aomenc", "--good", "--cpu-used=6", "--passes=1", "--end-usage=q",
                      "--cq-level=" + std::to_string(cq), "--kf-max-dist=250", "--threads=2", "--ivf", "-q",
                      "-o", p.file, b.y4m});
  if (!r.ok) return p;
  p.fps = b.clip->frames / r.seconds;
  p.kbps = Kbps(b, IvfPayload(p.file, b.clip->frames));
  if (!Exec({"dav1d", "-q", "-i", p.file, "-o", b.dec}).ok) return p;
  p.q = Compare(*b.clip, b.dec, true);
  p.ok = p.q.ok;
  return p;
}

// Whole-process decoding speed, frames per second of wall time and of
// processor time (medians of runs).
struct DecodeSpeed {
  double fps = 0, cpuFps = 0;
};
DecodeSpeed DecodeFps(const std::vector<std::string>& argv, const char* out, uint32_t frames, uint32_t runs) {
  std::vector<double> fps, cpu;
  DecodeSpeed d;
  for (uint32_t i = 0; i < runs; i++) {
    const Run r = Exec(argv, out);
    if (!r.ok) return d;
    fps.push_back(frames / r.seconds);
    cpu.push_back(frames / std::max(r.cpuSeconds, 1e-6));
  }
  d.fps = Median(fps);
  d.cpuFps = Median(cpu);
  return d;
}

// ---------------------------------------------------------------- BD-rate

// log10 of the rate at quality y, interpolated piecewise linearly over the
// points sorted by quality.
double LogRateAt(const std::vector<Point>& pts, double y) {
  for (size_t i = 0; i + 1 < pts.size(); i++)
    if (y <= pts[i + 1].q.psnr[0] || i + 2 == pts.size()) {
      const double y0 = pts[i].q.psnr[0], y1 = pts[i + 1].q.psnr[0];
      const double r0 = log10(pts[i].kbps), r1 = log10(pts[i + 1].kbps);
      return y1 == y0 ? r0 : r0 + (r1 - r0) * (y - y0) / (y1 - y0);
    }
  return log10(pts[0].kbps);
}

// Average rate difference of `test` against `ref` at equal PSNR Y over the
// qualities both reach, in per cent (negative: test needs fewer bits); NAN
// when they do not overlap.
double BdRate(std::vector<Point> test, std::vector<Point> ref) {
  auto bad = [](const Point& p) { return !p.ok; };
  test.erase(std::remove_if(test.begin(), test.end(), bad), test.end());
  ref.erase(std::remove_if(ref.begin(), ref.end(), bad), ref.end());
  if (test.size() < 2 || ref.size() < 2) return NAN;
  auto byQ = [](const Point& a, const Point& b) { return a.q.psnr[0] < b.q.psnr[0]; };
  std::sort(test.begin(), test.end(), byQ);
  std::sort(ref.begin(), ref.end(), byQ);
  const double lo = std::max(test.front().q.psnr[0], ref.front().q.psnr[0]);
  const double hi = std::min(test.back().q.psnr[0], ref.back().q.psnr[0]);
  if (hi <= lo) return NAN;
  const int steps = 200;
  double sum = 0;
  for (int i = 0; i <= steps; i++) {
    const double y = lo + (hi - lo) * i / steps;
    sum += (LogRateAt(test, y) - LogRateAt(ref, y)) * (i == 0 || i == steps ? 0.5 : 1);
  }
  return (pow(10, sum / steps) - 1) * 100;
}

// ---------------------------------------------------------------- report

void PrintHeader() {
  printf("%-5s %-14s %3s %8s %8s %9s %7s %7s %7s %8s\n", "size", "encoder", "thr", "enc fps", "cpu ms/f", "kbit/s",
         "PSNR Y", "PSNR Cb", "PSNR Cr", "peak MB");
}

void PrintPoint(const char* size, const char* name, uint32_t threads, const Point& p) {
  if (!p.ok) {
    printf("%-5s %-14s %3u (failed)\n", size, name, threads);
    return;
  }
  printf("%-5s %-14s %3u %8.1f %8.1f %9.0f %7.2f %7.2f %7.2f %8.1f\n", size, name, threads, p.fps, p.cpuMs, p.kbps,
         p.q.psnr[0], p.q.psnr[2], p.q.psnr[1], p.peakMB);
  fflush(stdout);
}

// The file of a quantiser level 0..63 (finer first) whose PSNR Y comes
// nearest to y, by bisection.
template <class Encode>
Point Match(double y, Encode encode) {
  Point best;
  int lo = 0, hi = 63;
  for (int i = 0; i < 6 && lo <= hi; i++) {
    const int q = (lo + hi) / 2;
    const Point p = encode(q);
    if (!p.ok) break;
    if (!best.ok || fabs(p.q.psnr[0] - y) < fabs(best.q.psnr[0] - y)) best = p;
    if (p.q.psnr[0] > y) lo = q + 1;
    else hi = q - 1;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t frames = 100, decodeRuns = 5;
  std::string sizes = "vga,720p", keep;
  std::vector<std::string> photoNames;
  bool oursOnly = false;  // no peers: ours against --speed 0 alone
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--sizes") && i + 1 < argc) sizes = argv[++i];
    else if (!strcmp(argv[i], "--decode-runs") && i + 1 < argc) decodeRuns = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    else if (!strcmp(argv[i], "--vectors") && i + 1 < argc) i++;
    else if (!strcmp(argv[i], "--ours-only")) oursOnly = true;
    else if (argv[i][0] == '-') {
      fprintf(stderr,
              "usage: vornpeerbench [--frames N] [--sizes vga,720p] [--decode-runs N] [--keep DIR] "
              "[--ours-only] [PHOTO.png|PHOTO.jpg ...]\n");
      return 2;
    } else {
      photoNames.push_back(argv[i]);
    }
  }
  frames = std::max(frames, 6u);
  decodeRuns = std::max(decodeRuns, 1u);

  // kor lies beside this program.
  std::string self = argv[0];
  const size_t slash = self.rfind('/');
  Bench b;
  b.kor = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/kor";
  if (access(b.kor.c_str(), X_OK) != 0) {
    fprintf(stderr, "vornpeerbench: %s: not found (build the kor target)\n", b.kor.c_str());
    return 1;
  }
  char tmpl[] = "/tmp/vornpeerbench-XXXXXX";
  if (!keep.empty()) {
    mkdir(keep.c_str(), 0755);
    b.dir = keep;
  } else if (mkdtemp(tmpl)) {
    b.dir = tmpl;
  } else {
    fprintf(stderr, "vornpeerbench: cannot make a working folder in /tmp\n");
    return 1;
  }
  b.y4m = b.dir + "/clip.y4m";
  b.dec = b.dir + "/decoded.y4m";
  b.decRaw = b.dir + "/decoded.yuv";

  std::vector<BenchPhoto> loaded;
  for (const std::string& n : photoNames) {
    BenchPhoto p;
    std::string error;
    if (!BenchPhotoLoad(n, &p, &error)) {
      fprintf(stderr, "vornpeerbench: %s: %s\n", n.c_str(), error.c_str());
      return 1;
    }
    loaded.push_back(std::move(p));
  }
  const bool vpx = !oursOnly && Have("vpxenc") && Have("vpxdec"), vp9 = vpx, dav1d = !oursOnly && Have("dav1d"),
             aom = !oursOnly && Have("aomenc");
  printf("%u frames at 25 fps; %s; every program a process of its own reading the same YUV4MPEG2 file\n", frames,
         loaded.empty() ? "three drawn photographs" : "photographs from the command line");
  printf("ours: kor convert --rate B/s [--speed 0] --threads N; VP8/VP9: vpxenc --good --cpu-used=4 --passes=1 "
         "--end-usage=vbr\n");
  if (!vpx && !oursOnly) printf("(vpxenc/vpxdec not found: apt-get install vpx-tools adds VP8 and VP9)\n");
  if ((!dav1d || !aom) && !oursOnly) printf("(dav1d or aomenc not found: apt-get install dav1d aom-tools adds AV1 decoding)\n");

  const struct {
    const char* name;
    uint32_t w, h;
    uint32_t rates[3];  // bytes per second
  } configs[] = {{"vga", 640, 480, {150000, 400000, 1000000}}, {"720p", 1280, 720, {400000, 1200000, 3000000}}};
  for (const auto& c : configs) {
    if (sizes.find(c.name) == std::string::npos) continue;
    std::vector<BenchPhoto> photos;
    if (loaded.empty()) {
      for (uint32_t s = 0; s < 3; s++) photos.push_back(BenchPhotoDraw(c.w * 3 / 2, c.h * 3 / 2, 17 + 12 * s));
    } else {
      for (const BenchPhoto& p : loaded) photos.push_back(BenchPhotoFit(p, c.w * 2, c.h * 2));
    }
    const Clip clip = MakeClip(photos, c.w, c.h, frames);
    b.clip = &clip;
    if (!WriteY4m(b.y4m, clip)) {
      fprintf(stderr, "vornpeerbench: cannot write %s\n", b.y4m.c_str());
      return 1;
    }
    printf("\n");
    PrintHeader();
    std::vector<Point> ours1, ours2, ref, vp8a, vp8b, vp9v;
    bool same = true;
    for (int k = 0; k < 3; k++) {
      const uint32_t rate = c.rates[k];
      const std::string tag = std::string(c.name) + "-" + std::to_string(k);
      ours1.push_back(Ours(b, rate, 1, -1, tag + "-ours1"));
      PrintPoint(c.name, "ours", 1, ours1.back());
      ours2.push_back(Ours(b, rate, 2, -1, tag + "-ours2"));
      PrintPoint(c.name, "ours", 2, ours2.back());
      std::vector<std::string> cmp = {"cmp", "-s", ours1.back().file, ours2.back().file};
      same = same && Exec(cmp).ok;
      ref.push_back(Ours(b, rate, 2, 0, tag + "-ref"));
      PrintPoint(c.name, "ours --speed 0", 2, ref.back());
      if (vpx) {
        const double kbps = rate * 8.0 / 1000;
        vp8a.push_back(Vpx(b, "vp8", kbps, 1, tag + "-vp8a"));
        PrintPoint(c.name, "VP8", 1, vp8a.back());
        vp8b.push_back(Vpx(b, "vp8", kbps, 2, tag + "-vp8b"));
        PrintPoint(c.name, "VP8", 2, vp8b.back());
      }
      if (vp9) {
        vp9v.push_back(Vpx(b, "vp9", rate * 8.0 / 1000, 2, tag + "-vp9"));
        PrintPoint(c.name, "VP9", 2, vp9v.back());
      }
    }
    printf("%s: files on 1 and 2 threads identical: %s\n", c.name, same ? "yes" : "NO");
    printf("%s: BD-rate of ours (PSNR Y): against --speed 0 %+.1f %%", c.name, BdRate(ours2, ref));
    if (vpx) printf(", against VP8 %+.1f %%", BdRate(ours2, vp8b));
    if (vp9) printf(", against VP9 %+.1f %%", BdRate(ours2, vp9v));
    printf("\n");
    auto speedRatio = [](const std::vector<Point>& a, const std::vector<Point>& r) {
      std::vector<double> v;
      for (size_t i = 0; i < a.size() && i < r.size(); i++)
        if (a[i].ok && r[i].ok) v.push_back(a[i].fps / r[i].fps);
      return Median(v);
    };
    auto cpuRatio = [](const std::vector<Point>& a, const std::vector<Point>& r) {
      std::vector<double> v;
      for (size_t i = 0; i < a.size() && i < r.size(); i++)
        if (a[i].ok && r[i].ok) v.push_back(r[i].cpuMs / a[i].cpuMs);
      return Median(v);
    };
    printf("%s: encoding speed, ours against --speed 0 (2 threads): %.2fx wall, %.2fx processor time; "
           "second thread: %.2fx wall\n",
           c.name, speedRatio(ours2, ref), cpuRatio(ours2, ref), speedRatio(ours2, ours1));

    // Decoding at equal quality: ours at the middle rate; the others made to
    // meet its PSNR Y.
    const Point& mid = ours2[1];
    if (!mid.ok) continue;
    const double target = mid.q.psnr[0];
    printf("%s: decoding at PSNR Y %.2f dB (ours %.0f kbit/s", c.name, target, mid.kbps);
    const DecodeSpeed oursFps = DecodeFps({b.kor, "convert", mid.file, "-"}, nullptr, frames, decodeRuns);
    Point vp8Eq, av1Eq;
    if (vpx) {
      vp8Eq = Match(target, [&](int q) { return Vpx(b, "vp8", 0, 2, std::string(c.name) + "-vp8-q" + std::to_string(q), q); });
      if (vp8Eq.ok) printf(", VP8 %.0f kbit/s at %.2f dB", vp8Eq.kbps, vp8Eq.q.psnr[0]);
    }
    if (dav1d && aom) {
      av1Eq = Match(target, [&](int q) { return Av1(b, q, std::string(c.name) + "-av1-q" + std::to_string(q)); });
      if (av1Eq.ok) printf(", AV1 %.0f kbit/s at %.2f dB", av1Eq.kbps, av1Eq.q.psnr[0]);
    }
    printf(")\n");
    printf("%s: decode fps (whole process, median of %u; wall / per second of processor time): ours %.0f / %.0f",
           c.name, decodeRuns, oursFps.fps, oursFps.cpuFps);
    if (vp8Eq.ok) {
      const DecodeSpeed d = DecodeFps({"vpxdec", "--i420", "-o", "/dev/null", vp8Eq.file}, nullptr, frames, decodeRuns);
      printf(", vpxdec %.0f / %.0f", d.fps, d.cpuFps);
    }
    if (av1Eq.ok) {
      const DecodeSpeed d =
          DecodeFps({"dav1d", "-q", "-i", av1Eq.file, "-o", "/dev/null", "--muxer", "yuv"}, nullptr, frames, decodeRuns);
      printf(", dav1d %.0f / %.0f", d.fps, d.cpuFps);
    }
    printf("\n");
    if (vpx && mid.ok && vp8b[1].ok)
      printf("%s: encoder peak memory at the middle rate, 2 threads: ours %.1f MB, VP8 %.1f MB\n", c.name, mid.peakMB,
             vp8b[1].peakMB);
    fflush(stdout);
  }
  if (keep.empty()) Exec({"rm", "-rf", b.dir});
  return 0;
}
