// The option lists of blocks and regions against a plain walk of the
// analysis: every option made one by one, then reduced by literal hull,
// staircase and thinning. The fast analysis (run passes that reuse runs,
// residue options dropped as they are made, hull candidates that shrink)
// must give the same lists.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vorn/tables.h"
#include "vornmake/analyse.h"
#include "vornmake/bitwriter.h"
#include "vornmake/coefcode.h"
#include "vornmake/costmodel.h"
#include "vornmake/recon.h"
#include "vornmake/reduce.h"
#include "vornmake/transform.h"

namespace {

// One candidate coding of a block or region: the cost and error let the reductions compare
// candidates, and param holds the kind's own setting, such as the quantiser index, or lower + 256
// * upper for a pattern.
struct Opt {
  int64_t cost, error;
  int param, type;
};

// The difference is taken in int before the cast, so byte inputs in either order give the plain
// distance.
uint32_t AbsDiff(int a, int b) { return (uint32_t)(a > b ? a - b : b - a); }

// For an even count this is the mean of the two middle values, rounded down. For example, {1, 2,
// 4, 9} gives (2 + 4) >> 1 = 3. For an odd count both indices name the same middle value. The
// input must not be empty.
int Median(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return (v[(v.size() - 1) / 2] + v[v.size() / 2]) >> 1;
}

// The error of an 8 x 8 result against the block, or against the 16 x 16
// region it stands for.
struct Against {
  const uint8_t* block;
  const uint8_t* full;  // null for a block
  // In region mode each result value r[(y / 2) * 8 + x / 2] stands for a 2 x 2 square of the 16 x
  // 16 region, so the error is summed at full resolution over 256 samples.
  int64_t Error(const uint8_t* r) const {
    int64_t e = 0;
    if (!full) {
      for (int i = 0; i < 64; i++) e += AbsDiff(block[i], r[i]);
    } else {
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) e += AbsDiff(full[y * 16 + x], r[(y / 2) * 8 + x / 2]);
    }
    return e;
  }
};

// Builds the two-level option. Each cut of the sorted values gives a lower and an upper group,
// each stood for by its median. The cut with the least summed error wins, and each block value is
// then set to the nearer of the two levels.
void Pattern(const Against& t, const VmkCostModel* m, std::vector<Opt>* o) {
  std::vector<int> s(t.block, t.block + 64);
  std::sort(s.begin(), s.end());
  // A flat block gets no pattern.
  if (s[0] == s[63]) return;
  int64_t best = -1;
  int lower = 0, upper = 0;
  for (int i = 1; i < 64; i++) {
    // A cut between equal values would put the same value in both groups, so only cuts where the
    // value changes are tried.
    if (s[i] == s[i - 1]) continue;
    const int lo = Median(std::vector<int>(s.begin(), s.begin() + i));
    const int up = Median(std::vector<int>(s.begin() + i, s.end()));
    int64_t e = 0;
    for (int k = 0; k < 64; k++) e += AbsDiff(s[k], k < i ? lo : up);
    // The strict comparison keeps the earliest cut when errors tie.
    if (best < 0 || e < best) {
      best = e;
      lower = lo;
      upper = up;
    }
    // No later cut can beat zero error.
    if (!best) break;
  }
  uint8_t r[64];
  // A value exactly between the two levels takes the upper one. The final error is measured on
  // this mapping, not on the sorted split.
  for (int i = 0; i < 64; i++) r[i] = (uint8_t)(AbsDiff(t.block[i], upper) <= AbsDiff(t.block[i], lower) ? upper : lower);
  o->push_back({m->cost[VMK_EL_PATTERN] + 2 * m->colour, t.Error(r), lower + 256 * upper, VMK_PATTERN});
}

// The estimate of coding 64 merged values as runs.
int64_t RunEstimate(const uint8_t* v, const VmkCostModel* m) {
  const int64_t run = 256 + m->cost[VMK_EL_RUN];
  int64_t cost = 0;
  int j = 0;
  while (j < 63) {
    int len = 1;
    if (v[j] == v[j + 1]) {
      while (j + len < 64 && len < 16 && v[j + len] == v[j]) len++;
      cost += run + m->colour;
    } else {
      while (j + len < 64 && len < 16 && !(j + len + 1 < 64 && v[j + len] == v[j + len + 1])) len++;
      cost += run + len * m->colour;
    }
    j += len;
  }
  // A single value left at index 63 is charged one colour and no header.
  if (j == 63) cost += m->colour;
  return cost;
}

