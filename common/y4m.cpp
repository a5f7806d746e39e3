/*
 * Reads and writes YUV4MPEG2 stream headers. A caller reads one line with KorY4mLine and parses it
 * into a KorY4mHeader, which starts from the defaults 25:1 and 4:2:0. It then sizes frames with
 * KorY4mPlanes or KorY4mFrameBytes. To write a copy, possibly at another size, KorY4mFormat
 * rebuilds the line from the new W and H plus the kept fields.
 */
#include "common/y4m.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int KorY4mLine(FILE* f, char* line, size_t size) {
  size_t n = 0;
  // Bytes are consumed even when the line turns out too long. A last line without a line feed also
  // gives 0.
  for (int c; (c = fgetc(f)) != EOF;) {
    if (c == '\n') {
      line[n] = 0;
      return 1;
    }
    // One byte is kept free for the terminator.
    if (n + 1 >= size) return 0;
    line[n++] = (char)c;
  }
  return 0;
}

// "YUV4MPEG2X" is refused because the tenth byte must be a space or the end.
int KorY4mIsHeader(const char* line) { return !strncmp(line, "YUV4MPEG2", 9) && (!line[9] || line[9] == ' '); }

// A decimal of 1 to most filling [p, end of the number); 0 when not.
static uint32_t Count(const char* p, char** end, unsigned long most) {
  // A leading digit is required, so strtoul never sees signs or spaces. A value of 0 or one above
  // most gives 0, which the callers treat as failure.
  if (*p < '0' || *p > '9') return 0;
  const unsigned long v = strtoul(p, end, 10);
  return v <= most ? (uint32_t)v : 0;
}

int KorY4mParse(const char* line, KorY4mHeader* h, const char** why) {
  memset(h, 0, sizeof *h);
  h->rateNum = 25;
  h->rateDen = 1;
  if (!KorY4mIsHeader(line)) {
    *why = "not a YUV4MPEG2 stream";
    return 0;
  }
  char copy[KOR_Y4M_MOST_LINE];
  // strtok_r writes into the text, so it works on a copy.
  snprintf(copy, sizeof copy, "%s", line + 9);
  size_t used = 0;
  char* save = nullptr;
  for (char* tok = strtok_r(copy, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
    char* end = tok + 1;
    // The token is recorded before it is checked, so every failure below reports it, cut to 63
    // bytes.
    snprintf(h->bad, sizeof h->bad, "%s", tok);
    switch (tok[0]) {
      case 'W':
      case 'H': {
        const uint32_t v = Count(tok + 1, &end, KOR_Y4M_MOST_SIDE);
        // A nonzero *end rejects trailing text such as "W640x".
        if (!v || *end) {
          *why = "bad picture size (1 to 8192 pixels a side): ";
          return 0;
        }
        (tok[0] == 'W' ? h->width : h->height) = v;
        continue;  // not kept: a copy writes its own size
      }
      case 'F': {
        const uint32_t n = Count(tok + 1, &end, INT32_MAX);
        // F needs a count, a ":" and a count, as in "F30000:1001". "F30" and "F0:1" both fail.
        const uint32_t d = n && *end == ':' ? Count(end + 1, &end, INT32_MAX) : 0;
        if (!d || *end) {
          *why = "bad frame rate: ";
          return 0;
        }
        h->rateNum = n, h->rateDen = d;
        break;
      }
      case 'C': {
        const char* c = tok + 1;
        // This is a prefix test, so every 4:2:0 siting tag, such as "C420jpeg", maps to
        // KOR_Y4M_420.
        if (!strncmp(c, "420", 3))
          h->chroma = KOR_Y4M_420;
        else if (!strcmp(c, "422"))
          h->chroma = KOR_Y4M_422;
        else if (!strcmp(c, "444"))
          h->chroma = KOR_Y4M_444;
        else if (!strcmp(c, "444alpha"))
          h->chroma = KOR_Y4M_444ALPHA;
        else if (!strcmp(c, "mono"))
          h->chroma = KOR_Y4M_MONO;
        else {
          *why = "colour space not supported (4:2:0, 4:2:2, 4:4:4 or mono): ";
          // Drops the leading "C", so only the colour name is printed.
          memmove(h->bad, h->bad + 1, strlen(h->bad));
          return 0;
        }
        break;
      }
      default: break;  // interlacing, aspect and extensions: kept as they are
    }
    const size_t n = strlen(tok);
    // Each kept field gets a leading space, so KorY4mFormat can append others directly after H.
    // "YUV4MPEG2 W640 H480 F25:1 Ip" keeps " F25:1 Ip".
    memcpy(h->others + used, " ", 1);
    memcpy(h->others + used + 1, tok, n);  // fits: no longer than the line
    used += n + 1;
  }
  h->others[used] = 0;
  if (!h->width || !h->height) {
    *why = "bad picture size: the header has no ";
    snprintf(h->bad, sizeof h->bad, "%s", h->width ? "H field" : "W field");
    return 0;
  }
  h->bad[0] = 0;
  // Horizontal halving applies to 4:2:0 and 4:2:2, vertical halving only to 4:2:0; 4:4:4 and mono
  // keep both at 0.
  h->shiftX = h->chroma == KOR_Y4M_420 || h->chroma == KOR_Y4M_422;
  h->shiftY = h->chroma == KOR_Y4M_420;
  *why = "";
  return 1;
}

int KorY4mPlanes(const KorY4mHeader* h, uint32_t w, uint32_t hh, uint32_t pw[4], uint32_t ph[4]) {
  pw[0] = w, ph[0] = hh;
  if (h->chroma == KOR_Y4M_MONO) return 1;
  for (int i = 1; i < 3; i++) {
    // Halved sizes round up; an odd width of 641 gives chroma planes 321 wide.
    pw[i] = (w + h->shiftX) >> h->shiftX;
    ph[i] = (hh + h->shiftY) >> h->shiftY;
  }
  if (h->chroma != KOR_Y4M_444ALPHA) return 3;
  pw[3] = w, ph[3] = hh;
  return 4;
}

size_t KorY4mFrameBytes(const KorY4mHeader* h, uint32_t w, uint32_t hh) {
  uint32_t pw[4], ph[4];
  const int n = KorY4mPlanes(h, w, hh, pw, ph);
  size_t bytes = 0;
  // Example: 4:2:0 at 640 x 480 gives 307200 + 2 x 76800 = 460800 bytes.
  for (int i = 0; i < n; i++) bytes += (size_t)pw[i] * ph[i];
  return bytes;
}

size_t KorY4mFormat(const KorY4mHeader* h, uint32_t w, uint32_t hh, char* out, size_t size) {
  const int n = snprintf(out, size, "YUV4MPEG2 W%u H%u%s\n", w, hh, h->others);
  // A negative or truncated snprintf result gives 0.
  return n > 0 && (size_t)n < size ? (size_t)n : 0;
}
