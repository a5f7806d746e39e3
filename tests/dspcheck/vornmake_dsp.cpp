// Families of the encoder's analysis table: the block measures and run
// passes, the quantisation with its coding length, the motion searches, and
// the sound encoder's noise measure.
#include <string.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "dspcheck.h"
#include "vornmake/analyse.h"
#include "vornmake/audiodsp.h"
#include "vornmake/coefcode.h"
#include "vornmake/dsp.h"
#include "vornmake/runpass.h"
#include "vornmake/transform.h"

namespace {

// Each call fills a fresh table for the given level and returns it by value, so every check and
// bench holds its own copy; KOR_LEVEL_C gives the reference.
VmkDsp Table(uint32_t level) {
  VmkDsp t;
  VmkDspInit(&t, level);
  return t;
}

// On a mismatch this returns a message from the enclosing function, so it needs a `trial` in scope
// and a std::string return type; both operands are evaluated a second time when the message is
// built.
#define SAME(a, b)                                                             \
  do {                                                                         \
    if (!((a) == (b))) {                                                       \
      std::ostringstream o;                                                    \
      o << "trial " << trial << ": " #a " = " << (a) << ", reference " << (b); \
      return o.str();                                                          \
    }                                                                          \
  } while (0)

// Sums of absolute differences, doubled and spread errors, run preparation
// and search, medians, run scans, stores, run passes, smoothing, transforms
// and runs of equal values, on random blocks of every spread.
std::string CheckBlocks(uint32_t level, KorRng& r) {
  // One table at the reference level and one at the level under test, reached through pointers so
  // each pair of calls below reads alike.
  const VmkDsp refT = Table(KOR_LEVEL_C), simdT = Table(level);
  const VmkDsp *ref = &refT, *simd = &simdT;
  // Every random value below follows from the one number drawn from r, so a failing run repeats
  // when r repeats.
  std::mt19937 rng((uint32_t)r.Next());
  // The blocks are 16 x 16 bytes, so 8 rows at the largest pitch of 16 end at byte 7 * 16 + 8 =
  // 120, inside both.
  uint8_t a[16 * 16], b[16 * 16];
  for (int trial = 0; trial < 100; trial++) {
    // The spread runs from 1 to 256; at 1 every byte is 0, and small spreads give many equal
    // values for the run and median kernels.
    const int spread = 1 + (int)(rng() % 256);
    for (auto& v : a) v = (uint8_t)(rng() % spread);
    for (auto& v : b) v = (uint8_t)(rng() % spread);
    // Two trials in three draw a limit under 9000, below the largest 8 x 8 sum of 64 * 255 =
    // 16320, so the early stop can happen; every third trial has no limit.
    const uint32_t limit = trial % 3 ? rng() % 9000 : UINT32_MAX;
    const uint32_t pa = 8 + rng() % 9, pb = 8 + rng() % 9;
    uint32_t rs = ref->sad8(a, pa, b, pb, limit), ss = simd->sad8(a, pa, b, pb, limit);
    // Within the limit both give the exact sum; beyond it both only say so.
    if (rs <= limit)
      SAME(ss, rs);
    else
      SAME(ss > limit, true);
    SAME(simd->doubled(a, b), ref->doubled(a, b));
    SAME(simd->doubledsq(a, b), ref->doubledsq(a, b));
    SAME(simd->spread(a, b), ref->spread(a, b));
    // The prepared tables are compared byte for byte, and the SIMD table r1 feeds runfind below
    // only after it has matched r2.
    uint8_t r1[64][16], l1[64][16], r2[64][16], l2[64][16];
    simd->runprep(a, r1, l1);
    ref->runprep(a, r2, l2);
    SAME(memcmp(r1, r2, sizeof r1), 0);
    SAME(memcmp(l1, l2, sizeof l1), 0);
    // avail runs from 1 to 16, the threshold from 0 to 255 and the row from 0 to 63 of the 64
    // prepared rows.
    const uint32_t avail = 1 + rng() % 16, t = rng() % 256, at = rng() % 64;
    SAME(simd->runfind(r1[at], avail, t), ref->runfind(r1[at], avail, t));
    // n runs from 2 to 16, so the 16 values from a + 3 stay inside a.
    const uint32_t n = 2 + rng() % 15;
    SAME(simd->median16(a + 3, n), ref->median16(a + 3, n));
    SAME(simd->runscan(a + 5), ref->runscan(a + 5));
    {
      int32_t res[64];
      uint8_t s1[64], s2[64];
      // Residuals run from -600 to 599, beyond the byte range on both sides; odd trials add b and
      // even trials pass no block to add.
      for (auto& v : res) v = (int32_t)(rng() % 1200) - 600;
      const uint8_t* add = trial & 1 ? b : nullptr;
      simd->store(res, add, s1);
      ref->store(res, add, s2);
      SAME(memcmp(s1, s2, 64), 0);
    }
    // Run passes are checked on every eighth trial; those with trial a multiple of 16 pass b as
    // quads, the rest pass null.
    if (trial % 8 == 0) {
      VmkRunPass p1[256], p2[256];
      const uint8_t* quads = trial % 16 ? nullptr : b;
      const int run = 300 + (int)(rng() % 700), colour = 640 + (int)(rng() % 1400);
      // Every pass, or a few with squared errors.
      const uint32_t most = trial % 24 ? 256 : 3;
      const int sq = most < 256;
      const int n1 = simd->runpasses(a, quads, run, colour, most, sq, p1);
      const int n2 = ref->runpasses(a, quads, run, colour, most, sq, p2);
      // The counts must agree first; only the first n1 passes are compared, field by field.
      SAME(n1, n2);
      for (int i = 0; i < n1; i++) {
        SAME(p1[i].tolerance, p2[i].tolerance);
        SAME(p1[i].cost, p2[i].cost);
        SAME(p1[i].error, p2[i].error);
      }
    }
    {
      // smooth works in place, so each side gets its own copy of a.
      uint8_t x[256], y[256];
      memcpy(x, a, 256);
      memcpy(y, a, 256);
      // k runs from 0 to 255 and th from 0 to 3; sadn takes the same k.
      const uint32_t k = rng() % 256, th = rng() % 4;
      simd->smooth(x, b, k, th);
      ref->smooth(y, b, k, th);
      SAME(memcmp(x, y, 256), 0);
      SAME(simd->sadn(a, b, k), ref->sadn(a, b, k));
    }
    {
      // Samples, and differences of samples.
      int32_t in[64], c1[64], c2[64];
      // Odd trials give samples from 0 to 255, even ones differences from -255 to 255.
      for (auto& v : in) v = trial & 1 ? (int32_t)(rng() % 256) : (int32_t)(rng() % 511) - 255;
      // Every fifth trial uses only the extremes: an entry is -255 where (i * 37 + trial) is a
      // multiple of 3, else 255.
      if (trial % 5 == 0)
        for (int i = 0; i < 64; i++) in[i] = (i * 37 + trial) % 3 ? 255 : -255;
      simd->forward(in, c1);
      ref->forward(in, c2);
      SAME(memcmp(c1, c2, sizeof c1), 0);
    }
    // The first 80 bytes of b are remade from 0 to 2, so equal neighbours are common; b is
    // refilled at the top of the next trial.
    for (int i = 0; i < 80; i++) b[i] = (uint8_t)(rng() % 3);
    SAME(simd->eqnext(b), ref->eqnext(b));
  }
  // The empty string means every trial agreed.
  return "";
}

// Quantisation and its coding length, on samples, flat blocks, ramps and
// single bumps (few coefficients: empty groups and subtrees of the coding).
std::string CheckQuantise(uint32_t level, KorRng& r) {
  const VmkDsp ref = Table(KOR_LEVEL_C), simd = Table(level);
  std::mt19937 rng((uint32_t)r.Next());
  // Trials fall in classes by trial % 7: 0 gives a flat block, 3 a ramp and 5 a single bump on
  // random samples.
  for (int trial = 0; trial < 25; trial++) {
    int32_t in[64], coef[64];
    // Odd trials give samples from 0 to 255, even ones from -128 to 127.
    for (int i = 0; i < 64; i++) in[i] = trial % 2 ? (int)(rng() % 256) : (int)(rng() % 256) - 128;
    if (trial % 7 == 0)
      for (int i = 0; i < 64; i++) in[i] = in[0];
    const int dx = (int)(rng() % 9) - 4, dy = (int)(rng() % 9) - 4;
    if (trial % 7 == 3)
      for (int i = 0; i < 64; i++) in[i] = 128 + dx * (i % 8) + dy * (i / 8);
    if (trial % 7 == 5) in[rng() % 64] += (int)(rng() % 200) - 100;
    VmkForward(in, coef);
    // q from 0 to 15 picks a row of the factor tables; odd trials use the intra factors, even ones
    // the inter factors.
    const int q = (int)(rng() % 16);
    const int32_t* f = trial % 2 ? kVmkIntraFactor[q] : kVmkInterFactor[q];
    int16_t a[64], b[64];
    const uint32_t bits = simd.quantise(coef, f, a);
    SAME(bits, ref.quantise(coef, f, b));
    // The returned length must also equal what VmkCoefBits counts on the reference output.
    SAME(bits, VmkCoefBits(b));
    for (int i = 0; i < 64; i++) SAME(a[i], b[i]);
  }
  return "";
}

// Every search finds the offset of the one-at-a-time reference search, on
// planes with near matches, exact matches and flat areas, at the edges too.
std::string CheckSearch(uint32_t level, KorRng& r) {
  const VmkDsp ref = Table(KOR_LEVEL_C), simd = Table(level);
  std::mt19937 rng((uint32_t)r.Next());
  // One trial per call picks the kind of plane: 0 near-flat values 0 to 3, 1 a fixed pattern, 2
  // random, and 3 random with noise added to the source.
  const int trial = (int)(rng() % 4);
  // Width from 8 to 64 and height from 8 to 48, both multiples of 8, so the 8 x 8 blocks tile the
  // plane.
  const uint32_t w = 8 * (1 + rng() % 8), h = 8 * (1 + rng() % 6);
  // prev holds 64 zero bytes past the plane.
  std::vector<uint8_t> src(w * h), prev(w * h + 64);
  const int kind = trial;
  for (uint32_t i = 0; i < w * h; i++)
    prev[i] = (uint8_t)(kind == 0 ? rng() % 4 : kind == 1 ? (i * 7 + i / w * 3) & 255 : rng());
  const int sx = (int)(rng() % 7) - 3, sy = (int)(rng() % 7) - 3;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      // The source is prev moved by (sx, sy), each from -3 to 3, with clamped coordinates so edge
      // pixels repeat; kind 3 adds 0 to 2 so matches are near rather than exact.
      int px = std::clamp((int)x + sx, 0, (int)w - 1), py = std::clamp((int)y + sy, 0, (int)h - 1);
      src[y * w + x] = (uint8_t)(prev[py * w + px] + (kind == 3 ? rng() % 3 : 0));
    }
  VmkAnalysis a = {src.data(), prev.data(), w, h, 0, nullptr, &ref, 0, 0, 0};
  // b copies a and swaps only the table, so both searches see the same planes and settings.
  VmkAnalysis b = a;
  b.dsp = &simd;
  // Every block is searched, including those at the edges of the plane.
  for (uint32_t y0 = 0; y0 < h; y0 += 8)
    for (uint32_t x0 = 0; x0 < w; x0 += 8) {
      int8_t rx, ry, qx, qy;
      VmkMotionSearch(&a, x0, y0, &rx, &ry);
      VmkMotionSearch(&b, x0, y0, &qx, &qy);
      SAME((int)qx, (int)rx);
      SAME((int)qy, (int)ry);
    }
  return "";
}