// Picks the scan order with the lowest score, merges nearby values along it at rising tolerances,
// and keeps the tolerance passes that VmkParetoRef leaves, the same reduction Staircase uses.
void Runs(const Against& t, const VmkCostModel* m, std::vector<Opt>* o) {
  uint32_t scan = 0, best = UINT32_MAX;
  for (uint32_t s = 0; s < 16; s++) {
    uint32_t score = 1;
    for (int i = 0; i < 63; i++) {
      const uint32_t d = AbsDiff(t.block[kVornScans[s][i]], t.block[kVornScans[s][i + 1]]);
      score += d + (d != 0);
    }
    // The strict comparison keeps the lowest-numbered scan when scores tie.
    if (score < best) {
      best = score;
      scan = s;
    }
  }
  uint8_t v[64];
  for (int i = 0; i < 64; i++) v[i] = t.block[kVornScans[scan][i]];
  VmkOptions passes;
  passes.count = 0;
  // Each pass cuts the scanned values into groups of at most 16 whose range stays within tol. The
  // smallest range that broke a group becomes the next tolerance, so every pass groups the values
  // differently. For a scan starting 10, 12, 20, tol 0 breaks at range 2, then tol 2 joins 10 and
  // 12 and breaks at 10. The loop ends when no group breaks and next stays 256.
  for (uint32_t tol = 0; tol < 256;) {
    uint32_t next = 256;
    uint8_t merged[64], r[64];
    for (int i = 0; i < 64;) {
      const int start = i;
      int lo = v[i], hi = v[i];
      for (i++; i < 64 && i - start < 16; i++) {
        const int nlo = std::min(lo, (int)v[i]), nhi = std::max(hi, (int)v[i]);
        if ((uint32_t)(nhi - nlo) > tol) {
          next = std::min(next, (uint32_t)(nhi - nlo));
          break;
        }
        lo = nlo;
        hi = nhi;
      }
      const int med = Median(std::vector<int>(v + start, v + i));
      for (int k = start; k < i; k++) merged[k] = (uint8_t)med;
    }
    // The merged values are put back through the scan, so the error is measured in block order.
    for (int i = 0; i < 64; i++) r[kVornScans[scan][i]] = merged[i];
    const int n = passes.count++;
    passes.cost[n] = (int32_t)(1024 + RunEstimate(merged, m));
    passes.error[n] = (int32_t)t.Error(r);
    // Param packs the scan and the tolerance as scan * 256 + tol.
    passes.param[n] = (uint16_t)(scan * 256 + tol);
    passes.type[n] = VMK_RUN;
    tol = next;
  }
  VmkParetoRef(&passes);
  for (int i = 0; i < passes.count; i++) o->push_back({passes.cost[i], passes.error[i], passes.param[i], VMK_RUN});
}

// Counts the coded length in bits by gathering the values into coding order and coding them into a
// counter that starts at zero.
uint32_t CoefBits(const int16_t* q16) {
  int32_t coded[64];
  VmkCoefGather(q16, coded);
  VmkBitCounter c = {0};
  VmkCoefCode(&c, coded);
  return c.bits;
}

// The transform runs once. The quantisers are tried in order, and the first index for which
// VmkQuantise returns zero ends the list without adding an option.
void Intra(const Against& t, const VmkCostModel* m, std::vector<Opt>* o) {
  int32_t in[64], coef[64];
  for (int i = 0; i < 64; i++) in[i] = t.block[i];
  VmkForward(in, coef);
  for (uint32_t q = 0; q < 16; q++) {
    int16_t q16[64];
    if (!VmkQuantise(coef, kVmkIntraFactor[q], q16)) break;
    uint8_t r[64];
    VmkInversePut(q16, q, r, 8);
    o->push_back({1024 + m->cost[VMK_EL_INTRADC] + 256 * (int64_t)CoefBits(q16), t.Error(r), (int)q, VMK_INTRA});
  }
}

