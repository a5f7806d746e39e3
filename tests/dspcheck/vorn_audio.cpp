// Families of the sound decoder's table.
#include <math.h>

#include "common/cpu.h"
#include "dspcheck.h"
#include "vorn/audio.h"

namespace {

VornAudioDsp Table(uint32_t level) {
  VornAudioDsp t;
  VornAudioDspInit(&t, level);
  return t;
}

// Transform outputs: the rounding's edge values, then random ones well past
// the 16-bit range.
std::vector<float> Outputs(KorRng& rng, size_t n) {
  // The first 15 outputs are these edge values doubled, and every round call passes 0.5f.
  static const float kSpecial[] = {0.5f,  1.5f,     2.5f,      -0.5f, -2.5f, 32767.5f, -32768.5f, 1e30f,
                                   -1e30f, INFINITY, -INFINITY, NAN,   -0.0f, 65534.0f, 65535.0f};
  std::vector<float> y(n);
  for (size_t i = 0; i < n; i++)
    y[i] = i < 15 ? kSpecial[i] * 2 : (float)rng.Between(-200000, 200000) / 3.0f;
  return y;
}

std::string CheckRound(uint32_t level, KorRng& rng) {
  // n is a multiple of 16 from 16 to 4096, so all 15 edge values always appear.
  const uint32_t n = 16 * (1 + rng.Below(256));
  std::vector<float> y = Outputs(rng, n);
  std::vector<int16_t> want(n), got(n);
  Table(KOR_LEVEL_C).round(want.data(), y.data(), 0.5f, n);
  Table(level).round(got.data(), y.data(), 0.5f, n);
  return KorDspCompare(want.data(), got.data(), n);
}

struct RoundBench {
  VornAudioDsp t;
  std::vector<float> y;
  std::vector<int16_t> out;
};

void* SetupRound(uint32_t level) {
  KorRng rng(1);
  // Seed 1 gives every level the same 4096 outputs.
  return new RoundBench{Table(level), Outputs(rng, 4096), std::vector<int16_t>(4096)};
}
void RunRound(void* p) {
  RoundBench* b = (RoundBench*)p;
  b->t.round(b->out.data(), b->y.data(), 0.5f, 4096);
}
void DoneRound(void* p) { delete (RoundBench*)p; }

}  // namespace

// Trials 0 means the harness default.
extern const KorDspFamily kVornAudioRoundFamily = {
    "vorn.audio.round", VornAudioDspLevels, CheckRound, SetupRound, RunRound, DoneRound, 4096, "samples", 0};
