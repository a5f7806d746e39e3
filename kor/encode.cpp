// kor convert IN.y4m OUT.vrn: encodes a YUV4MPEG2 stream into a Vorn file.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/rational.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "platform/plat.h"
#include "kor/progress.h"
#include "kor/sound.h"
#include "kor/y4m.h"
#include "vornmake/vornmake.h"

const char kKorEncodeSynopsis[] = "usage: kor convert IN.y4m OUT.vrn [OPTIONS]\n";

void KorEncodeUsage(FILE* out) {
  fputs(kKorEncodeSynopsis, out);
  fprintf(out,
          "\n"
          "Encodes a YUV4MPEG2 stream (4:2:0 or Cmono) into a Vorn file.\n"
          "\n"
          "  --rate BYTES     data rate in bytes per second (default 250000); each frame\n"
          "                   aims at its share and stays below twice that\n"
          "  --key N          at most N frames between key frames (default: 10 seconds;\n"
          "                   0: only the first)\n"
          "  --window N       frames of look-ahead for the rate control, 2-64 (default 16)\n"
          "  --scale MODE     1, 2: half height; 3: half width; 4, 5: half both (players\n"
          "                   scale back up)\n"
          "  --grey           luminance only (Cmono input always is)\n"
          "  --levels N       contrast stretch, 1-127\n"
          "  --soften N       3 x 3 softening, 1 (light) to 16 (strong)\n"
          "  --fps NUM[:DEN]  frame rate instead of the stream's\n"
          "  --alpha A.y4m    alpha planes: the luminance of a second stream of the same\n"
          "                   size and length\n"
          "  --threads N      analysis threads (default: all processors)\n"
          "  --sound FILE[,ID]  a sound track from a WAV file (or the first sound track\n"
          "                   of a Vorn file); repeat for more tracks. ID is the track's\n"
          "                   id (default: its number, from 0)\n"
          "  --sound-quality N  0 finest; each step up is coarser (default 1)\n"
          "  --keep-partial   when interrupted or when the input is damaged part way,\n"
          "                   keep the frames done so far (the exit code still tells)\n"
          "  --quiet          no progress bar or closing line\n"
          "\n"
          "'-' as IN.y4m (or as a sound FILE) reads standard input.\n");
}

namespace {

struct State {
  KorProgress progress;
  uint32_t started;
  int failed;
  int keepPartial;  // an interruption stops the feeding but not the encoder
};
State g_state;
int Callback(int32_t code, VornMakeHandle*, const char* text) {
  if (KorInterrupted() && !g_state.keepPartial) return 1;
  if (code == 2) {
    KorProgressEnd(&g_state.progress);
    fprintf(stderr, "kor convert: %s\n", text);
    g_state.failed = 1;
    return 0;
  }
  if (code == 1 && text && !strcmp(text, "Compressing")) {
    // A frame's record starts: the one before it is done.
    KorProgressUpdate(&g_state.progress, g_state.started);
    g_state.started++;
  }
  return 0;
}

bool Number(const char* s, long lo, long hi, long* out) {
  char* end;
  long v = strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}


}  // namespace

uint32_t KorSmallestRate(uint32_t width, uint32_t height, int grey, int alpha, double fps, double keySeconds,
                         double seconds) {
  const double luma = (double)((width + 7) / 8) * ((height + 7) / 8);
  const double blocks = luma * (alpha ? 2 : 1) + (grey ? 0 : 2.0 * ((width + 15) / 16) * ((height + 15) / 16));
  const double every = keySeconds > 0 && keySeconds < seconds ? keySeconds : seconds > 0 ? seconds : 1;
  return (uint32_t)(fps * (76 + blocks * 3 / 1000) + blocks / 5 / every + 0.5);
}

