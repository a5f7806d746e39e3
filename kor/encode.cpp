// kor convert IN OUT.vrn: encodes any picture source of the utility
// library (GFileOpen) into a Vorn file.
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
#include "kor/convert_opts.h"
#include "common/scale.h"
#include "kor/source_opts.h"
#include "kor/sound.h"
#include "korutil/korutil.h"
#include "vornmake/vornmake.h"

// Printed first by KorEncodeUsage; it has external linkage, so other files can print it too.
const char kKorEncodeSynopsis[] = "usage: kor convert IN OUT.vrn [OPTIONS]\n";

// Prints the synopsis, this command's options, then the shared source options text.
void KorEncodeUsage(FILE* out) {
  fputs(kKorEncodeSynopsis, out);
  fprintf(out,
          "\n"
          "Encodes a picture source into a Vorn file: YUV4MPEG2 (4:2:0, 4:2:2, 4:4:4,\n"
          "mono; '-' reads standard input), Vorn (also appended to a player program),\n"
          "FLIC, still images (BMP, PCX, PNG, TGA, TIF, GIF, JPEG), raw frame files,\n"
          "list files (.lst) and numbered patterns such as 'pic????.png*1-250', AVI,\n"
          "MP4/MOV and WebM/Matroska movies (AV1, VP8, VP9, H.264). A source's own sound\n"
          "comes along when no --sound is given.\n"
          "\n"
          "  --rate BYTES     data rate in bytes per second (default 250000); each frame\n"
          "                   aims at its share and stays below twice that\n"
          "  --key N          at most N frames between key frames (default: 10 seconds;\n"
          "                   0: only the first)\n"
          "  --window N       frames of look-ahead for the rate control, 2-64 (default 16)\n"
          "  --scale MODE     1, 2: half height; 3: half width; 4, 5: half both (players\n"
          "                   scale back up)\n"
          "  --grey           luminance only (YUV4MPEG2 mono input always is)\n"
          "  --levels N       contrast stretch, 1-127\n"
          "  --soften N       3 x 3 softening, 1 (light) to 16 (strong)\n"
          "  --fps NUM[:DEN]  frame rate instead of the source's (every frame is kept)\n"
          "  --size WxH       scale the pictures (after --crop) to W x H pixels\n"
          "  --alpha A        alpha planes from a second source of the same size: its\n"
          "                   alpha channel, or a YUV4MPEG2 stream's luminance\n"
          "  --threads N      analysis threads (default: all processors)\n"
          "  --speed N        0 (the reference method, slowest) to 3 (fastest); default 2\n"
          "  --sound FILE[,ID]  a sound track from a WAV file (or the first sound track\n"
          "                   of a Vorn file); repeat for more tracks. ID is the track's\n"
          "                   id (default: its number, from 0)\n"
          "  --sound-quality N  0 finest; each step up is coarser (default 1)\n"
          "  --no-sound       leave IN's own sound out\n"
          "  --keep-partial   when interrupted or when the input is damaged part way,\n"
          "                   keep the frames done so far (the exit code still tells)\n"
          "  --quiet          no progress bar or closing line\n");
  fputs(kKorSourceHelp, out);
  fprintf(out,
          "\n"
          "'-' as IN.y4m (or as a sound FILE) reads standard input.\n");
}

