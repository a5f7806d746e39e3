// kor info with several files, and kor info --json [--frames]: every field
// of the source and, for Vorn files, of the header, track table and index,
// as one JSON document on standard output.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kor/kor.h"
#include "kor/media_info.h"
#include "korutil/korutil.h"
#include "vorn/vorn.h"
#include "wender/wender.h"

// A JSON string with the characters that need it escaped.
static std::string Quote(const char* s) {
  std::string out = "\"";
  for (const unsigned char* p = (const unsigned char*)s; *p; p++) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += (char)*p;
    } else if (*p < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", *p);
      out += esc;
    } else {
      out += (char)*p;
    }
  }
  return out + "\"";
}

// A number, or null where it has no value (no rate).
static std::string Number(double v) {
  // NaN and infinity have no JSON form and become null; callers pass NaN for "no value". %.6g
  // keeps six significant digits: 30000/1001 prints as 29.97 and 25 as 25.
  if (!isfinite(v)) return "null";
  char text[40];
  snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The last level-2 message of the picture reader, read by InfoJson as the error reason; InfoJson
// clears it before each GFileOpen so that one file's reason does not reach the next.
static std::string why;
static int32_t JsonCallback(const char* text, int32_t level) {
  if (level == 2 && text) why = text;
  return 0;
}

// The Vorn header, tracks and (with frames) the index of an open file.
static void VornJson(FILE* out, const char* name, bool frames, int* status) {
  // Reopens the file by name with no read buffer and no thread, as info.cpp does. If the open
  // fails nothing is written, the object simply has no "vorn" member, and the status is left as it
  // was.
  VornPresetReadBuffer(0);
  VornHandle* h = VornOpen(name, VORN_OPEN_NOTHREAD | VORN_OPEN_NOFILL | VORN_OPEN_IOSIZE);
  if (!h) return;
  VornInfo in;
  VornGetInfo(h, &in);
  struct stat st;
  const uint64_t claimed = (uint64_t)h->dataSize + 8;
  // When stat fails the file is taken to be as long as claimed, so it counts as whole and not
  // truncated.
  const uint64_t have = stat(name, &st) == 0 ? (uint64_t)st.st_size : claimed;
  uint32_t complete = 0;
  while (complete < h->frames && (VornGetIndexEntry(h, complete + 1) & ~1u) <= have) complete++;
  // Starts with a comma because it continues the file object InfoJson has opened; frameBytes and
  // peakSecondFrame (1-based) are derived as in the plain output.
  fprintf(out,
          ",\n   \"vorn\": {\"revision\": \"%c\", \"decodeWidth\": %u, \"decodeHeight\": %u, \"luminanceOnly\": %s, "
          "\"alpha\": %s, \"displayOption\": %u, \"shownWidth\": %u, \"shownHeight\": %u, \"rate\": [%u, %u], "
          "\"frames\": %u, \"indexEntries\": %u, \"keyFrames\": %u, \"dataSize\": %u, \"frameBytes\": %llu, "
          "\"largestFrame\": %u, \"peakSecondBytes\": %u, \"peakSecondFrame\": %u, \"completeFrames\": %u, "
          "\"truncated\": %s,\n    \"tracks\": [",
          in.revision, in.decodeWidth, in.decodeHeight, h->videoFlags & VORN_VIDEO_GRAY ? "true" : "false",
          h->videoFlags & VORN_VIDEO_ALPHA ? "true" : "false", (h->flags >> VORN_OPTION_SHIFT) & 7, h->width,
          h->height, in.fileRate, in.fileRateDivisor, h->frames, in.indexEntries, in.keyFrames, h->dataSize,
          (unsigned long long)((uint64_t)h->dataSize + 8 - in.firstFrameOffset), in.largestFrame, in.peakSecondBytes,
          in.peakSecondFrame + 1, complete, have < claimed ? "true" : "false");
  for (uint32_t t = 0; t < in.trackCount; t++) {
    VornTrackInfo ti;
    VornGetTrack(h, t, &ti);
    const uint32_t fmt = ti.format;
    // Every track but the first is preceded by a comma, keeping the array valid JSON.
    fprintf(out,
            "%s\n     {\"index\": %u, \"id\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, \"soundBuffer\": %u, "
            "\"sound\": %s}",
            t ? "," : "", t, ti.id, fmt & VORN_TRACK_RATE_MASK, fmt & VORN_TRACK_STEREO ? 2u : 1u,
            fmt & VORN_TRACK_16BIT ? 16u : 8u, ti.bufferBytes, fmt & VORN_TRACK_SOUND ? "true" : "false");
  }
  fprintf(out, "]");
  if (frames) {
    // Each frame's place and size from the index (the entry after the last
    // closes it).
    fprintf(out, ",\n    \"frameList\": [");
    for (uint32_t i = 0; i < h->frames; i++) {
      // Entry i gives the offset and, in its low bit, the key flag; entry i + 1 marks the end.
      // Entry 2109 followed by 4108 gives offset 2108, size 2000, key true; a next offset that is
      // not past the start gives size 0.
      const uint32_t at = VornGetIndexEntry(h, i), next = VornGetIndexEntry(h, i + 1) & ~1u;
      fprintf(out, "%s\n     {\"offset\": %u, \"size\": %u, \"key\": %s}", i ? "," : "", at & ~1u,
              next > (at & ~1u) ? next - (at & ~1u) : 0, at & 1 ? "true" : "false");
    }
    fprintf(out, "]");
  }
  fprintf(out, "}");
  // A truncated file still gets its full object, but the run's exit code becomes 1.
  if (have < claimed) *status = 1;
  VornClose(h);
}

// A Wender file: the header as stored, the size statistics, the tracks and
// (with frames) each frame's place, size and type.
static bool WenderJson(FILE* out, const char* name, bool frames) {
  Wend* w = WendOpen(name, WEND_OPEN_NOSCALE, 8192);
  if (!w) return false;
  const WendHeader& h = w->header;
  // The open takes the scaling bits out of the flags (NOSCALE): the stored
  // ones are read again. A picture shown interlaced or line-doubled is
  // twice the stored height.
  uint8_t head[24] = {};
  FILE* f = fopen(name, "rb");
  // The first 24 bytes are read straight from the file; if it cannot be opened or is shorter, the
  // Wender handle is closed and the caller reports the failure.
  if (!f || fread(head, 1, sizeof head, f) != sizeof head) {
    if (f) fclose(f);
    WendClose(w);
    return false;
  }
  fclose(f);
  // The stored flags are the little-endian 32-bit word at bytes 20 to 23.
  const uint32_t flags = head[20] | head[21] << 8 | head[22] << 16 | (uint32_t)head[23] << 24;
  // Interlaced or line-doubled pictures report twice the stored height as "height": stored 240
  // gives 480, while storedHeight stays 240.
  const uint32_t shown = (flags & (WEND_FILE_INTERLACE | WEND_FILE_DOUBLE)) ? 2 * h.height : h.height;
  // The period counts 10-microsecond units, so 4000 gives 25 fps; a zero period gives NaN, and
  // framesPerSecond and seconds then print as null.
  const double fps = w->filePeriod ? 100000.0 / w->filePeriod : NAN;
  uint64_t total = 0;
  // The low two bits of each size word are flags, so they are masked off before summing; the same
  // bits are listed as "flags" per frame.
  for (uint32_t i = 0; i < w->entries; i++) total += w->sizes[i] & ~3u;
  fprintf(out,
          ", \"kind\": \"Wender\", \"width\": %u, \"height\": %u, \"framesPerSecond\": %s, \"frames\": %u, "
          "\"seconds\": %s,\n   \"wender\": {\"format\": \"%.4s\", \"storedHeight\": %u, \"rateValue\": %d, "
          "\"period10us\": %u, \"ring\": %s, \"interlaced\": %s, \"lineDoubled\": %s, \"entries\": %u, "
          "\"frameBytes\": %llu, \"largestFrame\": %u, \"averageFrame\": %u, \"peakSecondBytes\": %u, "
          "\"peakSecondFrame\": %u, \"treeBytes\": %u,\n    \"tracks\": [",
          h.width, shown, Number(fps).c_str(), h.frames, Number(h.frames / fps).c_str(), h.magic, h.height, h.rate,
          w->filePeriod, flags & WEND_FILE_RING ? "true" : "false", flags & WEND_FILE_INTERLACE ? "true" : "false",
          flags & WEND_FILE_DOUBLE ? "true" : "false", w->entries, (unsigned long long)total, w->largestFrame,
          w->averageFrame, w->peakRate, w->peakFrame, h.treeBytes);
  bool comma = false;
  // Only tracks with the present bit are listed, so the indices can skip and a separate flag
  // decides the commas. Uncompressed tracks are "raw"; compressed ones are "transform" when that
  // bit is set, else "delta".
  for (int t = 0; t < WEND_TRACKS; t++) {
    const uint32_t d = h.track[t];
    if (!(d & WEND_TRACK_PRESENT)) continue;
    fprintf(out,
            "%s\n     {\"index\": %d, \"coding\": \"%s\", \"rate\": %u, \"channels\": %u, \"bits\": %u, "
            "\"largestChunk\": %u}",
            comma ? "," : "", t,
            !(d & WEND_TRACK_COMPRESSED) ? "raw" : (d & WEND_TRACK_TRANSFORM) ? "transform" : "delta",
            d & WEND_TRACK_RATE_MASK, d & WEND_TRACK_STEREO ? 2u : 1u, d & WEND_TRACK_16BIT ? 16u : 8u,
            h.soundMax[t] & ~3u);
    comma = true;
  }
  fprintf(out, "]");
  if (frames) {
    // Offsets from the start of the Wender data; the last entry of a file
    // with a ring frame is that frame.
    fprintf(out, ",\n    \"frameList\": [");
    // Offsets add up the masked sizes from frame0Offset: 1024 with sizes 500 and 300 gives 1024
    // and 1524.
    uint64_t at = w->frame0Offset;
    for (uint32_t i = 0; i < w->entries; i++) {
      fprintf(out, "%s\n     {\"offset\": %llu, \"size\": %u, \"flags\": %u, \"type\": %u}", i ? "," : "",
              (unsigned long long)at, w->sizes[i] & ~3u, w->sizes[i] & 3u, w->types[i]);
      at += w->sizes[i] & ~3u;
    }
    fprintf(out, "]");
  }
  fprintf(out, "}");
  WendClose(w);
  return true;
}

// The tracks of a movie or sound file, as "tracks": [...] after a comma;
// nothing for other files.
static void TracksJson(FILE* out, const KorMedia& m) {
  // With no tracks nothing is written, not even an empty array.
  if (m.tracks.empty()) return;
  fprintf(out, ",\n   \"tracks\": [");
  for (size_t i = 0; i < m.tracks.size(); i++) {
    const KorMediaTrack& t = m.tracks[i];
    fprintf(out, "%s\n    {\"id\": %llu, \"type\": \"%s\", \"codec\": %s", i ? "," : "", (unsigned long long)t.id,
            t.video ? "video" : "sound", Quote(t.codec.c_str()).c_str());
    // Video tracks get picture fields and sound tracks sample fields; a rate, length or bit depth
    // that is zero or less is written as null.
    if (t.video)
      fprintf(out, ", \"width\": %u, \"height\": %u, \"frames\": %u, \"framesPerSecond\": %s", t.width, t.height,
              t.frames, Number(t.fps > 0 ? t.fps : NAN).c_str());
    else
      fprintf(out, ", \"rate\": %u, \"channels\": %u, \"bits\": %s, \"sampleFrames\": %llu", t.rate, t.channels,
              t.bits ? std::to_string(t.bits).c_str() : "null", (unsigned long long)t.sampleFrames);
    fprintf(out, ", \"seconds\": %s", Number(t.seconds > 0 ? t.seconds : NAN).c_str());
    // A track the converter cannot use carries its reason as "error".
    if (!t.error.empty()) fprintf(out, ", \"error\": %s", Quote(t.error.c_str()).c_str());
    fprintf(out, "}");
  }
  fprintf(out, "]");
}

// Writes one JSON array with an object per name, in order. A file that fails still gets an object
// with "error", and the loop goes on, so the array is always complete; the status is 1 if any file
// failed or a Vorn file was truncated, or if standard output could not be written.
static int InfoJson(const std::vector<const char*>& names, bool frames) {
  int status = 0;
  printf("[");
  for (size_t n = 0; n < names.size(); n++) {
    const char* name = names[n];
    printf("%s\n  {\"file\": %s", n ? "," : "", Quote(name).c_str());
    // Wender files are handled only by WenderJson; on failure WendLastError is given both in the
    // object and on standard error.
    if (KorIsWender(name)) {
      if (!WenderJson(stdout, name, frames)) {
        printf(", \"error\": %s}", Quote(WendLastError()).c_str());
        fprintf(stderr, "kor info: %s: %s\n", name, WendLastError());
        status = 1;
        continue;
      }
      struct stat st;
      // fileSize is 0 when stat fails.
      printf(", \"fileSize\": %llu}", stat(name, &st) == 0 ? (unsigned long long)st.st_size : 0ull);
      continue;
    }
    why.clear();
    // Both the picture reader and KorMediaRead are tried on every non-Wender file; which of them
    // succeeded chooses the branch below.
    GFile* g = GFileOpen(name, GFILE_TRUECOLOUR, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr,
                         nullptr, JsonCallback);
    KorMedia media;
    const bool tracks = KorMediaRead(name, true, &media);
    // Only the media reader knew the file: kind, length and tracks come from it and "sound" is
    // always true.
    if (!g && tracks) {
      // Sound the picture reader passes over (compressed sound files).
      struct stat st;
      printf(", \"kind\": %s, \"seconds\": %s, \"sound\": true, \"fileSize\": %llu", Quote(media.kind).c_str(),
             Number(media.seconds > 0 ? media.seconds : NAN).c_str(),
             stat(name, &st) == 0 ? (unsigned long long)st.st_size : 0ull);
      TracksJson(stdout, media);
      printf("}");
      continue;
    }
    if (!g) {
      // Neither reader knew the file: the callback's reason, or "cannot be read" when it gave
      // none.
      const std::string reason = why.empty() ? "cannot be read" : why;
      printf(", \"error\": %s}", Quote(reason.c_str()).c_str());
      fprintf(stderr, "kor info: %s\n", reason.c_str());
      status = 1;
      continue;
    }
    // A zero denominator gives NaN, so framesPerSecond and seconds (frames divided by NaN) both
    // print as null.
    const double fps = g->inRateDen ? (double)g->inRateNum / g->inRateDen : NAN;
    printf(", \"kind\": %s, \"width\": %d, \"height\": %d, \"depth\": %d, \"rate\": [%d, %d], "
           "\"framesPerSecond\": %s, \"frames\": %d, \"seconds\": %s, \"sound\": %s, \"fileSize\": %u",
           Quote(g->type[0] ? g->type : "Raw frames").c_str(), g->inWidth, g->inHeight, g->inDepth, g->inRateNum,
           g->inRateDen, Number(fps).c_str(), g->totalFrames, Number(g->totalFrames / fps).c_str(),
           g->hasSound ? "true" : "false", g->fileSize);
    const bool vorn = g->kind == GFILE_VORN;
    char vornName[KOR_NAME_SIZE];
    // Copied before GFileClose, as in info.cpp; the movie tracks and then the Vorn header are
    // appended before the object is closed.
    snprintf(vornName, sizeof vornName, "%s", g->name);
    GFileClose(g);
    if (tracks) TracksJson(stdout, media);
    if (vorn) VornJson(stdout, vornName, frames, &status);
    printf("}");
  }
  // The array is always closed, even after errors, so the output stays valid JSON.
  printf("\n]\n");
  if (fflush(stdout) != 0) {
    fprintf(stderr, "kor info: cannot write the output\n");
    return 1;
  }
  return status;
}

// Set while one file of several is described.
static bool gOne = false;

// Returns false to hand the command line back to KorCmdInfo: when gOne is set, at --help or -h,
// and for one name with no options. Otherwise it runs the command itself and returns true with the
// exit code in *code.
bool KorInfoMany(int argc, char** argv, int* code) {
  if (gOne) return false;
  bool json = false, frames = false, dashes = false;
  std::vector<const char*> names;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!dashes && !strcmp(a, "--")) {
      dashes = true;
    } else if (!dashes && !strcmp(a, "--json")) {
      json = true;
    } else if (!dashes && !strcmp(a, "--frames")) {
      frames = true;
    } else if (!dashes && (!strcmp(a, "--help") || !strcmp(a, "-h"))) {
      // Help anywhere hands the line back; KorCmdInfo prints help only when it is the only word,
      // and otherwise prints the usage to standard error with code 2.
      return false;
    } else if (!dashes && a[0] == '-' && a[1]) {
      fprintf(stderr, "kor info: unknown option '%s' (try 'kor info --help')\n", a);
      *code = 2;
      return true;
    } else {
      names.push_back(a);
    }
  }
  // One name with no options is left to KorCmdInfo; the same name after "--" is still handled
  // here, through the loop below.
  if (names.empty() || (!json && !frames && names.size() == 1 && !dashes)) return false;
  if (frames && !json) {
    fprintf(stderr, "kor info: --frames lists the frames in the JSON form: add --json\n");
    *code = 2;
    return true;
  }
  if (json) {
    *code = InfoJson(names, frames);
    return true;
  }
  // Several files: each in turn, a blank line between them; the exit code
  // is the worst.
  *code = 0;
  // Each name goes through KorCmdInfo as argv {"info", name}. gOne stops that call from coming
  // back here, and standard output is flushed first so the blank line comes before anything the
  // next file writes to standard error.
  for (size_t n = 0; n < names.size(); n++) {
    if (n) printf("\n");
    fflush(stdout);
    char cmd[] = "info";
    char* args[] = {cmd, (char*)names[n], nullptr};
    gOne = true;
    const int c = KorCmdInfo(2, args);
    gOne = false;
    // The exit code kept is the largest: a truncated file (1) beside a usage error (2) gives 2.
    if (c > *code) *code = c;
  }
  return true;
}