int KorCmdEncode(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  const char* alphaName = nullptr;
  long rate = 250000, key = -1, window = 16, scale = 0, levels = 0, soften = 0, threads = 0;
  bool grey = false, quiet = false, keepPartial = false;
  uint32_t fpsNum = 0, fpsDen = 0;
  static KorSounds sounds;
  memset(&sounds, 0, sizeof sounds);
  long soundQuality = KOR_SOUND_QUALITY;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      KorEncodeUsage(stdout);
      return 0;
    } else if (!strcmp(a, "--grey") || !strcmp(a, "--gray")) {
      grey = true;
      continue;
    } else if (!strcmp(a, "--quiet")) {
      quiet = true;
      continue;
    } else if (!strcmp(a, "--keep-partial")) {
      keepPartial = true;
      continue;
    } else if (a[0] == '-' && a[1] == '-') {
      if (!v) ok = false;
      else if (!strcmp(a, "--rate")) ok = Number(v, 1, 2000000000, &rate);
      else if (!strcmp(a, "--key")) ok = Number(v, 0, 1000000, &key);
      else if (!strcmp(a, "--window")) ok = Number(v, 2, 64, &window);
      else if (!strcmp(a, "--scale")) ok = Number(v, 0, 5, &scale);
      else if (!strcmp(a, "--levels")) ok = Number(v, 0, 127, &levels);
      else if (!strcmp(a, "--soften")) ok = Number(v, 0, 16, &soften);
      else if (!strcmp(a, "--threads")) ok = Number(v, 1, 32, &threads);
      else if (!strcmp(a, "--fps")) ok = KorParseRateArg(v, 1000000, &fpsNum, &fpsDen);
      else if (!strcmp(a, "--alpha")) alphaName = v;
      else if (!strcmp(a, "--sound")) ok = KorSoundAdd(&sounds, v);
      else if (!strcmp(a, "--sound-quality")) ok = Number(v, -1, 100, &soundQuality);
      else {
        fprintf(stderr, "kor convert: unknown option '%s'\n", a);
        return 2;
      }
      if (!ok) {
        fprintf(stderr, "kor convert: bad value for %s: '%s'\n", a, v ? v : "");
        return 2;
      }
      i++;
      continue;
    } else if (!in) {
      in = a;
      continue;
    } else if (!out) {
      out = a;
      continue;
    }
    KorEncodeUsage(stderr);
    return 2;
  }
  if (!in || !out) {
    KorEncodeUsage(stderr);
    return 2;
  }

  const char* inputs[KOR_MAX_SOUNDS + 2] = {in, alphaName};
  int inputCount = 2;
  for (uint32_t i = 0; i < sounds.count; i++) inputs[inputCount++] = sounds.names[i];
  if (!KorOutCheck("kor convert", out, inputs, inputCount)) return 1;
  // Standard input is read twice like a file: it is kept in an unnamed
  // temporary first.
  FILE* f = strcmp(in, "-") ? fopen(in, "rb") : KorSpoolStdin("kor convert");
  if (!f) {
    if (strcmp(in, "-")) fprintf(stderr, "kor convert: cannot open %s: %s\n", in, strerror(errno));
    return KorInterrupted() ? KorInterrupted() : 1;
  }
  Y4mReader y4m, alpha;
  FILE* af = nullptr;
  int status = 0;
  long frames = 0;
  if (!Y4mOpen(&y4m, f)) {
    fprintf(stderr, "kor convert: %s: %s\n", in, y4m.error);
    fclose(f);
    return 1;
  }
  frames = Y4mCountFrames(&y4m);
  if (y4m.partialBytes)
    fprintf(stderr, "kor convert: warning: %s ends in a partial frame (%ld bytes): it is left out\n", in,
            y4m.partialBytes);
  if (alphaName) {
    af = fopen(alphaName, "rb");
    if (!af || !Y4mOpen(&alpha, af)) {
      fprintf(stderr, "kor convert: %s: %s\n", alphaName, af ? alpha.error : "cannot open");
      if (af) fclose(af);
      fclose(f);
      return 1;
    }
    if (alpha.width != y4m.width || alpha.height != y4m.height) {
      fprintf(stderr, "kor convert: %s: the alpha stream's size differs from the picture's\n", alphaName);
      fclose(af);
      fclose(f);
      return 1;
    }
    long alphaFrames = Y4mCountFrames(&alpha);
    if (alphaFrames < frames) frames = alphaFrames;
  }
  if (frames <= 0) {
    fprintf(stderr, "kor convert: %s: %s\n", in, frames < 0 ? "the input must be a file (it is read twice)" : "no frames");
    if (af) fclose(af);
    fclose(f);
    return 1;
  }
  const uint32_t num = fpsNum ? fpsNum : y4m.rateNum, den = fpsNum ? fpsDen : y4m.rateDen;
  // Each frame's share of the rate, and twice that as its ceiling.
  const uint64_t target64 = (uint64_t)rate * den / num;
  const uint32_t target = target64 < 1 ? 1 : target64 > 0x7FFFFFFF ? 0x7FFFFFFF : (uint32_t)target64;
  const uint32_t maximum = target > 0x3FFFFFFF ? 0x7FFFFFFF : 2 * target;
  if (key < 0) key = (long)((10ull * num + den - 1) / den);
  const uint32_t mode = (uint32_t)scale + (grey || y4m.mono ? 100 : 0) + (alphaName ? 1000 : 0);
  {
    // Below this the encoder cannot follow the rate: say so once, now.
    const double fps = (double)num / den;
    uint32_t w = y4m.width, ht = y4m.height;
    if (scale == 1 || scale == 2 || scale == 4 || scale == 5) ht = (ht + 1) / 2;
    if (scale >= 3) w = (w + 1) / 2;
    const uint32_t least = KorSmallestRate(w, ht, grey || y4m.mono, alphaName != nullptr, fps, key ? key / fps : 0,
                                           frames / fps);
    if ((uint64_t)rate < least)
      fprintf(stderr,
              "kor convert: warning: the smallest rate for this picture size is about %u B/s (asked: %ld B/s, "
              "before any sound); the file will be larger\n",
              least, rate);
  }
  if (threads) VornMakeSetMaxCPUs((uint32_t)threads);

  memset(&g_state, 0, sizeof g_state);
  g_state.keepPartial = keepPartial;
  KorOut o;
  if (!KorOutReserve(&o, "kor convert", out, inputs, inputCount)) {
    if (af) fclose(af);
    fclose(f);
    return 1;
  }
  if (!KorSoundOpen(&sounds, "kor convert", (int32_t)soundQuality)) {
    KorOutDiscard(&o);
    if (af) fclose(af);
    fclose(f);
    return KorInterrupted() ? KorInterrupted() : 1;
  }
  VornMakeHandle* h = VornMake(o.out.temp, (int32_t)(y4m.width * 4), (int32_t)y4m.width, y4m.height, (uint32_t)frames,
                               (uint32_t)key, mode, num, den, sounds.count, sounds.tracks,
                               (uint32_t)window, Callback);
  if (!h) {
    KorOutDiscard(&o);
    KorSoundClose(&sounds);
    if (af) fclose(af);
    fclose(f);
    return 1;
  }
  const uint64_t startUs = PlatClockUs();
  if (!quiet) KorProgressStart(&g_state.progress, (uint32_t)frames);
  std::vector<uint8_t> pixels((size_t)y4m.width * y4m.height * 4);
  uint32_t done = 0;
  for (long n = 0; n < frames && !(status = KorInterrupted()); n++) {
    int got = Y4mRead(&y4m, pixels.data());
    if (got > 0 && af) got = Y4mReadAlpha(&alpha, pixels.data());
    if (got <= 0) {
      if ((status = KorInterrupted())) break;
      fprintf(stderr, "kor convert: %s\n", got < 0 ? (af && alpha.error[0] ? alpha.error : y4m.error) : "input ended early");
      status = 1;
      break;
    }
    VornMakePutVideo(h, target, maximum, 0, (uint32_t)levels, (uint32_t)soften, pixels.data());
    done = (uint32_t)n + 1;
  }
  if (!status) status = KorInterrupted();
  // A failure keeps nothing unless asked; the library then drops its file.
  const bool keep = !status || (keepPartial && done);
  o.bytes = VornMakeClose(h, keep ? 0 : 1);
  KorProgressUpdate(&g_state.progress, g_state.started);
  KorProgressEnd(&g_state.progress);
  if (!status && g_state.failed) status = 1;
  if (!status) KorSoundReportCut(&sounds, "kor convert");
  KorSoundClose(&sounds);
  if (af) fclose(af);
  fclose(f);
  if (keep && !o.bytes && !status) status = 1;
  if (!status && !quiet && frames > 0) {
    const double got = (double)o.bytes * num / den / frames;
    if (got > rate * 1.1)
      fprintf(stderr, "kor convert: warning: the file's rate is %.0f B/s, above the %ld B/s asked%s\n", got, rate,
              sounds.count ? " (its sound is coded at a rate of its own: try a higher --sound-quality number)" : "");
  }
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, status ? done : (uint32_t)frames,
                          (double)num / den, startUs);
}
