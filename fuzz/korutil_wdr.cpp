// GFile over arbitrary bytes as a .wdr file.
#include "korutil_gfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzGFile(data, size, ".wdr");
  return 0;
}
