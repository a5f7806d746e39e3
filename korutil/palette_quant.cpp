// The median-cut quantiser: boxes over the list of occurring colours, each
// split at the best of 512 candidate planes, the box whose split gains most
// split first.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "korutil/flic.h"
#include "korutil/palette.h"

namespace {

// Count-weighted moments of a set of colours (6-bit channels).
struct Moments {
  uint64_t n;
  uint64_t s[3];
  uint64_t q[3];
  void Add(const Moments& o) {
    n += o.n;
    for (int c = 0; c < 3; c++) s[c] += o.s[c], q[c] += o.q[c];
  }
  Moments Minus(const Moments& o) const {
    Moments m = *this;
    m.n -= o.n;
    for (int c = 0; c < 3; c++) m.s[c] -= o.s[c], m.q[c] -= o.q[c];
    return m;
  }
  // The 6-bit mean of channel c (rounded down). Through a double: exact,
  // since the quotient is at most 63 and n below 2^40, and quicker than a
  // 64-bit division.
  uint64_t Mean(int c) const { return n ? (uint64_t)((double)s[c] / (double)n) : 0; }
  // sum of count x (30 dr^2 + 58 dg^2 + 12 db^2) around the 6-bit means.
  int64_t Error() const {
    static const int64_t w[3] = {30, 58, 12};
    int64_t e = 0;
    for (int c = 0; c < 3; c++) {
      const int64_t m = (int64_t)Mean(c);
      e += w[c] * ((int64_t)q[c] - 2 * m * (int64_t)s[c] + m * m * (int64_t)n);
    }
    return e;
  }
};

// Per mask of channels (bit 0 red, 1 green, 2 blue) and per threshold t:
// the moments of the colours whose largest masked channel is t. A colour
// lies in the first half of candidate (t, mask) for every threshold from
// that one up, so prefix sums give every candidate's halves.
struct Buckets {
  Moments m[8][64];  // mask 0 unused
};

struct Box {
  uint32_t lo, hi;    // its colours in the key list
  Moments all;
  int64_t error;
  // The best split: threshold and the channels that use it; the gain of
  // splitting.
  uint32_t t, mask;
  int64_t gain;
  bool splittable;
  Buckets* buckets;
};

inline uint32_t Channel(uint32_t key, int c) { return c == 0 ? key >> 12 : c == 1 ? (key >> 6 & 63) : (key & 63); }

// In the first half for threshold t and mask m: every masked channel <= t.
inline bool InFirst(uint32_t key, uint32_t t, uint32_t mask) {
  for (int c = 0; c < 3; c++)
    if ((mask >> c & 1) && Channel(key, c) > t) return false;
  return true;
}

Moments Of(uint32_t key, uint64_t count) {
  Moments m = {count, {}, {}};
  for (int c = 0; c < 3; c++) {
    const uint64_t v = Channel(key, c);
    m.s[c] = v * count;
    m.q[c] = v * v * count;
  }
  return m;
}

void Fill(Buckets* bk, const Box& b, const std::vector<uint32_t>& keys, const uint32_t* hist) {
  memset(bk, 0, sizeof *bk);
  for (uint32_t i = b.lo; i < b.hi; i++) {
    const uint32_t k = keys[i];
    const Moments m = Of(k, hist[k]);
    const uint32_t ch[3] = {Channel(k, 0), Channel(k, 1), Channel(k, 2)};
    for (uint32_t mask = 1; mask < 8; mask++) {
      uint32_t top = 0;
      for (int c = 0; c < 3; c++)
        if ((mask >> c & 1) && ch[c] > top) top = ch[c];
      bk->m[mask][top].Add(m);
    }
  }
}

// The box's moments, error and best split from its buckets.
void Evaluate(Box& b) {
  b.all = {};
  for (uint32_t t = 0; t < 64; t++) b.all.Add(b.buckets->m[1][t]);
  b.error = b.all.Error();
  b.splittable = false;
  b.gain = 0;
  const uint32_t n = b.hi - b.lo;
  if (n < 2) return;
  if (n == 2) {  // splits into its two colours with no error left
    b.splittable = true;
    b.gain = b.error;
    b.mask = 0;
    return;
  }
  bool found = false;
  int64_t best = 0;
  Moments run[8] = {};
  for (uint32_t t = 0; t < 64; t++)
    for (uint32_t mask = 1; mask < 8; mask++) {
      // A threshold that moves no colour gives the split of the one before
      // (which won any tie already).
      const Moments& add = b.buckets->m[mask][t];
      if (t && !add.n) continue;
      run[mask].Add(add);
      const Moments& first = run[mask];
      if (!first.n || first.n == b.all.n) continue;  // an empty half
      const int64_t e = first.Error() + b.all.Minus(first).Error();
      if (!found || e < best) {
        found = true;
        best = e;
        b.t = t;
        b.mask = mask;
      }
    }
  if (!found) return;
  b.splittable = true;
  b.gain = b.error - best;
}

// The colour of a box: its 6-bit means times 4; a box of one colour keeps
// that colour expanded to 8 bits.
void Colour(const Box& b, const std::vector<uint32_t>& keys, uint8_t* out) {
  for (int c = 0; c < 3; c++)
    out[c] = b.hi - b.lo == 1 ? KORSix2Eight[Channel(keys[b.lo], c)] : (uint8_t)(b.all.Mean(c) * 4);
}

}  // namespace

