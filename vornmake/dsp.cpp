/*
 * Provides the plain C++ versions of the analysis routines and the three routine tables indexed by
 * level. The reference table fills every member. The SSE2 and AVX2 tables name only the routines
 * they have and leave the rest null, which the header's VmkDspInit overlays from the reference up
 * to a level. The run-pass template is given its primitives through small adapter structs, so each
 * level's version reuses the same pass logic.
 */
#include "vornmake/dsp.h"

#include <string.h>

#include "common/dsp.h"
#include "vornmake/analyse.h"
#include "vornmake/coefcode.h"
#include "vornmake/runpass.h"
#include "vornmake/search.h"
#include "vornmake/transform.h"

// The limit is checked after each row, so a result above it is a partial sum: with limit 100 and
// 130 after two rows, 130 is returned at once.
static uint32_t Sad8C(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb, uint32_t limit) {
  uint32_t sum = 0;
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 8; c++) {
      int d = a[c] - b[c];
      sum += (uint32_t)(d < 0 ? -d : d);
    }
    if (sum > limit) return sum;
    a += pa;
    b += pb;
  }
  return sum;
}

// Each half sample is compared with the 2 x 2 full samples it covers: full (x, y) meets half (x /
// 2, y / 2).
static uint32_t DoubledC(const uint8_t* full, const uint8_t* half) {
  uint32_t sum = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      int d = full[y * 16 + x] - half[(y >> 1) * 8 + (x >> 1)];
      sum += (uint32_t)(d < 0 ? -d : d);
    }
  return sum;
}

// At most 256 x 65025 = 16,646,400, which fits 32 bits.
static uint32_t DoubledSqC(const uint8_t* full, const uint8_t* half) {
  uint32_t sum = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const int d = full[y * 16 + x] - half[(y >> 1) * 8 + (x >> 1)];
      sum += (uint32_t)(d * d);
    }
  return sum;
}

// Each v[i] is compared with the four consecutive quads 4 i .. 4 i + 3.
static uint32_t SpreadC(const uint8_t* quads, const uint8_t* v) {
  uint32_t sum = 0;
  for (int i = 0; i < 256; i++) {
    int d = quads[i] - v[i >> 2];
    sum += (uint32_t)(d < 0 ? -d : d);
  }
  return sum;
}

// Running minimum and maximum from each start s, so range[s][0] is always 0.
static void RunPrepC(const uint8_t* v, uint8_t range[64][16], uint8_t low[64][16]) {
  for (int s = 0; s < 64; s++) {
    int lo = v[s], hi = v[s];
    for (int j = 0; j < 16; j++) {
      const int x = v[s + j < 80 ? s + j : 79];
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
      range[s][j] = (uint8_t)(hi - lo);
      low[s][j] = (uint8_t)lo;
    }
  }
}

// Starts at 1 because range[0] is always 0; with avail 0 or 1 it returns avail at once.
static uint32_t RunFindC(const uint8_t* range, uint32_t avail, uint32_t t) {
  for (uint32_t j = 1; j < avail; j++)
    if (range[j] > t) return j;
  return avail;
}

static uint32_t Median16C(const uint8_t* v, uint32_t n) { return VmkMedianRef(v, n); }

// Bit 63 is always 0.
static uint64_t EqNextC(const uint8_t* v) {
  uint64_t eq = 0;
  for (int i = 0; i < 63; i++) eq |= (uint64_t)(v[i] == v[i + 1]) << i;
  return eq;
}

namespace {
// Adapter giving VmkRunPassesWith the reference primitives; Sad64 is Sad8C at pitch 8 with no
// limit, so its sum is always exact.
struct CPrims {
  static void RunPrep(const uint8_t* v, uint8_t range[64][16], uint8_t low[64][16]) { RunPrepC(v, range, low); }
  static uint32_t RunFind(const uint8_t* r, uint32_t avail, uint32_t t) { return RunFindC(r, avail, t); }
  static uint32_t Median(const uint8_t* v, uint32_t n) { return VmkMedianRef(v, n); }
  static uint32_t Sad64(const uint8_t* a, const uint8_t* b) { return Sad8C(a, 8, b, 8, UINT32_MAX); }
  static uint32_t Spread(const uint8_t* q, const uint8_t* v) { return SpreadC(q, v); }
  static uint64_t EqNext(const uint8_t* v) { return EqNextC(v); }
};
}  // namespace

static int RunPassesC(const uint8_t* scanned, const uint8_t* quads, int32_t run, int32_t colour, uint32_t maxPasses,
                 int squared, VmkRunPass* out) {
  return VmkRunPassesWith<CPrims>(scanned, quads, run, colour, maxPasses, squared, out);
}

static uint32_t QuantiseC(const int32_t coef[64], const int32_t factor[64], int16_t out[64]) {
  VmkQuantise(coef, factor, out);
  return VmkCoefBits(out);
}

