// vornmakebench: encoding speed and quality on generated clips that move
// like real video (pans and zooms over textured scenes), at 640 x 480 and
// 1280 x 720 and a few data rates. Prints frames per second on 1 and 2
// threads, PSNR of Y, Cb and Cr against the encoder's prepared planes, and
// how far frames went over their maximum.
//
// usage: vornmakebench [--frames N] [--sizes vga,720p] [--rates R1,R2] [--runs N]
//                      [--stages] [--out DIR] [--save DIR] [--no-vp8]
// Where vpxenc and vpxdec are installed (Debian's vpx-tools), each clip is
// also encoded as VP8 at the same data rate and measured the same way.
//        (--vectors DIR is accepted and ignored)
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/vornmake/photo.h"
#include "platform/plat.h"
#include "vornmake/prepare.h"
#include "vornmake/vmk.h"
#include "vornmake/vornmake.h"

namespace {

// Frame t of a camera that pans across the scene and zooms in and out,
// sampled bilinearly into blue, green, red, alpha pixels.
void Camera(const BenchPhoto& s, uint32_t w, uint32_t h, uint32_t t, uint8_t* bgra) {
  // zoom swings between 0.75 and 1.25. The centre drifts right by 1.7 pixels a frame on top of
  // slow sine wobbles, so there is steady horizontal motion.
  const float zoom = 1.0f + 0.25f * sinf(t * 0.07f);
  const float cx = s.w * 0.5f + (s.w * 0.25f) * sinf(t * 0.013f) + t * 1.7f - 30;
  const float cy = s.h * 0.5f + (s.h * 0.12f) * sinf(t * 0.021f);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      float sx = cx + ((float)x - w * 0.5f) / zoom, sy = cy + ((float)y - h * 0.5f) / zoom;
      // Clamping to size - 2 keeps the right neighbour (a + 3) and the next row (c) inside the
      // scene.
      sx = std::clamp(sx, 0.0f, (float)s.w - 2);
      sy = std::clamp(sy, 0.0f, (float)s.h - 2);
      int x0 = (int)sx, y0 = (int)sy;
      float fx = sx - x0, fy = sy - y0;
      const uint8_t* a = &s.rgb[((size_t)y0 * s.w + (uint32_t)x0) * 3];
      const uint8_t* c = a + (size_t)s.w * 3;
      uint8_t* p = bgra + ((size_t)y * w + x) * 4;
      for (int k = 0; k < 3; k++) {
        float top = a[k] + (a[k + 3] - a[k]) * fx, bottom = c[k] + (c[k + 3] - c[k]) * fx;
        p[2 - k] = (uint8_t)(top + (bottom - top) * fy + 0.5f);
      }
      p[3] = 255;
    }
}

// ---------------------------------------------------------------- runs

struct Quality {
  // Per plane (Y, Cb, Cr): the sum of squared differences and the sample count, which together
  // give PSNR.
  double se[3] = {0, 0, 0};
  uint64_t n[3] = {0, 0, 0};
  std::vector<uint8_t> src[3];  // prepared planes of the frame in flight
  // Prepared planes indexed [plane][frame], filled only in quality runs. They have the padded
  // pitch of the encoder.
  std::vector<std::vector<uint8_t>> prepared[3];
  uint32_t w, h;
  // handle->lastStep as it stood when each frame's hook ran. Encode compares it with how far that
  // frame went over the maximum.
  std::vector<uint32_t> lastStep;  // per frame, bytes
  VornMakeHandle* handle;
  bool keep;  // keep the reconstructions
  std::vector<std::vector<uint8_t>> recon[3];
  // Stage times copied at each hook. The copy from the last frame is what Encode reports.
  uint64_t stageUs[VMK_STAGES];
};

