// The WebM / Matroska reader on arbitrary bytes: pictures forward and after
// a jump, every sound track read to its end and after a seek.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "korutil/webm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char name[64];
  if (!name[0]) snprintf(name, sizeof name, "/tmp/fuzz_webm_%d.webm", (int)getpid());
  FILE* f = fopen(name, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  WebmFile* w = WebmFileOpen(name, nullptr);
  if (w) {
    const int n = w->frames < 12 ? w->frames : 12;
    for (int k = 0; k < n; k++) WebmFileGet(w, nullptr);
    WebmFileGoto(w, w->frames / 2);
    WebmFileGet(w, nullptr);
    WebmFileClose(w);
  }
  for (int32_t track = 0; track < 3; track++) {
    WebmSound* s = WebmSoundOpen(name, track, nullptr);
    if (!s) continue;
    static uint8_t buf[8192];
    for (int k = 0; k < 64 && WebmSoundRead(s, buf, sizeof buf) > 0; k++) {
    }
    WebmSoundSeek(s, 4800);
    WebmSoundRead(s, buf, 1000);
    WebmSoundClose(s);
  }
  unlink(name);
  return 0;
}
