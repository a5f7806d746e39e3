/*
 * Reads YUV4MPEG2 video. Y4mOpen parses the stream header line into the reader's size, rate and
 * colour fields, and sizes the planes buffer for exactly one frame. Y4mRead and Y4mReadAlpha each
 * call ReadPlanes to take one FRAME line and one frame of raw planes, then turn those planes into
 * 32-bit pixels. Y4mCountFrames may be called after Y4mOpen on a seekable stream; when its seeks
 * succeed it leaves the stream back at the first frame. Every header line goes through ReadLine,
 * which caps its length at kMaxLine bytes.
 */
#include "kor/y4m.h"

#include <stdlib.h>
#include <string.h>

enum { kMaxSide = 32767, kMaxLine = 1024 };

// One header line (without the line feed); 0 at the end of the stream or
// when the line is too long.
static int ReadLine(FILE* f, char* line, size_t size, int* eof) {
  size_t n = 0;
  *eof = 0;
  for (;;) {
    int c = fgetc(f);
    if (c == EOF) {
      *eof = n == 0;
      return 0;
    }
    if (c == '\n') break;
    // One byte is kept for the terminator, so with size 1024 at most 1023 characters fit. A longer
    // line fails with eof at 0.
    if (n + 1 >= size) return 0;
    line[n++] = (char)c;
  }
  line[n] = 0;
  return 1;
}

static size_t FrameBytes(const Y4mReader* r) {
  // Chroma planes are half size, rounded up. For 5x3 the luma is 15 bytes and each chroma plane is
  // 3x2 = 6, so 27 in all; mono has luma only.
  size_t luma = (size_t)r->width * r->height;
  size_t chroma = (size_t)((r->width + 1) / 2) * ((r->height + 1) / 2);
  return luma + (r->mono ? 0 : 2 * chroma);
}

int Y4mOpen(Y4mReader* r, FILE* f) {
  r->f = f;
  r->width = r->height = 0;
  // Without an F tag the rate stays 25/1, and without a C tag the stream is taken as 4:2:0.
  r->rateNum = 25;
  r->rateDen = 1;
  r->mono = 0;
  r->error[0] = 0;
  char line[kMaxLine];
  int eof;
  // The magic must be the whole line or be followed by a space, so a longer word that starts with
  // YUV4MPEG2 is refused. strtok then cuts the rest of the line into tags in place.
  if (!ReadLine(f, line, sizeof line, &eof) || strncmp(line, "YUV4MPEG2", 9) || (line[9] && line[9] != ' ')) {
    snprintf(r->error, sizeof r->error, "not a YUV4MPEG2 stream");
    return 0;
  }
  for (char* tok = strtok(line + 9, " "); tok; tok = strtok(nullptr, " ")) {
    char* end;
    switch (tok[0]) {
      case 'W': r->width = (uint32_t)strtoul(tok + 1, &end, 10); break;
      case 'H': r->height = (uint32_t)strtoul(tok + 1, &end, 10); break;
      case 'F': {
        // A rate needs both parts: '30000:1001' gives 30000/1001, while '30' alone or a zero part
        // fails.
        unsigned long n = strtoul(tok + 1, &end, 10), d = *end == ':' ? strtoul(end + 1, &end, 10) : 0;
        if (!n || !d || n > 0xFFFFFFFFul || d > 0xFFFFFFFFul) {
          snprintf(r->error, sizeof r->error, "bad frame rate '%s'", tok + 1);
          return 0;
        }
        r->rateNum = (uint32_t)n;
        r->rateDen = (uint32_t)d;
        break;
      }
      case 'C':
        if (!strcmp(tok + 1, "mono")) {
          r->mono = 1;
        } else if (strcmp(tok + 1, "420jpeg") && strcmp(tok + 1, "420") && strcmp(tok + 1, "420mpeg2") &&
                   strcmp(tok + 1, "420paldv")) {
          snprintf(r->error, sizeof r->error, "colour space '%s' is not supported (4:2:0 or mono only)", tok + 1);
          return 0;
        }
        break;
      default: break;  // interlacing, aspect and extensions do not matter here
    }
  }
  // Both sides must be given. The side limit keeps FrameBytes and the int arithmetic of Y4mRead in
  // range.
  if (!r->width || !r->height || r->width > kMaxSide || r->height > kMaxSide) {
    snprintf(r->error, sizeof r->error, "bad picture size %ux%u", r->width, r->height);
    return 0;
  }
  r->planes.resize(FrameBytes(r));
  // Kept so that Y4mCountFrames can return here. It is -1 when the stream cannot report its
  // position, and then the count fails.
  r->dataStart = ftell(f);
  return 1;
}

