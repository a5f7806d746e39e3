#include "vornmake/analyse.h"

#include <string.h>

#include <algorithm>

#include "vorn/idct.h"
#include "vornmake/coefcode.h"
#include "vornmake/deadzone.h"
#include "vornmake/reduce.h"
#include "vornmake/runpass.h"
#include "vornmake/transform.h"

static inline uint32_t AbsDiff(int a, int b) { return (uint32_t)(a > b ? a - b : b - a); }

static inline void AddOption(VmkOptions* o, uint32_t type, uint32_t param, int32_t cost,
                             int32_t error) {
  int n = o->count;
  if (n >= VMK_WORK_OPTIONS) return;
  o->type[n] = (uint8_t)type;
  o->param[n] = (uint16_t)param;
  o->cost[n] = cost;
  o->error[n] = error;
  o->count = n + 1;
}

static inline uint32_t Sad64(const uint8_t* a, const uint8_t* b) {
  uint32_t s = 0;
  for (int i = 0; i < 64; i++) s += AbsDiff(a[i], b[i]);
  return s;
}

// ---------------------------------------------------------------- motion

void VmkMotionSearch(const VmkAnalysis* a, uint32_t x0, uint32_t y0, int8_t* mvx, int8_t* mvy) {
  const uint32_t w = a->width;
  const int lox = -(int)std::min<uint32_t>(15, x0), hix = (int)std::min<uint32_t>(15, a->width - 8 - x0);
  const int loy = -(int)std::min<uint32_t>(15, y0), hiy = (int)std::min<uint32_t>(15, a->height - 8 - y0);
  int x, y;
  a->dsp->search(a->src + (size_t)y0 * w + x0, a->ref + (size_t)y0 * w + x0, w, lox, hix, loy, hiy, &x, &y);
  *mvx = (int8_t)x;
  *mvy = (int8_t)y;
}

// ---------------------------------------------------------------- helpers

void VmkReduceRegion(const uint8_t* src, uint32_t pitch, uint8_t* out) {
  for (int y = 0; y < 8; y++) {
    const uint8_t* r0 = src + (size_t)(2 * y) * pitch;
    const uint8_t* r1 = r0 + pitch;
    for (int x = 0; x < 8; x++) {
      int v[4] = {r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]};
      // The two middle values of four: the sum less the smallest and largest.
      int lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
      int hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
      out[y * 8 + x] = (uint8_t)((v[0] + v[1] + v[2] + v[3] - lo - hi) >> 1);
    }
  }
}

// Each scan's consecutive pairs, mostly neighbours: those as an index into
// the per-block tables of neighbour differences (kind * 64 + first
// position), the few others as the two positions.
static struct ScanPairs {
  uint16_t near[16][63];
  uint8_t nearCount[16];
  uint8_t far[16][63][2];
  uint8_t farCount[16];
  ScanPairs() {
    static const int kStep[4] = {1, 7, 8, 9};
    for (int s = 0; s < 16; s++) {
      nearCount[s] = farCount[s] = 0;
      for (int i = 0; i < 63; i++) {
        const int a = kVornScans[s][i], b = kVornScans[s][i + 1], lo = a < b ? a : b, d = a < b ? b - a : a - b;
        int kind = -1;
        for (int k = 0; k < 4; k++)
          if (d == kStep[k]) kind = k;
        if (kind >= 0)
          near[s][nearCount[s]++] = (uint16_t)(kind * 64 + lo);
        else {
          far[s][farCount[s]][0] = (uint8_t)a;
          far[s][farCount[s]++][1] = (uint8_t)b;
        }
      }
    }
  }
} kScanPairs;