// Sums of thousands of floats: the order of the additions shows, so the
// kernels agree within a relative 5e-4.
std::string CheckNoise(uint32_t level, KorRng& r) {
  VmkAudioDsp ref, simd;
  VmkAudioDspInit(&ref, KOR_LEVEL_C);
  VmkAudioDspInit(&simd, level);
  std::mt19937 rng((uint32_t)r.Next());
  // Values span plus and minus 2e6; steps run from 1 to 5000.
  std::uniform_real_distribution<float> value(-2e6f, 2e6f), step(1.0f, 5000.0f);
  std::vector<float> v(3000);
  const int trial = (int)(rng() % 15);
  // The count runs from 0 to 2999, so an empty sum is among the cases.
  const uint32_t count = rng() % 3000;
  const float scale = trial % 3 ? 1.0f : 1e-3f;  // also mostly small values
  for (uint32_t i = 0; i < count; i++) v[i] = value(rng) * scale;
  // One trial in five uses a step of exactly 1; the kernel gets the step and its reciprocal.
  const float w = trial % 5 ? step(rng) : 1.0f;
  const float want = ref.noise(v.data(), count, w, 1.0f / w), got = simd.noise(v.data(), count, w, 1.0f / w);
  // For want = 1000 the allowed difference is 1000 * 5e-4 + 1e-3 = 0.501; the absolute term covers
  // sums near zero.
  if (fabsf(got - want) <= want * 5e-4f + 1e-3f) return "";
  std::ostringstream o;
  o << "count " << count << " step " << w << ": " << got << ", reference " << want;
  return o.str();
}

