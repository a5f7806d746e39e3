/*
 * Holds the one table of kor convert options and the checks built on it. KorConvertOutputKind
 * turns an output name into a single KOR_OUT_* bit. KorConvertOptionsCheck then walks argv, looks
 * each "--" word up with KorConvertOptionFind, and refuses unknown options, options whose outputs
 * mask lacks that bit, and value options with nothing after them. KorNumber and KorParseSize are
 * strict parsers that the output parsers use for values. A kind of 0 is refused before any option
 * is looked at.
 */
#include "kor/convert_opts.h"
#include "kor/kor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

// The outputs that take the source's sound, so --no-sound means something only for them.
const uint32_t kSourceSound = KOR_OUT_VRN | KOR_OUT_WDR | KOR_OUT_AVI;

// takesValue lets both the check and KorCmdConvertAny step over the option's value, so a value
// such as a file named "--x" is not taken for an option.
const KorConvertOption kOptions[] = {
    // Which frames, which part, what size: every picture output; the range
    // also cuts a sound track.
    {"--start", 1, KOR_OUT_ALL},
    {"--from", 1, KOR_OUT_ALL},
    {"--end", 1, KOR_OUT_ALL},
    {"--to", 1, KOR_OUT_ALL},
    {"--crop", 1, KOR_OUT_PICTURES},
    {"--size", 1, KOR_OUT_PICTURES},
    {"--fps", 1, KOR_OUT_VRN | KOR_OUT_WDR | KOR_OUT_WRITER | KOR_OUT_Y4M},
    {"--colours", 1, KOR_OUT_WDR | KOR_OUT_WRITER},
    {"--colors", 1, KOR_OUT_WDR | KOR_OUT_WRITER},
    {"--depth", 1, KOR_OUT_WRITER},
    // Coding.
    {"--rate", 1, KOR_OUT_VRN | KOR_OUT_WDR},
    {"--quality", 1, KOR_OUT_WDR | KOR_OUT_AVI},
    {"--jpeg-quality", 1, KOR_OUT_AVI},
    {"--mjpeg", 0, KOR_OUT_AVI},
    {"--threads", 1, KOR_OUT_VRN | KOR_OUT_WDR},
    {"--speed", 1, KOR_OUT_VRN},
    {"--key", 1, KOR_OUT_VRN},
    {"--window", 1, KOR_OUT_VRN},
    {"--scale", 1, KOR_OUT_VRN},
    {"--grey", 0, KOR_OUT_VRN},
    {"--gray", 0, KOR_OUT_VRN},
    {"--levels", 1, KOR_OUT_VRN},
    {"--soften", 1, KOR_OUT_VRN},
    {"--alpha", 1, KOR_OUT_VRN | KOR_OUT_Y4M},
    {"--lossless", 0, KOR_OUT_WDR},
    {"--ring", 0, KOR_OUT_WDR},
    {"--interlace", 0, KOR_OUT_WDR},
    {"--double", 0, KOR_OUT_WDR},
    {"--wdr2", 0, KOR_OUT_WDR},
    {"--wdr4", 0, KOR_OUT_WDR},
    // Sound.
    {"--sound", 1, KOR_OUT_VRN | KOR_OUT_WDR | KOR_OUT_AVI},
    {"--sound-quality", 1, KOR_OUT_VRN},
    {"--no-sound", 0, kSourceSound},
    {"--track", 1, KOR_OUT_WAV},
    {"--wav", 0, KOR_OUT_WAV},
    // The run.
    {"--yes", 0, KOR_OUT_ALL},
    {"--quiet", 0, KOR_OUT_ALL},
    {"--keep-partial", 0, KOR_OUT_ALL},
};

bool EndsWith(const char* s, const char* ext) {
  const size_t n = strlen(s), e = strlen(ext);
  return n >= e && !strcasecmp(s + n - e, ext);
}

// Called only with the nonzero kind that KorConvertOptionsCheck was given; any value not listed,
// KOR_OUT_WAV included, reads "a WAV".
const char* KindName(uint32_t kind) {
  switch (kind) {
    case KOR_OUT_VRN: return "a Vorn (.vrn)";
    case KOR_OUT_WDR: return "a Wender (.wdr)";
    case KOR_OUT_AVI: return "an AVI";
    case KOR_OUT_FLC: return "an FLC";
    case KOR_OUT_IMAGE: return "a still-image";
    case KOR_OUT_Y4M: return "a YUV4MPEG2";
    default: return "a WAV";
  }
}

}  // namespace

