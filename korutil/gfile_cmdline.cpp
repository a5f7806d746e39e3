// GFileCommandLine: the picture switches a front end passes through.
#include <stdio.h>

#include "korutil/gfile_internal.h"

// A rate switch: below -1500 a frame period in 10-us units, other negative
// values milliseconds; both become frames per second.
static void Rate(char* line, int32_t letter, int32_t* num, int32_t* den) {
  int32_t n = 0, d = 1;
  GetSwitchFractional(line, letter, &n, &d, 0, 1);
  // Only negative switch values are converted, and a denominator of 0 skips the conversion. For
  // example, -40000 is below -1500, so it becomes 100000/40000 = 5/2 frames per second. A value of
  // -40 becomes 1000/40 = 25/1. Positive values pass through as a fraction.
  if (d && n / d < 0) {
    const int64_t an = n < 0 ? -(int64_t)n : n, ad = d < 0 ? -(int64_t)d : d;
    const int64_t scale = n / d < -1500 ? 100000 : 1000;
    int64_t nn = scale * ad, dd = an;
    while (nn > INT32_MAX || dd > INT32_MAX) nn /= 2, dd /= 2;
    n = (int32_t)nn;
    d = dd ? (int32_t)dd : 1;
    GCDNums(&n, &d);
  }
  if (num) *num = n;
  if (den) *den = d;
}

extern "C" void GFileCommandLine(char* line, int32_t* playNum, int32_t* playDen, int32_t* outNum,
                                 int32_t* outDen, int32_t* x, int32_t* y, int32_t* width,
                                 int32_t* height, int32_t* first, int32_t* last, uint8_t* p,
                                 int32_t* framesPerPalette, int32_t* paletteFirst,
                                 int32_t* paletteSize, int32_t* dollar, uint8_t* d, uint8_t* t,
                                 char* ampersand) {
  if (!line) return;
  Rate(line, 'F', playNum, playDen);
  Rate(line, 'A', outNum, outDen);
  int32_t* nums[6] = {x, y, width, height, first, last};
  static const char letters[6] = {'X', 'Y', 'W', 'H', 'S', 'E'};
  for (int i = 0; i < 6; i++) {
    const int32_t v = GetSwitchNum(line, letters[i], 0);
    if (nums[i]) *nums[i] = v;
  }
  const int32_t pv = GetSwitchNum(line, 'P', 0);
  if (p) *p = (uint8_t)pv;
  int32_t u = GetSwitchNum(line, 'U', -1);
  // A missing U switch stays at -1, which GFileOpen later replaces with its default. A value of 0
  // or one above 65536 becomes 65536.
  if (u == 0 || u > 65536) u = 65536;
  if (framesPerPalette) *framesPerPalette = u;
  int32_t q = GetSwitchNum(line, 'Q', 256);
  if (q <= 0 || q > 256) q = 256;
  int32_t i = GetSwitchNum(line, 'I', (256 - q) / 2);
  if (i < 0) i = 0;
  if (i + q > 256) i = 256 - q;
  if (paletteSize) *paletteSize = q;
  if (paletteFirst) *paletteFirst = i;
  const int32_t dv = GetSwitchNum(line, '$', 0);
  if (dollar) *dollar = dv;
  const int32_t dd = GetSwitchNum(line, 'D', 0), tt = GetSwitchNum(line, 'T', 0);
  if (d) *d = (uint8_t)dd;
  if (t) *t = (uint8_t)tt;
  char text[KOR_NAME_SIZE];
  GetSwitchStr(line, '&', text, "");
  if (ampersand) snprintf(ampersand, KOR_NAME_SIZE, "%s", text);
}