// The lower convex hull walked from the cheapest option.
std::vector<Opt> Hull(const std::vector<Opt>& all) {
  // Starts at the cheapest option (lower error on a cost tie). From each point it steps to the
  // option that is strictly costlier and strictly better with the steepest error drop per unit of
  // cost, comparing slopes by cross-multiplying. It stops at the least error. From (0, 100), both
  // (10, 60) and (20, 20) drop 4 per unit of cost, and the tie goes to the cheaper (10, 60).
  size_t cur = 0;
  int64_t least = all[0].error;
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i].cost < all[cur].cost || (all[i].cost == all[cur].cost && all[i].error < all[cur].error)) cur = i;
    least = std::min(least, all[i].error);
  }
  std::vector<Opt> out = {all[cur]};
  while (all[cur].error > least) {
    long next = -1;
    for (size_t i = 0; i < all.size(); i++) {
      const int64_t c = all[i].cost - all[cur].cost, s = all[cur].error - all[i].error;
      if (c <= 0 || s <= 0) continue;
      if (next < 0) {
        next = (long)i;
        continue;
      }
      const int64_t bc = all[next].cost - all[cur].cost, bs = all[cur].error - all[next].error;
      if (s * bc > bs * c || (s * bc == bs * c && c < bc)) next = (long)i;
    }
    // The expectation reports a walk that finds no next step, and the break keeps the loop from
    // repeating.
    EXPECT_GE(next, 0);
    if (next < 0) break;
    cur = (size_t)next;
    out.push_back(all[cur]);
  }
  return out;
}

// Copies the list into VmkOptions, narrowing each field to that struct's width, and returns what
// VmkParetoRef keeps. Regions are reduced this way; blocks use Hull.
std::vector<Opt> Staircase(const std::vector<Opt>& all) {
  VmkOptions o;
  o.count = 0;
  for (const Opt& x : all) {
    o.cost[o.count] = (int32_t)x.cost;
    o.error[o.count] = (int32_t)x.error;
    o.param[o.count] = (uint16_t)x.param;
    o.type[o.count++] = (uint8_t)x.type;
  }
  VmkParetoRef(&o);
  std::vector<Opt> out;
  for (int i = 0; i < o.count; i++) out.push_back({o.cost[i], o.error[i], o.param[i], o.type[i]});
  return out;
}

// Keeps n entries evenly spaced by index, first and last included. Ten entries thinned to 4 keep
// indices 0, 3, 6 and 9.
std::vector<Opt> Thin(const std::vector<Opt>& o, size_t n) {
  if (o.size() <= n) return o;
  std::vector<Opt> out;
  for (size_t k = 0; k < n; k++) out.push_back(o[k * (o.size() - 1) / (n - 1)]);
  return out;
}

// S is the source block, R the reference at the same place, and M the reference moved by the
// motion offset. The lambda lets an option with zero error end the list early while the reduction
// still runs.
std::vector<Opt> BlockOptions(const uint8_t* src, const uint8_t* ref, uint32_t w, uint32_t x0, uint32_t y0,
                              int mvx, int mvy, bool key, const VmkCostModel* m) {
  uint8_t S[64], R[64], M[64];
  for (int i = 0; i < 64; i++) {
    S[i] = src[(y0 + i / 8) * w + x0 + i % 8];
    R[i] = ref[(y0 + i / 8) * w + x0 + i % 8];
    M[i] = ref[(y0 + mvy + i / 8) * w + x0 + mvx + i % 8];
  }
  const Against t = {S, nullptr};
  std::vector<Opt> o;
  [&] {
    if (!key) {
      o.push_back({0, t.Error(R), 0, VMK_SKIP});
      // A skip costs nothing, so with zero error no other option can beat it.
      if (!o.back().error) return;
    }
    std::vector<int> s(S, S + 64);
    std::sort(s.begin(), s.end());
    uint8_t f[64];
    // The fill level is the median of the 64 values, and f[0] carries it as the param.
    memset(f, (s[31] + s[32]) >> 1, 64);
    o.push_back({m->colour, t.Error(f), f[0], VMK_FILL});
    if (!o.back().error) return;
    Pattern(t, m, &o);
    Runs(t, m, &o);
    Intra(t, m, &o);
    if (!key) {
      const int64_t motion = m->cost[VMK_EL_MOTION];
      int32_t D[64], coded[64];
      // The difference wraps to a signed byte. For example, S = 10 and M = 200 give -190, which
      // wraps to 66.
      for (int i = 0; i < 64; i++) D[i] = (int8_t)(uint8_t)(S[i] - M[i]);
      for (int i = 0; i < 64; i++) coded[i] = D[kVornCoefOrder[i]];
      bool any = false;
      for (int i = 0; i < 64; i++) any |= coded[i] != 0;
      // A zero difference gives no residue options.
      if (any) {
        uint8_t cur[64];
        memcpy(cur, M, 64);
        int k = 0;
        VmkBitCounter none = {0};
        // Each call adds one more coded value onto M at its place, so option k holds the first k +
        // 1 values. The add wraps modulo 256 just as the difference did, so when every value is
        // in, cur equals S. The callback returns true once the error is zero or k passes 127.
        VmkResidueCode(&none, coded, [&](uint32_t j, int32_t value, uint32_t bits) -> bool {
          cur[kVornCoefOrder[j]] = (uint8_t)(M[kVornCoefOrder[j]] + value);
          o.push_back({motion + 1792 + 256 * (int64_t)bits, t.Error(cur), k, VMK_RESIDUE});
          k++;
          return o.back().error == 0 || k > 127;
        });
      }
      int32_t coef[64];
      VmkForward(D, coef);
      for (uint32_t q = 0; q < 16; q++) {
        int16_t q16[64];
        const uint32_t ac = VmkQuantise(coef, kVmkInterFactor[q], q16);
        // The DC is clamped to +-VMK_INTER_DC_LIMIT before reconstruction, so the option's error
        // matches what that value rebuilds.
        q16[0] = (int16_t)std::clamp<int>(q16[0], -VMK_INTER_DC_LIMIT, VMK_INTER_DC_LIMIT);
        uint8_t r[64];
        VmkInverseAdd(q16, q, M, r, 8);
        o.push_back({1024 + m->cost[VMK_EL_INTERDC] + motion + 256 * (int64_t)CoefBits(q16), t.Error(r), (int)q,
                     VMK_INTER});
        // Unlike intra, the option at the index where VmkQuantise returns zero is still added
        // before the loop ends.
        if (!ac) break;
      }
      o.push_back({motion, t.Error(M), 0, VMK_MOTION});
    }
    // Raw is always added and has zero error, so the hull walk can always reach zero error.
    o.push_back({64 * (int64_t)m->colour, 0, 0, VMK_RAW});
  }();
  o = Thin(Hull(o), VMK_MAX_OPTIONS);
  // Adding the same amount to every cost changes neither the hull nor the thinning, so it can be
  // added after them.
  for (Opt& x : o) x.cost += m->cost[VMK_EL_TYPE];
  return o;
}

