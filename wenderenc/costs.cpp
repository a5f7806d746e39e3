// The cost model of the block choice: estimated bits of every tree value.
#include <string.h>

#include "wenderenc/wmk.h"

// Fills the bit estimates used by the block choice. WmkCostsDefault sets one flat guess per tree.
// WmkCostsFromTrees takes each value's code length from the given trees, prices uncoded values
// above the longest code, and derives from the type tree the cost of starting a run of each block
// type.
void WmkCostsDefault(WmkCosts* c) {
  static const uint8_t kGuess[WMK_TREES] = {9, 13, 12, 5};
  for (uint32_t t = 0; t < WMK_TREES; t++) memset(c->bits[t], kGuess[t], sizeof c->bits[t]);
  for (float& r : c->runStart) r = kGuess[WMK_TYPE];
}

void WmkCostsFromTrees(WmkCosts* c, HuffEncoder* const trees[WMK_TREES]) {
  double sum[WMK_TYPES] = {0, 0, 0, 0}, weight[WMK_TYPES] = {0, 0, 0, 0};
  for (uint32_t t = 0; t < WMK_TREES; t++) {
    const HuffEncoder* h = trees[t];
    uint32_t longest = 0;
    for (uint32_t v = 0; v < 65536; v++)
      if (h->symbols[v] != HUFF_NO_CODE && h->lengths[v] != 255 && h->lengths[v] > longest)
        longest = h->lengths[v];
    // A value without a code costs 3 bits more than the longest code, so it costs 15 when the
    // longest is 12.
    const uint8_t unknown = (uint8_t)(longest + 3);
    for (uint32_t v = 0; v < 65536; v++) {
      const bool coded = h->symbols[v] != HUFF_NO_CODE && h->lengths[v] != 255;
      c->bits[t][v] = coded ? h->lengths[v] : unknown;
      if (t == WMK_TYPE && coded) {
        // A code of length l stands for a share of about 2^-l.
        const double share = 1.0 / (double)(1ull << h->lengths[v]);
        // The low two bits of a type value are its block type, so each type's run start is the
        // share-weighted mean length of its descriptors.
        sum[v & 3] += share * h->lengths[v];
        weight[v & 3] += share;
      }
    }
  }
  // A type with no coded descriptor falls back to the bits of value k itself.
  for (uint32_t k = 0; k < WMK_TYPES; k++)
    c->runStart[k] = weight[k] > 0 ? (float)(sum[k] / weight[k]) : (float)c->bits[WMK_TYPE][k];
}
