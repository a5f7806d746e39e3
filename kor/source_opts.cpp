/*
 * Parses the frame-range and crop options that conversions share into a KorSourceOpts, and checks
 * that range once the source's length is known. A caller passes each option, with the argument
 * after it, to KorSourceOption, which answers 0 for options it does not know so that other parsers
 * can try them. Fields are written only after the whole value has parsed. KorSourceCheck runs
 * later, after the source is open.
 */
#include "kor/source_opts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char kKorSourceHelp[] =
    "  --start N        first frame of IN, from 1 (also --from)\n"
    "  --end N          last frame of IN (also --to)\n"
    "  --crop WxH+X+Y   a W x H window of IN's pictures whose top left corner lies\n"
    "                   at X, Y (negative offsets, or a window past the edges, add\n"
    "                   black borders); WxH alone crops from the top left\n";

// A decimal in [lo, hi] at *p, which moves past it.
static bool Decimal(const char** p, long lo, long hi, long* out) {
  char* end;
  const long v = strtol(*p, &end, 10);
  // strtol skips leading blanks and takes a sign itself; end equal to *p means no digits were
  // read.
  if (end == *p || v < lo || v > hi) return false;
  *p = end;
  *out = v;
  return true;
}

int KorSourceOption(KorSourceOpts* s, const char* a, const char* v) {
  const bool first = !strcmp(a, "--start") || !strcmp(a, "--from");
  const bool last = !strcmp(a, "--end") || !strcmp(a, "--to");
  const bool crop = !strcmp(a, "--crop");
  if (!first && !last && !crop) return 0;
  // Pictures are at most this many pixels a side.
  enum { kMost = 16384, kMostFrames = 16777215 };
  const char* p = v ? v : "";
  long n = 0, w = 0, h = 0, x = 0, y = 0;
  bool ok;
  if (crop) {
    // The comma operator steps past the 'x' only after the width has parsed, so "320x240" gives w
    // 320 and h 240.
    ok = Decimal(&p, 1, kMost, &w) && (*p == 'x' || *p == 'X') && (++p, Decimal(&p, 1, kMost, &h));
    // Decimal consumes the sign, so '+' or '-' is only checked here, never skipped: "320x240+16-8"
    // gives x 16 and y -8, while "320x240" alone leaves both at 0.
    if (ok && *p) {
      // +X+Y, either of them may be negative: -X.
      ok = (*p == '+' || *p == '-') && Decimal(&p, -kMost, kMost, &x) && (*p == '+' || *p == '-') &&
           Decimal(&p, -kMost, kMost, &y) && !*p;
    }
  } else {
    ok = Decimal(&p, 1, kMostFrames, &n) && !*p;
  }
  if (!ok) {
    fprintf(stderr, "kor convert: bad value for %s: '%s' (%s)\n", a, v ? v : "",
            crop ? "WIDTHxHEIGHT or WIDTHxHEIGHT+X+Y, such as 320x240+16+8" : "a frame number from 1");
    return -1;
  }
  if (first) s->first = (int32_t)n;
  if (last) s->last = (int32_t)n;
  if (crop) {
    s->width = (int32_t)w;
    s->height = (int32_t)h;
    s->x = (int32_t)x;
    s->y = (int32_t)y;
  }
  return 1;
}

int KorSourceCheck(const KorSourceOpts* s, int32_t frames, const char* in) {
  // Zero means unset, so the order is tested only when both are given; --end is never compared
  // with the frame count.
  if (s->first && s->last && s->first > s->last) {
    fprintf(stderr, "kor convert: --start %d comes after --end %d\n", s->first, s->last);
    return 2;
  }
  if (s->first > frames) {
    fprintf(stderr, "kor convert: %s has %d frame%s: --start %d lies past them\n", in, frames, frames == 1 ? "" : "s",
            s->first);
    return 1;
  }
  return 0;
}
