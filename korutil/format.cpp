// Number and duration formatting.
#include <string.h>

#include "korutil/korutil.h"

#include "common/text.h"

extern "C" char* CommaNum(char* buf, uint32_t value) {
  if (!buf) return buf;
  char digits[12];
  size_t n = (size_t)(u32toa(digits, value) - digits);
  char* p = buf;
  for (size_t i = 0; i < n; i++) {
    // A comma goes before each digit whose count of following digits is a multiple of three. For
    // example, 1234567 has n = 7, so commas fall before i = 1 and i = 4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) *p++ = ',';
    *p++ = digits[i];
  }
  *p = 0;
  return buf;
}

extern "C" char* GetElapsedTime(char* buf, uint32_t ms) { return KorDuration(buf, 40, ms); }
