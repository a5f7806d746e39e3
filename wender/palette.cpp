// Palette chunk commands: keep, copy from the previous palette, new entry.
#include "wender/palette.h"

#include <string.h>

int32_t WendPaletteApply(uint8_t* palette, const uint8_t* cmds, uint32_t bytes) {
  uint8_t old[768];
  memcpy(old, palette, sizeof old);
  uint32_t entry = 0, at = 0;
  while (entry < 256) {
    if (at >= bytes) return 1;
    uint32_t t = cmds[at++];
    if (t & 0x80) {
      // Keep: those entries are still the previous palette's.
      entry += (t & 0x7F) + 1;
    } else if (t & 0x40) {
      if (at >= bytes) return 1;
      uint32_t from = cmds[at++];
      uint32_t n = (t & 0x3F) + 1;
      // The source wraps past entry 255 to entry 0.
      for (uint32_t k = 0; k < n && entry < 256; k++, entry++)
        memcpy(palette + 3 * entry, old + 3 * ((from + k) & 255), 3);
    } else {
      if (bytes - at < 2) return 1;
      uint8_t* p = palette + 3 * entry++;
      p[0] = WendExpand6(t);
      p[1] = WendExpand6(cmds[at] & 63);
      p[2] = WendExpand6(cmds[at + 1] & 63);
      at += 2;
    }
  }
  return 0;
}
