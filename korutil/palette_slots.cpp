// Slot assignment: new colours go into the palette slots where they change
// the current picture least, by the better of two greedy passes.
#include <math.h>
#include <string.h>

#include <vector>

#include "korutil/palette.h"

namespace {

struct Key {
  uint64_t weighted;  // distance x usage
  uint32_t usage, distance, apart;
  bool operator<(const Key& o) const {
    if (weighted != o.weighted) return weighted < o.weighted;
    if (usage != o.usage) return usage < o.usage;
    if (distance != o.distance) return distance < o.distance;
    return apart < o.apart;
  }
};

// One greedy pass: bySlot walks the slots and gives each its best free
// colour, else the colours pick their best free slot. assign[slot] =
// colour or -1; returns the total change.
uint64_t Greedy(bool bySlot, int32_t slots, int32_t count, const std::vector<uint16_t>& dist,
                const uint32_t* use, std::vector<int32_t>& assign) {
  assign.assign((size_t)slots, -1);
  std::vector<bool> taken((size_t)count, false);
  auto key = [&](int32_t s, int32_t c) {
    const uint32_t d = dist[(size_t)s * count + c];
    return Key{(uint64_t)d * use[s], use[s], d, (uint32_t)(s > c ? s - c : c - s)};
  };
  const int32_t outer = bySlot ? slots : count, inner = bySlot ? count : slots;
  for (int32_t i = 0, done = 0; i < outer && done < count && done < slots; i++) {
    int32_t pick = -1;
    Key best{};
    for (int32_t j = 0; j < inner; j++) {
      const int32_t s = bySlot ? i : j, c = bySlot ? j : i;
      if (taken[(size_t)c] || assign[(size_t)s] >= 0) continue;
      const Key k = key(s, c);
      if (pick < 0 || k < best) {
        best = k;
        pick = j;
      }
    }
    if (pick < 0) continue;
    const int32_t s = bySlot ? i : pick, c = bySlot ? pick : i;
    assign[(size_t)s] = c;
    taken[(size_t)c] = true;
    done++;
  }
  uint64_t total = 0;
  for (int32_t s = 0; s < slots; s++)
    if (assign[(size_t)s] >= 0) total += (uint64_t)dist[(size_t)s * count + assign[(size_t)s]] * use[s];
  return total;
}

}  // namespace

void KORPaletteAssign(uint8_t* palette, int32_t first, int32_t slots, const uint8_t* colours,
                      int32_t count, const uint32_t* usage) {
  if (count <= 0 || slots <= 0) return;
  if (slots > 256 - first) slots = 256 - first;
  if (count > slots) count = slots;
  std::vector<uint32_t> use((size_t)slots, 0);
  if (usage)
    for (int32_t s = 0; s < slots; s++) use[(size_t)s] = usage[first + s];
  // Distance: 100 x the Euclidean distance of the 8-bit colours, rounded.
  std::vector<uint16_t> dist((size_t)slots * count);
  for (int32_t s = 0; s < slots; s++)
    for (int32_t c = 0; c < count; c++) {
      const uint8_t* a = palette + 3 * (first + s);
      const uint8_t* b = colours + 3 * c;
      const double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
      dist[(size_t)s * count + c] = (uint16_t)lround(100.0 * sqrt(dr * dr + dg * dg + db * db));
    }
  std::vector<int32_t> byColour, bySlot;
  const uint64_t a = Greedy(false, slots, count, dist, use.data(), byColour);
  const uint64_t b = Greedy(true, slots, count, dist, use.data(), bySlot);
  const std::vector<int32_t>& chosen = a < b ? byColour : bySlot;
  for (int32_t s = 0; s < slots; s++)
    if (chosen[(size_t)s] >= 0) memcpy(palette + 3 * (first + s), colours + 3 * chosen[(size_t)s], 3);
}