uint32_t VmkRunScan(const uint8_t* v) {
  // |difference| plus one when not 0, for neighbours 1, 7, 8 and 9 apart.
  uint16_t diff[4 * 64];
  static const int kStep[4] = {1, 7, 8, 9};
  for (int k = 0; k < 4; k++)
    for (int p = 0; p + kStep[k] < 64; p++) {
      const uint32_t d = AbsDiff(v[p], v[p + kStep[k]]);
      diff[k * 64 + p] = (uint16_t)(d + (d != 0));
    }
  uint32_t best = 0, bestScore = UINT32_MAX;
  for (uint32_t s = 0; s < 16; s++) {
    uint32_t score = 1;
    for (int i = 0; i < kScanPairs.nearCount[s]; i++) score += diff[kScanPairs.near[s][i]];
    for (int i = 0; i < kScanPairs.farCount[s]; i++) {
      const uint32_t d = AbsDiff(v[kScanPairs.far[s][i][0]], v[kScanPairs.far[s][i][1]]);
      score += d + (d != 0);
    }
    if (score < bestScore) {
      bestScore = score;
      best = s;
    }
  }
  return best;
}

// The median of n (2 to 16) values between lo and hi: the mean of the two
// middle ones, rounded down, for an even count. Values are counted when
// their range is narrow, else ranked.
static inline int Median(const uint8_t* v, int n, int lo, int hi) {
  const int k = (n - 1) >> 1;
  int a = -1, b = -1;
  if (hi - lo < 32) {
    uint8_t count[32] = {0};
    for (int i = 0; i < n; i++) count[v[i] - lo]++;
    int seen = 0;
    for (int x = 0; b < 0; x++) {
      seen += count[x];
      if (a < 0 && seen > k) a = x + lo;
      if (seen > n - 1 - k) b = x + lo;
    }
  } else {
    // v[j] is the r-th smallest when fewer than r + 1 values are below it
    // and at least r + 1 are not above it.
    for (int j = 0; j < n; j++) {
      int less = 0, notAbove = 0;
      for (int i = 0; i < n; i++) {
        less += v[i] < v[j];
        notAbove += v[i] <= v[j];
      }
      if (less <= k && k < notAbove) a = v[j];
      if (less <= n - 1 - k && n - 1 - k < notAbove) b = v[j];
    }
  }
  return (a + b) >> 1;
}

uint32_t VmkRunMerge(const uint8_t* scanned, uint32_t t, uint8_t* out) {
  uint32_t next = 256;
  int i = 0;
  while (i < 64) {
    const int start = i, lim = start + 16 < 64 ? start + 16 : 64;
    int lo = scanned[i], hi = lo;
    for (i++; i < lim; i++) {
      const int v = scanned[i];
      const int nlo = v < lo ? v : lo, nhi = v > hi ? v : hi;
      if ((uint32_t)(nhi - nlo) > t) {
        if ((uint32_t)(nhi - nlo) < next) next = (uint32_t)(nhi - nlo);
        break;
      }
      lo = nlo;
      hi = nhi;
    }
    const uint8_t m = (uint8_t)(lo == hi ? lo : Median(scanned + start, i - start, lo, hi));
    for (int k = start; k < i; k++) out[k] = m;
  }
  return next;
}

int VmkRunSplit(const uint8_t* v, VmkRun* runs, int* end) {
  int j = 0, n = 0;
  while (j < 63) {
    int len = 1;
    uint8_t fill = v[j] == v[j + 1];
    if (fill) {
      while (j + len < 64 && len < 16 && v[j + len] == v[j]) len++;
    } else {
      while (j + len < 64 && len < 16 && !(j + len + 1 < 64 && v[j + len] == v[j + len + 1])) len++;
    }
    runs[n].start = (uint8_t)j;
    runs[n].length = (uint8_t)len;
    runs[n].fill = fill;
    n++;
    j += len;
  }
  *end = j;
  return n;
}

uint64_t VmkPatternBits(const uint8_t* v, uint32_t lower, uint32_t upper) {
  uint64_t bits = 0;
  for (int i = 0; i < 64; i++)
    if (AbsDiff(v[i], (int)lower) >= AbsDiff(v[i], (int)upper)) bits |= 1ull << i;
  return bits;
}

// ---------------------------------------------------------------- speeds

// What each speed tries (VornMakeSetSpeed): 0 is the reference method.
const VmkSpeedRule kVmkSpeedRules[VORNMAKE_SPEED_MAX + 1] = {
    // passes, quantisers, residue, squared, prune, region runs, options
    {256, 0xFFFF, 127, 0, 0, 1, VMK_MAX_OPTIONS},
    {16, 0xFFFF, 127, 1, 0, 1, VMK_MAX_OPTIONS},
    {6, 0xD555, 48, 1, 1, 1, 16},  // quantisers 0, 2, ... 14 and 15
    {3, 0x9249, 24, 1, 1, 0, 12},  // quantisers 0, 3, 6, 9, 12, 15
};

