// GFile sources of kind 131: Vorn files, also appended to a player
// program (whose command area names the offset after a ":"; a Wender file
// there is taken by the Wender kind).
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "korutil/gfile_internal.h"
#include "vorn/convert.h"
#include "vorn/vorn.h"

// Frames are decoded at the coded size (no display option) with alpha.
static const uint32_t kOpenFlags = VORN_OPEN_NOTHREAD | VORN_OPEN_ALPHA | VORN_OPEN_TRACK | VORN_OPEN_OPTION(7);

// Takes an open Vorn handle as the source; the handle is stored before any check so that Close can
// release it even when this returns GK_FAILED. The buffer holds one decoded frame as 4 bytes a
// pixel.
static int Take(GState* g, VornHandle* h) {
  GFile& p = g->pub;
  g->handle = h;
  VornInfo in;
  VornGetInfo(h, &in);
  p.inWidth = (int32_t)in.decodeWidth;
  p.inHeight = (int32_t)in.decodeHeight;
  p.inDepth = 32;
  p.totalFrames = (int32_t)h->frames;
  p.inRateNum = (int32_t)in.fileRate;
  p.inRateDen = (int32_t)in.fileRateDivisor;
  VornTrackInfo ti;
  // Any track with the sound format bit marks the source as having sound.
  for (uint32_t t = 0; t < in.trackCount; t++)
    if (VornGetTrack(h, t, &ti) && ti.format & VORN_TRACK_SOUND) p.hasSound = 1;
  g->position = 0;
  if (!h->frames || !GBuffer(g, in.decodeWidth * 4 * in.decodeHeight)) return GK_FAILED;
  return GK_OPENED;
}

static int Open(GState* g, const char* name) {
  char n[KOR_NAME_SIZE];
  if (!GWithExt(name, ".vrn", n)) return GK_NOT_MINE;
  // The track preset is made before each open, both here and for player programs.
  VornPresetTrack(-1);
  VornHandle* h = VornOpen(n, kOpenFlags);
  if (!h) return GK_NOT_MINE;
  strcpy(g->pub.name, n);
  return Take(g, h);
}

static bool Read(GState* g, uint32_t index) {
  VornHandle* h = (VornHandle*)g->handle;
  GFile& p = g->pub;
  bool firstSkip = true, skipped = false;
  // Position counts the frames decoded so far. The first frame is decoded without an advance and
  // each later one after it. From position 0 with index 2, frames 1 to 3 are decoded and the first
  // two are reported as skipped. Reading index 3 next decodes one frame only. The loop also stops
  // at the last frame, so an index past it shows that frame.
  while (g->position <= index && g->position < h->frames) {
    if (g->position) VornAdvanceFrame(h);
    g->position++;
    if (VornDecodeFrame(h)) {
      GReport(g, 2, "Frame %u of %s cannot be read (the file is truncated or damaged).", g->position, p.name);
      // Setting position to the frame count keeps later reads from decoding further.
      g->position = h->frames;
      GSourceEnded(g);
      return false;
    }
    if (g->position <= index) {
      GReportSkip(g, g->position - 1, firstSkip);
      firstSkip = false;
      skipped = true;
    }
  }
  // A whole copy is asked for when decoded frames were never copied into the buffer, or on the
  // first frame, when the buffer holds no earlier picture.
  const uint32_t whole = skipped || g->position == 1 ? VORN_COPY_WHOLE : 0;
  VornCopyFrame(h, g->buffer, p.inWidth * 4, p.inHeight, 0, 0,
                VORN_FMT_BGRA32 | VORN_COPY_NEVER_SKIP | whole);
  g->src = g->buffer;
  g->srcPitch = p.inWidth * 4;
  p.frameDepth = 32;
  const uint8_t* data;
  p.frameDataSize = (int32_t)VornFrameData(h, &data);
  return true;
}

static void Reset(GState* g) {
  VornHandle* h = (VornHandle*)g->handle;
  // Position 0 makes the next Read decode at the sought frame without advancing first.
  VornSeekFrame(h, 1);
  g->position = 0;
}

