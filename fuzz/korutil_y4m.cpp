// GFile over arbitrary bytes as a .y4m file.
#include "korutil_gfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzGFile(data, size, ".y4m");
  return 0;
}
