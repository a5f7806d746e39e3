// YUV4MPEG2 stream headers: the fields of the stream header line, and the
// planes of a frame per chroma form. Readers and writers of the format
// share these; frames themselves are read by their callers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum {
  KOR_Y4M_MOST_SIDE = 8192,   // pixels a side; larger is refused
  KOR_Y4M_MOST_LINE = 1024,   // bytes of a header line, line feed excluded
};

// Chroma forms (the C field; 4:2:0 of every siting is KOR_Y4M_420).
enum KorY4mChroma { KOR_Y4M_420, KOR_Y4M_422, KOR_Y4M_444, KOR_Y4M_MONO, KOR_Y4M_444ALPHA };

struct KorY4mHeader {
  uint32_t width, height;     // 1 to KOR_Y4M_MOST_SIDE
  uint32_t rateNum, rateDen;  // F field, 25:1 when absent; each 1 to INT32_MAX
  int chroma;                 // KorY4mChroma; 4:2:0 when absent
  uint32_t shiftX, shiftY;    // chroma subsampling, 0 or 1 each
  // Every field but W and H as written, in order, separated by spaces
  // (rate, interlacing, aspect, colour tag, extensions), for a copy.
  char others[KOR_Y4M_MOST_LINE];
  char bad[64];  // after a failed parse: the field at fault (cut short), or ""
};

// Reads one header line without its line feed into line (size bytes); 0 at
// the end of the stream or when the line does not fit.
int KorY4mLine(FILE* f, char* line, size_t size);
// 1 when line starts as a stream header ("YUV4MPEG2" and a space or its end).
int KorY4mIsHeader(const char* line);
// Parses a stream header line. 1 with *h filled, else 0 with *why set to a
// reason to print followed by h->bad.
int KorY4mParse(const char* line, KorY4mHeader* h, const char** why);
// Planes of a w x h frame of the header's chroma form: their count (1, 3 or
// 4) and each one's width and height in bytes.
int KorY4mPlanes(const KorY4mHeader* h, uint32_t w, uint32_t hh, uint32_t pw[4], uint32_t ph[4]);
// Bytes of the planes of one w x h frame.
size_t KorY4mFrameBytes(const KorY4mHeader* h, uint32_t w, uint32_t hh);
// The header line (with its line feed) of a w x h stream with h's other
// fields; its length, or 0 when it does not fit in size bytes.
size_t KorY4mFormat(const KorY4mHeader* h, uint32_t w, uint32_t hh, char* out, size_t size);