// The 16 x 16 region is halved to 8 x 8 by taking, for each 2 x 2 square, the mean of its two
// middle values. For example, {3, 5, 8, 20} gives (5 + 8) >> 1 = 6. The options are measured
// against the full region.
std::vector<Opt> RegionOptions(const uint8_t* src, const uint8_t* ref, uint32_t w, uint32_t x0, uint32_t y0, bool key,
                               const VmkCostModel* m) {
  uint8_t H[256], B[64];
  for (int i = 0; i < 256; i++) H[i] = src[(y0 + i / 16) * w + x0 + i % 16];
  for (int i = 0; i < 64; i++) {
    const int y = i / 8, x = i % 8;
    std::vector<int> g = {H[2 * y * 16 + 2 * x], H[2 * y * 16 + 2 * x + 1], H[(2 * y + 1) * 16 + 2 * x],
                          H[(2 * y + 1) * 16 + 2 * x + 1]};
    std::sort(g.begin(), g.end());
    B[i] = (uint8_t)((g[1] + g[2]) >> 1);
  }
  if (!key) {
    bool same = true;
    // On a non-key frame, if the reference already equals B with each value doubled in both
    // directions, the region gets no options.
    for (int i = 0; i < 256; i++) same &= ref[(y0 + i / 16) * w + x0 + i % 16] == B[(i / 32) * 8 + (i % 16) / 2];
    if (same) return {};
  }
  const Against t = {B, H};
  std::vector<Opt> o;
  std::vector<int> s(H, H + 256);
  std::sort(s.begin(), s.end());
  // The fill is judged on all 256 full-resolution values; the other options are made only when it
  // has some error.
  const int fill = (s[127] + s[128]) >> 1;
  int64_t e = 0;
  for (int i = 0; i < 256; i++) e += AbsDiff(H[i], fill);
  o.push_back({m->colour, e, fill, VMK_FILL});
  if (e) {
    Pattern(t, m, &o);
    Runs(t, m, &o);
    Intra(t, m, &o);
    // Raw stores only B, so its error is that of the halving, not zero.
    o.push_back({64 * (int64_t)m->colour, t.Error(B), 0, VMK_RAW});
  }
  o = Thin(Staircase(o), VMK_MAX_REGION_OPTIONS);
  for (Opt& x : o) x.cost += 2 * m->cost[VMK_EL_TYPE] + m->cost[VMK_EL_SUBTYPE];
  return o;
}

