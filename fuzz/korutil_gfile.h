// The graphics input fuzz targets' shared step: the bytes as a file of the
// given extension, opened with GFileOpen in 8-bit or true-colour output
// (picked by a leading byte) and read to the end (bounded), rewound and
// read again.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "korutil/korutil.h"

static int32_t FuzzQuiet(const char*, int32_t) { return 0; }

static inline void FuzzGFile(const uint8_t* data, size_t size, const char* ext) {
  if (size < 2) return;
  const uint8_t pick = data[0];
  char name[96];
  snprintf(name, sizeof name, "/tmp/fuzz_gfile_%d%s", (int)getpid(), ext);
  FILE* f = fopen(name, "wb");
  if (!f) return;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  // The window keeps output frames small whatever the source's size.
  const int32_t mode = pick & 3, x = (pick & 4) ? -3 : 0, w = (pick & 8) ? 17 : 64;
  // Few frames a palette: the analysis reads that many ahead.
  const int32_t paletteMode = (pick >> 4) & 3, fpp = (pick & 0x40) ? 2 : 5;
  GFile* g = GFileOpen(name, mode, 0, 0, (pick & 0x80) ? 7 : 0, 1, x, 0, w, w, 0, 0, paletteMode, fpp, 0, 256, 0,
                       pick & 1, 0, nullptr, nullptr, FuzzQuiet);
  if (g) {
    for (int pass = 0; pass < 2; pass++) {
      for (int n = 0; n < 12 && g->outFramesDone < g->outFrames; n++)
        if (!GFileGet(g)) break;
      GFileReset(g);
    }
    GFileClose(g);
  }
  unlink(name);
}