// Keeps a copy of each reconstruction; the comparison runs after the timed
// calls.
void Hook(void* user, uint32_t frame, const VmkPlane* recon, uint32_t) {
  Quality* q = (Quality*)user;
  // lastStep and stage times are recorded on every run, even when reconstructions are not kept.
  q->lastStep[frame] = q->handle->lastStep;
  memcpy(q->stageUs, q->handle->stageUs, sizeof q->stageUs);
  if (!q->keep) return;
  // Plane order is Y, Cb, Cr, to match the indices of prepared.
  const int planes[3] = {VMK_Y, VMK_CB, VMK_CR};
  for (int i = 0; i < 3; i++)
    q->recon[i][frame].assign(recon[planes[i]].data,
                              recon[planes[i]].data + (size_t)recon[planes[i]].width * recon[planes[i]].height);
}

// Compares only the visible w x h area of each plane, skipping padding. Chroma planes are half
// size rounded up, so 481 rows become 241.
void Measure(Quality* q, uint32_t frames, uint32_t pitchY, uint32_t pitchC) {
  for (uint32_t f = 0; f < frames; f++)
    for (int i = 0; i < 3; i++) {
      const uint32_t pw = i ? pitchC : pitchY;
      const uint32_t w = i ? (q->w + 1) / 2 : q->w, h = i ? (q->h + 1) / 2 : q->h;
      const std::vector<uint8_t>& s = q->prepared[i][f];
      const std::vector<uint8_t>& r = q->recon[i][f];
      // Frames whose reconstruction was never delivered add nothing to the totals.
      if (r.empty()) continue;
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
          int d = s[(size_t)y * pw + x] - r[(size_t)y * pw + x];
          q->se[i] += d * d;
        }
      q->n[i] += (uint64_t)w * h;
    }
}

uint64_t CpuUs() {
  timespec t;
  // Processor time of the whole process, so the time of both encoder threads counts.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (uint64_t)t.tv_sec * 1000000 + (uint64_t)t.tv_nsec / 1000;
}

struct Result {
  double fps;
  double cpuMs;  // processor time per frame, all threads
  double psnr[3];
  double bytesPerFrame;
  uint32_t overMax;     // frames whose record exceeds the maximum
  uint32_t worstOver;   // bytes over the maximum, worst frame
  uint32_t overStep;    // frames over the maximum by more than their last allocation step
  double stageMs[VMK_STAGES];  // wall time per frame in each stage
  // The prepared planes (quality runs): Y, Cb, Cr per frame, padded pitch.
  std::vector<std::vector<uint8_t>> prepared[3];
  uint32_t pitchY, pitchC;
  std::vector<uint8_t> file;
};

