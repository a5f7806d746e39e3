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
#include "korutil/korutil.h"
#include "vorn/vorn.h"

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
  if (!isfinite(v)) return "null";
  char text[40];
  snprintf(text, sizeof text, "%.6g", v);
  return text;
}

static std::string why;
static int32_t JsonCallback(const char* text, int32_t level) {
  if (level == 2 && text) why = text;
  return 0;
}

// The Vorn header, tracks and (with frames) the index of an open file.
static void VornJson(FILE* out, const char* name, bool frames, int* status) {
  VornPresetReadBuffer(0);
  VornHandle* h = VornOpen(name, VORN_OPEN_NOTHREAD | VORN_OPEN_NOFILL | VORN_OPEN_IOSIZE);
  if (!h) return;
  FILE* f = fopen(name, "rb");
  char magic[4] = {};
  if (!f || fread(magic, 1, 4, f) != 4) magic[3] = '?';
  if (f) fclose(f);
  uint32_t keys = 0;
  for (uint32_t i = 0; i < h->frames; i++) keys += VornIndexEntry(h, i) & 1;
  const uint32_t first = VornIndexEntry(h, 0) & ~1u;
  struct stat st;
  const uint64_t claimed = (uint64_t)h->dataSize + 8;
  const uint64_t have = stat(name, &st) == 0 ? (uint64_t)st.st_size : claimed;
  uint32_t complete = 0;
  while (complete < h->frames && (VornIndexEntry(h, complete + 1) & ~1u) <= have) complete++;
  fprintf(out,
          ",\n   \"vorn\": {\"revision\": \"%c\", \"decodeWidth\": %u, \"decodeHeight\": %u, \"luminanceOnly\": %s, "
          "\"alpha\": %s, \"displayOption\": %u, \"shownWidth\": %u, \"shownHeight\": %u, \"rate\": [%u, %u], "
          "\"frames\": %u, \"indexEntries\": %u, \"keyFrames\": %u, \"dataSize\": %u, \"frameBytes\": %llu, "
          "\"largestFrame\": %u, \"peakSecondBytes\": %u, \"peakSecondFrame\": %u, \"completeFrames\": %u, "
          "\"truncated\": %s,\n    \"tracks\": [",
          magic[3], h->decodeWidth, h->decodeHeight, h->videoFlags & VORN_VIDEO_GRAY ? "true" : "false",
          h->videoFlags & VORN_VIDEO_ALPHA ? "true" : "false", (h->flags >> VORN_OPTION_SHIFT) & 7, h->width,
          h->height, h->fileRate, h->fileRateDivisor, h->frames, h->indexEntries, keys, h->dataSize,
          (unsigned long long)((uint64_t)h->dataSize + 8 - first), h->largestFrame, h->peakSecondBytes,
          h->peakSecondFrame + 1, complete, have < claimed ? "true" : "false");
  for (uint32_t t = 0; t < h->trackCount; t++) {
    const uint32_t fmt = VornTrackFormat(h, t);
    fprintf(out,
            "%s\n     {\"index\": %u, \"id\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, \"soundBuffer\": %u, "
            "\"sound\": %s}",
            t ? "," : "", t, VornTrackId(h, t), fmt & VORN_TRACK_RATE_MASK, fmt & VORN_TRACK_STEREO ? 2u : 1u,
            fmt & VORN_TRACK_16BIT ? 16u : 8u, VornTrackBuffer(h, t), fmt & VORN_TRACK_SOUND ? "true" : "false");
  }
  fprintf(out, "]");
  if (frames) {
    // Each frame's place and size from the index (the entry after the last
    // closes it).
    fprintf(out, ",\n    \"frameList\": [");
    for (uint32_t i = 0; i < h->frames; i++) {
      const uint32_t at = VornIndexEntry(h, i), next = VornIndexEntry(h, i + 1) & ~1u;
      fprintf(out, "%s\n     {\"offset\": %u, \"size\": %u, \"key\": %s}", i ? "," : "", at & ~1u,
              next > (at & ~1u) ? next - (at & ~1u) : 0, at & 1 ? "true" : "false");
    }
    fprintf(out, "]");
  }
  fprintf(out, "}");
  if (have < claimed) *status = 1;
  VornClose(h);
}

static int InfoJson(const std::vector<const char*>& names, bool frames) {
  int status = 0;
  printf("[");
  for (size_t n = 0; n < names.size(); n++) {
    const char* name = names[n];
    printf("%s\n  {\"file\": %s", n ? "," : "", Quote(name).c_str());
    why.clear();
    GFile* g = GFileOpen(name, GFILE_TRUECOLOUR, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr,
                         nullptr, JsonCallback);
    if (!g) {
      const std::string reason = why.empty() ? "cannot be read" : why;
      printf(", \"error\": %s}", Quote(reason.c_str()).c_str());
      fprintf(stderr, "kor info: %s\n", reason.c_str());
      status = 1;
      continue;
    }
    const double fps = g->inRateDen ? (double)g->inRateNum / g->inRateDen : NAN;
    printf(", \"kind\": %s, \"width\": %d, \"height\": %d, \"depth\": %d, \"rate\": [%d, %d], "
           "\"framesPerSecond\": %s, \"frames\": %d, \"seconds\": %s, \"sound\": %s, \"fileSize\": %u",
           Quote(g->type[0] ? g->type : "Raw frames").c_str(), g->inWidth, g->inHeight, g->inDepth, g->inRateNum,
           g->inRateDen, Number(fps).c_str(), g->totalFrames, Number(g->totalFrames / fps).c_str(),
           g->hasSound ? "true" : "false", g->fileSize);
    const bool vorn = g->kind == GFILE_VORN;
    char vornName[KOR_NAME_SIZE];
    snprintf(vornName, sizeof vornName, "%s", g->name);
    GFileClose(g);
    if (vorn) VornJson(stdout, vornName, frames, &status);
    printf("}");
  }
  printf("\n]\n");
  if (fflush(stdout) != 0) {
    fprintf(stderr, "kor info: cannot write the output\n");
    return 1;
  }
  return status;
}

// Set while one file of several is described.
static bool gOne = false;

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
      return false;
    } else if (!dashes && a[0] == '-' && a[1]) {
      fprintf(stderr, "kor info: unknown option '%s' (try 'kor info --help')\n", a);
      *code = 2;
      return true;
    } else {
      names.push_back(a);
    }
  }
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
  for (size_t n = 0; n < names.size(); n++) {
    if (n) printf("\n");
    fflush(stdout);
    char cmd[] = "info";
    char* args[] = {cmd, (char*)names[n], nullptr};
    gOne = true;
    const int c = KorCmdInfo(2, args);
    gOne = false;
    if (c > *code) *code = c;
  }
  return true;
}