long Y4mCountFrames(Y4mReader* r) {
  if (r->dataStart < 0) return -1;
  long n = 0;
  char line[kMaxLine];
  int eof;
  const long bytes = (long)FrameBytes(r);
  r->partialBytes = 0;
  if (fseek(r->f, 0, SEEK_END)) return -1;
  const long size = ftell(r->f);
  if (fseek(r->f, r->dataStart, SEEK_SET)) return -1;
  // Only the FRAME prefix is compared, so frame parameters after it are accepted. Counting stops
  // at the first line that is not a frame header.
  while (ReadLine(r->f, line, sizeof line, &eof) && !strncmp(line, "FRAME", 5)) {
    long at = ftell(r->f);
    if (at < 0 || size - at < bytes) {
      // A frame cut short is not counted.
      r->partialBytes = at < 0 ? 0 : size - at;
      break;
    }
    if (fseek(r->f, bytes, SEEK_CUR)) break;
    n++;
  }
  // Rewinding undoes any frames read before the count as well.
  if (fseek(r->f, r->dataStart, SEEK_SET)) return -1;
  return n;
}

// The next frame's raw planes.
static int ReadPlanes(Y4mReader* r) {
  char line[kMaxLine];
  int eof;
  if (!ReadLine(r->f, line, sizeof line, &eof)) {
    // 0 only when the stream ends exactly where a frame header would start; a partial header or a
    // partial frame gives -1.
    if (eof) return 0;
    snprintf(r->error, sizeof r->error, "damaged frame header");
    return -1;
  }
  if (strncmp(line, "FRAME", 5)) {
    snprintf(r->error, sizeof r->error, "damaged frame header");
    return -1;
  }
  if (fread(r->planes.data(), 1, r->planes.size(), r->f) != r->planes.size()) {
    snprintf(r->error, sizeof r->error, "the last frame is cut short");
    return -1;
  }
  return 1;
}

static inline uint8_t Clamp(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

int Y4mRead(Y4mReader* r, uint8_t* bgra) {
  int got = ReadPlanes(r);
  if (got <= 0) return got;
  // cw is the chroma row length rounded up, so pixel (x, y) takes the chroma sample at row y/2,
  // column x/2. For width 5, pixel (4, 3) uses index 1*3 + 2 = 5.
  const uint32_t w = r->width, h = r->height, cw = (w + 1) / 2;
  const uint8_t* yp = r->planes.data();
  const uint8_t* cb = yp + (size_t)w * h;
  const uint8_t* cr = cb + (size_t)cw * ((h + 1) / 2);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      // 16-bit fractions: with the 8-bit ones (298 for 255/219) a grey
      // level came back one lower from the encoder's conversion.
      const int c = 76309 * (yp[(size_t)y * w + x] - 16) + 32768;
      // Mono leaves d and e at 0, so all three colours equal the scaled luma.
      int d = 0, e = 0;
      if (!r->mono) {
        const size_t ci = (size_t)(y / 2) * cw + x / 2;
        d = cb[ci] - 128;
        e = cr[ci] - 128;
      }
      uint8_t* p = bgra + ((size_t)y * w + x) * 4;
      // The factors are 16-bit fixed-point fractions, and c carries +32768 so that the shift
      // rounds. Y 16 gives c = 32768, which is 0 after >> 16; Y 235 gives 76309*219 + 32768 =
      // 16744439, which is 255. Blue takes only Cb, red only Cr and green both, and Clamp holds
      // the results to 0..255.
      p[0] = Clamp((c + 132201 * d) >> 16);
      p[1] = Clamp((c - 25675 * d - 53279 * e) >> 16);
      p[2] = Clamp((c + 104597 * e) >> 16);
      p[3] = 255;
    }
  return 1;
}

int Y4mReadAlpha(Y4mReader* r, uint8_t* bgra) {
  int got = ReadPlanes(r);
  if (got <= 0) return got;
  // Only the luma plane is used and the colour bytes of bgra are left as they are. The reader's
  // own width and height set how many pixels are copied.
  const size_t n = (size_t)r->width * r->height;
  for (size_t i = 0; i < n; i++) bgra[i * 4 + 3] = r->planes[i];
  return 1;
}
