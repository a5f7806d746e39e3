// kor convert IN.y4m OUT.y4m without --size or --fps: the frames' planes
// copied as they are (any chroma form), with the stream header's fields and
// each frame's header line kept; --start, --end and --crop choose frames
// and a window. Standard input is read as a stream, a frame at a time.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/y4m.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/source_opts.h"
#include "platform/plat.h"

namespace {

// Fill of a window past the picture's edges, per plane: black luminance,
// neutral chroma, transparent alpha.
const uint8_t kBorder[4] = {16, 128, 128, 0};

// Reads n bytes; the count read (short at the end, on an error or a signal).
size_t ReadAll(FILE* f, uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const size_t got = fread(p + done, 1, n - done, f);
    done += got;
    if (got) continue;
    if (ferror(f) && errno == EINTR && !KorInterrupted()) {
      clearerr(f);
      continue;
    }
    break;
  }
  return done;
}

// Writes the window (x, y: may be negative; w x h luminance pixels) of one
// frame's planes.
bool PutWindow(KorOut* o, const KorY4mHeader& hd, const uint8_t* frame, int32_t x, int32_t y, uint32_t w,
               uint32_t h, uint8_t* row) {
  uint32_t sw[4], sh[4], ow[4], oh[4];
  const int planes = KorY4mPlanes(&hd, hd.width, hd.height, sw, sh);
  KorY4mPlanes(&hd, w, h, ow, oh);
  for (int i = 0; i < planes; i++) {
    const bool chroma = i == 1 || i == 2;
    // Offsets are multiples of the subsampling (checked by the caller).
    const int64_t px = chroma ? x >> (int)hd.shiftX : x, py = chroma ? y >> (int)hd.shiftY : y;
    for (uint32_t r = 0; r < oh[i]; r++) {
      const int64_t sy = py + r;
      memset(row, kBorder[i], ow[i]);
      if (sy >= 0 && sy < sh[i]) {
        const int64_t from = px < 0 ? 0 : px, to = px + ow[i] < sw[i] ? px + ow[i] : sw[i];
        if (from < to) memcpy(row + (from - px), frame + (size_t)sy * sw[i] + from, (size_t)(to - from));
      }
      if (!KorOutPut(o, row, ow[i])) return false;
    }
    frame += (size_t)sw[i] * sh[i];
  }
  return true;
}

}  // namespace

int KorCopyY4m(const char* in, const char* out, const KorSourceOpts* src, int keepPartial, int quiet) {
  const bool input = !strcmp(in, "-");
  FILE* f = input ? stdin : fopen(in, "rb");
  if (!f) return -1;
  const char* shown = input ? "standard input" : in;
  char line[KOR_Y4M_MOST_LINE];
  if (!KorY4mLine(f, line, sizeof line) || !KorY4mIsHeader(line)) {
    if (!input) {
      fclose(f);
      return -1;
    }
    if (const int code = KorInterrupted()) return code;
    fprintf(stderr, "kor convert: %s: not a YUV4MPEG2 stream\n", shown);
    return 1;
  }
  KorY4mHeader hd;
  const char* why;
  int status = 0;
  if (!KorY4mParse(line, &hd, &why)) {
    fprintf(stderr, "kor convert: %s: %s%s\n", shown, why, hd.bad);
    status = 1;
  } else if (const int bad = KorSourceCheck(src, INT32_MAX, in)) {
    status = bad;
  }
  // The window: a chroma sample covers 2 pixels across (4:2:0, 4:2:2) and 2
  // rows (4:2:0), so the window starts on one; its far edge may be odd.
  const int32_t x = src->width ? src->x : 0, y = src->width ? src->y : 0;
  const uint32_t w = src->width ? (uint32_t)src->width : hd.width, h = src->width ? (uint32_t)src->height : hd.height;
  if (!status && (((x & 1) && hd.shiftX) || ((y & 1) && hd.shiftY))) {
    fprintf(stderr, "kor convert: %s: --crop needs an even %s offset for this stream's chroma (%s); copied "
            "exactly, the chroma cannot move by half a sample\n", shown, (x & 1) && hd.shiftX ? "X" : "Y",
            hd.shiftY ? "4:2:0" : "4:2:2");
    status = 1;
  }
  const size_t frameBytes = status ? 0 : KorY4mFrameBytes(&hd, hd.width, hd.height);
  uint8_t* frame = status ? nullptr : (uint8_t*)malloc(frameBytes);
  uint8_t* row = status ? nullptr : (uint8_t*)malloc(w);
  if (!status && (!frame || !row)) {
    fprintf(stderr, "kor convert: %s: out of memory for %zu-byte frames\n", shown, frameBytes);
    status = 1;
  }
  const char* inputs[] = {in};
  KorOut o;
  if (!status && !KorOutOpen(&o, "kor convert", out, inputs, 1)) status = -1;
  if (status) {
    free(frame);
    free(row);
    if (!input) fclose(f);
    return status < 0 ? 1 : status;
  }
  const uint64_t startUs = PlatClockUs();
  char text[KOR_Y4M_MOST_LINE + 64];
  const size_t n = KorY4mFormat(&hd, w, h, text, sizeof text);
  KorOutPut(&o, text, n);
  const int32_t first = src->first ? src->first : 1, last = src->last;
  int32_t index = 0;
  uint32_t done = 0;
  for (;;) {
    if ((status = KorInterrupted())) break;
    const int c = fgetc(f);
    if (c == EOF) {
      status = KorInterrupted();
      if (!status && ferror(f)) {
        fprintf(stderr, "kor convert: %s: cannot read: %s\n", shown, strerror(errno));
        status = 1;
      }
      break;
    }
    ungetc(c, f);
    index++;
    if (!KorY4mLine(f, line, sizeof line) || strncmp(line, "FRAME", 5) || (line[5] && line[5] != ' ')) {
      if (!(status = KorInterrupted())) {
        fprintf(stderr, "kor convert: %s: frame %d has no FRAME line\n", shown, index);
        status = 1;
      }
      break;
    }
    const size_t got = ReadAll(f, frame, frameBytes);
    if (got < frameBytes) {
      if (!(status = KorInterrupted())) {
        fprintf(stderr, "kor convert: %s: frame %d is cut short (%zu of %zu bytes)\n", shown, index, got, frameBytes);
        status = 1;
      }
      break;
    }
    if (index < first) continue;
    KorOutPut(&o, line, strlen(line));
    KorOutPut(&o, "\n", 1);
    if (!PutWindow(&o, hd, frame, x, y, w, h, row)) break;
    done++;
    if (last && index >= last) break;
  }
  if (!status && !done) {
    if (index) status = KorSourceCheck(src, index, in);
    if (!index || !status) {
      fprintf(stderr, "kor convert: %s: no frames\n", shown);
      status = 1;
    }
  }
  free(frame);
  free(row);
  if (!input) fclose(f);
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, done, (double)hd.rateNum / hd.rateDen, startUs);
}