// ---------------------------------------------------------------- shared options

// The error of a candidate 8 x 8 result: against the block itself, or, for a
// region, against the full-size source it stands for.
struct Target {
  const uint8_t* block;  // 8 x 8 (the source, or the region's reduction)
  const uint8_t* full;   // 16 x 16 region source, or null
  const VmkDsp* dsp;
  const uint8_t* sorted; // the block's samples in ascending order
  const VmkSpeedRule* rule;
  uint32_t speed;
  uint32_t Error(const uint8_t* b) const {
    if (rule->squared) return full ? dsp->doubledsq(full, b) : VmkSq64(block, b);
    return full ? dsp->doubled(full, b) : dsp->sad8(block, 8, b, 8, UINT32_MAX);
  }
  // The error of one sample of the block (not for regions).
  uint32_t Sample(int a, int b) const { return rule->squared ? (uint32_t)((a - b) * (a - b)) : AbsDiff(a, b); }
};

// Samples in ascending order, by counting.
static void Sort64(const uint8_t* v, uint8_t* out) {
  uint8_t count[256];
  memset(count, 0, sizeof count);
  int lo = 255, hi = 0;
  for (int i = 0; i < 64; i++) {
    count[v[i]]++;
    lo = v[i] < lo ? v[i] : lo;
    hi = v[i] > hi ? v[i] : hi;
  }
  int k = 0;
  for (int x = lo; x <= hi; x++)
    for (int c = count[x]; c; c--) out[k++] = (uint8_t)x;
}

// Distinct values of sorted samples.
static uint32_t Distinct(const uint8_t* sorted) {
  uint32_t n = 1;
  for (int i = 1; i < 64; i++) n += sorted[i] != sorted[i - 1];
  return n;
}

// Pattern option from the block's samples.
static void PatternOption(const Target& t, const VmkCostModel* m, VmkOptions* o) {
  const uint8_t* a = t.sorted;
  if (a[0] == a[63]) return;
  int32_t pre[65];
  pre[0] = 0;
  for (int i = 0; i < 64; i++) pre[i + 1] = pre[i] + a[i];
  int32_t bestErr = INT32_MAX;
  int lower = 0, upper = 0;
  for (int i = 1; i < 64 && bestErr; i++) {
    if (a[i] == a[i - 1]) continue;
    const int h = i / 2;
    const int lo = i & 1 ? a[h] : (a[h - 1] + a[h]) >> 1;
    const int c = 64 - i, k = i + c / 2;
    const int up = c & 1 ? a[k] : (a[k - 1] + a[k]) >> 1;
    int32_t err = lo * h - pre[h] + (pre[i] - pre[h]) - lo * (i - h) + up * (k - i) - (pre[k] - pre[i]) +
                  (pre[64] - pre[k]) - up * (64 - k);
    if (err < bestErr) {
      bestErr = err;
      lower = lo;
      upper = up;
    }
  }
  uint64_t bits = VmkPatternBits(t.block, (uint32_t)lower, (uint32_t)upper);
  uint8_t r[64];
  for (int i = 0; i < 64; i++) r[i] = (uint8_t)(bits >> i & 1 ? upper : lower);
  AddOption(o, VMK_PATTERN, (uint32_t)(lower + 256 * upper),
            m->cost[VMK_EL_PATTERN] + 2 * m->colour, (int32_t)t.Error(r));
}