namespace {

// Shared by the encoder callback, the source callbacks, the feeding thread and the main loop.
// KorCmdEncode zeroes it before opening any source.
struct State {
  KorProgress progress;
  uint32_t started;
  // Set when the encoder reports an error; checked after closing, so a finished loop can still end
  // with status 1.
  int failed;
  int inputFailed;     // the source reported an error
  const char* who;     // the source being read
  int keepPartial;  // an interruption stops the feeding but not the encoder
  // Set while the source is read on the feeding thread: its warnings wait in
  // held (while they fit) and its first error in error, for the main thread.
  int feeding;
  char held[2048];
  char error[512];
};
State g_state;
// When interrupted, returns 1 unless --keep-partial was given; in that case the encoder is let
// finish the frames already given to it. An error (code 2) ends the bar, is printed, sets failed
// and returns 0.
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

// Shows a source's message: errors end the run, warnings are shown.
void ShowInput(const char* text, int32_t level) {
  // Errors are prefixed with the source's name unless the text already contains it. With who
  // "a.y4m" and text "bad header", this prints "kor convert: a.y4m: bad header".
  if (level == 2) {
    KorProgressEnd(&g_state.progress);
    fprintf(stderr, "kor convert: %s%s%s\n", strstr(text, g_state.who) ? "" : g_state.who,
            strstr(text, g_state.who) ? "" : ": ", text);
  } else {
    fprintf(stderr, "kor convert: %s\n", text);
  }
}

// Messages of the picture sources: errors end the run; Ctrl-C cancels. On
// the feeding thread they are held until ShowHeld.
int32_t InputCallback(const char* text, int32_t level) {
  // Only level-1 texts that start with "warning: " count as warnings; other level-1 messages are
  // not shown.
  const bool warning = level == 1 && text && !strncmp(text, "warning: ", 9);
  // On the feeding thread only the first error is kept, truncated to 511 characters; later errors
  // are dropped.
  if (level == 2 && text && g_state.feeding) {
    if (!g_state.error[0]) snprintf(g_state.error, sizeof g_state.error, "%s", text);
  } else if (warning && g_state.feeding) {
    const size_t used = strlen(g_state.held);
    // Appended with its newline only when the text, newline and terminator all fit, otherwise
    // dropped. With 2040 bytes used, a 6-character warning needs 8 and still fits.
    if (strlen(text) + 1 < sizeof g_state.held - used) snprintf(g_state.held + used, sizeof g_state.held - used, "%s\n", text);
  } else if (warning || (level == 2 && text)) {
    ShowInput(text, level);
  }
  // Any error, on either thread, sets inputFailed; FeedFrame and the main loop both stop on it.
  if (level == 2 && text) g_state.inputFailed = 1;
  return KorInterrupted() ? 1 : 0;
}

// Shows what the feeding thread held; main thread only.
void ShowHeld() {
  // Every held line was stored with a '\n', so strchr finds one for each. This must run only after
  // the feeding thread has been joined.
  for (char* line = g_state.held; *line;) {
    char* end = strchr(line, '\n');
    *end = 0;
    ShowInput(line, 1);
    line = end + 1;
  }
  g_state.held[0] = 0;
  // The held error is shown after the warnings and then cleared.
  if (g_state.error[0]) ShowInput(g_state.error, 2);
  g_state.error[0] = 0;
}

// One frame of the source (and of the alpha source), scaled when asked,
// into a picture of the caller's.
struct Feed {
  GFile* g;
  GFile* alpha;
  const char* in;
  const char* alphaName;
  bool scaled;
  int32_t outW, outH, outPitch;
  // outPitch × outH bytes.
  uint8_t* to;  // outPitch x outH bytes
  // Whether the last read of the source (and the alpha source) gave a frame.
  bool got;
};

// Runs on the feeding thread or on the main thread. who is set before each read so the messages
// name the source being read.
void FeedFrame(Feed* f) {
  GFile* g = f->g;
  g_state.who = f->in;
  f->got = GFileGet(g);
  // The alpha source is read only when the main source gave a frame; both must succeed for got to
  // stay true.
  if (f->got && f->alpha) {
    g_state.who = f->alphaName;
    f->got = GFileGet(f->alpha);
    // The alpha source's fourth byte becomes the picture's.
    if (f->got)
      for (size_t i = 3; i < (size_t)g->height * (size_t)g->pitch; i += 4) g->frame[i] = f->alpha->frame[i];
  }
  // On failure the destination is left unfilled; the main loop sees got false or inputFailed and
  // stops.
  if (!f->got || g_state.inputFailed) return;
  // Without scaling, outPitch equals the source's pitch, so the whole frame is copied byte for
  // byte.
  if (f->scaled)
    KorScalePicture(g->frame, g->pitch, g->width, g->height, f->to, f->outPitch, f->outW, f->outH, 4, 1);
  else
    memcpy(f->to, g->frame, (size_t)g->pitch * (size_t)g->height);
}

// Thread entry point that restores the Feed pointer.
void FeedMain(void* arg) { FeedFrame((Feed*)arg); }

// The reason a source's sound could not be opened.
char g_probe[320];
// Keeps only the first level-1 message. From a text of the form "'NAME': REASON" it keeps REASON,
// otherwise the whole text. It returns 0.
int32_t ProbeMessage(const char* text, int32_t level) {
  if (level == 1 && text && !g_probe[0]) {
    const char* why = strstr(text, "': ");  // "'name': why"
    snprintf(g_probe, sizeof g_probe, "%s", why ? why + 3 : text);
  }
  return 0;
}


}  // namespace

