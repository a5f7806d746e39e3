/*
 * Overlays each non-null function pointer of a level record onto the table; null slots leave the
 * table's entry unchanged.
 */
#include "common/dsp.h"

#include <string.h>

void KorDspOverlay(void* table, const void* level, size_t bytes) {
  typedef void (*Slot)();
  for (size_t at = 0; at + sizeof(Slot) <= bytes; at += sizeof(Slot)) {
    Slot s;
    memcpy(&s, (const uint8_t*)level + at, sizeof s);
    if (s) memcpy((uint8_t*)table + at, &s, sizeof s);
  }
}
