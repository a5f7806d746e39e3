// Frame-rate fractions and rate values.
#include "korutil/korutil.h"

#include "common/rational.h"

extern "C" void GCDNums(int32_t* num, int32_t* den) { KorReduce(num, den); }

extern "C" char* atofr(const char* text, int32_t* num, int32_t* den) {
  return (char*)KorParseRational(text, num, den);
}

// Positive rates give 100000 / rate (25 → 4000); rates below -1500 give their magnitude; other
// negatives give the magnitude times 100 (-30 → 3000). Results are clamped to at least 5.
extern "C" int32_t MakeFrameRate(int32_t rate) {
  int64_t v = rate, r;
  if (v == 0) return 0;
  if (v < -1500)
    r = -v;
  else if (v < 0)
    r = -v * 100;
  else
    r = 100000 / v;
  if (r < 5) r = 5;
  if (r > 0x7FFFFFFF) r = 0x7FFFFFFF;
  return (int32_t)r;
}
