// Family of the inverse transform's table: sparse blocks with zero columns,
// dense small values and full 16-bit ones, with every quantiser row.
#include "dspcheck.h"
#include "vorn/idct.h"
#include "vorn/tables.h"

namespace {

VornIdctDsp Table(uint32_t level) {
  VornIdctDsp t;
  VornIdctDspInit(&t, level);
  return t;
}

// Kind 0 keeps about one coefficient in five, kinds 1 and 2 fill every one from -256 to 255, and
// kind 3 uses the full 16-bit range.
void RandomBlock(KorRng& rng, int kind, int16_t coef[64]) {
  for (int i = 0; i < 64; i++) {
    coef[i] = 0;
    if (kind == 0 && rng.Below(5)) continue;  // sparse, with zero columns
    coef[i] = (int16_t)(kind == 3 ? rng.Between(-32768, 32767) : rng.Between(-256, 255));
  }
}

std::string Check(uint32_t level, KorRng& rng) {
  const VornIdctDsp ref = Table(KOR_LEVEL_C), simd = Table(level);
  // Fifty blocks cycle through the four kinds; odd blocks use an intra quantiser row and even ones
  // an inter row, each picked from 16 at random.
  for (int iter = 0; iter < 50; iter++) {
    int16_t coef[64];
    RandomBlock(rng, iter % 4, coef);
    const int32_t* q = (iter & 1 ? kVornIntraQuant : kVornInterQuant)[rng.Below(16)];
    int32_t want[64], got[64];
    ref.idct(want, coef, q);
    simd.idct(got, coef, q);
    std::string diff = KorDspCompare(want, got, 64);
    if (!diff.empty()) return "block " + std::to_string(iter) + ": " + diff;
  }
  return "";
}

struct Bench {
  VornIdctDsp t;
  // The 256 blocks are used in turn, wrapping through b & 255, with intra quantiser row b & 15.
  int16_t coef[256][64];
  int32_t out[64];
  int b = 0;
};

void* Setup(uint32_t level) {
  Bench* b = new Bench;
  b->t = Table(level);
  KorRng rng(1);
  for (auto& c : b->coef) RandomBlock(rng, 1, c);
  return b;
}
void Run(void* p) {
  Bench* b = (Bench*)p;
  b->t.idct(b->out, b->coef[b->b], kVornIntraQuant[b->b & 15]);
  b->b = (b->b + 1) & 255;
}
void Done(void* p) { delete (Bench*)p; }

}  // namespace

// Each run transforms one block; trials 0 means the harness default.
extern const KorDspFamily kVornIdctFamily = {"vorn.idct", VornIdctDspLevels, Check, Setup, Run, Done, 1, "blocks", 0};
