// kor convert IN OUT.avi | OUT.flc | OUT | OUT.bmp, .png, .jpg, .tif, .tga,
// .pcx, .gif: the frames of any picture source written through the
// library's output writer, with the source's sound in an AVI.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "common/rational.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/progress.h"
#include "kor/source_opts.h"
#include "common/scale.h"
#include "kor/convert_opts.h"
#include "korutil/korutil.h"
#include "platform/plat.h"

const char kKorOutputSynopsis[] =
    "usage: kor convert IN OUT.avi|OUT.flc|OUT.bmp|OUT.png|OUT.jpg|OUT.tif|OUT.tga|OUT.pcx|OUT.gif [OPTIONS]\n";

void KorOutputUsage(FILE* out) {
  fputs(kKorOutputSynopsis, out);
  fprintf(out,
          "\n"
          "Writes the frames of IN (any picture source kor reads) as an AVI movie with\n"
          "IN's sound, an FLC animation (8-bit; also for an OUT without an extension) or\n"
          "numbered still images: OUT.png of 250 frames is OUT000.png to OUT249.png, of\n"
          "one frame OUT.png. True-colour sources written at 8 bits get one palette made\n"
          "from all their frames.\n"
          "\n"
          "  --depth 8|24     8-bit frames with palettes, or 24-bit (default: 24 where the\n"
          "                   output holds it; images of 8-bit sources keep 8 bits; TGA is\n"
          "                   always 24-bit, FLC, PCX and GIF always 8-bit)\n"
          "  --fps NUM[:DEN]  output frame rate (frames are repeated or left out)\n"
          "  --size WxH       scale the pictures (after --crop) to W x H pixels\n"
          "  --colours N      palette size for 8-bit frames of true-colour sources,\n"
          "                   2-256 (default 256)\n"
          "  --mjpeg          AVI frames as Motion-JPEG\n"
          "  --quality Q      quality of Motion-JPEG frames, 1-100 (default 90; also\n"
          "                   --jpeg-quality)\n"
          "  --sound FILE     the AVI's sound from FILE (WAV or any sound source kor\n"
          "                   reads; '-' is standard input) instead of IN's\n"
          "  --no-sound       an AVI without IN's sound\n"
          "  --yes            replace existing output files without asking\n"
          "  --quiet          no progress display\n"
          "  --keep-partial   when interrupted or when the input is damaged part way,\n"
          "                   keep the frames done so far: an AVI or FLC of those\n"
          "                   frames, the images written (the exit code still tells)\n");
  fputs(kKorSourceHelp, out);
}

namespace {

// The report callbacks get no context argument, so they share this state; KorCmdConvertOut sets
// g_out and clears g_failed before Convert runs.
KorProgress g_progress;
bool g_failed;
const char* g_out;

// The picture and sound sources: progress into the status display, errors
// on their own line.
int32_t InputReport(const char* text, int32_t level) {
  // Level 2 is an error. The progress line is ended first so the message gets its own line, and
  // g_failed makes the frame loop stop after the current GFileGet.
  if (level == 2 && text) {
    KorProgressEnd(&g_progress);
    fprintf(stderr, "kor convert: %s\n", text);
    g_failed = true;
  } else if (text) {
    KorProgressText(&g_progress, text);
  }
  // A nonzero return asks the source to stop, so a signal also ends reading that is under way.
  return KorInterrupted() ? 1 : 0;
}

// The writer: its reasons and errors, and a refused overwrite.
int32_t OutputReport(const char* text, int32_t level) {
  KorProgressEnd(&g_progress);
  // Level 3 with no text is the writer refusing to replace an existing file, which --yes would
  // allow.
  if (level == 3 && !text)
    fprintf(stderr, "kor convert: %s exists and was not replaced (--yes replaces it)\n", g_out);
  else if (text)
    fprintf(stderr, "kor convert: %s\n", text);
  return 0;
}

struct Kind {
  const char* ext;  // with the dot; "" for none
  // A bit mask: 3 holds both depths. The depth check and the default depth in Convert test it.
  int depths;       // 1: 8-bit, 2: 24-bit
  bool movie;       // AVI: carries sound
};
// The "" entry matches names without an extension, which are written as 8-bit FLC.
const Kind kKinds[] = {{"", 1, false},     {".flc", 1, false}, {".avi", 3, true},  {".bmp", 3, false},
                       {".png", 3, false}, {".jpg", 3, false}, {".jpeg", 3, false}, {".tif", 3, false},
                       {".tiff", 3, false}, {".tga", 2, false}, {".pcx", 1, false}, {".gif", 1, false}};

// HasExtension's null (no extension) matches the "" entry. The match is case-insensitive, and an
// extension not in the table gives null, which KorCmdConvertOut refuses with the usage text.
const Kind* KindOf(const char* name) {
  const char* ext = HasExtension(name);
  for (const Kind& k : kKinds)
    if (!strcasecmp(k.ext, ext ? ext : "")) return &k;
  return nullptr;
}

struct Options {
  long depth, quality, colours;
  uint32_t fpsNum, fpsDen;
  KorSourceOpts src;
  int32_t sizeW, sizeH;  // 0: the source's (cropped) size
  bool mjpeg, noSound, yes, quiet, keepPartial;
  const char* sound;  // --sound: the AVI's sound instead of IN's
};

GFile* OpenPictures(const char* in, bool trueColour, const Options& o) {
  // 8-bit output: the source's own palettes, or for deeper sources one
  // palette of `colours` colours over all frames (no entries kept free).
  const KorSourceOpts& s = o.src;
  return GFileOpen(in, trueColour ? 1 : 0, 0, 0, (int32_t)o.fpsNum, (int32_t)o.fpsDen, s.x, s.y, s.width, s.height,
                   s.first, s.last, 0, 0, 0, (int32_t)o.colours, 0, 2, 0, nullptr, nullptr, InputReport);
}

int Convert(const char* in, const char* out, const Kind* kind, const Options& o);

}  // namespace

