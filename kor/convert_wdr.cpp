// kor convert IN OUT.wdr: makes a Wender file from any picture source the
// library reads (true-colour sources reduced to a palette), with sound
// tracks from sound sources.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kor/kor.h"
#include "kor/outfile.h"
#include "platform/plat.h"
#include "kor/progress.h"
#include "kor/convert_opts.h"
#include "common/scale.h"
#include "kor/source_opts.h"
#include "korutil/korutil.h"

const char kKorWenderSynopsis[] =
    "usage: kor convert IN OUT.wdr [--rate BYTES | --quality Q | --lossless] [--colours N]\n"
    "                   [--sound FILE[,TRACK[,CODING]]]... [--interlace | --double] [--ring]\n"
    "                   [--wdr2 | --wdr4] [--keep-partial]\n";

// Prints the synopsis, the Wender options and then the shared source options; the text goes
// through fprintf, so the percent sign in the --rate line is written as %%.
void KorWenderUsage(FILE* out) {
  fputs(kKorWenderSynopsis, out);
  fprintf(out,
          "\n"
          "Makes a Wender file from IN (any picture source kor reads; true-colour sources\n"
          "are reduced to a palette). Sizes that are no multiple of 4 are stored rounded up,\n"
          "the last column and row repeated.\n"
          "\n"
          "  --lossless       decoded pictures equal the input's (the default)\n"
          "  --rate BYTES     lossy, each second's frames (sound included) within 10 %%\n"
          "                   of BYTES\n"
          "  --quality Q      lossy at a fixed balance, 1 (smallest) to 100\n"
          "  --colours N      palette size for true-colour sources, 2-256 (default 256)\n"
          "  --sound FILE[,TRACK[,CODING]]  a sound track (0-6; default the next free)\n"
          "                   from a WAV file or any sound source; CODING is raw, delta\n"
          "                   (exact), or a compression level: 0-99 delta coding of that\n"
          "                   quality, 100-199 transform coding of 16-bit sound from\n"
          "                   16000 Hz (default 104). Repeat for up to seven tracks. IN's\n"
          "                   own sound is track 0 when no --sound is given\n"
          "  --no-sound       leave IN's own sound out\n"
          "  --interlace      store every other line, shown interlaced\n"
          "  --double         store every other line, shown line-doubled\n"
          "  --ring           a ring frame that turns the last picture into the first\n"
          "  --wdr2           full blocks in four rows only (a \"WDR2\" file; default \"WDR4\")\n"
          "  --fps NUM[:DEN]  frame rate instead of the source's\n"
          "  --size WxH       scale the pictures (after --crop) to W x H pixels\n"
          "  --threads N      analysis threads (default: all processors)\n"
          "  --quiet          no progress bar\n"
          "  --keep-partial   when interrupted or when the input is damaged part way,\n"
          "                   finish a file of the frames done so far (the exit code\n"
          "                   still tells; a second interruption keeps nothing)\n");
  fputs(kKorSourceHelp, out);
}