Result Encode(const BenchPhoto& scene, uint32_t w, uint32_t h, uint32_t frames, uint32_t rate, uint32_t threads,
              const std::string& path, bool quality) {
  Result r{};
  VornMakeSetMaxCPUs(threads);
  // The per-frame share at 25 fps, with the maximum at twice that. For example, 400000 bytes/s
  // gives a target of 16000 and a maximum of 32000.
  const uint32_t target = rate / 25, maximum = 2 * target;
  VornMakeHandle* hd =
      VornMake(path.c_str(), (int32_t)w * 4, (int32_t)w, h, frames, 250, 0, 25, 1, 0, nullptr, 16, nullptr);
  if (!hd) {
    fprintf(stderr, "vornmakebench: cannot create %s\n", path.c_str());
    exit(1);
  }
  Quality q;
  q.w = w;
  q.h = h;
  q.handle = hd;
  q.keep = quality;
  q.lastStep.assign(frames, 0);
  for (auto& r : q.recon) r.resize(frames);
  for (auto& p : q.prepared) p.resize(frames);
  // The hook must be set before the first VornMakePutVideo so that frame 0 is recorded.
  hd->frameHook = Hook;
  hd->frameHookUser = &q;
  VmkPrepareGeometry g = {w, h, (int32_t)w * 4, 0, w, h, hd->paddedWidth, hd->paddedHeight, hd->chromaWidth,
                          hd->chromaHeight};
  std::vector<uint8_t> bgra((size_t)w * h * 4), s0(bgra.size()), s1(bgra.size());
  uint64_t spent = 0, cpu = 0;
  for (uint32_t t = 0; t < frames; t++) {
    Camera(scene, w, h, t, bgra.data());
    // Preparation for quality runs happens outside the timed section, so the fps figures do not
    // include it.
    if (quality) {
      std::vector<uint8_t> y((size_t)hd->paddedWidth * hd->paddedHeight), a(y.size());
      std::vector<uint8_t> cr((size_t)hd->chromaWidth * hd->chromaHeight), cb(cr.size());
      // s0 and s1 are scratch buffers the size of a BGRA frame, reused for each frame.
      VmkPrepare(&g, bgra.data(), 0, 0, y.data(), cr.data(), cb.data(), a.data(), s0.data(), s1.data());
      q.prepared[0][t] = std::move(y);
      q.prepared[1][t] = std::move(cb);
      q.prepared[2][t] = std::move(cr);
    }
    // Only the encoder call is timed: wall clock time for fps and processor time for cpu ms.
    uint64_t t0 = PlatClockUs(), c0 = CpuUs();
    VornMakePutVideo(hd, target, maximum, 0, 0, 0, bgra.data());
    spent += PlatClockUs() - t0;
    cpu += CpuUs() - c0;
  }
  uint64_t t0 = PlatClockUs(), c0 = CpuUs();
  // Pitches are read before VornMakeClose, and hd is not used after the close.
  const uint32_t pitchY = hd->paddedWidth, pitchC = hd->chromaWidth;
  // Closing is timed as well, and its time is counted with the frames.
  VornMakeClose(hd, 0);
  spent += PlatClockUs() - t0;
  cpu += CpuUs() - c0;
  r.fps = frames / (spent / 1e6);
  if (quality) Measure(&q, frames, pitchY, pitchC);
  r.pitchY = pitchY;
  r.pitchC = pitchC;
  if (quality)
    for (int i = 0; i < 3; i++) r.prepared[i] = std::move(q.prepared[i]);
  r.cpuMs = cpu / 1000.0 / frames;
  for (int i = 0; i < VMK_STAGES; i++) r.stageMs[i] = q.stageUs[i] / 1000.0 / frames;
  // PSNR = 10·log10(255²·n / se). A mean squared error of 4 gives 42.1 dB. The 1e-9 floor avoids
  // dividing by zero on an exact match, and planes with no samples report 0.
  for (int i = 0; i < 3; i++) r.psnr[i] = q.n[i] ? 10 * log10(255.0 * 255.0 * q.n[i] / std::max(q.se[i], 1e-9)) : 0;
  FILE* f = fopen(path.c_str(), "rb");
  if (f) {
    fseek(f, 0, SEEK_END);
    r.file.resize((size_t)ftell(f));
    fseek(f, 0, SEEK_SET);
    if (fread(r.file.data(), 1, r.file.size(), f) != r.file.size()) r.file.clear();
    fclose(f);
  }
  // The file is expected to hold a 44-byte header followed by frames + 1 little-endian offsets.
  // Sizes are measured only when the file is long enough to hold that table.
  if (r.file.size() >= 44 + 4 * ((size_t)frames + 1)) {
    auto le = [&](size_t at) { return (uint32_t)r.file[at] | r.file[at + 1] << 8 | r.file[at + 2] << 16 | (uint32_t)r.file[at + 3] << 24; };
    uint64_t total = 0;
    for (uint32_t i = 0; i < frames; i++) {
      // A frame's size is the difference of consecutive offsets with bit 0 cleared. For offsets
      // 1000 and 17001 it is 17000 - 1000 = 16000.
      uint32_t size = (le(44 + 4 * (i + 1)) & ~1u) - (le(44 + 4 * i) & ~1u);
      total += size;
      if (size > maximum) {
        r.overMax++;
        r.worstOver = std::max(r.worstOver, size - maximum);
        // Counted only in quality runs.
        if (quality && size - maximum > q.lastStep[i]) r.overStep++;
      }
    }
    r.bytesPerFrame = (double)total / frames;
  }
  // The temporary file is removed. Its bytes stay in r.file for the same-file check and --save.
  unlink(path.c_str());
  return r;
}