// Timing: the sum of absolute differences of two 8 x 8 blocks.
struct Bench {
  VmkDsp t;
  uint8_t a[256], b[256];
  // Each run adds its result here.
  uint32_t sum = 0;
};
void* Setup(uint32_t level) {
  Bench* b = new Bench;
  b->t = Table(level);
  // A fixed seed gives every level the same blocks.
  KorRng rng(3);
  rng.Bytes(b->a, sizeof b->a);
  rng.Bytes(b->b, sizeof b->b);
  return b;
}
void Run(void* p) {
  Bench* b = (Bench*)p;
  // Pitch 16 with no limit, so the full sum is always taken.
  b->sum += b->t.sad8(b->a, 16, b->b, 16, UINT32_MAX);
}
void Done(void* p) { delete (Bench*)p; }

struct QuantiseBench {
  VmkDsp t;
  int32_t coef[64];
  int16_t out[64];
  uint32_t bits = 0;
};
void* SetupQuantise(uint32_t level) {
  QuantiseBench* b = new QuantiseBench;
  b->t = Table(level);
  KorRng rng(5);
  int32_t in[64];
  for (int32_t& v : in) v = rng.Between(0, 255);
  // The coefficients are made once; each run quantises the same block with the intra factors of
  // row 4.
  VmkForward(in, b->coef);
  return b;
}
void RunQuantise(void* p) {
  QuantiseBench* b = (QuantiseBench*)p;
  b->bits += b->t.quantise(b->coef, kVmkIntraFactor[4], b->out);
}
void DoneQuantise(void* p) { delete (QuantiseBench*)p; }

