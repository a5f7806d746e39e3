// The choice of block types along a stretch of blocks: the cheapest path
// through the candidates, where a change of run costs a descriptor.
#include <vector>

#include "wenderenc/wmk.h"

void WmkChoose(WmkCand* cands, uint32_t count, const WmkCosts* costs, float mu, uint8_t* types) {
  if (!count) return;
  const float kNone = 3.0e38f;
  std::vector<uint8_t> from((size_t)count * WMK_TYPES);
  float best[WMK_TYPES], next[WMK_TYPES];
  for (uint32_t b = 0; b < count; b++) {
    WmkCand& c = cands[b];
    // The full type at this mu: its cheapest coding.
    float fullCost = kNone;
    for (uint8_t v = 0; v < 3; v++) {
      if (c.fullBits[v] < 0) continue;
      const float j = c.fullBits[v] + mu * c.fullDist[v];
      if (j < fullCost) {
        fullCost = j;
        c.fullMode = v;
      }
    }
    c.bits[WMK_BLOCKFULL] = c.fullBits[c.fullMode];
    c.dist[WMK_BLOCKFULL] = c.fullDist[c.fullMode];
    for (uint32_t t = 0; t < WMK_TYPES; t++) {
      next[t] = kNone;
      if (c.bits[t] < 0) continue;
      const float own = c.bits[t] + mu * c.dist[t];
      if (b == 0) {
        next[t] = own + costs->runStart[t];
        continue;
      }
      for (uint32_t u = 0; u < WMK_TYPES; u++) {
        if (best[u] >= kNone) continue;
        const bool continues = u == t && (t != WMK_SOLID || cands[b - 1].solid == c.solid);
        const float j = best[u] + own + (continues ? 0.f : costs->runStart[t]);
        if (j < next[t]) {
          next[t] = j;
          from[(size_t)b * WMK_TYPES + t] = (uint8_t)u;
        }
      }
    }
    for (uint32_t t = 0; t < WMK_TYPES; t++) best[t] = next[t];
  }
  uint32_t t = 0;
  for (uint32_t u = 1; u < WMK_TYPES; u++)
    if (best[u] < best[t]) t = u;
  for (uint32_t b = count; b-- > 0;) {
    types[b] = (uint8_t)t;
    t = from[(size_t)b * WMK_TYPES + t];
  }
}