// The count is asserted first so the loop never reads past either list.
void ExpectSame(const VmkBlock& b, const std::vector<Opt>& want, const char* what, int trial) {
  ASSERT_EQ(b.count, want.size()) << what << " trial " << trial;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(b.cost[i], want[i].cost) << what << " trial " << trial << " option " << i;
    EXPECT_EQ(b.error[i], want[i].error) << what << " trial " << trial << " option " << i;
    EXPECT_EQ(b.param[i], want[i].param) << what << " trial " << trial << " option " << i;
    EXPECT_EQ(b.type[i], want[i].type) << what << " trial " << trial << " option " << i;
  }
}

// Pictures of several kinds: noise of some spread, ramps, two levels, a few
// values, flat; the reference is the picture moved and lightly changed.
void Fill(std::mt19937& rng, int kind, uint32_t w, uint32_t h, std::vector<uint8_t>* src, std::vector<uint8_t>* ref) {
  // Spread runs from 1 to 256, base from 0 to 255, and the gradients from -4 to 4 per pixel.
  const int spread = 1 + (int)(rng() % 256), base = (int)(rng() % 256);
  const int gx = (int)(rng() % 9) - 4, gy = (int)(rng() % 9) - 4;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      int v;
      switch (kind) {
        case 0: v = base + (int)(rng() % spread) - spread / 2; break;
        case 1: v = base + gx * (int)x + gy * (int)y + (int)(rng() % 3); break;
        // Kind 2 gives diagonal stripes of two levels, since (x + 2y) % 11 < 5 picks the lower
        // level.
        case 2: v = (x + 2 * y) % 11 < 5 ? base : base + spread / 2; break;
        case 3: v = base + 7 * (int)(rng() % 4); break;
        default: v = base; break;
      }
      (*src)[y * w + x] = (uint8_t)std::clamp(v, 0, 255);
    }
  // The reference moves by -2 to 2 pixels in each direction, with clamping that repeats edge
  // pixels. The noise is 0, 40 or 80 wide.
  const int dx = (int)(rng() % 5) - 2, dy = (int)(rng() % 5) - 2, noise = (int)(rng() % 3) * 40;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const int sx = std::clamp((int)x + dx, 0, (int)w - 1), sy = std::clamp((int)y + dy, 0, (int)h - 1);
      int v = (*src)[sy * w + sx];
      if (noise && rng() % 4 == 0) v += (int)(rng() % noise) - noise / 2;
      if (rng() % 97 == 0) v = (int)(rng() % 256);  // a difference of any size now and then
      (*ref)[y * w + x] = (uint8_t)std::clamp(v, 0, 255);
    }
}

TEST(Options, BlockAndRegionListsMatchThePlainWalk) {
  std::mt19937 rng(11);
  const uint32_t w = 48, h = 48;
  std::vector<uint8_t> src(w * h), ref(w * h + 64);
  // The trials cycle through the five picture kinds, the four cost-model presets and every third
  // frame as a key frame. Random extra costs and colour prices from 640 to 2048 vary the
  // trade-offs.
  for (int trial = 0; trial < 600; trial++) {
    Fill(rng, trial % 5, w, h, &src, &ref);
    VmkCostModel m;
    VmkCostModelInit(&m, trial % 4);
    for (int e = 0; e < VMK_ELEMENTS; e++) m.cost[e] += (int32_t)(rng() % 200);
    m.colour = 640 + (int32_t)(rng() % 1409);
    const bool key = trial % 3 == 0;
    const VmkAnalysis a = {src.data(), ref.data(), w, h, key, &m, VmkDspGet(), 0, 0, 0};
    VmkScratch* scratch = new VmkScratch;
    const uint32_t x0 = 16, y0 = 16;
    VmkBlockWithRoom bw = {}, rw = {};
    VmkBlock& b = *VmkBlockAttachOwn(&bw);
    // Offsets of -15 to 15 at (16, 16) keep M's reads within rows and columns 1 to 38 of the 48 x
    // 48 plane.
    b.mvx = (int8_t)((int)(rng() % 31) - 15);
    b.mvy = (int8_t)((int)(rng() % 31) - 15);
    VmkBlockOptions(&a, x0, y0, &b, scratch);
    ExpectSame(b, BlockOptions(src.data(), ref.data(), w, x0, y0, b.mvx, b.mvy, key, &m), "block", trial);
    VmkBlock& r = *VmkBlockAttachOwn(&rw);
    VmkRegionOptions(&a, x0, y0, &r, scratch);
    ExpectSame(r, RegionOptions(src.data(), ref.data(), w, x0, y0, key, &m), "region", trial);
    delete scratch;
    // Stops at the first failing trial so one fault does not repeat 600 times.
    if (HasFailure()) break;
  }
}

}  // namespace