// One block's search over +-8 pixels in a 64 x 64 plane.
struct SearchBench {
  VmkDsp t;
  std::vector<uint8_t> src = std::vector<uint8_t>(64 * 64), prev = std::vector<uint8_t>(64 * 64 + 64);
  int mx = 0, my = 0;
};
void* SetupSearch(uint32_t level) {
  SearchBench* b = new SearchBench;
  b->t = Table(level);
  KorRng rng(6);
  rng.Bytes(b->prev.data(), b->prev.size());
  // The source is prev moved by 2 columns and 3 rows, wrapping at the end of the plane.
  for (int i = 0; i < 64 * 64; i++) b->src[i] = b->prev[(i + 3 * 64 + 2) % (64 * 64)];
  return b;
}
void RunSearch(void* p) {
  SearchBench* b = (SearchBench*)p;
  const uint32_t at = 24 * 64 + 24;
  // The block at (24, 24) is searched 8 pixels each way, staying inside the 64 x 64 plane.
  b->t.search(b->src.data() + at, b->prev.data() + at, 64, -8, 8, -8, 8, &b->mx, &b->my);
}
void DoneSearch(void* p) { delete (SearchBench*)p; }

struct NoiseBench {
  VmkAudioDsp t;
  std::vector<float> v = std::vector<float>(1024);
  float sum = 0;
};
void* SetupNoise(uint32_t level) {
  NoiseBench* b = new NoiseBench;
  VmkAudioDspInit(&b->t, level);
  KorRng rng(4);
  // 1024 whole-number values from -100000 to 100000, the count each run passes with a step of 37.
  for (float& x : b->v) x = (float)rng.Between(-100000, 100000);
  return b;
}
void RunNoise(void* p) {
  NoiseBench* b = (NoiseBench*)p;
  b->sum += b->t.noise(b->v.data(), 1024, 37.0f, 1.0f / 37.0f);
}
void DoneNoise(void* p) { delete (NoiseBench*)p; }

}  // namespace

// Each family names the levels, the check and the bench calls, and how many units one run handles:
// 1 block or search, or 1024 values for the noise measure.
extern const KorDspFamily kVmkBlocksFamily = {"vornmake.blocks", VmkDspLevels, CheckBlocks, Setup, Run, Done, 1,
                                              "blocks", 0};
extern const KorDspFamily kVmkQuantiseFamily = {
    "vornmake.quantise", VmkDspLevels, CheckQuantise, SetupQuantise, RunQuantise, DoneQuantise, 1, "blocks", 0};
extern const KorDspFamily kVmkSearchFamily = {"vornmake.search", VmkDspLevels, CheckSearch, SetupSearch, RunSearch,
                                              DoneSearch, 1, "searches", 0};
extern const KorDspFamily kVmkNoiseFamily = {"vornmake.audio.noise", VmkAudioDspLevels, CheckNoise, SetupNoise,
                                             RunNoise, DoneNoise, 1024, "values", 0};
