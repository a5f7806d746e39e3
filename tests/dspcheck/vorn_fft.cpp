// Family of the transform's table: the complex FFT kernels against the
// reference at every size from 8 to 65536, within single-precision rounding.
#include <math.h>

#include "dspcheck.h"
#include "vorn/rdft.h"

namespace {

struct Transform {
  VornRdft t;
  std::vector<float> tables;
  // 8 spare floats (32 bytes) leave room to round the table pointer up to a 32-byte boundary,
  // which moves it at most 28 bytes, and still have VornRdftTableBytes(n) bytes.
  explicit Transform(uint32_t n) : tables(VornRdftTableBytes(n) / 4 + 8) {
    VornRdftInit(&t, n, (void*)(((uintptr_t)tables.data() + 31) & ~(uintptr_t)31));
  }
};

VornFftProc Kernel(uint32_t level) {
  VornFftDsp d;
  VornFftDspInit(&d, level);
  return d.fft;
}

std::string Check(uint32_t level, KorRng& rng) {
  // Lengths are 8 shifted by 0 to 13 places, so 8 to 65536.
  const uint32_t n = 8u << rng.Below(14);
  Transform tr(n);
  std::vector<float> want(n);
  for (float& v : want) v = (float)rng.Between(-1000000, 1000000) / 1000.0f;
  std::vector<float> got = want;
  Kernel(KOR_LEVEL_C)(&tr.t, want.data());
  Kernel(level)(&tr.t, got.data());
  double err = 0, norm = 0;
  for (uint32_t i = 0; i < n; i++) {
    err += ((double)got[i] - want[i]) * ((double)got[i] - want[i]);
    norm += (double)want[i] * want[i];
  }
  // The check passes on a relative RMS error below 1e-6; an all-zero reference divides by 1
  // instead of 0.
  if (sqrt(err / (norm > 0 ? norm : 1)) < 1e-6) return "";
  return "length " + std::to_string(n) + ": relative error " + std::to_string(sqrt(err / norm));
}

struct Bench {
  Transform tr{4096};
  VornFftProc fft;
  std::vector<float> input, buf;
};

void* Setup(uint32_t level) {
  Bench* b = new Bench;
  b->fft = Kernel(level);
  KorRng rng(2);
  b->input.resize(4096);
  for (float& v : b->input) v = (float)rng.Between(-1000, 1000);
  b->buf = b->input;
  return b;
}
void Run(void* p) {
  Bench* b = (Bench*)p;
  // The kernel works in place, so the input is restored before each run.
  b->buf = b->input;  // the same input each time
  b->fft(&b->tr.t, b->buf.data());
}
void Done(void* p) { delete (Bench*)p; }

}  // namespace

// Each run counts 2048 points, and a harness run makes 40 trials.
extern const KorDspFamily kVornFftFamily = {"vorn.fft", VornFftDspLevels, Check, Setup, Run, Done, 2048, "points", 40};