// Keeps only the low 8 bits of each sum, without clamping; a null add counts as zeros.
static void StoreC(const int32_t r[64], const uint8_t* add, uint8_t out[64]) {
  for (int i = 0; i < 64; i++) out[i] = (uint8_t)((add ? add[i] : 0) + r[i]);
}

// The band is inclusive: a difference of exactly t still takes r's value.
static void SmoothC(uint8_t* s, const uint8_t* r, uint32_t n, uint32_t t) {
  for (uint32_t i = 0; i < n; i++) {
    const int d = s[i] - r[i];
    if (d >= -(int)t && d <= (int)t) s[i] = r[i];
  }
}

// Sums in 64 bits, so n may exceed 2^24 samples of 255.
static uint64_t SadNC(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; i++) sum += (uint32_t)(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  return sum;
}

// The shared search driver runs over the reference Sad8C, whose limit lets it drop an offset
// early.
static void SearchC(const uint8_t* s, const uint8_t* r, uint32_t pitch, int lox, int hix, int loy, int hiy,
                    int* mvx, int* mvy) {
  VmkSearchWith(Sad8C, s, r, pitch, lox, hix, loy, hiy, mvx, mvy);
}

// Defined in the SIMD source files and named only by the tables below.
uint32_t VmkSad8Sse2(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb, uint32_t limit);
uint32_t VmkDoubledSse2(const uint8_t* full, const uint8_t* half);
uint32_t VmkSpreadSse2(const uint8_t* quads, const uint8_t* v);
void VmkSearchSse2(const uint8_t* s, const uint8_t* r, uint32_t pitch, int lox, int hix, int loy, int hiy,
                   int* mvx, int* mvy);
void VmkRunPrepSse2(const uint8_t* v, uint8_t range[64][16], uint8_t low[64][16]);
uint32_t VmkRunFindSse2(const uint8_t* range, uint32_t avail, uint32_t t);
uint32_t VmkMedian16Avx2(const uint8_t* v, uint32_t n);
uint32_t VmkRunScanAvx2(const uint8_t* v);
int VmkRunPassesSse2(const uint8_t* scanned, const uint8_t* quads, int32_t run, int32_t colour, uint32_t maxPasses,
                     int squared, VmkRunPass* out);
int VmkRunPassesAvx2(const uint8_t* scanned, const uint8_t* quads, int32_t run, int32_t colour, uint32_t maxPasses,
                     int squared, VmkRunPass* out);
void VmkSmoothSse2(uint8_t* s, const uint8_t* r, uint32_t n, uint32_t t);
void VmkStoreSse2(const int32_t r[64], const uint8_t* add, uint8_t out[64]);
uint32_t VmkDoubledSqSse2(const uint8_t* full, const uint8_t* half);
uint64_t VmkSadNSse2(const uint8_t* a, const uint8_t* b, uint32_t n);
uint32_t VmkQuantiseAvx2(const int32_t coef[64], const int32_t factor[64], int16_t out[64]);
uint64_t VmkEqNextSse2(const uint8_t* v);
void VmkSearchAvx2(const uint8_t* s, const uint8_t* r, uint32_t pitch, int lox, int hix, int loy, int hiy,
                   int* mvx, int* mvy);
void VmkForwardAvx2(const int32_t in[64], int32_t out[64]);

// Every member is set, so this table is the complete base the others overlay.
static const VmkDsp kDspC = {
    .sad8 = Sad8C,        .doubled = DoubledC, .doubledsq = DoubledSqC, .spread = SpreadC, .runprep = RunPrepC,
    .runfind = RunFindC,  .median16 = Median16C, .runscan = VmkRunScan, .runpasses = RunPassesC,
    .eqnext = EqNextC,    .quantise = QuantiseC, .store = StoreC,      .smooth = SmoothC,
    .sadn = SadNC,        .search = SearchC,   .forward = VmkForward,
};
// Has no median16, runscan, quantise or forward.
static const VmkDsp kDspSse2 = {
    .sad8 = VmkSad8Sse2,       .doubled = VmkDoubledSse2,     .doubledsq = VmkDoubledSqSse2, .spread = VmkSpreadSse2,
    .runprep = VmkRunPrepSse2, .runfind = VmkRunFindSse2,     .runpasses = VmkRunPassesSse2,
    .eqnext = VmkEqNextSse2,   .store = VmkStoreSse2,         .smooth = VmkSmoothSse2,
    .sadn = VmkSadNSse2,       .search = VmkSearchSse2,
};
static const VmkDsp kDspAvx2 = {
    .median16 = VmkMedian16Avx2, .runscan = VmkRunScanAvx2, .runpasses = VmkRunPassesAvx2,
    .quantise = VmkQuantiseAvx2, .search = VmkSearchAvx2,   .forward = VmkForwardAvx2,
};
// Index is the level: 0 reference, 1 SSE2, 2 AVX2.
static const VmkDsp* const kLevels[KOR_LEVELS] = {&kDspC, &kDspSse2, &kDspAvx2};

KOR_DSP_FUNCTIONS(VmkDsp, kLevels)
