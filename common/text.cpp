/*
 * Writes a millisecond count as English text using the two largest units that apply, with lower
 * units truncated. For example, 3725000 ms gives "1 hour 2 minutes"; snprintf cuts the text short
 * when size is small.
 */
#include "common/text.h"

#include <stdio.h>

static const char* Plural(uint32_t n) { return n == 1 ? "" : "s"; }

char* KorDuration(char* out, size_t size, uint32_t ms) {
  if (!out || !size) return out;
  if (ms < 1000) {
    snprintf(out, size, "%u millisecond%s", ms, Plural(ms));
  } else if (ms < 60000) {
    snprintf(out, size, "%u second%s", ms / 1000, Plural(ms / 1000));
  } else if (ms < 3600000) {
    uint32_t m = ms / 60000, s = ms % 60000 / 1000;
    snprintf(out, size, "%u minute%s %u second%s", m, Plural(m), s, Plural(s));
  } else {
    uint32_t h = ms / 3600000, m = ms % 3600000 / 60000;
    snprintf(out, size, "%u hour%s %u minute%s", h, Plural(h), m, Plural(m));
  }
  return out;
}
