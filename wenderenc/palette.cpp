// Palettes in the file's 6-bit colours, and the shortest palette change:
// keep (1 byte, up to 128 entries at the same place), copy (2 bytes, up to
// 64 entries from anywhere in the previous palette) and new (3 bytes, one
// entry).
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "wenderenc/wmk.h"

static inline uint8_t Expand(uint32_t v) { return (uint8_t)(v * 4 + v / 16); }

void WmkPalette6(const uint8_t* rgb8, uint8_t* pal6) {
  static const struct Nearest {
    uint8_t to6[256];
    Nearest() {
      for (int v = 0; v < 256; v++) {
        int best = 0;
        for (int c = 1; c < 64; c++)
          if (abs(Expand((uint32_t)c) - v) < abs(Expand((uint32_t)best) - v)) best = c;
        to6[v] = (uint8_t)best;
      }
    }
  } table;
  for (int i = 0; i < 768; i++) pal6[i] = table.to6[rgb8[i]];
}

void WmkPalette8(const uint8_t* pal6, uint8_t* rgb8) {
  for (int i = 0; i < 768; i++) rgb8[i] = Expand(pal6[i] & 63);
}

uint32_t WmkPaletteChange(const uint8_t* prev, const uint8_t* next, uint8_t* cmds) {
  auto same = [&](uint32_t i, uint32_t j) { return !memcmp(next + 3 * i, prev + 3 * j, 3); };
  // match[i][s]: entries from i equal to the previous palette's from s.
  std::vector<uint16_t> match(257 * 257, 0);
  for (uint32_t i = 256; i-- > 0;)
    for (uint32_t s = 256; s-- > 0;)
      if (same(i, s)) match[i * 257 + s] = (uint16_t)(1 + match[(i + 1) * 257 + s + 1]);
  // cost[i]: bytes to describe entries i..255; a shorter tail never costs
  // more, so each command is taken as long as it can go.
  uint32_t cost[257], len[257], from[257];
  cost[256] = 0;
  for (uint32_t i = 256; i-- > 0;) {
    cost[i] = 3 + cost[i + 1];
    len[i] = 1;
    from[i] = 256;  // new
    const uint32_t keep = match[i * 257 + i] < 128 ? match[i * 257 + i] : 128;
    if (keep && 1 + cost[i + keep] <= cost[i]) {
      cost[i] = 1 + cost[i + keep];
      len[i] = keep;
      from[i] = i | 0x1000;  // keep
    }
    for (uint32_t s = 0; s < 256; s++) {
      const uint32_t k = match[i * 257 + s] < 64 ? match[i * 257 + s] : 64;
      if (k && 2 + cost[i + k] < cost[i]) {
        cost[i] = 2 + cost[i + k];
        len[i] = k;
        from[i] = s;
      }
    }
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < 256; i += len[i]) {
    if (from[i] == 256) {
      memcpy(cmds + n, next + 3 * i, 3);
      n += 3;
    } else if (from[i] & 0x1000) {
      cmds[n++] = (uint8_t)(0x80 | (len[i] - 1));
    } else {
      cmds[n++] = (uint8_t)(0x40 | (len[i] - 1));
      cmds[n++] = (uint8_t)from[i];
    }
  }
  return n;
}