static void Close(GState* g) {
  VornClose((VornHandle*)g->handle);
  g->handle = nullptr;
}

const GKind GKindVorn = {GFILE_VORN, "Vorn", ".vrn", Open, Read, Reset, Close};

// ---------------------------------------------------------------- player programs
// A player program carries a marker "KOR:NAME:CMDLINE:NN" and its 0, then
// a command area of up to 511 characters ended by "~" or a 0; ":N" there
// is the offset of the movie appended to the program.
static bool ProgramOffset(int fd, uint32_t* offset) {
  enum { kChunk = 1 << 16, kMostScanned = 256 << 20 };
  static const char kTail[] = ":CMDLINE:";
  uint8_t* buf = (uint8_t*)kormalloc(kChunk + 1024);
  if (!buf) return false;
  bool found = false;
  off_t at = 0;
  // Each read takes 1024 bytes beyond the chunk, so a marker that starts near the chunk's end is
  // still whole. Only starts inside the chunk are tested, so each start is tested once. The scan
  // stops after 256 MiB.
  for (ssize_t got; !found && at < kMostScanned && (got = pread(fd, buf, kChunk + 1024, at)) > 0; at += kChunk) {
    for (ssize_t i = 0; i + 4 <= got && i < kChunk && !found; i++) {
      if (memcmp(buf + i, "KOR:", 4)) continue;
      ssize_t j = i + 4;
      while (j < got && buf[j] >= 'A' && buf[j] <= 'Z') j++;
      // For "KOR:NAME:CMDLINE:NN", j stops after NAME. The 9 bytes ":CMDLINE:" and two more
      // follow, then the 0 at j + 11.
      if (j + 12 > got || memcmp(buf + j, kTail, 9) || buf[j + 11] != 0) continue;
      // The command area after the marker.
      char area[512];
      if (pread(fd, area, sizeof area, at + j + 12) != (ssize_t)sizeof area) continue;
      size_t len = 0;
      while (len < 511 && area[len] && area[len] != '~') len++;
      area[len] = 0;
      // The first ":" followed by a digit gives the offset.
      for (const char* c = strchr(area, ':'); c; c = strchr(c + 1, ':'))
        if (c[1] >= '0' && c[1] <= '9') {
          *offset = atou32(c + 1);
          found = true;
          break;
        }
    }
  }
  korfree(buf);
  return found;
}

static int OpenProgram(GState* g, const char* name) {
  const char* ext = HasExtension(name);
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return GK_NOT_MINE;
  uint8_t magic[4] = {};
  const bool elf = pread(fd, magic, 4, 0) == 4 && !memcmp(magic, "\x7f" "ELF", 4);
  uint32_t offset = 0;
  // Only ELF files, or names ending in ".exe" in any case, are searched for the marker.
  if (!(elf || (ext && !strcasecmp(ext, ".exe"))) || !ProgramOffset(fd, &offset)) {
    close(fd);
    return GK_NOT_MINE;
  }
  // Wender first, then Vorn.
  g->fd = fd;
  g->offset = offset;
  snprintf(g->pub.name, sizeof g->pub.name, "%s", name);
  // GWenderOpenProgram switches the kind to Wender when the appended movie opens as one.
  const int r = GWenderOpenProgram(g);
  if (r != GK_NOT_MINE) return r;
  VornHandle* h = nullptr;
  if (lseek(fd, offset, SEEK_SET) == (off_t)offset) {
    VornPresetTrack(-1);
    h = VornOpen(VORN_FD_NAME(fd), kOpenFlags | VORN_OPEN_HANDLE);
  }
  if (!h) {
    // On failure the descriptor and name are undone, so the next kind starts from a clean state.
    close(fd);
    g->fd = -1;
    g->pub.name[0] = 0;
    return GK_NOT_MINE;
  }
  return Take(g, h);
}

// Player programs share the Vorn kind's reading, reset and close, but have no default extension.
const GKind GKindProgram = {GFILE_VORN, "Vorn", nullptr, OpenProgram, Read, Reset, Close};
