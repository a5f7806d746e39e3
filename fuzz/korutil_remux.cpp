// WendMakeRemux over arbitrary bytes as a .wdr file: tracks kept or removed
// (picked by a leading byte), the output written beside and removed.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "wender/format.h"
#include "wenderenc/remux.h"

static int32_t Quiet(const char*, int32_t) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Kept tracks are coded again over the whole claimed length: linear work
  // (at most 4 GB of samples), not a fault, so claims past a minute are
  // left out to keep each run short.
  WendHeader h;
  if (size > 105 && WendHeaderRead(data + 1, &h) && (uint64_t)h.frames * WendPeriodOf(h.rate) > 60u * 100000u)
    return 0;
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
