/*
 * Keeps a plane's running estimates of what each coded element and each new colour costs, in 1/256
 * bits per element. Element costs come from a window of four (bits, count) slots per element.
 * VmkCostModelReport writes the newest frame's statistics into slot 3, and VmkCostModelUpdate
 * turns the four slots into clamped costs and then slides the window down by one. The colour cost
 * is the entropy of a histogram of colour changes plus a bias, which VmkColourBias sets from the
 * bits measured against the last estimate.
 */
#include "vornmake/costmodel.h"

#include <math.h>
#include <string.h>

// Initial bits entries (Y, chroma, alpha; every count entry is 10) and the
// bounds of each element's cost.
static const uint32_t kInitialBits[VMK_ELEMENTS][3] = {
    {17, 12, 13}, {13, 10, 9}, {510, 550, 510}, {80, 90, 70}, {94, 98, 92}, {60, 65, 57}, {35, 35, 31},
};
static const int32_t kLower[VMK_ELEMENTS] = {102, 76, 8192, 1024, 1152, 947, 384};
static const int32_t kUpper[VMK_ELEMENTS] = {1024, 1024, 16384, 2560, 2816, 2816, 1024};
enum { kColourLower = 640, kColourUpper = 2048 };

void VmkCostModelInit(VmkCostModel* m, int plane) {
  memset(m, 0, sizeof *m);
  // Y takes column 0 of kInitialBits, alpha column 2, and every other plane the chroma column 1.
  const int kind = plane == VMK_Y ? 0 : plane == VMK_ALPHA ? 2 : 1;
  for (int e = 0; e < VMK_ELEMENTS; e++)
    for (int i = 0; i < 4; i++) {
      m->bits[e][i] = kInitialBits[e][kind];
      m->count[e][i] = 10;
    }
  // Turns the four identical seed slots into starting costs: for Y element 0, 4 x 17 bits over 4 x
  // 10 elements gives 68 x 256 / 40 = 435, inside 102..1024.
  VmkCostModelUpdate(m);
  // Update leaves the colour cost alone, and the memset would leave it at 0, below its range.
  m->colour = kColourLower;
}

void VmkCostModelUpdate(VmkCostModel* m) {
  for (int e = 0; e < VMK_ELEMENTS; e++) {
    uint64_t bits = 0, count = 0;
    for (int i = 0; i < 4; i++) {
      bits += m->bits[e][i];
      count += m->count[e][i];
    }
    // Mean bits per element in 1/256 bits; an element with no count at all gets its upper bound.
    int64_t c = count ? (int64_t)(bits * 256 / count) : kUpper[e];
    if (c < kLower[e]) c = kLower[e];
    if (c > kUpper[e]) c = kUpper[e];
    m->cost[e] = (int32_t)c;
    // Slots 1..3 move to 0..2 and slot 3 keeps its value, so a frame that Report skips for an
    // element repeats that element's last sample.
    for (int i = 0; i < 3; i++) {
      m->bits[e][i] = m->bits[e][i + 1];
      m->count[e][i] = m->count[e][i + 1];
    }
  }
}

void VmkCostModelReport(VmkCostModel* m, const VmkPlaneStats* s) {
  for (int e = 0; e < VMK_ELEMENTS; e++) {
    // Frames with ten elements or fewer leave slot 3 as it was.
    if (s->elements[e] <= 10) continue;
    m->bits[e][3] = s->bits[e];
    m->count[e][3] = s->elements[e] + 1;
  }
}

uint32_t VmkEntropyBytes(const uint32_t* hist, uint32_t total) {
  // Each value costs -log2 of its share in bits, at most 32: two values of 4 samples each in a
  // total of 8 cost 1 bit apiece, 8 bits, 1 byte.
  if (!total) return 0;
  double bits = 0;
  const double t = total;
  for (int v = 0; v < 256; v++) {
    if (!hist[v]) continue;
    double b = -log2(hist[v] / t);
    bits += hist[v] * (b < 32 ? b : 32);
  }
  return (uint32_t)(bits / 8 + 0.5);
}

// Adds to hist, which the caller clears, the new value of each sample in from..to whose absolute
// change from previous exceeds t, and returns how many were added.
uint32_t VmkChangedHistogram(const uint8_t* plane, const uint8_t* previous, uint32_t from, uint32_t to, uint32_t t,
                             uint32_t hist[256]) {
  // Counted without branches: whether a sample changed is unpredictable.
  uint32_t total = 0;
  for (uint32_t i = from; i < to; i++) {
    const int d = plane[i] - previous[i];
    const uint32_t changed = (uint32_t)(d < 0 ? -d : d) > t;
    hist[plane[i]] += changed;
    total += changed;
  }
  return total;
}

uint32_t VmkColourHistogram(const uint8_t* src, const uint8_t* ref, uint32_t from, uint32_t to, uint32_t hist[256]) {
  // Counted without branches, as above.
  uint32_t total = 0;
  uint32_t i = from;
  if (i == 0 && i < to) {
    // As unsigned, src - ref + 1 is at most 2 only for differences -1, 0 and 1, so the first
    // sample counts when it is more than one level from ref, or always without ref.
    const uint32_t c = !ref || (uint32_t)(src[0] - ref[0] + 1) > 2;
    hist[src[0]] += c;
    total += c;
    i = 1;
  }
  // From a start above 0 the loops read src[from - 1].
  if (ref) {
    for (; i < to; i++) {
      // A sample counts where a new colour starts: it differs from the one before and is more than
      // one level from ref.
      const uint32_t c = (src[i] != src[i - 1]) & ((uint32_t)(src[i] - ref[i] + 1) > 2);
      hist[src[i]] += c;
      total += c;
    }
  } else {
    for (; i < to; i++) {
      const uint32_t c = src[i] != src[i - 1];
      hist[src[i]] += c;
      total += c;
    }
  }
  return total;
}

void VmkColourCostFrom(VmkCostModel* m, const uint32_t hist[256], uint32_t total) {
  // Entropy bytes x 2048 / total is bits x 256 per counted sample, the element costs' unit: 256
  // distinct values seen once each give 256 bytes, so 2048.
  int32_t e = total ? (int32_t)((uint64_t)VmkEntropyBytes(hist, total) * 2048 / total) : kColourLower;
  int32_t c = e + m->colourBias;
  if (c < kColourLower) c = kColourLower;
  if (c > kColourUpper) c = kColourUpper;
  m->colour = c;
  m->colourEstimate = e;
}

void VmkColourCost(VmkCostModel* m, const uint8_t* src, const uint8_t* ref, uint32_t samples) {
  uint32_t hist[256] = {0};
  const uint32_t total = VmkColourHistogram(src, ref, 0, samples, hist);
  VmkColourCostFrom(m, hist, total);
}

void VmkColourBias(VmkCostModel* m, const VmkPlaneStats* s) {
  // Measured bits per colour element minus the estimate made for that frame, so that estimate plus
  // bias meets the measurement: 1000 bits over 99 elements give 2560, and an estimate of 1800 a
  // bias of 760. With too few elements, the current cost rounded down to whole bits stands in for
  // the measurement.
  if (s->colourElements > 10)
    m->colourBias = (int32_t)((uint64_t)s->colourBits * 256 / (s->colourElements + 1)) - m->colourEstimate;
  else
    m->colourBias = (m->colour & ~255) - m->colourEstimate;
}