namespace {

// One --sound request: track stays -1 until the lowest free slot is chosen, and compression is the
// coding (104 when none is given).
struct Track {
  std::string file;
  int track;
  int compression;
};


KorProgress g_progress;
// Set by --quiet: the frame loop then neither starts nor updates the progress display.
int g_quiet;
// A source or the encoder reported an error (a damaged frame is one).
bool g_failed;
bool g_keepPartial;  // an interruption stops the frames but not the encoder

// Errors on their own line; the passes' progress in the status display.
int32_t Report(const char* text, int32_t level) {
  // Level 2 is an error: the progress line is ended first so the message stands on its own line,
  // and g_failed makes the frame loop stop before the next frame is stored.
  if (level == 2 && text) {
    KorProgressEnd(&g_progress);
    fprintf(stderr, "kor convert: %s\n", text);
    g_failed = true;
  } else if (text) {
    KorProgressText(&g_progress, text);
  }
  // A nonzero return asks the library to stop; with --keep-partial it is let run after an
  // interruption so the encoder can still close a file of the frames done, while the frame loop
  // checks KorInterrupted itself.
  return KorInterrupted() && !g_keepPartial ? 1 : 0;
}

// FILE[,TRACK[,CODING]]
bool ParseSound(const char* arg, Track* t) {
  std::string s = arg;
  // Defaults for a bare FILE: "a.wav" gives track -1 and coding 104.
  t->track = -1;
  t->compression = 104;
  const size_t c1 = s.find(',');
  t->file = s.substr(0, c1);
  if (t->file.empty()) return false;
  if (c1 == std::string::npos) return true;
  const size_t c2 = s.find(',', c1 + 1);
  // The text between the two commas; with no second comma, the rest of the argument.
  const std::string track = s.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  long v;
  // An empty TRACK keeps -1, so "a.wav,,delta" sets only the coding.
  if (!track.empty()) {
    if (!KorNumber(track.c_str(), 0, 6, &v)) return false;
    t->track = (int)v;
  }
  if (c2 == std::string::npos) return true;
  int32_t coding;
  // Everything after the second comma is handed to KorParseWendCoding as the coding.
  if (!KorParseWendCoding(s.c_str() + c2 + 1, &coding)) return false;
  t->compression = coding;
  return true;
}


}  // namespace

