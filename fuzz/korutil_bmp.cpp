// The BMP decoder over arbitrary bytes in memory.
#include <stddef.h>
#include <stdint.h>

#include "korutil/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KORImage image = {};
  char err[200];
  KORBmpDecode(data, size, &image, err, sizeof err);
  KORImageFree(&image);
  return 0;
}