// Run options: the best scan, then one option per tolerance; only their
// Pareto front joins the list.
static void RunOptions(const Target& t, const VmkCostModel* m, VmkOptions* o, VmkOptions* runs) {
  const uint32_t scan = t.dsp->runscan(t.block);
  const uint8_t* order = kVornScans[scan];
  uint8_t scanned[80], quads[256];
  for (int i = 0; i < 64; i++) scanned[i] = t.block[order[i]];
  memset(scanned + 64, 0, 16);
  // A region's error is measured on the 2 x 2 groups each value stands for,
  // here laid out in scan order.
  if (t.full)
    for (int i = 0; i < 64; i++) {
      const uint8_t* g = t.full + (order[i] >> 3) * 32 + (order[i] & 7) * 2;
      quads[4 * i] = g[0];
      quads[4 * i + 1] = g[1];
      quads[4 * i + 2] = g[16];
      quads[4 * i + 3] = g[17];
    }
  VmkRunPass pass[256];
  const int n = t.dsp->runpasses(scanned, t.full ? quads : nullptr, VMK_BIT + m->cost[VMK_EL_RUN], m->colour,
                                 t.rule->runPasses, t.rule->squared, pass);
  runs->count = 0;
  for (int i = 0; i < n; i++)
    AddOption(runs, VMK_RUN, scan * 256 + pass[i].tolerance, 4 * VMK_BIT + pass[i].cost, (int32_t)pass[i].error);
  VmkPareto(runs);
  for (int i = 0; i < runs->count; i++)
    AddOption(o, VMK_RUN, runs->param[i], runs->cost[i], runs->error[i]);
}

// The quantisers a trial loop visits: every one the speed allows, finest
// first; or, with a known slope lambda where the speed prunes, coarsest
// first until the rate-distortion sum error + lambda x cost has risen twice
// in a row (it falls, then rises, as the quantiser gets finer).
struct QuantWalk {
  uint32_t mask;
  bool coarseFirst;
  double lambda;
  double best = 1e300, last = 1e300;
  int rises = 0;
  QuantWalk(const VmkSpeedRule* rule, double l) : mask(rule->quantisers), coarseFirst(rule->prune && l > 0), lambda(l) {}
  // The i-th quantiser of the walk, or -1 past its end.
  int At(int i) const { return i < 16 ? (coarseFirst ? 15 - i : i) : -1; }
  bool Allowed(int q) const { return mask >> q & 1; }
  // Records an option; false when the walk should stop.
  bool Seen(int32_t cost, int32_t error) {
    if (!coarseFirst) return true;
    const double j = error + lambda * cost;
    rises = j > last ? rises + 1 : 0;
    last = j;
    if (j < best) best = j;
    return rises < 2;
  }
};

// Intra options, quantiser 0 upward until the AC values vanish (the
// reference), or as a QuantWalk goes.
static void IntraOptions(const Target& t, const VmkCostModel* m, VmkOptions* o, double lambda) {
  int32_t in[64], coef[64];
  int16_t q16[64];
  uint8_t r[64];
  for (int i = 0; i < 64; i++) in[i] = t.block[i];
  t.dsp->forward(in, coef);
  QuantWalk walk(t.rule, lambda);
  for (int i = 0, q; (q = walk.At(i)) >= 0; i++) {
    if (!walk.Allowed(q)) continue;
    const uint32_t bits = VmkQuantiseAt(t.dsp, t.speed, 0, coef, kVmkIntraFactor[q], q16);
    if (bits == 4) {  // every AC value is 0: no option here, nor coarser
      if (walk.coarseFirst) continue;
      break;
    }
    int32_t res[64];
    VornIdct(res, q16, kVornIntraQuant[q]);
    t.dsp->store(res, nullptr, r);
    const int32_t cost = 4 * VMK_BIT + m->cost[VMK_EL_INTRADC] + (int32_t)bits * VMK_BIT, error = (int32_t)t.Error(r);
    AddOption(o, VMK_INTRA, (uint32_t)q, cost, error);
    if (!walk.Seen(cost, error)) break;
  }
}

static void Finish(VmkOptions* o, VmkBlock* b, int limit, int32_t extra) {
  VmkHull(o);
  VmkThin(o, limit);
  b->count = (uint8_t)o->count;
  for (int i = 0; i < o->count; i++) {
    b->cost[i] = o->cost[i] + extra;
    b->error[i] = o->error[i];
    b->param[i] = o->param[i];
    b->type[i] = o->type[i];
  }
}

// ---------------------------------------------------------------- blocks

// Squared errors at or below these (per block, per region) leave nothing
// for the costlier options to win where the speed prunes: a block so well
// predicted or so flat tries none of pattern, runs, intra and residue.
enum { kQuietBlock = 64, kQuietRegion = 256 };
// Blocks with more distinct values than this try no runs where the speed
// prunes.
enum { kRunValues = 16 };

