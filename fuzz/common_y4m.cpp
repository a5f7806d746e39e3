// YUV4MPEG2 header lines: parsing, plane sizes and the copy's header.
#include <stdint.h>
#include <string.h>

#include "common/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char line[KOR_Y4M_MOST_LINE];
  // At most one byte less than the buffer is copied, so the terminating zero at line[n] always
  // fits; longer inputs are cut short.
  const size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
  memcpy(line, data, n);
  line[n] = 0;
  KorY4mHeader h;
  const char* why;
  if (!KorY4mParse(line, &h, &why)) return 0;
  uint32_t pw[4], ph[4];
  const int planes = KorY4mPlanes(&h, h.width, h.height, pw, ph);
  size_t bytes = 0;
  for (int i = 0; i < planes; i++) bytes += (size_t)pw[i] * ph[i];
  // The planes' sizes are summed one by one, and the sum must equal the whole frame's byte count;
  // a mismatch traps, so the fuzzer reports it.
  if (bytes != KorY4mFrameBytes(&h, h.width, h.height)) __builtin_trap();
  char out[KOR_Y4M_MOST_LINE + 64];
  // Formatting a header that parsed must succeed in a buffer 64 bytes longer than any accepted
  // line.
  if (!KorY4mFormat(&h, h.width, h.height, out, sizeof out)) __builtin_trap();
  return 0;
}