// ---------------------------------------------------------------- VP8

// The prepared planes as a YUV4MPEG2 file (4:2:0, U = Cb, V = Cr).
bool WriteY4m(const std::string& path, const Result& r, uint32_t w, uint32_t h, uint32_t frames) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // 25 fps, progressive, square pixels, and 4:2:0 chroma with centred siting.
  fprintf(f, "YUV4MPEG2 W%u H%u F25:1 Ip A1:1 C420jpeg\n", w, h);
  for (uint32_t t = 0; t < frames; t++) {
    fputs("FRAME\n", f);
    for (int i = 0; i < 3; i++) {
      const uint32_t pw = i ? r.pitchC : r.pitchY, cw = i ? (w + 1) / 2 : w, ch = i ? (h + 1) / 2 : h;
      // Writes each row without the padded pitch, leaving packed planes as YUV4MPEG2 requires.
      for (uint32_t y = 0; y < ch; y++) fwrite(&r.prepared[i][t][(size_t)y * pw], 1, cw, f);
    }
  }
  // The result of fclose is checked because it reports write errors still held in the buffer.
  return fclose(f) == 0;
}

struct Vp8 {
  bool ok = false;
  double fps = 0, psnr[3] = {0, 0, 0}, bytesPerFrame = 0;
};

// Encodes the y4m file with vpxenc (VP8, good quality, speed 4, one pass,
// constant bit rate at the same data rate, 2 threads), decodes it with
// vpxdec and measures PSNR against the same planes as ours.
Vp8 RunVp8(const std::string& dir, const Result& r, uint32_t w, uint32_t h, uint32_t frames, uint32_t rate) {
  Vp8 v;
  // Temporary names carry the process id so that two benches running at once do not share files.
  const std::string base = dir + "/vornmakebench-" + std::to_string(getpid());
  const std::string y4m = base + ".y4m", ivf = base + ".ivf", yuv = base + ".yuv";
  if (!WriteY4m(y4m, r, w, h, frames)) return v;
  // vpxenc takes kbit/s, so bytes/s * 8 / 1000 converts the rate. 400000 bytes/s becomes 3200.
  const std::string enc = "vpxenc --codec=vp8 --good --cpu-used=4 --passes=1 --end-usage=cbr --threads=2 "
                          "--target-bitrate=" + std::to_string(rate * 8 / 1000) + " -q -o " + ivf + " " + y4m +
                          " 2>/dev/null";
  const uint64_t t0 = PlatClockUs();
  const int rc = system(enc.c_str());
  // Only vpxenc's run is timed, and that time gives the VP8 fps.
  const double seconds = (PlatClockUs() - t0) / 1e6;
  if (rc == 0 && system(("vpxdec --i420 -o " + yuv + " " + ivf + " 2>/dev/null").c_str()) == 0) {
    FILE* f = fopen(yuv.c_str(), "rb");
    FILE* g = fopen(ivf.c_str(), "rb");
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> pic((size_t)w * h + 2 * (size_t)cw * ch);
    double se[3] = {0, 0, 0};
    uint32_t got = 0;
    // vpxdec --i420 writes packed Y, U, V planes one frame after another. Each frame is read whole
    // and compared with the padded planes from our own run.
    while (f && got < frames && fread(pic.data(), 1, pic.size(), f) == pic.size()) {
      const uint8_t* plane = pic.data();
      for (int i = 0; i < 3; i++) {
        const uint32_t pw = i ? r.pitchC : r.pitchY, pwid = i ? cw : w, pht = i ? ch : h;
        for (uint32_t y = 0; y < pht; y++)
          for (uint32_t x = 0; x < pwid; x++) {
            const int d = r.prepared[i][got][(size_t)y * pw + x] - plane[(size_t)y * pwid + x];
            se[i] += d * d;
          }
        plane += (size_t)pwid * pht;
      }
      got++;
    }
    // Results count only if every frame decoded and the IVF file opened.
    if (got == frames && g) {
      fseek(g, 0, SEEK_END);
      const long size = ftell(g);
      v.ok = true;
      v.fps = frames / seconds;
      // Subtracts the 32-byte IVF file header and the 12-byte header of each frame, leaving the
      // coded data.
      v.bytesPerFrame = (double)(size - 32 - 12 * (long)frames) / frames;
      for (int i = 0; i < 3; i++) {
        const double n = (double)frames * (i ? (double)cw * ch : (double)w * h);
        v.psnr[i] = 10 * log10(255.0 * 255.0 * n / std::max(se[i], 1e-9));
      }
    }
    if (f) fclose(f);
    if (g) fclose(g);
  }
  unlink(y4m.c_str());
  unlink(ivf.c_str());
  unlink(yuv.c_str());
  return v;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // With an even count, returns the mean of the two middle values.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Names are listed in the order of the encoder's stage indices, and main prints the stage times in
// that order.
const char* const kStageNames[VMK_STAGES] = {"prepare", "rate",  "scratch", "colour", "analysis",
                                             "alloc",   "merge", "write",   "record"};

}  // namespace