int32_t KORQuantise(uint8_t* palette, const uint32_t* hist, int32_t first, int32_t size,
                    int32_t freeStart, int32_t freeEnd, const uint32_t* usage,
                    KORCallback callback) {
  std::vector<uint32_t> keys;
  for (uint32_t k = 0; k < KOR_KEYS; k++)
    if (hist[k]) keys.push_back(k);
  const int32_t target = size - freeStart - freeEnd;
  if (keys.empty() || target <= 0) return 0;
  // One bucket set per box: a split fills the smaller half's and takes the
  // larger's from its parent's by subtraction.
  // Left uninitialised: Fill clears each set it uses.
  std::unique_ptr<Buckets[]> store(new Buckets[(size_t)target]);
  std::vector<Box> boxes;
  boxes.reserve((size_t)target);
  boxes.push_back(Box{0, (uint32_t)keys.size(), {}, 0, 0, 0, 0, false, &store[0]});
  Fill(boxes[0].buckets, boxes[0], keys, hist);
  Evaluate(boxes[0]);
  bool firstReport = true;
  while ((int32_t)boxes.size() < target) {
    if (callback) {
      char text[64];
      snprintf(text, sizeof text, "Reducing the number of colors (%i%%)...",
               (int)(boxes.size() * 100 / (size_t)target));
      const int32_t answer = callback(text, firstReport ? 1 : 0);
      firstReport = false;
      if (answer) break;
    }
    size_t pick = 0;
    for (size_t i = 1; i < boxes.size(); i++)
      if (boxes[i].splittable && (!boxes[pick].splittable || boxes[i].gain > boxes[pick].gain)) pick = i;
    const Box b = boxes[pick];
    if (!b.splittable || b.gain <= 0) break;
    // Partition the box's colours: the first half, then the rest.
    uint32_t mid;
    if (b.hi - b.lo == 2) {
      mid = b.lo + 1;
    } else {
      mid = b.lo;
      for (uint32_t i = b.lo; i < b.hi; i++)
        if (InFirst(keys[i], b.t, b.mask)) std::swap(keys[i], keys[mid++]);
    }
    Box first = {b.lo, mid, {}, 0, 0, 0, 0, false, nullptr}, second = {mid, b.hi, {}, 0, 0, 0, 0, false, nullptr};
    const bool firstSmaller = mid - b.lo <= b.hi - mid;
    Box& small = firstSmaller ? first : second;
    Box& large = firstSmaller ? second : first;
    large.buckets = b.buckets;
    small.buckets = &store[boxes.size()];
    Fill(small.buckets, small, keys, hist);
    for (uint32_t m = 1; m < 8; m++)
      for (uint32_t t = 0; t < 64; t++) large.buckets->m[m][t] = large.buckets->m[m][t].Minus(small.buckets->m[m][t]);
    Evaluate(first);
    Evaluate(second);
    boxes[pick] = first;
    boxes.push_back(second);
  }
  std::vector<uint8_t> colours(boxes.size() * 3);
  for (size_t i = 0; i < boxes.size(); i++) Colour(boxes[i], keys, &colours[3 * i]);
  const int32_t made = (int32_t)boxes.size();
  if (target > 256 || made > 256) {
    memcpy(palette + 3 * (first + freeStart), colours.data(), colours.size());
  } else {
    if (callback) callback("Minimizing palette changes...", 1);
    KORPaletteAssign(palette, first + freeStart, target, colours.data(), made, usage);
  }
  return made;
}
