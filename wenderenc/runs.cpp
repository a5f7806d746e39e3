// Run lengths of the block-run descriptors and the split of a run into
// descriptors.
#include "wenderenc/wmk.h"

const uint16_t WmkRunLength[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,  17,  18,   19,  20,  21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,  36,  37,  38,  39,  40,   41,  42,  43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,  58,  59,  128, 256, 512, 1024, 2048};

// The largest run index whose length is at most n (n >= 1).
static uint32_t Fitting(uint32_t n) {
  if (n >= 128) {
    uint32_t i = 63;
    while (WmkRunLength[i] > n) i--;
    return i;
  }
  return n > 59 ? 58 : n - 1;
}

uint32_t WmkRunSplit(uint32_t n, bool last, uint8_t* idx) {
  uint32_t count = 0;
  while (n) {
    if (last && n <= 2048) {
      uint32_t i = Fitting(n);
      if (WmkRunLength[i] < n) i++;
      idx[count++] = (uint8_t)i;
      break;
    }
    const uint32_t i = Fitting(n);
    idx[count++] = (uint8_t)i;
    n -= WmkRunLength[i];
  }
  return count;
}
