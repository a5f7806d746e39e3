// VornMix over arbitrary input files: header, track tables, index and
// packets as they come, with the first track replaced, one removed and one
// added, a delay of either sign and a new frame rate (which keeps the sound
// to code short whatever rate the input states).
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/bytes.h"
#include "vorn/container.h"
#include "vornmake/vornmake.h"

// A source of a few hundred milliseconds of a falling ramp.
static int32_t Ramp(void*, intptr_t user, void* buffer, int32_t bytes) {
  uint32_t* left = (uint32_t*)user;
  uint32_t n = (uint32_t)bytes < *left ? (uint32_t)bytes : *left;
  int16_t* s = (int16_t*)buffer;
  for (uint32_t i = 0; i < n / 2; i++) s[i] = (int16_t)((*left - 2 * i) * 37);
  *left -= n;
  return (int32_t)n;
}

static int Quiet(int32_t, VornMakeHandle*, const char*) { return 0; }


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char in[64], out[64];
  if (!in[0]) {
    snprintf(in, sizeof in, "/tmp/fuzz_mix_%d.vrn", (int)getpid());
    snprintf(out, sizeof out, "/tmp/fuzz_mix_%d.out.vrn", (int)getpid());
  }
  FILE* f = fopen(in, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  // The first track's id when the tables are there; any id otherwise.
  VornHeader hd;
  const uint32_t tracks = size >= VORN_HEADER_BYTES && VornHeaderRead(data, &hd) ? hd.trackCount : 0;
  const uint32_t first = tracks && size >= VornIndexAt(&hd) ? KorLe32(data + VornTableAt(&hd, VORN_TABLE_ID, 0)) : 1;
  const uint8_t pick = size ? data[size - 1] : 0;
  uint32_t leftA = 9000, leftB = 5000;
  VornMakeTrack t[3];
  memset(t, 0, sizeof t);
  t[0] = {first, 8000, 16, 1, 1, (intptr_t)&leftA, Ramp};
  t[1] = {pick & 1 ? first + 1 : 2, 0, 0, 0, 0, 0, nullptr};  // removes
  t[2] = {0xABCD, 11025, 8, 2, 3, (intptr_t)&leftB, Ramp};
  const int32_t delay = pick & 2 ? -(int32_t)(pick * 3) : (int32_t)(pick & 7);
  VornMix(in, out, pick & 4 ? 4 : 0, pick & 8 ? 10 : 25, 1, delay, 3, t, Quiet);
  unlink(in);
  unlink(out);
  char tmp[80];
  snprintf(tmp, sizeof tmp, "%s.tmp", out);
  unlink(tmp);
  return 0;
}