void VmkBlockOptions(const VmkAnalysis* a, uint32_t x0, uint32_t y0, VmkBlock* blk, VmkScratch* s) {
  const uint32_t w = a->width;
  const VmkCostModel* m = a->model;
  const VmkSpeedRule* rule = &kVmkSpeedRules[a->speed];
  VmkOptions* o = &s->raw;
  o->count = 0;
  uint8_t S[64], sorted[64], M[64];
  for (int y = 0; y < 8; y++) memcpy(S + y * 8, a->src + (size_t)(y0 + y) * w + x0, 8);
  const Target t = {S, nullptr, a->dsp, sorted, rule, a->speed};
  uint32_t motionErr = 0;
  bool quiet = false;

  if (!a->key) {
    const uint8_t* R = a->ref + (size_t)y0 * w + x0;
    uint32_t e;
    if (rule->squared) {
      uint8_t r[64];
      for (int y = 0; y < 8; y++) memcpy(r + y * 8, R + (size_t)y * w, 8);
      e = t.Error(r);
    } else {
      e = a->dsp->sad8(S, 8, R, w, UINT32_MAX);
    }
    AddOption(o, VMK_SKIP, 0, 0, (int32_t)e);
    if (!e) goto done;
    const uint8_t* Mp = a->ref + (size_t)((int)y0 + blk->mvy) * w + (x0 + blk->mvx);
    for (int y = 0; y < 8; y++) memcpy(M + y * 8, Mp + (size_t)y * w, 8);
    motionErr = t.Error(M);
    quiet = rule->prune && motionErr <= kQuietBlock;
  }
  Sort64(S, sorted);
  {
    const int fill = (sorted[31] + sorted[32]) >> 1;
    uint32_t e = 0;
    for (int i = 0; i < 64; i++) e += t.Sample(S[i], fill);
    AddOption(o, VMK_FILL, (uint32_t)fill, m->colour, (int32_t)e);
    if (!e) goto done;
    quiet = quiet || (rule->prune && e <= kQuietBlock);
  }
  {
    // With a known slope (where the speed prunes), a family whose cheapest
    // possible option costs more at the slope than the best option so far
    // has is not tried: its error cannot go below 0.
    const double lambda = rule->prune ? a->lambda : 0;
    double best = 1e300;
    if (lambda > 0) {
      for (int i = 0; i < o->count; i++) best = std::min(best, o->error[i] + lambda * o->cost[i]);
      if (!a->key) best = std::min(best, motionErr + lambda * m->cost[VMK_EL_MOTION]);
    }
    auto worth = [&](int32_t leastCost) { return !(lambda > 0 && best <= lambda * leastCost); };
    // Options added from index `from` on lower the best sum.
    auto note = [&](int from) {
      for (int i = from; lambda > 0 && i < o->count; i++) best = std::min(best, o->error[i] + lambda * o->cost[i]);
    };
    auto still = [&]() {
      if (quiet) return;
      const int from = o->count;
      PatternOption(t, m, o);
      note(from);
      // At least four runs; coefficients of at least one plane. Where the
      // speed prunes, runs only for blocks of a few values (drawn rather
      // than photographed).
      if (worth(4 * VMK_BIT + 4 * (VMK_BIT + m->cost[VMK_EL_RUN] + m->colour)) &&
          (!rule->prune || Distinct(sorted) <= kRunValues))
        RunOptions(t, m, o, &s->runs);
      if (worth(4 * VMK_BIT + m->cost[VMK_EL_INTRADC] + 6 * VMK_BIT)) IntraOptions(t, m, o, lambda);
    };
    auto moving = [&]() {
      const int from = o->count;
      int32_t D[64], coded[64];
      for (int i = 0; i < 64; i++) D[i] = (int8_t)(uint8_t)(S[i] - M[i]);
      const int32_t motion = m->cost[VMK_EL_MOTION];

      // Residue: one option per applied value.
      for (int i = 0; i < 64; i++) coded[i] = D[kVornCoefOrder[i]];
      uint32_t any = 0;
      for (int i = 0; i < 64; i++) any |= (uint32_t)coded[i];
      if (any && !quiet && worth(m->cost[VMK_EL_MOTION] + 7 * VMK_BIT + 5 * VMK_BIT)) {
        uint8_t cur[64];
        memcpy(cur, M, 64);
        int32_t err = (int32_t)motionErr, kept = INT32_MAX;
        int k = 0;
        const int base = o->count;
        const int last = rule->residueLimit;
        VmkBitCounter none = {0};
        VmkResidueCode(&none, coded, [&](uint32_t j, int32_t value, uint32_t bits) -> bool {
          const int pos = kVornCoefOrder[j];
          err -= (int32_t)t.Sample(S[pos], cur[pos]);
          cur[pos] = (uint8_t)(M[pos] + value);
          err += (int32_t)t.Sample(S[pos], cur[pos]);
          // Each step costs more than the one before: one that does not lower
          // the error below the last one kept can never be chosen.
          if (err < kept) {
            // Nor can one that lies strictly above the line from the option
            // before it to this one.
            const int64_t c = motion + 7 * VMK_BIT + (int32_t)bits * VMK_BIT;
            while (o->count - base >= 2) {
              const int a = o->count - 2, b = o->count - 1;
              const int64_t ca = o->cost[a], cb = o->cost[b], ea = o->error[a], eb = o->error[b];
              if (!(ca <= cb && cb <= c && (eb - ea) * (c - ca) > (err - ea) * (cb - ca))) break;
              o->count--;
            }
            AddOption(o, VMK_RESIDUE, (uint32_t)k, (int32_t)c, err);
            kept = err;
          }
          k++;
          return err == 0 || k > last;
        });
      }

      // Inter: the transformed difference, quantiser 0 upward (or as the
      // walk goes: then the finest quantiser that leaves only the DC, which
      // the reference keeps, is added once the walk has passed it).
      int32_t coef[64];
      int16_t q16[64];
      uint8_t r[64];
      a->dsp->forward(D, coef);
      auto inter = [&](int q, uint32_t bits) {
        if (q16[0] < -VMK_INTER_DC_LIMIT) q16[0] = -VMK_INTER_DC_LIMIT;
        if (q16[0] > VMK_INTER_DC_LIMIT) q16[0] = VMK_INTER_DC_LIMIT;
        int32_t res[64];
        VornIdct(res, q16, kVornInterQuant[q]);
        a->dsp->store(res, M, r);
        const int32_t cost = 4 * VMK_BIT + m->cost[VMK_EL_INTERDC] + motion + (int32_t)bits * VMK_BIT;
        const int32_t error = (int32_t)t.Error(r);
        AddOption(o, VMK_INTER, (uint32_t)q, cost, error);
        return std::make_pair(cost, error);
      };
      if (worth(4 * VMK_BIT + m->cost[VMK_EL_INTERDC] + motion + 4 * VMK_BIT)) {
        QuantWalk walk(rule, lambda);
        int dcOnly = -1;
        for (int i = 0, q; (q = walk.At(i)) >= 0; i++) {
          if (!walk.Allowed(q)) continue;
          const uint32_t bits = VmkQuantiseAt(a->dsp, a->speed, 1, coef, kVmkInterFactor[q], q16);
          if (walk.coarseFirst) {
            if (bits == 4) {
              dcOnly = q;
              continue;
            }
            if (dcOnly >= 0) {
              int16_t keep[64];
              memcpy(keep, q16, sizeof keep);
              VmkQuantiseAt(a->dsp, a->speed, 1, coef, kVmkInterFactor[dcOnly], q16);
              inter(dcOnly, 4);
              memcpy(q16, keep, sizeof keep);
              dcOnly = -1;
            }
            const auto ce = inter(q, bits);
            if (!walk.Seen(ce.first, ce.second)) break;
            continue;
          }
          inter(q, bits);
          if (bits == 4) break;
        }
        if (dcOnly >= 0) {
          VmkQuantiseAt(a->dsp, a->speed, 1, coef, kVmkInterFactor[dcOnly], q16);
          inter(dcOnly, 4);
        }
      }
      AddOption(o, VMK_MOTION, 0, motion, (int32_t)motionErr);
      note(from);
    };
    // Where the speed prunes, the motion-compensated options come first:
    // in moving pictures their sums usually rule out the others.
    if (rule->prune && !a->key) {
      moving();
      still();
    } else {
      still();
      if (!a->key) moving();
    }
  }
  AddOption(o, VMK_RAW, 0, 64 * m->colour, 0);
done:
  Finish(o, blk, rule->options, m->cost[VMK_EL_TYPE]);
}