// Returns 0 on success, 2 for a usage error, 1 for a failed or partial conversion, or the
// interruption code.
int KorCmdConvertWdr(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  // Zero rate and quality mean neither was given; fpsNum 0 keeps the source's frame rate.
  long rate = 0, quality = 0, colours = 256, threads = 0, fpsNum = 0, fpsDen = 1;
  uint32_t flags = 0;
  bool lossless = false, noSound = false;
  int32_t sizeW = 0, sizeH = 0;
  KorSourceOpts src = {};
  std::vector<Track> sounds;
  auto bad = [&](const char* what, const char* value) {
    fprintf(stderr, "kor convert: %s '%s'\n", what, value);
    return 2;
  };
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // The next argument, consumed (i++) only by options that take a value.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      KorWenderUsage(stdout);
      return 0;
    } else if (!strcmp(a, "--lossless")) {
      lossless = true;
    } else if (!strcmp(a, "--ring")) {
      flags |= WENDMAKE_RING;
    } else if (!strcmp(a, "--interlace")) {
      flags |= WENDMAKE_INTERLACE;
    } else if (!strcmp(a, "--double")) {
      flags |= WENDMAKE_DOUBLE;
    } else if (!strcmp(a, "--wdr2")) {
      flags |= WENDMAKE_WDR2;
    } else if (!strcmp(a, "--wdr4")) {
      // Clears the WDR2 bit, so the later of --wdr2 and --wdr4 wins.
      flags &= ~(uint32_t)WENDMAKE_WDR2;
    } else if (!strcmp(a, "--no-sound")) {
      noSound = true;
    } else if (!strcmp(a, "--quiet")) {
      g_quiet = 1;
    } else if (!strcmp(a, "--yes")) {
      // a finished output replaces an existing file anyway
    } else if (!strcmp(a, "--keep-partial")) {
      g_keepPartial = true;
    } else if (a[0] == '-' && a[1] == '-') {
      if (!v) return bad("missing value of", a);
      i++;
      if (!strcmp(a, "--rate")) {
        if (!KorNumber(v, 1, 0x7FFFFFFF, &rate)) return bad("--rate takes bytes per second, not", v);
      } else if (!strcmp(a, "--quality")) {
        if (!KorNumber(v, 1, 100, &quality)) return bad("--quality takes 1 to 100, not", v);
      } else if (!strcmp(a, "--colours") || !strcmp(a, "--colors")) {
        if (!KorNumber(v, 2, 256, &colours)) return bad("--colours takes 2 to 256, not", v);
      } else if (!strcmp(a, "--threads")) {
        if (!KorNumber(v, 1, 64, &threads)) return bad("--threads takes 1 to 64, not", v);
      } else if (!strcmp(a, "--fps")) {
        char num[32];
        const char* colon = strchr(v, ':');
        // Splits NUM[:DEN]: "30000:1001" gives 30000 and 1001; "25" leaves fpsDen at 1. At most 31
        // characters are copied before KorNumber checks them.
        snprintf(num, sizeof num, "%.*s", colon ? (int)(colon - v) : 31, v);
        if (!KorNumber(num, 1, 100000, &fpsNum) || (colon && !KorNumber(colon + 1, 1, 100000, &fpsDen)))
          return bad("--fps takes NUM[:DEN], not", v);
      } else if (const int r = KorSourceOption(&src, a, v)) {
        if (r < 0) return 2;
      } else if (!strcmp(a, "--size")) {
        if (!KorParseSize(v, &sizeW, &sizeH)) return 2;
      } else if (!strcmp(a, "--sound")) {
        Track t;
        if (!ParseSound(v, &t)) return bad("--sound takes FILE[,TRACK[,CODING]], not", v);
        sounds.push_back(t);
      } else {
        return bad("unknown option", a);
      }
    } else if (!in) {
      in = a;
    } else if (!out) {
      out = a;
    } else {
      KorWenderUsage(stderr);
      return 2;
    }
  }
  if (!in || !out) {
    KorWenderUsage(stderr);
    return 2;
  }
  // The flags are counted as 0 or 1, so at most one of the three may be given.
  if ((rate != 0) + (quality != 0) + lossless > 1) {
    fprintf(stderr, "kor convert: --rate, --quality and --lossless exclude each other\n");
    return 2;
  }
  if ((flags & WENDMAKE_INTERLACE) && (flags & WENDMAKE_DOUBLE)) {
    fprintf(stderr, "kor convert: --interlace and --double exclude each other\n");
    return 2;
  }
  if (sounds.size() > 7) {
    fprintf(stderr, "kor convert: a Wender file holds at most seven sound tracks\n");
    return 2;
  }
  // Refuses to write over the input, which is still being read.
  if (PlatSameFile(in, out)) {
    fprintf(stderr, "kor convert: %s: the output is the input\n", out);
    return 1;
  }
  for (const Track& t : sounds)
    if (PlatSameFile(t.file.c_str(), out)) {
      fprintf(stderr, "kor convert: %s: the output is a sound input\n", out);
      return 1;
    }

  // 8-bit frames: a source's own palettes, or one palette of `colours`
  // entries for the whole of a true-colour source.
  GFile* g = GFileOpen(in, 0, 0, 0, (int32_t)fpsNum, (int32_t)fpsDen, src.x, src.y, src.width, src.height,
                       src.first, src.last, 0, 0, 0, (int32_t)colours, 0, 2, 0, nullptr, "Analyzing colors in", Report);
  if (!g) return 1;
  // A nonzero result from checking the frame range and window against the source is the exit code.
  if (const int bad = KorSourceCheck(&src, g->totalFrames, in)) {
    GFileClose(g);
    return bad;
  }
  // IN's own sound becomes track 0 at coding 104 only when no --sound is given and --no-sound is
  // absent.
  if (!sounds.size() && g->hasSound && !noSound) sounds.push_back(Track{in, 0, 104});

  if (!g_quiet) KorProgressStart(&g_progress, (uint32_t)g->outFrames, "kor convert", out, "Compressing");
  // --size: palette indices scaled to the nearest pixel.
  const bool scaled = sizeW && (sizeW != g->width || sizeH != g->height);
  const int32_t outW = scaled ? sizeW : g->width, outH = scaled ? sizeH : g->height;
  std::vector<uint8_t> sized(scaled ? (size_t)outW * outH : 0);
  WendMake* m = WendMakeOpen(out, outW, outH, g->frameDuration, flags, (int32_t)rate,
                             (int32_t)quality, (int32_t)threads, Report);
  if (!m) {
    KorProgressEnd(&g_progress);
    GFileClose(g);
    return 1;
  }
  // Sound lasts as long as the pictures.
  const uint64_t ms = (uint64_t)g->outFrames * (uint64_t)(-(int64_t)g->frameDuration) / 100;
  // Explicit tracks are marked first so automatic ones skip them: "--sound a.wav --sound b.wav,0"
  // gives b track 0 and a track 1.
  bool used[7] = {};
  for (const Track& t : sounds)
    if (t.track >= 0) used[t.track] = true;
  int status = 0;
  for (Track& t : sounds) {
    // At most seven sounds are allowed, so the lowest free slot is always below 7.
    if (t.track < 0)
      for (t.track = 0; used[t.track]; t.track++) {
      }
    used[t.track] = true;
    // IN's own sound follows the frame range (negative: frames).
    const bool own = t.file == in;
    // The pictures' length in milliseconds (plus one) is passed so the sound ends with them; IN's
    // own sound also takes the frame range, negated as frame counts.
    CSFile* c = CSFileOpen(t.file.c_str(), t.compression, 0, 0, 0, (int32_t)(ms + 1), 0, 0, 0,
                           own ? -src.first : 0, own ? -src.last : 0, 0, 0, 0, Report);
    // A null c means the sound source failed to open; a refusal by WendMakeSound with a valid c is
    // reported as the same track given twice.
    if (!c || !WendMakeSound(m, t.track, c)) {
      if (c) fprintf(stderr, "kor convert: track %d is given twice\n", t.track);
      CSFileClose(c);
      // Status 1 skips the frame loop; the encoder is still closed below, discarding the file.
      status = 1;
      break;
    }
  }
  int32_t done = 0;
  bool putFailed = false;
  for (int32_t f = 0; f < g->outFrames && !status; f++) {
    // g_failed covers errors reported through Report by the source or the encoder, a damaged frame
    // included.
    if (KorInterrupted() || !GFileGet(g) || g_failed) {
      status = 1;
      break;
    }
    // Scales the 8-bit index picture into sized, whose pitch is outW.
    if (scaled) KorScalePicture(g->frame, g->pitch, g->width, g->height, sized.data(), outW, outW, outH, 1, 0);
    // The palette goes with each frame, as a source may change palettes.
    if (!WendMakePutFrame(m, scaled ? sized.data() : g->frame, scaled ? outW : g->pitch, g->palette)) {
      // A frame the encoder refused rules out keeping a partial file.
      putFailed = true;
      status = 1;
      break;
    }
    done++;
    if (!g_quiet) KorProgressUpdate(&g_progress, (uint32_t)f + 1);
  }
  const int32_t frames = g->outFrames;
  GFileClose(g);
  if (!g_quiet) KorProgressEnd(&g_progress);
  // An interruption after the last frame still counts as stopped.
  const bool stopped = status || KorInterrupted();
  const bool keep = stopped && g_keepPartial && done > 0 && !putFailed;
  // Discards the file when stopping without keeping; a size of 0 means no file was written.
  const uint32_t size = WendMakeClose(m, stopped && !keep);
  const int interrupted = KorInterrupted();
  if (keep && size)
    fprintf(stderr, "kor convert: %s: %s holds the %d frame%s done so far\n", interrupted ? "interrupted" : "stopped",
            out, done, done == 1 ? "" : "s");
  // The interruption code is returned even when a partial file was kept.
  if (interrupted) {
    if (!keep || !size) fprintf(stderr, "kor convert: interrupted; %s was not written\n", out);
    return interrupted;
  }
  // A kept partial file still exits 1 so callers see the output is incomplete.
  if (keep) return 1;
  if (status || !size) return 1;
  if (!g_quiet)
    fprintf(stderr, "%s: %d frames, %u bytes (%.0f bytes a second)\n", out, frames, size,
            ms ? size * 1000.0 / (double)ms : 0.0);
  return 0;
}
