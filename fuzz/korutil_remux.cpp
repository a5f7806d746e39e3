// WendMakeRemux over arbitrary bytes as a .wdr file: tracks kept or removed
// (picked by a leading byte), the output written beside and removed.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "wenderenc/remux.h"

static int32_t Quiet(const char*, int32_t) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  char in[96], out[96];
  snprintf(in, sizeof in, "/tmp/fuzz_remux_%d.wdr", (int)getpid());
  snprintf(out, sizeof out, "/tmp/fuzz_remux_%d_out.wdr", (int)getpid());
  FILE* f = fopen(in, "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  WendMakeRemux(in, out, nullptr, data[0] & 0x7F, Quiet);
  unlink(out);
  unlink(in);
  return 0;
}
