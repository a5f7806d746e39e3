// kor convert: decode a Vorn file's pictures to YUV4MPEG2, or a sound track
// to WAV (convert_wav.cpp); the output name's extension chooses.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/progress.h"
#include "vorn/vorn.h"

const char kKorDecodeSynopsis[] =
    "usage: kor convert IN.vrn OUT.y4m [--alpha OUT_ALPHA.y4m] [--keep-partial]\n"
    "       kor convert IN.vrn OUT.wav [--track N] [--keep-partial]\n";

static void ConvertUsage(FILE* out) {
  fputs(kKorDecodeSynopsis, out);
  fprintf(out,
          "\n"
          "Decodes every frame of IN.vrn in order and writes it as YUV4MPEG2 (4:2:0,\n"
          "full-range chroma siting 'C420jpeg') at the file's picture size and frame rate.\n"
          "Luminance-only files get neutral chroma (128).\n"
          "\n"
          "  --alpha FILE   also write the alpha planes, as a 'Cmono' stream\n"
          "\n"
          "'-' as an output name means standard output.\n"
          "\n"
          "With an output name ending in .wav (or --wav, say for standard output),\n"
          "writes one sound track instead, as 16-bit PCM at the track's sample rate and\n"
          "channels.\n"
          "\n"
          "  --track N      the track to write, numbered from 0 (default: the first\n"
          "                 track with sound)\n"
          "\n"
          "Outputs appear under their names only once complete. When interrupted or\n"
          "when the input is damaged part way, nothing is kept unless --keep-partial\n"
          "asks for the frames done so far (the exit code still tells).\n");
}

static void PutHeader(KorOut* o, const VornHandle* h, const char* colour) {
  VornInfo info;
  VornGetInfo(h, &info);
  char text[160];
  int n = snprintf(text, sizeof text, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 %s\n", info.decodeWidth,
                   info.decodeHeight, info.fileRate, info.fileRateDivisor, colour);
  KorOutPut(o, text, (size_t)n);
}

// Rows of a plane cropped to w x h.
static void PutPlane(KorOut* o, const uint8_t* plane, uint32_t pitch, uint32_t w, uint32_t h) {
  for (uint32_t y = 0; y < h; y++) KorOutPut(o, plane + (size_t)y * pitch, w);
}

static void PutFrame(KorOut* o, const VornPicture& pic, const std::vector<uint8_t>& gray) {
  uint32_t w = pic.width, ht = pic.height, cw = (w + 1) / 2, ch = (ht + 1) / 2;
  KorOutPut(o, "FRAME\n", 6);
  VornPlanes* p = (VornPlanes*)pic.planes;
  PutPlane(o, p, pic.pitch, w, ht);
  if (pic.flags & VORN_VIDEO_GRAY) {
    for (int i = 0; i < 2; i++) PutPlane(o, gray.data(), 0, cw, ch);
    return;
  }
  const uint8_t* first = VornPlanesChroma1(p, pic.pitch, pic.rows);
  const uint8_t* second = VornPlanesChroma2(p, pic.pitch, pic.rows);
  // Revisions f and g decode Cb first; h and i decode Cr first.
  bool cbFirst = (pic.flags & VORN_FLAG_CB_FIRST) != 0;
  PutPlane(o, cbFirst ? first : second, pic.pitch / 2, cw, ch);
  PutPlane(o, cbFirst ? second : first, pic.pitch / 2, cw, ch);
}

int KorCmdConvert(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  const char* alpha = nullptr;
  const char* track = nullptr;
  int keepPartial = 0, wav = 0;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      ConvertUsage(stdout);
      return 0;
    }
    if (!strcmp(a, "--keep-partial")) {
      keepPartial = 1;
    } else if (!strcmp(a, "--wav")) {
      wav = 1;
    } else if (!strcmp(a, "--alpha")) {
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
  if (KorIsWender(in)) return KorWendConvert(in, out, alpha, track, wav, keepPartial);
  // Nothing is read before the outputs are known to be safe.
  const char* inputs[] = {in};
  if (alpha && (!strcmp(alpha, out) || PlatSameFile(alpha, out))) {
    fprintf(stderr, "kor convert: the pictures and the alpha planes need two outputs, not %s twice\n", out);
    return 2;
  }
  if (!KorOutCheck("kor convert", out, inputs, 1) || (alpha && !KorOutCheck("kor convert", alpha, inputs, 1)))
    return 1;
  size_t outLength = strlen(out);
  if (wav || (outLength > 4 && !strcasecmp(out + outLength - 4, ".wav"))) {
    if (alpha) {
      fprintf(stderr, "kor convert: --alpha goes with a .y4m output\n");
      return 2;
    }
    int number = -1;
    if (track) {
      char* end = nullptr;
      long v = strtol(track, &end, 10);
      if (!*track || *end || v < 0 || v > 0x7FFFFFFF) {
        fprintf(stderr, "kor convert: --track takes a track number from 0, not '%s'\n", track);
        return 2;
      }
      number = (int)v;
    }
    return KorConvertWav(in, out, number, keepPartial);
  }
  if (track) {
    fprintf(stderr, "kor convert: --track goes with a .wav output\n");
    return 2;
  }
  if (alpha && !strcmp(out, "-") && !strcmp(alpha, "-")) {
    fprintf(stderr, "kor convert: only one output can be standard output\n");
    return 2;
  }

  // Display option 7: the decoder's own picture size, never doubled.
  uint32_t flags = VORN_OPEN_NOTHREAD | VORN_OPEN_OPTION(7) | (alpha ? VORN_OPEN_ALPHA : 0);
  VornHandle* h = VornOpen(in, flags);
  if (!h) {
    fprintf(stderr, "kor convert: %s: %s\n", in, VornErrorText());
    return 1;
  }
  if (alpha && !(h->flags & VORN_OPEN_ALPHA)) {
    fprintf(stderr, "kor convert: %s: the file has no alpha plane\n", in);
    VornClose(h);
    return 1;
  }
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
  const uint64_t startUs = PlatClockUs();
  PutHeader(&video, h, "C420jpeg");
  if (alpha) PutHeader(&mask, h, "Cmono");
  VornPicture pic;
  VornGetPicture(h, &pic);
  std::vector<uint8_t> gray(((size_t)pic.width + 1) / 2, 128);

  int status = 0;
  uint32_t done = 0;
  for (uint32_t n = 1; n <= h->frames; n++) {
    if ((status = KorInterrupted())) break;
    if (n > 1) VornAdvanceFrame(h);
    if (VornDecodeFrame(h)) {
      fprintf(stderr, "kor convert: %s: frame %u cannot be read (the file is truncated or damaged)\n",
              in, n);
      status = 1;
      break;
    }
    VornGetPicture(h, &pic);
    PutFrame(&video, pic, gray);
    if (alpha) {
      KorOutPut(&mask, "FRAME\n", 6);
      PutPlane(&mask, pic.alpha, pic.pitch, pic.width, pic.height);
    }
    if (video.err || (alpha && mask.err)) break;
    done = n;
  }
  VornInfo info;
  VornGetInfo(h, &info);
  const double fps = info.fileRateDivisor ? (double)info.fileRate / info.fileRateDivisor : 0;
  VornClose(h);
  return KorConvertFinish(&video, alpha ? &mask : nullptr, status, keepPartial, 0, done, fps, startUs);
}