// "-" is excluded: it has no extension and would otherwise match the "" entry, yet it belongs to
// YUV4MPEG2 output.
bool KorIsOutputWriterName(const char* name) { return KindOf(name) && strcmp(name, "-"); }

int KorCmdConvertOut(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  // Zeroed, so a depth or quality of 0 means "not given" later; only colours gets a default.
  Options opt = {};
  opt.colours = 256;
  long& depth = opt.depth;
  long& quality = opt.quality;
  bool& mjpeg = opt.mjpeg;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      KorOutputUsage(stdout);
      return 0;
    } else if (!strcmp(a, "--depth")) {
      // With the comma operator, ok takes the test and i++ still skips the value. Only 8 or 24
      // pass, even though KorNumber accepts 8 to 24.
      ok = v && KorNumber(v, 8, 24, &depth) && (depth == 8 || depth == 24), i++;
    } else if (!strcmp(a, "--fps")) {
      ok = v && KorParseRateArg(v, 1000000, &opt.fpsNum, &opt.fpsDen), i++;
    } else if (const int r = KorSourceOption(&opt.src, a, v)) {
      if (r < 0) return 2;
      i++;
    } else if (!strcmp(a, "--size")) {
      if (!v || !KorParseSize(v, &opt.sizeW, &opt.sizeH)) return 2;
      i++;
    } else if (!strcmp(a, "--colours") || !strcmp(a, "--colors")) {
      ok = v && KorNumber(v, 2, 256, &opt.colours), i++;
    } else if (!strcmp(a, "--mjpeg")) {
      mjpeg = true;
    } else if (!strcmp(a, "--jpeg-quality") || !strcmp(a, "--quality")) {
      // --quality implies Motion-JPEG, so it is refused for any output but an AVI.
      mjpeg = true;
      ok = v && KorNumber(v, 1, 100, &quality), i++;
    } else if (!strcmp(a, "--sound")) {
      if (!v) {
        fprintf(stderr, "kor convert: --sound takes a sound file (WAV or any sound source kor reads)\n");
        return 2;
      }
      opt.sound = v;
      i++;
    } else if (!strcmp(a, "--no-sound")) {
      opt.noSound = true;
    } else if (!strcmp(a, "--yes")) {
      opt.yes = true;
    } else if (!strcmp(a, "--quiet")) {
      opt.quiet = true;
    } else if (!strcmp(a, "--keep-partial")) {
      opt.keepPartial = true;
    } else if (a[0] == '-' && a[1] == '-') {
      fprintf(stderr, "kor convert: unknown option '%s'\n", a);
      return 2;
    } else if (!in) {
      in = a;
    } else if (!out) {
      out = a;
    } else {
      KorOutputUsage(stderr);
      return 2;
    }
    // The message is chosen by the option's name; --quality and --jpeg-quality fall through to the
    // last text.
    if (!ok) {
      fprintf(stderr, "kor convert: %s takes %s\n", a,
              !strcmp(a, "--depth") ? "8 or 24" : !strcmp(a, "--fps") ? "a frame rate such as 25 or 30000:1001"
                                                   : !strcmp(a, "--colours") || !strcmp(a, "--colors") ? "2 to 256 colours"
                                                                               : "a quality from 1 to 100");
      return 2;
    }
  }
  const Kind* kind = out ? KindOf(out) : nullptr;
  if (!in || !out || !kind) {
    KorOutputUsage(stderr);
    return 2;
  }
  // 8 tests bit 1 and 24 tests bit 2. For example, --depth 24 to .gif (depths 1) and --depth 8 to
  // .tga (depths 2) are both refused.
  if (depth && !(kind->depths & (depth == 8 ? 1 : 2))) {
    fprintf(stderr, "kor convert: %s cannot hold %ld-bit frames\n", out, depth);
    return 2;
  }
  if (mjpeg && !kind->movie) {
    fprintf(stderr, "kor convert: --mjpeg and --jpeg-quality go with an AVI output\n");
    return 2;
  }
  // The output must not be the input (by any name), a folder or a
  // protected file; an FLC's name is the one with its extension.
  const char* const inputs[] = {in};
  // An output "clip" without an extension is checked both as given and as "clip.flc".
  std::string flc = std::string(out) + (HasExtension(out) ? "" : ".flc");
  if (!KorOutCheck("kor convert", out, inputs, 1) || !KorOutCheck("kor convert", flc.c_str(), inputs, 1)) return 1;
  g_out = out;
  g_failed = false;
  // A signal stops the run at the next frame (or once the sources are
  // open), and the output is left unwritten.
  if (const int bad = KorConvertOptionsCheck(argc, argv, KorConvertOutputKind(out, false), out)) return bad;
  return Convert(in, out, kind, opt);
}

