// The AVI reader on arbitrary bytes: open, every stream, frames at every
// depth (forward, backward and repeated), sound reads at several positions.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <initializer_list>

#include "korutil/avi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char name[64];
  if (!name[0]) snprintf(name, sizeof name, "/tmp/fuzz_avi_%d.avi", (int)getpid());
  FILE* f = fopen(name, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  char why[MOVIE_WHY_SIZE];
  AviFile* a = AviOpen(name, why);
  if (a) {
    for (uint32_t i = 0; i < a->streamCount; i++) {
      if (a->streams[i].type == FourCC("vids")) {
        AviVideo* v = AviVideoOpen(a, (int)i, why);
        if (!v) continue;
        // The harness keeps its own buffer small; the reader's limits are
        // tested by the pictures it accepts.
        const size_t need = (size_t)v->width * v->height * 4;
        uint8_t* out = need <= (4u << 20) * 4 ? new uint8_t[need] : nullptr;
        const uint32_t n = v->frames < 16 ? v->frames : 16;
        const int32_t depths[3] = {0, 24, 32};
        for (uint32_t k = 0; k < n && out; k++) {
          const uint32_t frame = k % 3 == 2 ? n - 1 - k : k;
          const int32_t depth = depths[k % 3] ? depths[k % 3] : v->depth;
          AviVideoGet(v, frame, out, (int32_t)(v->width * (uint32_t)depth / 8), depth, why);
        }
        delete[] out;
        AviVideoClose(v);
      } else if (a->streams[i].type == FourCC("auds")) {
        AviSound s;
        if (!AviSoundFormat(a, (int)i, &s, why)) continue;
        static uint8_t buf[1 << 16];
        const uint32_t blocks = (uint32_t)(sizeof buf / s.block);
        for (uint32_t first : {0u, s.length / 2, s.length ? s.length - 1 : 0u}) AviSoundRead(a, (int)i, &s, first, buf, blocks);
      }
    }
    AviClose(a);
  }
  unlink(name);
  return 0;
}