// Estimates the lowest reachable rate. It counts 8×8 luma blocks (doubled with alpha) and two
// planes of 16×16 chroma blocks unless grey. Each frame costs 76 + blocks × 0.003, and each key
// interval adds blocks / 5. For 640×480 colour at 25 fps with a 10 s key over 6 s, blocks is 4800
// + 2400 = 7200. That gives 25 × 97.6 + 7200 / 5 / 6 = 2680 B/s.
uint32_t KorSmallestRate(uint32_t width, uint32_t height, int grey, int alpha, double fps, double keySeconds,
                         double seconds) {
  const double luma = (double)((width + 7) / 8) * ((height + 7) / 8);
  const double blocks = luma * (alpha ? 2 : 1) + (grey ? 0 : 2.0 * ((width + 15) / 16) * ((height + 15) / 16));
  // Uses the key interval when it is positive and shorter than the clip, else the clip's length,
  // else 1 second.
  const double every = keySeconds > 0 && keySeconds < seconds ? keySeconds : seconds > 0 ? seconds : 1;
  return (uint32_t)(fps * (76 + blocks * 3 / 1000) + blocks / 5 / every + 0.5);
}

// Parses options, opens the picture, alpha and sound sources, then encodes frame by frame. The
// next frame is read on a second thread while the current one is encoded. Returns 0, 1, 2 for a
// bad command line, or the interruption code.
int KorCmdEncode(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  const char* alphaName = nullptr;
  // A key of −1 stands for the 10-second default computed later; a speed of −1 leaves the
  // encoder's speed as it is.
  long rate = 250000, key = -1, window = 16, scale = 0, levels = 0, soften = 0, threads = 0, speed = -1;
  bool grey = false, quiet = false, keepPartial = false, noSound = false;
  int32_t sizeW = 0, sizeH = 0;
  uint32_t fpsNum = 0, fpsDen = 0;
  static KorSounds sounds;
  // Static, so it is zeroed on every call.
  memset(&sounds, 0, sizeof sounds);
  long soundQuality = KOR_SOUND_QUALITY;
  KorSourceOpts src = {};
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
    } else if (!strcmp(a, "--yes")) {
      // Accepted and ignored.
      continue;  // a finished output replaces an existing file anyway
    } else if (!strcmp(a, "--no-sound")) {
      noSound = true;
      continue;
    } else if (a[0] == '-' && a[1] == '-') {
      if (!v) ok = false;
      else if (!strcmp(a, "--size")) {
        if (!KorParseSize(v, &sizeW, &sizeH)) return 2;
      }
      else if (!strcmp(a, "--rate")) ok = KorNumber(v, 1, 2000000000, &rate);
      else if (!strcmp(a, "--key")) ok = KorNumber(v, 0, 1000000, &key);
      else if (!strcmp(a, "--window")) ok = KorNumber(v, 2, 64, &window);
      else if (!strcmp(a, "--scale")) ok = KorNumber(v, 0, 5, &scale);
      else if (!strcmp(a, "--levels")) ok = KorNumber(v, 0, 127, &levels);
      else if (!strcmp(a, "--soften")) ok = KorNumber(v, 0, 16, &soften);
      // 1-64 as for every output; the Vorn encoder runs at most 32.
      else if (!strcmp(a, "--threads")) ok = KorNumber(v, 1, 64, &threads);
      else if (!strcmp(a, "--speed")) ok = KorNumber(v, 0, VORNMAKE_SPEED_MAX, &speed);
      else if (!strcmp(a, "--fps")) ok = KorParseRateArg(v, 1000000, &fpsNum, &fpsDen);
      else if (!strcmp(a, "--alpha")) alphaName = v;
      else if (!strcmp(a, "--sound")) ok = KorSoundAdd(&sounds, v);
      else if (!strcmp(a, "--sound-quality")) ok = KorNumber(v, -1, 100, &soundQuality);
      else if (const int r = KorSourceOption(&src, a, v)) {
        // A nonzero result means the source options recognised the argument, and a negative one
        // means its value was rejected.
        if (r < 0) return 2;
      } else {
        fprintf(stderr, "kor convert: unknown option '%s'\n", a);
        return 2;
      }
      if (!ok) {
        fprintf(stderr, "kor convert: bad value for %s: '%s'\n", a, v ? v : "");
        return 2;
      }
      // Steps past the option's value.
      i++;
      continue;
    } else if (!in) {
      in = a;
      continue;
    } else if (!out) {
      out = a;
      continue;
    }
    // A third positional argument is an error.
    KorEncodeUsage(stderr);
    return 2;
  }
  if (!in || !out) {
    KorEncodeUsage(stderr);
    return 2;
  }

  // The list holds the input, the alpha name (possibly null) and each sound file. Counting starts
  // at 2 even without alpha, and the list goes to both KorOutCheck and KorOutReserve.
  const char* inputs[KOR_MAX_SOUNDS + 2] = {in, alphaName};
  int inputCount = 2;
  for (uint32_t i = 0; i < sounds.count; i++) inputs[inputCount++] = sounds.names[i];
  if (!KorOutCheck("kor convert", out, inputs, inputCount)) return 1;
  memset(&g_state, 0, sizeof g_state);
  g_state.keepPartial = keepPartial;
  g_state.who = in;
  const int32_t playNum = (int32_t)fpsNum, playDen = (int32_t)fpsDen;
  // The play rate comes from --fps, or 0/0 when it is not given; crop and frame range come from
  // the source options.
  GFile* g = GFileOpen(in, GFILE_TRUECOLOUR, playNum, playDen, 0, 0, src.x, src.y, src.width, src.height,
                       src.first, src.last, 0, 0, 0, 256, 0, 2, 0, nullptr, "Reading", InputCallback);
  if (!g) return KorInterrupted() ? KorInterrupted() : 1;
  if (const int bad = KorSourceCheck(&src, g->totalFrames, in)) {
    GFileClose(g);
    return bad;
  }
  // The source's own sound is used only when it has one, no --sound was given, the source is not
  // sound-only and --no-sound is absent.
  if (g->hasSound && !sounds.count && g->kind != GFILE_SOUND && !noSound) {
    // The source's own sound, when it can be read; otherwise the pictures
    // go on alone, and the reason is told.
    g_probe[0] = 0;
    // Opened only to learn whether the sound can be read; ProbeMessage captures the reason when it
    // cannot.
    SFile* probe = SFileOpen(g->name, 0, 0, 0, 0, 0, 0, 0, 0, ProbeMessage);
    if (probe && KorSoundAdd(&sounds, g->name)) {
      // The source's own sound follows its frame range (negative: frames).
      sounds.ranges[sounds.count - 1][0] = -src.first;
      sounds.ranges[sounds.count - 1][1] = -src.last;
    }
    else fprintf(stderr, "kor convert: %s: the sound is left out: %s\n", in, g_probe[0] ? g_probe : "it cannot be read");
    SFileClose(probe);
  }
  GFile* alpha = nullptr;
  if (alphaName) {
    g_state.who = alphaName;
    alpha = GFileOpen(alphaName, GFILE_TRUECOLOUR | GFILE_KEEPALPHA, playNum, playDen, 0, 0, src.x, src.y,
                      src.width, src.height, src.first, src.last, 0, 0, 0, 256, 0, 2, 0, nullptr, "Reading",
                      InputCallback);
    if (!alpha) {
      GFileClose(g);
      return 1;
    }
    // The sizes must match because FeedFrame copies alpha bytes across the picture's pitch ×
    // height.
    if (alpha->width != g->width || alpha->height != g->height) {
      fprintf(stderr, "kor convert: %s: the alpha source's size differs from the picture's\n", alphaName);
      GFileClose(alpha);
      GFileClose(g);
      return 1;
    }
  }
  g_state.who = in;
  int status = 0;
  uint32_t frames = (uint32_t)g->outFrames;
  // Encodes only as many frames as both sources can give.
  if (alpha && (uint32_t)alpha->outFrames < frames) frames = (uint32_t)alpha->outFrames;
  const uint32_t num = (uint32_t)g->outRateNum, den = (uint32_t)g->outRateDen;
  // Each frame's share of the rate, and twice that as its ceiling.
  const uint64_t target64 = (uint64_t)rate * den / num;
  const uint32_t target = target64 < 1 ? 1 : target64 > 0x7FFFFFFF ? 0x7FFFFFFF : (uint32_t)target64;
  // Above 0x3FFFFFFF, doubling would not fit in 31 bits, so the ceiling is pinned at 0x7FFFFFFF.
  const uint32_t maximum = target > 0x3FFFFFFF ? 0x7FFFFFFF : 2 * target;
  // Ten seconds of frames, rounded up: (300000 + 1000) / 1001 = 300 at 30000/1001 fps.
  if (key < 0) key = (long)((10ull * num + den - 1) / den);
  // YUV4MPEG2 mono sources are grey.
  const bool mono = g->kind == GFILE_Y4M && g->inDepth == 8;
  // Packs the scale mode in the units, adds 100 for grey and 1000 for alpha; scale 4 in grey
  // without alpha gives 104.
  const uint32_t mode = (uint32_t)scale + (grey || mono ? 100 : 0) + (alphaName ? 1000 : 0);
  {
    // Below this the encoder cannot follow the rate: say so once, now.
    const double fps = (double)num / den;
    uint32_t w = (uint32_t)g->width, ht = (uint32_t)g->height;
    // Uses the halved sizes the scale modes produce, rounded up: modes 1, 2, 4 and 5 halve the
    // height, and 3 to 5 halve the width.
    if (scale == 1 || scale == 2 || scale == 4 || scale == 5) ht = (ht + 1) / 2;
    if (scale >= 3) w = (w + 1) / 2;
    // A key of 0 (only the first frame) gives 0 seconds, which falls back to the clip's length.
    const uint32_t least = KorSmallestRate(w, ht, grey || mono, alphaName != nullptr, fps, key ? key / fps : 0,
                                           frames / fps);
    if ((uint64_t)rate < least)
      fprintf(stderr,
              "kor convert: warning: the smallest rate for this picture size is about %u B/s (asked: %ld B/s, "
              "before any sound); the file will be larger\n",
              least, rate);
  }
  // Capped at 32, though the option accepts up to 64.
  if (threads) VornMakeSetMaxCPUs(threads > 32 ? 32u : (uint32_t)threads);
  if (speed >= 0) VornMakeSetSpeed((uint32_t)speed);

  KorOut o;
  if (!KorOutReserve(&o, "kor convert", out, inputs, inputCount)) {
    GFileClose(alpha);
    GFileClose(g);
    return 1;
  }
  // Opened after the output is reserved, so a failure here discards the reservation too.
  if (!KorSoundOpen(&sounds, "kor convert", (int32_t)soundQuality)) {
    KorOutDiscard(&o);
    GFileClose(alpha);
    GFileClose(g);
    return KorInterrupted() ? KorInterrupted() : 1;
  }
  // --size: each frame (alpha included) scaled into a picture of its own.
  const bool scaled = sizeW && (sizeW != g->width || sizeH != g->height);
  const int32_t outW = scaled ? sizeW : g->width, outH = scaled ? sizeH : g->height;
  // Scaled pictures are packed at 4 bytes per pixel; otherwise the source's own pitch is kept.
  const int32_t outPitch = scaled ? 4 * outW : g->pitch;
  VornMakeHandle* h = VornMake(o.out.temp, outPitch, outW, (uint32_t)outH, frames, (uint32_t)key, mode,
                               num, den, sounds.count, sounds.tracks, (uint32_t)window, Callback);
  if (!h) {
    KorOutDiscard(&o);
    KorSoundClose(&sounds);
    GFileClose(alpha);
    GFileClose(g);
    return 1;
  }
  const uint64_t startUs = PlatClockUs();
  if (!quiet) KorProgressStart(&g_state.progress, frames, "kor convert", out, "Compressing");
  // Two pictures: the next frame is read into one on a second thread while
  // the encoder works on the other.
  std::vector<uint8_t> pictures[2];
  Feed feed = {g, alpha, in, alphaName, scaled, outW, outH, outPitch, nullptr, false};
  uint32_t done = 0;
  // The first frame is read on this thread before the loop; later frames are read one ahead.
  if (frames && !(status = KorInterrupted())) {
    pictures[0].resize((size_t)outPitch * outH);
    feed.to = pictures[0].data();
    FeedFrame(&feed);
  }
  for (uint32_t n = 0; n < frames && !status; n++) {
    // When a frame is missing, an interruption supplies the status. Otherwise "ended early" is
    // printed unless the source already reported an error, and the status is 1.
    if (!feed.got || g_state.inputFailed) {
      if ((status = KorInterrupted())) break;
      if (!g_state.inputFailed) fprintf(stderr, "kor convert: %s: input ended early\n", g_state.who);
      status = 1;
      break;
    }
    // The buffer just filled is encoded while feed.to moves to the other one, index (n + 1) & 1.
    // The feeder therefore never writes the picture being encoded: at n = 0, pictures[0] is
    // encoded while pictures[1] fills.
    const uint8_t* picture = feed.to;
    PlatThread* feeder = nullptr;
    if (n + 1 < frames) {
      std::vector<uint8_t>& next = pictures[(n + 1) & 1];
      next.resize((size_t)outPitch * outH);
      feed.to = next.data();
      // Set before the thread starts so its messages are held. If the thread cannot be created, it
      // is cleared and the next frame is read after encoding, on this thread.
      g_state.feeding = 1;
      feeder = PlatThreadCreate(FeedMain, &feed);
      if (!feeder) g_state.feeding = 0;
    }
    VornMakePutVideo(h, target, maximum, 0, (uint32_t)levels, (uint32_t)soften, picture);
    done = n + 1;
    if (feeder) {
      // Joined before feed.got or the next picture is used; only then are the held messages
      // printed from this thread.
      PlatThreadJoin(feeder);
      g_state.feeding = 0;
      ShowHeld();
    } else if (n + 1 < frames) {
      FeedFrame(&feed);
    }
    // The interruption is checked between frames, not after the last one.
    if (n + 1 < frames) status = KorInterrupted();
  }
  if (!status) status = KorInterrupted();
  // A failure keeps nothing unless asked; the library then drops its file.
  const bool keep = !status || (keepPartial && done);
  o.bytes = VornMakeClose(h, keep ? 0 : 1);
  KorProgressUpdate(&g_state.progress, g_state.started);
  KorProgressEnd(&g_state.progress);
  // An encoder error reported through Callback fails the run even when every frame was given.
  if (!status && g_state.failed) status = 1;
  if (!status) KorSoundReportCut(&sounds, "kor convert");
  KorSoundClose(&sounds);
  GFileClose(alpha);
  GFileClose(g);
  // A kept file of zero bytes counts as a failure.
  if (keep && !o.bytes && !status) status = 1;
  if (!status && !quiet && frames > 0) {
    // Bytes per second of the whole file, sound included; 2000000 bytes over 300 frames at 30 fps
    // gives 200000. The warning appears above 110% of the asked rate.
    const double got = (double)o.bytes * num / den / frames;
    if (got > rate * 1.1)
      fprintf(stderr, "kor convert: warning: the file's rate is %.0f B/s, above the %ld B/s asked%s\n", got, rate,
              sounds.count ? " (its sound is coded at a rate of its own: try a higher --sound-quality number)" : "");
  }
  // Reports the frames given so far on failure, all frames otherwise.
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, status ? done : frames, (double)num / den,
                          startUs);
}
