// kor convert: decode a Vorn file's pictures to YUV4MPEG2 (other picture
// sources: convert_y4m.cpp), or a sound track to WAV (convert_wav.cpp); the
// output name's extension chooses.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "common/rational.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/progress.h"
#include "kor/source_opts.h"
#include "kor/convert_opts.h"
#include "common/scale.h"
#include "vorn/vorn.h"

const char kKorDecodeSynopsis[] =
    "usage: kor convert IN OUT.y4m [--alpha OUT_ALPHA.y4m] [--start N] [--end N] [--crop WxH+X+Y]\n"
    "                  [--size WxH] [--fps NUM[:DEN]] [--keep-partial]\n"
    "       kor convert IN OUT.wav [--track N] [--start N] [--end N] [--keep-partial]\n";

// The full help: the synopsis, the picture options, the shared source options' text, and then the
// WAV mode.
static void ConvertUsage(FILE* out) {
  fputs(kKorDecodeSynopsis, out);
  fprintf(out,
          "\n"
          "Decodes every frame of IN.vrn in order and writes it as YUV4MPEG2 (4:2:0,\n"
          "full-range chroma siting 'C420jpeg') at the file's picture size and frame rate.\n"
          "Luminance-only files get neutral chroma (128). Any other picture source kor\n"
          "reads is written the same way, its pixels converted as the Vorn encoder\n"
          "converts them.\n"
          "\n"
          "A YUV4MPEG2 source (a file or '-') without --size and --fps is copied\n"
          "exactly: its planes in its own chroma form (4:2:0 of any siting, 4:2:2, 4:4:4,\n"
          "mono, 4:4:4 with alpha), its header's fields and each frame's line kept.\n"
          "--crop then takes an even X offset for 4:2:0 and 4:2:2 chroma and an even Y\n"
          "offset for 4:2:0 (an odd one is refused; the sizes may be odd), and fills a\n"
          "window past the edges with black.\n"
          "\n"
          "  --alpha FILE   also write the alpha planes, as a 'Cmono' stream\n"
          "  --size WxH     scale the pictures (after --crop) to W x H pixels\n"
          "  --fps NUM[:DEN]  output frame rate (frames are repeated or left out)\n"
          "  --quiet        no closing line\n");
  fputs(kKorSourceHelp, out);
  fprintf(out,
          "\n"
          "'-' as an output name means standard output.\n"
          "\n"
          "With an output name ending in .wav (or --wav, say for standard output),\n"
          "writes sound instead: one sound track of IN, which may be any sound source kor\n"
          "reads (WAV, Vorn, Wender, AVI, QuickTime/MP4, list files and patterns), as PCM\n"
          "at the track's rate and channels (16-bit for Vorn tracks and for samples wider\n"
          "than 16 bits).\n"
          "\n"
          "  --track N      the track (or stream) to write, numbered from 0 (default:\n"
          "                 the first track with sound)\n"
          "  --start N, --end N  the sound of these frames of IN's pictures\n"
          "\n"
          "Outputs appear under their names only once complete. When interrupted or\n"
          "when the input is damaged part way, nothing is kept unless --keep-partial\n"
          "asks for the frames done so far (the exit code still tells).\n");
}

// The pictures' window in the decoded picture (luminance pixels; it may
// reach past the edges) and their final size.
struct Shape {
  // x and y may be negative, and w and h may run past the decoded picture; PutShaped fills those
  // parts.
  int32_t x, y, w, h;
  int32_t outW, outH;
  // Set only when there is no crop and the output size equals the decoded size, so PutShaped
  // copies rows straight out.
  bool plain;  // the decoded picture as it is
};

// Writes the stream header with the shape's output size and the file's rate as a fraction; for
// example, a 320x240 output at 25:1 gives "YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C420jpeg".
static void PutHeader(KorOut* o, const VornHandle* h, const Shape& s, const char* colour) {
  VornInfo info;
  VornGetInfo(h, &info);
  char text[160];
  int n = snprintf(text, sizeof text, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 %s\n", s.outW, s.outH, info.fileRate,
                   info.fileRateDivisor, colour);
  KorOutPut(o, text, (size_t)n);
}