// ---------------------------------------------------------------- regions

void VmkRegionOptions(const VmkAnalysis* a, uint32_t x0, uint32_t y0, VmkBlock* reg, VmkScratch* s) {
  const uint32_t w = a->width;
  const VmkCostModel* m = a->model;
  VmkOptions* o = &s->raw;
  o->count = 0;
  uint8_t H[256], B[64], sortedB[64];
  for (int y = 0; y < 16; y++) memcpy(H + y * 16, a->src + (size_t)(y0 + y) * w + x0, 16);
  VmkReduceRegion(H, 16, B);
  Sort64(B, sortedB);
  const VmkSpeedRule* rule = &kVmkSpeedRules[a->speed];
  const Target t = {B, H, a->dsp, sortedB, rule, a->speed};
  bool quiet = false;
  if (!a->key) {
    const uint8_t* Q = a->ref + (size_t)y0 * w + x0;
    bool same = true;
    for (int y = 0; y < 16 && same; y++)
      for (int x = 0; x < 16; x++)
        if (Q[(size_t)y * w + x] != B[(y >> 1) * 8 + (x >> 1)]) {
          same = false;
          break;
        }
    if (same) {
      reg->count = 0;
      return;
    }
  }
  {
    // The 128th and 129th of the 256 samples, by counting.
    uint16_t count[256] = {0};
    for (int i = 0; i < 256; i++) count[H[i]]++;
    int v127 = -1, v128 = -1, seen = 0;
    for (int x = 0; x < 256 && v128 < 0; x++) {
      seen += count[x];
      if (v127 < 0 && seen > 127) v127 = x;
      if (seen > 128) v128 = x;
    }
    const int fill = (v127 + v128) >> 1;
    uint32_t e = 0;
    for (int i = 0; i < 256; i++) e += rule->squared ? (uint32_t)((H[i] - fill) * (H[i] - fill)) : AbsDiff(H[i], fill);
    AddOption(o, VMK_FILL, (uint32_t)fill, m->colour, (int32_t)e);
    if (!e) goto done;
    quiet = rule->prune && e <= kQuietRegion;
  }
  if (!quiet) {
    PatternOption(t, m, o);
    // As for blocks, at the slope of the regions' allocation.
    const double lambda = rule->prune ? a->regionLambda : 0;
    double best = 1e300;
    for (int i = 0; lambda > 0 && i < o->count; i++) best = std::min(best, o->error[i] + lambda * o->cost[i]);
    auto worth = [&](int32_t leastCost) { return !(lambda > 0 && best <= lambda * leastCost); };
    if (rule->regionRuns && worth(4 * VMK_BIT + 4 * (VMK_BIT + m->cost[VMK_EL_RUN] + m->colour)) &&
        (!rule->prune || Distinct(sortedB) <= kRunValues))
      RunOptions(t, m, o, &s->runs);
    if (worth(4 * VMK_BIT + m->cost[VMK_EL_INTRADC] + 6 * VMK_BIT)) IntraOptions(t, m, o, lambda);
  }
  AddOption(o, VMK_RAW, 0, 64 * m->colour, (int32_t)t.Error(B));
done:
  VmkPareto(o);
  VmkThin(o, std::min<int>(rule->options, VMK_MAX_REGION_OPTIONS));
  reg->count = (uint8_t)o->count;
  const int32_t extra = 2 * m->cost[VMK_EL_TYPE] + m->cost[VMK_EL_SUBTYPE];
  for (int i = 0; i < o->count; i++) {
    reg->cost[i] = o->cost[i] + extra;
    reg->error[i] = o->error[i];
    reg->param[i] = o->param[i];
    reg->type[i] = o->type[i];
  }
}