int main(int argc, char** argv) {
  uint32_t frames = 20, runs = 1;
  bool stages = false, vp8 = true;
  std::string sizes = "vga,720p", dir = "/tmp", rates, save;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--sizes") && i + 1 < argc) sizes = argv[++i];
    else if (!strcmp(argv[i], "--rates") && i + 1 < argc) rates = std::string(",") + argv[++i] + ",";
    else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--stages")) stages = true;
    else if (!strcmp(argv[i], "--no-vp8")) vp8 = false;
    else if (!strcmp(argv[i], "--save") && i + 1 < argc) save = argv[++i];
    else if (!strcmp(argv[i], "--out") && i + 1 < argc) dir = argv[++i];
    else if (!strcmp(argv[i], "--vectors") && i + 1 < argc) i++;
    else {
      fprintf(stderr,
              "usage: vornmakebench [--frames N] [--sizes vga,720p] [--rates R1,R2] [--runs N] [--stages] "
              "[--out DIR] [--save DIR] [--no-vp8]\n");
      return 2;
    }
  }
  // At least 2 frames and 1 run.
  if (frames < 2) frames = 2;
  if (runs < 1) runs = 1;
  const struct {
    const char* name;
    uint32_t w, h;
    uint32_t rates[3];
  } configs[] = {{"vga", 640, 480, {150000, 400000, 1000000}}, {"720p", 1280, 720, {400000, 1200000, 3000000}}};
  printf("%u frames at 25 fps, window 16; rate in bytes per second; maximum = 2 x the per-frame share\n", frames);
  if (runs > 1) printf("fps and cpu ms/frame: medians of %u runs each\n", runs);
  if (vp8 && system("vpxenc --help > /dev/null 2>&1") != 0) {
    printf("(vpxenc not found: no VP8 comparison; apt-get install vpx-tools adds it)\n");
    vp8 = false;
  }
  if (vp8)
    printf("VP8 rows: vpxenc --codec=vp8 --good --cpu-used=4 --passes=1 --end-usage=cbr --threads=2 at the same\n"
           "rate, decoded with vpxdec --i420, PSNR against the same planes; fps = frames / vpxenc's wall time\n");
  printf("%-5s %8s %9s %9s %6s %8s %8s %7s %7s %7s %10s %9s %9s %s\n", "size", "rate", "fps 1thr", "fps 2thr",
         "ratio", "cpu ms/f", "cpu 2thr", "PSNR Y", "PSNR Cb", "PSNR Cr", "bytes/frm", "over max", "over step",
         "same file");
  for (const auto& c : configs) {
    // A substring test, so "vga,720p" selects both configs.
    if (sizes.find(c.name) == std::string::npos) continue;
    // The scene is 2.5 times the frame size, leaving room for the camera's pan and zoom. Seed 17
    // gives every run the same scene.
    BenchPhoto scene = BenchPhotoDraw(c.w * 5 / 2, c.h * 5 / 2, 17);
    for (uint32_t rate : c.rates) {
      if (!rates.empty() && rates.find("," + std::to_string(rate) + ",") == std::string::npos) continue;
      const std::string path = dir + "/vornmakebench-" + std::to_string(getpid()) + ".vrn";
      std::vector<double> fps1, fps2, cpu1, cpu2;
      double stage1[VMK_STAGES] = {}, stage2[VMK_STAGES] = {};
      Result one, two;
      bool same = true;
      for (uint32_t k = 0; k < runs; k++) {
        // Each run does a 1-thread encode without quality and a 2-thread encode that measures
        // quality on the first run only.
        Result a = Encode(scene, c.w, c.h, frames, rate, 1, path, false);
        Result b = Encode(scene, c.w, c.h, frames, rate, 2, path, k == 0);
        fps1.push_back(a.fps);
        fps2.push_back(b.fps);
        cpu1.push_back(a.cpuMs);
        cpu2.push_back(b.cpuMs);
        for (int s = 0; s < VMK_STAGES; s++) {
          stage1[s] += a.stageMs[s] / runs;
          stage2[s] += b.stageMs[s] / runs;
        }
        if (k == 0) {
          one = std::move(a);
          two = std::move(b);
        } else {
          same = same && a.file == one.file && b.file == one.file;
        }
      }
      same = same && one.file == two.file;
      if (!save.empty()) {
        const std::string name = save + "/" + c.name + "-" + std::to_string(rate) + ".vrn";
        FILE* f = fopen(name.c_str(), "wb");
        if (f) {
          fwrite(two.file.data(), 1, two.file.size(), f);
          fclose(f);
        }
      }
      const double f1 = Median(fps1), f2 = Median(fps2);
      // The "over max" column prints the number of frames over the maximum, then the worst excess
      // in bytes.
      printf("%-5s %8u %9.1f %9.1f %6.2f %8.1f %8.1f %7.2f %7.2f %7.2f %10.0f %4u/%-4u %9u %s\n", c.name, rate, f1,
             f2, f2 / f1, Median(cpu1), Median(cpu2), two.psnr[0], two.psnr[1], two.psnr[2], two.bytesPerFrame,
             two.overMax, two.worstOver, two.overStep, same ? "yes" : "NO");
      if (vp8) {
        // VP8 uses the prepared planes from the first 2-thread run, so both codecs are scored
        // against the same input.
        const Vp8 v = RunVp8(dir, two, c.w, c.h, frames, rate);
        if (v.ok)
          printf("%-5s %8s %9s %9.1f %6s %8s %8s %7.2f %7.2f %7.2f %10.0f\n", "", "VP8", "", v.fps, "", "", "",
                 v.psnr[0], v.psnr[1], v.psnr[2], v.bytesPerFrame);
        else
          printf("%-5s %8s (vpxenc or vpxdec failed)\n", "", "VP8");
      }
      if (stages) {
        printf("      stage ms/frame (1thr/2thr):");
        for (int s = 0; s < VMK_STAGES; s++) printf(" %s %.1f/%.1f", kStageNames[s], stage1[s], stage2[s]);
        printf("\n");
      }
      fflush(stdout);
    }
  }
  return 0;
}