// Rows of a plane cropped to w x h.
static void PutPlane(KorOut* o, const uint8_t* plane, uint32_t pitch, uint32_t w, uint32_t h) {
  // Only w bytes of each row are written, leaving out the rest of the pitch.
  for (uint32_t y = 0; y < h; y++) KorOutPut(o, plane + (size_t)y * pitch, w);
}

// A plane of pw x ph (chroma: half the shape's sizes, rounded up) through
// the shape: its window (outside filled with `fill`) scaled to the final size.
static void PutShaped(KorOut* o, const uint8_t* plane, uint32_t pitch, int32_t pw, int32_t ph, const Shape& s,
                      bool chroma, uint8_t fill) {
  if (s.plain) {
    PutPlane(o, plane, pitch, (uint32_t)pw, (uint32_t)ph);
    return;
  }
  // For chroma the offset is halved rounding down and the size halved rounding up; for example, x
  // 5 and w 7 become x 2 and w 4.
  const int32_t x = chroma ? s.x >> 1 : s.x, y = chroma ? s.y >> 1 : s.y;
  const int32_t w = chroma ? (s.w + 1) / 2 : s.w, h = chroma ? (s.h + 1) / 2 : s.h;
  // The chroma output size also rounds up, so an odd --size such as 9 gives 5 chroma columns.
  const int32_t ow = chroma ? (s.outW + 1) / 2 : s.outW, oh = chroma ? (s.outH + 1) / 2 : s.outH;
  std::vector<uint8_t> window((size_t)w * h, fill);
  for (int32_t r = 0; r < h; r++) {
    const int32_t sy = y + r;
    // Rows outside the plane keep the fill value, and so do columns outside it below.
    if (sy < 0 || sy >= ph) continue;
    for (int32_t c = 0; c < w; c++) {
      const int32_t sx = x + c;
      if (sx >= 0 && sx < pw) window[(size_t)r * w + c] = plane[(size_t)sy * pitch + sx];
    }
  }
  // No scaling is needed when the window already has the output size, as for a crop without
  // --size.
  if (ow == w && oh == h) {
    KorOutPut(o, window.data(), window.size());
    return;
  }
  std::vector<uint8_t> sized((size_t)ow * oh);
  // Both buffers are packed, so each one's pitch equals its width.
  KorScalePicture(window.data(), w, w, h, sized.data(), ow, ow, oh, 1, 1);
  KorOutPut(o, sized.data(), sized.size());
}

static void PutFrame(KorOut* o, const VornPicture& pic, const std::vector<uint8_t>& gray, const Shape& s) {
  // Chroma sizes round up; for example, a 23x11 picture has 12x6 chroma planes.
  int32_t w = (int32_t)pic.width, ht = (int32_t)pic.height, cw = (w + 1) / 2, ch = (ht + 1) / 2;
  KorOutPut(o, "FRAME\n", 6);
  VornPlanes* p = (VornPlanes*)pic.planes;
  PutShaped(o, p, pic.pitch, w, ht, s, false, 0);
  if (pic.flags & VORN_VIDEO_GRAY) {
    // Luminance-only files: both chroma planes are read from gray with pitch 0, so every row reads
    // the same (width + 1) / 2 bytes of 128, which is exactly cw.
    for (int i = 0; i < 2; i++) PutShaped(o, gray.data(), 0, cw, ch, s, true, 128);
    return;
  }
  const uint8_t* first = VornPlanesChroma1(p, pic.pitch, pic.rows);
  const uint8_t* second = VornPlanesChroma2(p, pic.pitch, pic.rows);
  // Revisions f and g decode Cb first; h and i decode Cr first.
  bool cbFirst = (pic.flags & VORN_FLAG_CB_FIRST) != 0;
  // YUV4MPEG2 stores Cb before Cr, so the flag decides which decoded plane is written first;
  // chroma rows are half the luminance pitch.
  PutShaped(o, cbFirst ? first : second, pic.pitch / 2, cw, ch, s, true, 128);
  PutShaped(o, cbFirst ? second : first, pic.pitch / 2, cw, ch, s, true, 128);
}

