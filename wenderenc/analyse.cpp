// Block analysis: the codings that can draw each 4 x 4 block, exactly or
// (lossy) approximately, with their bits and distortion.
#include <string.h>

#include "wenderenc/wmk.h"

namespace {

// What the choice adds to drawing an unchanged block, in bits.
constexpr float kRedrawBits = 2;

inline uint32_t Pair(uint32_t lo, uint32_t hi) { return lo | hi << 8; }

// Bits of the full codings of pixels p (16, rows top first).
float RowsBits(const uint8_t* p, const WmkCosts* c) {
  const uint8_t* f = c->bits[WMK_FULL];
  float b = 0;
  for (int r = 0; r < 16; r += 4) b += f[Pair(p[r + 2], p[r + 3])] + f[Pair(p[r], p[r + 1])];
  return b;
}
float HalfBits(const uint8_t* p, const WmkCosts* c) {
  const uint8_t* f = c->bits[WMK_FULL];
  return 2 + f[Pair(p[2], p[3])] + f[Pair(p[0], p[1])] + f[Pair(p[10], p[11])] + f[Pair(p[8], p[9])];
}
float DoubleBits(const uint8_t* p, const WmkCosts* c) {
  const uint8_t* f = c->bits[WMK_FULL];
  return 1 + f[Pair(p[0], p[2])] + f[Pair(p[8], p[10])];
}

bool IsHalf(const uint8_t* p) { return !memcmp(p, p + 4, 4) && !memcmp(p + 8, p + 12, 4); }
bool IsDouble(const uint8_t* p) {
  for (int r = 0; r < 16; r += 8)
    for (int x = 0; x < 4; x += 2) {
      const uint8_t v = p[r + x];
      if (p[r + x + 1] != v || p[r + 4 + x] != v || p[r + 5 + x] != v) return false;
    }
  return true;
}

// The nearest palette entry to an 8-bit colour, through the cache keyed by
// its 6-bit form. Several threads may fill the same entry with the same
// value.
uint32_t Nearest(const WmkFrameJob* job, uint32_t r, uint32_t g, uint32_t b) {
  const uint32_t key = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
  const uint16_t known = __atomic_load_n(&job->cache[key], __ATOMIC_RELAXED);
  if (known) return known - 256u;
  const uint8_t* pal = job->rgb;
  uint32_t best = 0, bestD = ~0u;
  for (uint32_t i = 0; i < 256 && bestD; i++) {
    const int32_t dr = (int32_t)pal[3 * i] - (int32_t)r, dg = (int32_t)pal[3 * i + 1] - (int32_t)g,
                  db = (int32_t)pal[3 * i + 2] - (int32_t)b;
    const uint32_t d = (uint32_t)(dr * dr + dg * dg + db * db);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  __atomic_store_n(&job->cache[key], (uint16_t)(256 + best), __ATOMIC_RELAXED);
  return best;
}

uint32_t Diff(const uint8_t* pal, uint32_t a, uint32_t b) {
  const int32_t dr = (int32_t)pal[3 * a] - pal[3 * b], dg = (int32_t)pal[3 * a + 1] - pal[3 * b + 1],
                db = (int32_t)pal[3 * a + 2] - pal[3 * b + 2];
  return (uint32_t)(dr * dr + dg * dg + db * db);
}

uint32_t Sse(const uint8_t* pal, const uint8_t* a, const uint8_t* b) {
  uint32_t s = 0;
  for (int i = 0; i < 16; i++)
    if (a[i] != b[i]) s += Diff(pal, a[i], b[i]);
  return s;
}

// The palette entry nearest to the mean of the pixels listed.
uint32_t MeanColour(const WmkFrameJob* job, const uint8_t* p, const uint8_t* which, uint32_t n) {
  uint32_t r = 0, g = 0, b = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* c = job->rgb + 3 * p[which[i]];
    r += c[0], g += c[1], b += c[2];
  }
  return Nearest(job, (r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
}

void SetMono(WmkCand* c, uint32_t lo, uint32_t hi, const uint8_t* p, const WmkCosts* costs) {
  if (lo > hi) {
    const uint32_t t = lo;
    lo = hi;
    hi = t;
  }
  uint32_t mask = 0;
  for (int i = 0; i < 16; i++)
    if (p[i] == hi) mask |= 1u << i;
  c->monoColours = (uint16_t)Pair(lo, hi);
  c->monoMask = (uint16_t)mask;
  c->bits[WMK_MONO] = (float)costs->bits[WMK_MONOCOLOUR][c->monoColours] + costs->bits[WMK_MONOMAP][mask];
}

// Two colours for a block of more: two means from the farthest pair of
// pixels, each moved to its nearest palette entry; every pixel then takes
// the nearer of the two.
void ApproxMono(const WmkFrameJob* job, const uint8_t* p, WmkCand* c) {
  const uint8_t* pal = job->rgb;
  uint32_t a = 0, b = 0, far = 0;
  for (int i = 0; i < 16; i++)
    for (int j = i + 1; j < 16; j++) {
      const uint32_t d = Diff(pal, p[i], p[j]);
      if (d > far) far = d, a = (uint32_t)i, b = (uint32_t)j;
    }
  uint32_t ca = p[a], cb = p[b];
  for (int round = 0; round < 2; round++) {
    uint8_t ga[16], gb[16];
    uint32_t na = 0, nb = 0;
    for (uint8_t i = 0; i < 16; i++) {
      if (Diff(pal, p[i], ca) <= Diff(pal, p[i], cb))
        ga[na++] = i;
      else
        gb[nb++] = i;
    }
    if (!na || !nb) break;
    ca = MeanColour(job, p, ga, na);
    cb = MeanColour(job, p, gb, nb);
  }
  if (ca == cb) return;
  uint8_t q[16];
  for (int i = 0; i < 16; i++) q[i] = (uint8_t)(Diff(pal, p[i], ca) <= Diff(pal, p[i], cb) ? ca : cb);
  SetMono(c, ca, cb, q, job->costs);
  c->dist[WMK_MONO] = (float)Sse(pal, p, q);
}

void Analyse(const WmkFrameJob* job, const uint8_t* p, const uint8_t* q, WmkCand* c) {
  const WmkCosts* costs = job->costs;
  for (int t = 0; t < WMK_TYPES; t++) c->bits[t] = -1, c->dist[t] = 0;
  for (int v = 0; v < 3; v++) c->fullBits[v] = -1, c->fullDist[v] = 0;
  const uint8_t* pal = job->rgb;

  if (q) {
    const bool same = !memcmp(p, q, 16);
    if (same || !job->lossless) {
      c->bits[WMK_SKIP] = 0;
      c->dist[WMK_SKIP] = same ? 0.f : (float)Sse(pal, p, q);
    }
  }

  // Distinct colours, up to three.
  uint32_t first = p[0], second = 256, distinct = 1;
  for (int i = 1; i < 16 && distinct < 3; i++) {
    if (p[i] == first || p[i] == second) continue;
    if (second == 256)
      second = p[i], distinct = 2;
    else
      distinct = 3;
  }
  if (distinct == 1) {
    c->solid = (uint8_t)first;
    c->bits[WMK_SOLID] = 0;
  } else if (!job->lossless) {
    static const uint8_t kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint32_t s = MeanColour(job, p, kAll, 16);
    uint8_t flat[16];
    memset(flat, (int)s, 16);
    c->solid = (uint8_t)s;
    c->bits[WMK_SOLID] = 0;
    c->dist[WMK_SOLID] = (float)Sse(pal, p, flat);
  }
  if (distinct <= 2)
    SetMono(c, first, distinct == 2 ? second : first, p, costs);
  else if (!job->lossless)
    ApproxMono(job, p, c);

  // Full codings.
  memcpy(c->full[WMK_FULL_ROWS], p, 16);
  c->fullBits[WMK_FULL_ROWS] = RowsBits(p, costs) + (job->wdr4 ? 2 : 0);
  if (job->wdr4) {
    if (IsHalf(p)) {
      memcpy(c->full[WMK_FULL_HALF], p, 16);
      c->fullBits[WMK_FULL_HALF] = HalfBits(p, costs);
    } else if (!job->lossless) {
      uint8_t* h = c->full[WMK_FULL_HALF];
      for (int r = 0; r < 16; r += 8)
        for (int x = 0; x < 4; x++) {
          const uint8_t two[2] = {(uint8_t)(r + x), (uint8_t)(r + 4 + x)};
          h[r + x] = h[r + 4 + x] = (uint8_t)MeanColour(job, p, two, 2);
        }
      c->fullBits[WMK_FULL_HALF] = HalfBits(h, costs);
      c->fullDist[WMK_FULL_HALF] = (float)Sse(pal, p, h);
    }
    if (IsDouble(p)) {
      memcpy(c->full[WMK_FULL_DOUBLE], p, 16);
      c->fullBits[WMK_FULL_DOUBLE] = DoubleBits(p, costs);
    } else if (!job->lossless) {
      uint8_t* d = c->full[WMK_FULL_DOUBLE];
      for (int r = 0; r < 16; r += 8)
        for (int x = 0; x < 4; x += 2) {
          const uint8_t four[4] = {(uint8_t)(r + x), (uint8_t)(r + x + 1), (uint8_t)(r + 4 + x),
                                   (uint8_t)(r + 5 + x)};
          d[r + x] = d[r + x + 1] = d[r + 4 + x] = d[r + 5 + x] = (uint8_t)MeanColour(job, p, four, 4);
        }
      c->fullBits[WMK_FULL_DOUBLE] = DoubleBits(d, costs);
      c->fullDist[WMK_FULL_DOUBLE] = (float)Sse(pal, p, d);
    }
  }
  // The cheapest exact coding stands for the full type until the choice
  // weighs the approximate ones.
  c->fullMode = WMK_FULL_ROWS;
  for (uint8_t v = 1; v < 3; v++)
    if (c->fullBits[v] >= 0 && c->fullDist[v] == 0 && c->fullBits[v] < c->fullBits[c->fullMode])
      c->fullMode = v;
  c->bits[WMK_BLOCKFULL] = c->fullBits[c->fullMode];
  c->dist[WMK_BLOCKFULL] = 0;
  // Drawing a block that has not changed marks its group of 16 blocks as
  // changed for the player, which then copies it again: only worth it when
  // it saves more than a little.
  if (q && c->dist[WMK_SKIP] == 0 && c->bits[WMK_SKIP] == 0) {
    for (int t = 0; t < WMK_TYPES; t++)
      if (t != WMK_SKIP && c->bits[t] >= 0) c->bits[t] += kRedrawBits;
    for (float& b : c->fullBits)
      if (b >= 0) b += kRedrawBits;
  }
}

}  // namespace

void WmkAnalyseRow(const WmkFrameJob* job, uint32_t row, WmkCand* cands) {
  for (uint32_t x = 0; x < job->blocksPerRow; x++) {
    uint8_t p[16], q[16];
    const uint8_t* src = job->cur.pixels + (intptr_t)row * 4 * job->cur.pitch + x * 4;
    for (int r = 0; r < 4; r++) memcpy(p + 4 * r, src + r * job->cur.pitch, 4);
    const uint8_t* ref = nullptr;
    if (job->ref.pixels) {
      const uint8_t* r0 = job->ref.pixels + (intptr_t)row * 4 * job->ref.pitch + x * 4;
      for (int r = 0; r < 4; r++) memcpy(q + 4 * r, r0 + r * job->ref.pitch, 4);
      ref = q;
    }
    Analyse(job, p, ref, &cands[x]);
  }
}
