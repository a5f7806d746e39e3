// GFile over arbitrary bytes as a .raw file.
#include "korutil_gfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzGFile(data, size, ".raw");
  return 0;
}