// A name that says Vorn (.vrn) or a file that starts like one.
static bool LooksVorn(const char* name) {
  const size_t n = strlen(name);
  // The name must be longer than the four-character suffix, which is compared without regard to
  // case.
  if (n > 4 && !strcasecmp(name + n - 4, ".vrn")) return true;
  char head[3] = {};
  // "-" is not opened here, so standard input is never read by this check and counts as Vorn only
  // by a .vrn suffix.
  FILE* f = strcmp(name, "-") ? fopen(name, "rb") : nullptr;
  const bool vorn = f && fread(head, 1, 3, f) == 3 && !memcmp(head, "VRN", 3);
  if (f) fclose(f);
  return vorn;
}

int KorCmdConvert(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  const char* alpha = nullptr;
  const char* track = nullptr;
  int keepPartial = 0, wav = 0, quiet = 0;
  KorSourceOpts src = {};
  int32_t sizeW = 0, sizeH = 0;
  uint32_t fpsNum = 0, fpsDen = 0;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      ConvertUsage(stdout);
      return 0;
    }
    // A nonzero result means KorSourceOption knew the word: negative for a bad value (exit 2),
    // positive after it took argv[i + 1], which is then skipped.
    if (const int r = KorSourceOption(&src, a, i + 1 < argc ? argv[i + 1] : nullptr)) {
      if (r < 0) return 2;
      i++;
    } else if (!strcmp(a, "--size")) {
      if (++i >= argc || !KorParseSize(argv[i], &sizeW, &sizeH)) return 2;
    } else if (!strcmp(a, "--fps")) {
      if (++i >= argc || !KorParseRateArg(argv[i], 1000000, &fpsNum, &fpsDen)) {
        fprintf(stderr, "kor convert: --fps takes a frame rate such as 25 or 30000:1001\n");
        return 2;
      }
    } else if (!strcmp(a, "--quiet")) {
      quiet = 1;
    } else if (!strcmp(a, "--yes")) {
      // a finished output replaces an existing file anyway
    } else if (!strcmp(a, "--keep-partial")) {
      keepPartial = 1;
    } else if (!strcmp(a, "--wav")) {
      wav = 1;
    } else if (!strcmp(a, "--alpha")) {
      // --alpha with no name after it, or given twice, is a usage error; --track below is treated
      // the same way.
      if (++i >= argc || alpha) {
        ConvertUsage(stderr);
        return 2;
      }
      alpha = argv[i];
    } else if (!strcmp(a, "--track")) {
      if (++i >= argc || track) {
        ConvertUsage(stderr);
        return 2;
      }
      track = argv[i];
    } else if (a[0] == '-' && a[1] == '-') {
      fprintf(stderr, "kor convert: unknown option '%s'\n", a);
      return 2;
    } else if (!in) {
      in = a;
    } else if (!out) {
      out = a;
    } else {
      ConvertUsage(stderr);
      return 2;
    }
  }
  if (!in || !out) {
    ConvertUsage(stderr);
    return 2;
  }
  // A nonzero result from the option check is the exit code.
  if (const int bad = KorConvertOptionsCheck(argc, argv, KorConvertOutputKind(out, wav), out)) return bad;
  // --start and --end count as given only when nonzero.
  const bool ranged = src.first || src.last;
  size_t outLength = strlen(out);
  // WAV output is chosen by --wav or by a .wav suffix in any case.
  const bool wavOut = wav || (outLength > 4 && !strcasecmp(out + outLength - 4, ".wav"));
  // A range of a Wender file's sound goes through the library's reader.
  const bool png = outLength > 4 && !strcasecmp(out + outLength - 4, ".png");
  // Wender files' own sound and pictures; a range of their sound, and their
  // pictures as YUV4MPEG2, go through the library's readers.
  if (KorIsWender(in) && (wavOut ? !ranged : png)) return KorWendConvert(in, out, alpha, track, wav, keepPartial, quiet);
  // Nothing is read before the outputs are known to be safe.
  const char* inputs[] = {in};
  // Besides identical names, PlatSameFile is asked whether the two outputs are one file.
  if (alpha && (!strcmp(alpha, out) || PlatSameFile(alpha, out))) {
    fprintf(stderr, "kor convert: the pictures and the alpha planes need two outputs, not %s twice\n", out);
    return 2;
  }
  // Problems with the outputs exit with 1, whereas usage errors exit with 2.
  if (!KorOutCheck("kor convert", out, inputs, 1) || (alpha && !KorOutCheck("kor convert", alpha, inputs, 1)))
    return 1;
  if (wavOut) {
    if (alpha) {
      fprintf(stderr, "kor convert: --alpha goes with a .y4m output\n");
      return 2;
    }
    int number = -1;
    if (track) {
      char* end = nullptr;
      long v = strtol(track, &end, 10);
      // Only a whole decimal number from 0 to 2147483647 passes: empty text, trailing characters
      // or a minus sign are refused; without --track, number stays -1, which the help describes as
      // the first track with sound.
      if (!*track || *end || v < 0 || v > 0x7FFFFFFF) {
        fprintf(stderr, "kor convert: --track takes a track number from 0, not '%s'\n", track);
        return 2;
      }
      number = (int)v;
    }
    // Checked only when both are given, since 0 means unset.
    if (src.first && src.last && src.first > src.last) {
      fprintf(stderr, "kor convert: --start %d comes after --end %d\n", src.first, src.last);
      return 2;
    }
    return KorConvertWav(in, out, number, keepPartial, src.first, src.last, quiet);
  }
  if (track) {
    fprintf(stderr, "kor convert: --track goes with a .wav output\n");
    return 2;
  }
  // Only both outputs on "-" is refused; one of them on standard output is allowed.
  if (alpha && !strcmp(out, "-") && !strcmp(alpha, "-")) {
    fprintf(stderr, "kor convert: only one output can be standard output\n");
    return 2;
  }

  // A new rate sends every source, Vorn files included, through KorConvertY4m, which takes no
  // alpha output.
  if (fpsNum) {
    // Another rate: every source, Vorn files too, through the picture reader.
    if (alpha) {
      fprintf(stderr, "kor convert: --fps and --alpha exclude each other\n");
      return 2;
    }
    return KorConvertY4m(in, out, &src, sizeW, sizeH, fpsNum, fpsDen, keepPartial, quiet);
  }
  // Display option 7: the decoder's own picture size, never doubled.
  uint32_t flags = VORN_OPEN_NOTHREAD | VORN_OPEN_OPTION(7) | (alpha ? VORN_OPEN_ALPHA : 0);
  VornHandle* h = VornOpen(in, flags);
  // A file that VornOpen refuses but that is named .vrn or starts with "VRN" is reported below as
  // a damaged Vorn file rather than handed to the other readers.
  if (!h && !LooksVorn(in)) {
    // Any other picture source.
    if (alpha) {
      fprintf(stderr, "kor convert: --alpha goes with a Vorn input\n");
      return 2;
    }
    // Without --size an exact YUV4MPEG2 copy is tried first; a negative result means KorCopyY4m
    // did not take the source, so the converter handles it.
    if (!sizeW)
      if (const int r = KorCopyY4m(in, out, &src, keepPartial, quiet); r >= 0) return r;
    return KorConvertY4m(in, out, &src, sizeW, sizeH, 0, 0, keepPartial, quiet);
  }
  if (!h) {
    fprintf(stderr, "kor convert: %s: %s\n", in, VornErrorText());
    return 1;
  }
  if (alpha && !(h->flags & VORN_OPEN_ALPHA)) {
    fprintf(stderr, "kor convert: %s: the file has no alpha plane\n", in);
    VornClose(h);
    return 1;
  }
  // Checks the range and crop against the file's frame count; a nonzero result is the exit code.
  if (const int bad = KorSourceCheck(&src, (int32_t)h->frames, in)) {
    VornClose(h);
    return bad;
  }
  VornPicture pic;
  // The picture is read once before decoding for its size, and the shape fixed from it holds for
  // every frame.
  VornGetPicture(h, &pic);
  Shape shape = {0, 0, (int32_t)pic.width, (int32_t)pic.height, 0, 0, false};
  if (src.width) shape = {src.x, src.y, src.width, src.height, 0, 0, false};
  shape.outW = sizeW ? sizeW : shape.w;
  shape.outH = sizeH ? sizeH : shape.h;
  // A crop always goes through the window, even one that covers the whole picture.
  shape.plain = !src.width && shape.outW == (int32_t)pic.width && shape.outH == (int32_t)pic.height;
  // Frames count from 1, and an --end past the file is cut to its length; for example, --start 5
  // --end 8 on a 100-frame file writes frames 5 to 8, leaving done at 4.
  const uint32_t first = src.first ? (uint32_t)src.first : 1;
  const uint32_t last = src.last && (uint32_t)src.last < h->frames ? (uint32_t)src.last : h->frames;
  KorOut video, mask;
  if (!KorOutOpen(&video, "kor convert", out, inputs, 1)) {
    VornClose(h);
    return 1;
  }
  if (alpha && !KorOutOpen(&mask, "kor convert", alpha, inputs, 1)) {
    KorOutDiscard(&video);
    VornClose(h);
    return 1;
  }
  // The start time is passed to KorConvertFinish with the frame count.
  const uint64_t startUs = PlatClockUs();
  PutHeader(&video, h, shape, "C420jpeg");
  if (alpha) PutHeader(&mask, h, shape, "Cmono");
  // Chroma for luminance-only files: one row of neutral 128, reused for every row through pitch 0.
  std::vector<uint8_t> gray(((size_t)pic.width + 1) / 2, 128);

  int status = 0;
  uint32_t done = 0;
  // Frames before the range are decoded (later ones are coded from them)
  // but not written.
  for (uint32_t n = 1; n <= last; n++) {
    // An interrupt's status ends the loop, and the frames written so far stay counted in done.
    if ((status = KorInterrupted())) break;
    if (n > 1) VornAdvanceFrame(h);
    if (VornDecodeFrame(h)) {
      fprintf(stderr, "kor convert: %s: frame %u cannot be read (the file is truncated or damaged)\n",
              in, n);
      status = 1;
      break;
    }
    if (n < first) continue;
    VornGetPicture(h, &pic);
    PutFrame(&video, pic, gray, shape);
    if (alpha) {
      KorOutPut(&mask, "FRAME\n", 6);
      // The alpha plane is a full-size plane at the luminance pitch, shaped like luminance with 0
      // outside the picture.
      PutShaped(&mask, pic.alpha, pic.pitch, (int32_t)pic.width, (int32_t)pic.height, shape, false, 0);
    }
    // A write error stops the loop without changing status; the err flags stay in the KorOut
    // objects passed to KorConvertFinish.
    if (video.err || (alpha && mask.err)) break;
    // done counts only frames written, not the ones decoded before the range.
    done = n - first + 1;
  }
  VornInfo info;
  VornGetInfo(h, &info);
  // A zero divisor gives 0 instead of a division by zero.
  const double fps = info.fileRateDivisor ? (double)info.fileRate / info.fileRateDivisor : 0;
  VornClose(h);
  // The mask is passed only when --alpha was given, since it is never opened otherwise.
  return KorConvertFinish(&video, alpha ? &mask : nullptr, status, keepPartial, quiet, done, fps, startUs);
}
