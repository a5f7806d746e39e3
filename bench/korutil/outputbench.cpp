// korutiloutputbench: seconds of sound SFileGet converts per second (44.1 kHz
// stereo read as it is, and resampled to 22.05 kHz mono) on a generated WAV
// file, and OGFilePut frames per second for 640 x 480 frames to each output
// kind; medians of --runs runs.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/wav.h"
#include "korutil/korutil.h"
#include "platform/plat.h"

namespace {

std::string g_dir;
const uint32_t kWidth = 640, kHeight = 480;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A WAV file of `seconds` of 44.1 kHz 16-bit stereo tones.
std::string SoundFile(uint32_t seconds) {
  const uint32_t frames = 44100 * seconds, bytes = frames * 4;
  std::vector<uint8_t> w(KOR_WAV_HEADER_BYTES + (size_t)bytes);
  KorWavHeader(w.data(), 44100, 16, 2, bytes);
  for (uint32_t i = 0; i < frames; i++) {
    const double t = i / 44100.0;
    const int16_t l = (int16_t)(9000 * sin(2 * M_PI * 440 * t)), r = (int16_t)(7000 * sin(2 * M_PI * 660 * t));
    KorPutLe32(&w[KOR_WAV_HEADER_BYTES + 4 * (size_t)i], (uint16_t)l | (uint32_t)(uint16_t)r << 16);
  }
  const std::string name = g_dir + "/sound.wav";
  FILE* f = fopen(name.c_str(), "wb");
  if (!f || fwrite(w.data(), 1, w.size(), f) != w.size()) exit(1);
  fclose(f);
  return name;
}

// Seconds of sound converted per second of time.
double SoundRate(const std::string& name, int32_t rate, int32_t channels, uint32_t seconds) {
  SFile* s = SFileOpen(name.c_str(), rate, 16, channels, 0, 0, 0, 0, 0, nullptr);
  if (!s) exit(1);
  std::vector<uint8_t> buf(16384);
  const uint64_t t0 = PlatClockUs();
  while (SFileGet(s, buf.data(), (int32_t)buf.size()) > 0) {
  }
  const double spent = (PlatClockUs() - t0) / 1e6;
  SFileClose(s);
  return seconds / spent;
}

// A 640 x 480 picture that changes with n: gradients, a moving block and
// some noise, as 32-bit pixels or as 8-bit indices with a palette.
struct Picture {
  std::vector<uint8_t> bgrx, index, palette;
};

Picture MakePicture(uint32_t n) {
  Picture p;
  p.bgrx.resize((size_t)kWidth * kHeight * 4);
  p.index.resize((size_t)kWidth * kHeight);
  p.palette.resize(768);
  uint32_t seed = n * 2654435761u + 1;
  for (uint32_t y = 0; y < kHeight; y++)
    for (uint32_t x = 0; x < kWidth; x++) {
      seed = seed * 1103515245u + 12345u;
      const bool block = x - 40 * (n % 12) < 120 && y - 30 * (n % 12) < 90;
      const uint8_t noise = (uint8_t)(seed >> 28);
      uint8_t* d = &p.bgrx[4 * ((size_t)y * kWidth + x)];
      d[0] = (uint8_t)(block ? 240 : x * 255 / kWidth + noise);
      d[1] = (uint8_t)(block ? 40 : y * 255 / kHeight + noise);
      d[2] = (uint8_t)((x + y + 3 * n) & 255);
      d[3] = 0;
      p.index[(size_t)y * kWidth + x] = (uint8_t)(block ? 255 : (x / 4 + y / 8 + n) & 127);
    }
  for (int i = 0; i < 256; i++) p.palette[3 * i] = (uint8_t)i, p.palette[3 * i + 1] = (uint8_t)(255 - i), p.palette[3 * i + 2] = (uint8_t)(i * 3);
  return p;
}

// OGFilePut frames per second for one output (the close included).
double PutRate(const std::string& name, const std::vector<Picture>& frames, bool trueColour, uint32_t flags) {
  OGFile* og = OGFileCreate(0, name.c_str(), trueColour, (uint32_t)frames.size(), 25, 1, kWidth, kHeight, kWidth,
                            nullptr, flags | OGFILE_OVERWRITE);
  if (!og) {
    fprintf(stderr, "korutiloutputbench: cannot create %s\n", name.c_str());
    exit(1);
  }
  const uint64_t t0 = PlatClockUs();
  for (const Picture& p : frames) OGFilePut(og, trueColour ? p.bgrx.data() : p.index.data(), p.palette.data());
  const bool ok = !og->error;
  OGFileClose(og);
  const double spent = (PlatClockUs() - t0) / 1e6;
  if (!ok) {
    fprintf(stderr, "korutiloutputbench: writing %s failed\n", name.c_str());
    exit(1);
  }
  return frames.size() / spent;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  uint32_t frameCount = 60;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc) frameCount = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--vectors") && i + 1 < argc) i++;  // not used
    else {
      fprintf(stderr, "usage: korutiloutputbench [--runs N] [--frames N]\n");
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  if (frameCount < 1) frameCount = 1;
  // In $TMPDIR (/tmp when unset): a memory file system there leaves the
  // disk out of the figures.
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korutiloutputbench_XXXXXX";
  std::vector<char> dirBuf(pattern.begin(), pattern.end());
  dirBuf.push_back(0);
  char* dir = dirBuf.data();
  if (!mkdtemp(dir)) {
    fprintf(stderr, "korutiloutputbench: cannot make a folder in %s\n", tmp && *tmp ? tmp : "/tmp");
    return 1;
  }
  g_dir = dir;

  const uint32_t seconds = 20;
  const std::string sound = SoundFile(seconds);
  std::vector<double> same, resampled;
  for (int r = 0; r < runs; r++) {
    same.push_back(SoundRate(sound, 0, 2, seconds));
    resampled.push_back(SoundRate(sound, 22050, 1, seconds));
  }
  const double a = Median(same), b = Median(resampled);
  printf("SFileGet, %u s of 44.1 kHz 16-bit stereo, median of %d runs:\n", seconds, runs);
  printf("  as it is:                  %8.0f s of sound per second\n", a);
  printf("  to 22.05 kHz mono:         %8.0f s of sound per second (%.2f x the speed as it is)\n", b, b / a);
  unlink(sound.c_str());

  // Output writing: 640 x 480 frames.
  std::vector<Picture> pictures;
  for (uint32_t n = 0; n < frameCount; n++) pictures.push_back(MakePicture(n));
  struct Output {
    const char* what;
    const char* name;
    bool trueColour;
    uint32_t flags;
  } outputs[] = {
      {"FLC (8-bit)", "out.flc", false, 0},
      {"PNG sequence, 24-bit", "png.png", true, 0},
      {"PNG sequence, 8-bit", "png8.png", false, 0},
      {"AVI, 24-bit DIBs", "out.avi", true, 0},
      {"AVI, 8-bit DIBs", "out8.avi", false, 0},
      {"AVI, Motion-JPEG (quality 90)", "outj.avi", true, OGFILE_MJPEG},
  };
  printf("OGFilePut, %u frames of 640 x 480, median of %d runs:\n", frameCount, runs);
  for (const Output& o : outputs) {
    std::vector<double> rates;
    const std::string name = g_dir + "/" + o.name;
    for (int r = 0; r < runs; r++) rates.push_back(PutRate(name, pictures, o.trueColour, o.flags));
    printf("  %-32s %8.1f frames per second\n", o.what, Median(rates));
    // The outputs (a numbered sequence has many files) go with the folder.
    std::string rm = "rm -f '" + g_dir + "'/*";
    if (system(rm.c_str()) != 0) unlink(name.c_str());
  }
  rmdir(dir);
  return 0;
}