const KorConvertOption* KorConvertOptionFind(const char* a) {
  for (const KorConvertOption& o : kOptions)
    if (!strcmp(o.name, a)) return &o;
  return nullptr;
}

// The tests run in this order and compare case-insensitively: with --wav, "clip.vrn" is
// KOR_OUT_WAV, and "CLIP.AVI" is an AVI.
uint32_t KorConvertOutputKind(const char* out, bool wav) {
  if (wav || EndsWith(out, ".wav")) return KOR_OUT_WAV;
  if (EndsWith(out, ".vrn")) return KOR_OUT_VRN;
  if (EndsWith(out, ".wdr")) return KOR_OUT_WDR;
  if (EndsWith(out, ".avi")) return KOR_OUT_AVI;
  if (EndsWith(out, ".flc")) return KOR_OUT_FLC;
  static const char* const kImages[] = {".bmp", ".png", ".jpg", ".jpeg", ".tif", ".tiff", ".tga", ".pcx", ".gif"};
  for (const char* e : kImages)
    if (EndsWith(out, e)) return KOR_OUT_IMAGE;
  // No extension: an FLC; "-": YUV4MPEG2.
  const char* base = strrchr(out, '/');
  // Only the last path part is searched for a dot, so "dir.v1/out" has no extension and is an FLC,
  // while "out.mov" gives 0.
  base = base ? base + 1 : out;
  // This must come before the dot test, because "-" has no dot and would otherwise be taken as an
  // FLC.
  if (!strcmp(out, "-") || EndsWith(out, ".y4m")) return KOR_OUT_Y4M;
  return strchr(base, '.') ? 0 : KOR_OUT_FLC;
}

int KorConvertOptionsCheck(int argc, char** argv, uint32_t kind, const char* out) {
  if (!kind) {
    fprintf(stderr,
            "kor convert: %s: no output kind has this extension (.vrn, .wdr, .avi, .flc, .y4m, .wav, or the "
            "images .bmp, .png, .jpg, .tif, .tga, .pcx, .gif)\n",
            out);
    return 1;
  }
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // Words without a leading "--" are names, and so are the values skipped at the i++ below.
    if (a[0] != '-' || a[1] != '-') continue;
    const KorConvertOption* o = KorConvertOptionFind(a);
    if (!o) {
      fprintf(stderr, "kor convert: unknown option '%s' ('kor convert --help' lists them)\n", a);
      return 2;
    }
    // The option's outputs mask must hold the kind's bit: --mjpeg (AVI only) to "a.flc" is refused
    // here.
    if (!(o->outputs & kind)) {
      fprintf(stderr, "kor convert: %s cannot be used with %s output (%s)\n", a, KindName(kind), out);
      return 2;
    }
    if (o->takesValue) {
      if (i + 1 >= argc) {
        fprintf(stderr, "kor convert: %s needs a value\n", a);
        return 2;
      }
      i++;
    }
  }
  return 0;
}

// The whole string must be a base-10 number: "" and "12a" fail, and "-3" passes if lo allows it.
// An out-of-range strtol result clamps to LONG_MIN or LONG_MAX, and that fails the range unless
// the range reaches it.
bool KorNumber(const char* s, long lo, long hi, long* out) {
  char* end;
  const long v = strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int KorParseSize(const char* v, int32_t* w, int32_t* h) {
  // Pictures are at most this many pixels a side, and 64 Mi pixels in all
  // (a 32-bit frame of 256 MB), as the movie readers allow.
  enum { kMost = 16384, kMostPixels = 64 << 20 };
  char* end;
  const long x = strtol(v, &end, 10);
  long y = 0;
  // "320x240" parses x=320 and stops at 'x'. Then y=240 must end the string, so "320x" and
  // "320x240p" fail.
  bool ok = end != v && (*end == 'x' || *end == 'X');
  if (ok) {
    const char* p = end + 1;
    y = strtol(p, &end, 10);
    ok = end != p && !*end;
  }
  // The sides are tested before the product, so x*y is at most 2^28. For example, 16384x8192 gives
  // 134217728 pixels and is refused with the pixel-count message.
  if (!ok || x < 1 || y < 1 || x > kMost || y > kMost || x * y > kMostPixels) {
    fprintf(stderr, "kor convert: bad value for --size: '%s' (%s)\n", v,
            !ok                  ? "WIDTHxHEIGHT, such as 320x240"
            : x * y > kMostPixels ? "at most 67108864 pixels in all"
                                  : "each side from 1 to 16384 pixels");
    return 0;
  }
  *w = (int32_t)x;
  *h = (int32_t)y;
  return 1;
}