namespace {

// Opens the pictures, then optional sound and the writer, and moves one frame at a time, scaling
// it if --size asks. It then decides whether a stopped run's output is kept and returns the exit
// status.
int Convert(const char* in, const char* out, const Kind* kind, const Options& o) {
  const long depth = o.depth, quality = o.quality;
  const bool mjpeg = o.mjpeg, yes = o.yes, quiet = o.quiet;
  const long from = o.src.first, to = o.src.last;

  // The depth: asked for, else what the output holds; 8-bit sources keep
  // their palettes in images.
  bool trueColour = depth ? depth == 24 : (kind->depths & 2) != 0;
  GFile* g = OpenPictures(in, trueColour, o);
  // Returns the interrupt code if there is one, else 1.
  if (!g) return KorInterrupted() ? KorInterrupted() : 1;
  // The frame range is checked against the source before any output exists.
  if (const int bad = KorSourceCheck(&o.src, g->totalFrames, in)) {
    GFileClose(g);
    return bad;
  }
  // A still-image kind that holds both depths, given an 8-bit source and no --depth, is reopened
  // at 8 bits so the images keep the source's palettes. An AVI is excluded.
  if (!depth && trueColour && kind->depths == 3 && !kind->movie && g->inDepth <= 8) {
    GFileClose(g);
    trueColour = false;
    g = OpenPictures(in, false, o);
    if (!g) return KorInterrupted() ? KorInterrupted() : 1;
  }
  SFile* sound = nullptr;
  if (kind->movie && o.sound) {
    // A sound file given by name must be read; IN's own sound may be missing.
    // Cut to the pictures' length (ms; 0 keeps it whole).
    const int64_t ms = (int64_t)g->outFrames * -(int64_t)g->frameDuration / 100;
    // A length outside 1 to INT32_MAX-1 ms is passed as 0, which keeps the whole sound.
    sound = SFileOpen(o.sound, 0, 0, 0, 0, ms > 0 && ms < INT32_MAX ? (int32_t)ms : 0, 0, 0, 0, InputReport);
    if (!sound) {
      fprintf(stderr, "kor convert: %s: the sound cannot be read\n", o.sound);
      GFileClose(g);
      return KorInterrupted() ? KorInterrupted() : 1;
    }
  } else if (kind->movie && g->hasSound && !o.noSound) {
    // IN's sound is cut to the same frame range, passed negated, where 0 means no limit. Failure
    // here only warns.
    sound = SFileOpen(in, 0, 0, 0, from ? -(int32_t)from : 0, to ? -(int32_t)to : 0, 0, 0, 0, nullptr);
    if (!sound) fprintf(stderr, "kor convert: the sound of %s cannot be read; the AVI has none\n", in);
  }

  if (mjpeg) {
    char codec[32];
    // Quality 0 (not given) gives "mjpeg"; --quality 75 gives "mjpeg:75". setenv replaces any
    // value already set.
    snprintf(codec, sizeof codec, quality ? "mjpeg:%ld" : "mjpeg", quality);
    setenv("KOR_AVI_CODEC", codec, 1);
  }
  // 4 bytes per true-colour pixel, 1 palette index otherwise.
  const uint32_t pixel = trueColour ? 4 : 1;
  // --size: each frame scaled into a picture of its own (colours smoothly,
  // palette indices to the nearest pixel).
  const bool scaled = o.sizeW && (o.sizeW != g->width || o.sizeH != g->height);
  const int32_t outW = scaled ? o.sizeW : g->width, outH = scaled ? o.sizeH : g->height;
  // The writer gets this pitch divided by pixel, the row length in pixels: for example, 2560/4 =
  // 640.
  const int32_t outPitch = scaled ? outW * (int32_t)pixel : g->pitch;
  std::vector<uint8_t> sized(scaled ? (size_t)outPitch * outH : 0);
  OGFile* og = OGFileCreate(0, out, trueColour, (uint32_t)g->outFrames, (uint32_t)g->outRateNum,
                            (uint32_t)g->outRateDen, (uint32_t)outW, (uint32_t)outH,
                            (uint32_t)outPitch / pixel, OutputReport, (yes ? OGFILE_OVERWRITE : 0) | (mjpeg ? OGFILE_MJPEG : 0));
  // If the writer could not be made, status is 1 and the frame loop never runs.
  int status = og ? 0 : 1;
  const std::string title = std::string(in) + " to " + out;
  if (og && !quiet)
    KorProgressStart(&g_progress, (uint32_t)g->outFrames, "kor convert", title.c_str(), "Writing");
  std::vector<uint8_t> pcm;
  // Sound due before the next frame (all of what is left after the last).
  auto feedSound = [&]() {
    if (!sound) return;
    for (uint32_t amount; (amount = OGFilePutSoundAmount(og, sound->outRate, sound->outBits, sound->outChannels)) > 0;) {
      pcm.resize(amount);
      const int32_t got = SFileGet(sound, pcm.data(), (int32_t)amount);
      if (got <= 0) break;
      OGFilePutSound(og, pcm.data(), (uint32_t)got);
      if ((uint32_t)got < amount) break;
    }
  };
  int32_t done = 0;
  bool writeFailed = false;
  for (; og && done < g->outFrames && !status; done++) {
    feedSound();
    // g_failed is set by InputReport when a source reports an error.
    if (KorInterrupted() || !GFileGet(g) || g_failed) {
      status = 1;
      break;
    }
    if (scaled)
      KorScalePicture(g->frame, g->pitch, g->width, g->height, sized.data(), outPitch, outW, outH, (int32_t)pixel,
                      trueColour);
    OGFilePut(og, scaled ? sized.data() : g->frame, g->palette);
    // writeFailed keeps --keep-partial from keeping a file whose write failed.
    if (og->error) {
      KorProgressEnd(&g_progress);
      fprintf(stderr, "kor convert: writing %s failed\n", og->description);
      writeFailed = true;
      status = 1;
      break;
    }
  }
  // After the last frame, the sound still due is written.
  if (og && !status) feedSound();
  KorProgressEnd(&g_progress);
  uint32_t bytes = 0;
  // A failed or cancelled run leaves nothing behind, unless the frames done
  // so far are to be kept (never after a failed write).
  const bool stopped = status || KorInterrupted();
  // Keeping needs at least one frame done; a run stopped before its first frame leaves nothing.
  const bool keep = stopped && o.keepPartial && done > 0 && !writeFailed;
  if (og) {
    if (stopped && !keep) og->error = 1;
    char written[KOR_PATH_SIZE];
    // Copied so the messages after OGFileClose do not read og.
    snprintf(written, sizeof written, "%s", og->description);
    bytes = OGFileClose(og);
    // On a run that otherwise succeeded, 0 bytes from the close means the file was not written.
    if (!status && !bytes) {
      fprintf(stderr, "kor convert: %s could not be written\n", written);
      status = 1;
    }
    if (!status && !quiet) fprintf(stderr, "%s: %d frames, %u bytes\n", written, done, bytes);
    if (keep && bytes)
      fprintf(stderr, "kor convert: %s: %s holds the %d frame%s done so far\n",
              KorInterrupted() ? "interrupted" : "stopped", written, done, done == 1 ? "" : "s");
    else if (keep)
      fprintf(stderr, "kor convert: %s could not be written\n", written);
  }
  SFileClose(sound);
  GFileClose(g);
  // An interrupt's code takes precedence over status.
  if (const int code = KorInterrupted()) {
    if (!keep) fprintf(stderr, "kor convert: interrupted; %s was not written\n", out);
    return code;
  }
  return status;
}

}  // namespace
