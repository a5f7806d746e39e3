// korutiloutputbench: seconds of sound SFileGet converts per second (44.1 kHz
// stereo read as it is, and resampled to 22.05 kHz mono), medians of
// --runs runs on a generated WAV file.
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

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--vectors") && i + 1 < argc) i++;  // not used
    else {
      fprintf(stderr, "usage: korutiloutputbench [--runs N]\n");
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  char dir[] = "/tmp/korutiloutputbench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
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
  rmdir(dir);
  return 0;
}
