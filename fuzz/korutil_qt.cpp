// The MOV / MP4 reader on arbitrary bytes through QTFile and QTSFile:
// frames forward and after a jump, every sound track read to its end.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "korutil/korutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char name[64];
  if (!name[0]) snprintf(name, sizeof name, "/tmp/fuzz_qt_%d.mov", (int)getpid());
  FILE* f = fopen(name, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  QTFile* q = QTFileOpen(name);
  if (q) {
    const int n = q->frames < 12 ? q->frames : 12;
    for (int k = 0; k < n; k++) QTFileGet(q);
    QTFileGoto(q, q->frames / 2);
    QTFileGet(q);
    QTFileClose(q);
  }
  for (int32_t track = 0; track < 3; track++) {
    QTSFile* s = QTSFileOpen(name, track);
    if (!s) continue;
    static uint8_t buf[8192];
    // Bounded: the reader gives silence forever once the track has ended.
    for (int k = 0; k < 64 && QTSFileGet(s, buf, sizeof buf) > 16; k++) {
    }
    QTSFileGoto(s, 100);
    QTSFileGet(s, buf, 1000);
    QTSFileClose(s);
  }
  unlink(name);
  return 0;
}
