#include "vornmake/typecost.h"

#include <math.h>

// Bounds of a learned cost in cost units: a long run of one type costs about
// 1/8 bit a block (32 repeats in one symbol); a lone type costs its symbol
// (codes are at most 7 bits) and the repeat symbol it splits.
enum { kLeast = 32, kMost = 8 * VMK_BIT };

void VmkTypeCostsLearn(VmkCostModel* m, const VmkBlock* blocks, uint32_t perRow, uint32_t rows) {
  uint32_t count[16] = {0}, total = 0;
  for (uint32_t i = 0; i < perRow * rows; i++) {
    const VmkBlock* b = &blocks[i];
    if (b->covered == 1 || b->covered == 3) continue;  // no type of its own
    count[b->covered == 2 ? VMK_SCALED : b->finalType & 15]++;
    total++;
  }
  if (!total) return;
  // Bits by share, with one block added to every type (so an unseen type
  // is not free of cost), then scaled to the measured average.
  double bits[16], mean = 0;
  const double n = total + 16.0;
  for (int t = 0; t < 16; t++) {
    bits[t] = -log2((count[t] + 1) / n);
    mean += count[t] * bits[t];
  }
  mean /= total;
  const double scale = mean > 0 ? m->cost[VMK_EL_TYPE] / mean : 0;
  for (int t = 0; t < 16; t++) {
    const double c = bits[t] * scale;
    m->typeCost[t] = c < kLeast ? kLeast : c > kMost ? kMost : (int32_t)c;
  }
}
