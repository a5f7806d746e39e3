// The Vorn adapter of the player: the movie operations over the decoder,
// the name forms, the picture's output size, the statistics line, the end
// card and the run's entry.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "player/sound.h"
#include "vorn/yuv.h"
#include "vornplay/endcard.h"
#include "vornplay/player.h"

// The display's copy formats are the frame copy's format codes.
static_assert(PLAYER_FMT_BGR32 == VORN_FMT_BGR32 && PLAYER_FMT_RGB565 == VORN_FMT_RGB565 &&
                  PLAYER_FMT_YV12 == VORN_FMT_YV12 && PLAYER_FMT_MASK == VORN_COPY_FORMAT,
              "one set of pixel format codes");
// ChangedRects copies the decoder's changed rectangles one-for-one into the caller's PlatRect
// array, so both limits have to match.
static_assert((int)PLAYER_MAX_RECTS == (int)VORN_MAX_RECTS, "rectangles fit");

static const char kUrl[] = "https://kor-video-tools.example/vornplay?from=vornplay&ver=1.0q";

// The run pointer handed to every movie operation is the PlayerState itself, so this cast is how
// each operation reaches the shared state.
static PlayerState* St(PlayerRun* run) { return static_cast<PlayerState*>(run); }
static VornHandle* H(void* m) { return (VornHandle*)m; }

// Opens the current name: ":N" (the program's own file at offset N),
// "FILE|N" (data inside FILE at offset N), or a path (".vrn" added when it
// has no extension). Null with the error text in *error.
static void* Open(PlayerRun* run, const char** error) {
  // The decoder presets go before VornOpen: the switch values -1 (frame rate, read buffer) and 0
  // (track, read speed) mean the switch was not given, so nothing is preset.
  PlayerState* st = St(run);
  PlayerSwitches& s = st->sw;
  if (s.rateNum != -1 && s.rateDen != -1) VornPresetFrameRate(s.rateNum, s.rateDen);
  if (s.track) VornPresetTrack(s.track);
  if (s.readSpeed) VornPresetReadSpeed(s.readSpeed);
  if (s.readBuffer != -1) VornPresetReadBuffer(s.readBuffer);
  char* name = st->name;
  VornHandle* h;
  PlatFile file = PLAT_FILE_INVALID;
  // A negative result is a failed open. A nonzero result means a ":N" or "FILE|N" name was opened
  // into `file`, already positioned at N.
  const int embedded = PlayerOpenEmbedded(st, name, &file);
  if (embedded < 0) {
    *error = name[0] == ':' ? "Error opening EXE file." : "Error opening file.";
    return nullptr;
  }
  // The open descriptor is kept in st->file so that Close can close it after the decoder handle.
  if (embedded) {
    st->file = file;
    h = VornOpen(VORN_FD_NAME(st->file), st->openFlags | VORN_OPEN_HANDLE);
  } else {
    // A name without an extension gets ".vrn".
    PlayerDefaultExtension(name, sizeof st->name, ".vrn");
    h = VornOpen(name, st->openFlags);
  }
  // On failure the decoder's own error text is passed back, and st->handle is still set, to null.
  if (!h) *error = VornErrorText();
  st->handle = h;
  return h;
}

static void* OpenEndCard(PlayerRun* run) {
  (void)run;
  // The memory size must be preset before VornOpen reads the card's bytes from memory.
  VornPresetMemorySize(kVornEndCardBytes);
  return VornOpen((const char*)kVornEndCard, VORN_OPEN_MEMORY);
}

static void Close(PlayerRun* run, void* m) {
  PlayerState* st = St(run);
  VornClose(H(m));
  // Only the handle Open recorded is cleared, so closing the end card's handle leaves a different
  // recorded movie handle in place.
  if (st->handle == m) st->handle = nullptr;
  if (st->file != PLAT_FILE_INVALID) PlatFileClose(st->file);
  st->file = PLAT_FILE_INVALID;
}

// The display option is a three-bit field in the handle's flags, giving values 0 to 7.
static uint32_t Option(const VornHandle* h) { return h->flags >> VORN_OPTION_SHIFT & 7; }

// The output size from /W and /H; the decoder doubles instead of stretching
// when it can.
static void Place(PlayerRun* run, void* m, int32_t* width, int32_t* height, int32_t* outWidth, int32_t* outHeight) {
  PlayerState* st = St(run);
  VornHandle* h = H(m);
  const PlayerSwitches& s = st->sw;
  uint32_t bw, bh;
  // PlayerClassify turns the /W and /H ratios into output sizes and returns the matching stretch
  // bits in bw and bh, which are merged into displayFlags.
  int32_t ow = PlayerClassify(s.wNum, s.wDen, (int32_t)h->width, PLAYER_W_REDUCE, st->screenWidth, &bw);
  int32_t oh = PlayerClassify(s.hNum, s.hDen, (int32_t)h->height, PLAYER_H_REDUCE, st->screenHeight, &bh);
  st->displayFlags |= bw | bh;
  // On a real screen a doubled or stretched picture larger than it is
  // fitted to it instead of running off it.
  if (PlatHasDisplay()) {
    const int32_t fw0 = ow, fh0 = oh;
    PlayerFitToScreen(&ow, &oh, st->screenWidth, st->screenHeight);
    // When fitting changed either size, the stretch kind is worked out again from the fitted size,
    // because the earlier bits described the unfitted one.
    if (ow != fw0 || oh != fh0) {
      st->displayFlags &= ~PLAYER_STRETCH_MASK;
      st->displayFlags |= PlayerStretchKind(ow, (int32_t)h->width, PLAYER_W_REDUCE) |
                          PlayerStretchKind(oh, (int32_t)h->height, PLAYER_H_REDUCE);
    }
  }
  // The planar copy of the YV12 styles writes the picture at its own size
  // whatever the display option: those surfaces stretch instead.
  const uint32_t style = st->displayFlags & PLAYER_STYLE_MASK;
  // Styles 3 and 6 are the planar ones. For these, any option from double height to half interlace
  // is undone by halving the size the option had doubled and clearing the option bits. Stretching
  // is then recomputed against the native size.
  const bool planar = style == 3 || style == 6;
  const uint32_t option = Option(h);
  if (planar && option >= VORN_MODE_DOUBLE_HEIGHT && option <= VORN_MODE_HALF_INTERLACE) {
    if (option >= VORN_MODE_DOUBLE_WIDTH && option <= VORN_MODE_DOUBLE_INTERLACE) h->width /= 2;
    if (option == VORN_MODE_DOUBLE_HEIGHT || option == VORN_MODE_INTERLACE || option == VORN_MODE_DOUBLE ||
        option == VORN_MODE_DOUBLE_INTERLACE)
      h->height /= 2;
    h->flags &= ~VORN_OPEN_OPTION(7);
    st->displayFlags &= ~PLAYER_STRETCH_MASK;
    st->displayFlags |= PlayerStretchKind(ow, (int32_t)h->width, PLAYER_W_REDUCE) |
                        PlayerStretchKind(oh, (int32_t)h->height, PLAYER_H_REDUCE);
  }
  // Only when no option is already set: an output of exactly twice the picture in one or both
  // directions becomes a decoder option. For example, 320x240 shown at 640x480 picks
  // VORN_MODE_DOUBLE, the handle reports 640x480, and the stretch bits are cleared because no
  // scaling remains.
  if (!planar && (h->flags & VORN_OPEN_OPTION(7)) == 0) {
    int32_t w = (int32_t)h->width, ht = (int32_t)h->height;
    int opt = ow == w && oh == 2 * ht   ? VORN_MODE_DOUBLE_HEIGHT
              : ow == 2 * w && oh == ht ? VORN_MODE_DOUBLE_WIDTH
              : ow == 2 * w && oh == 2 * ht ? VORN_MODE_DOUBLE
                                            : VORN_MODE_NONE;
    if (opt) {
      st->displayFlags &= ~PLAYER_STRETCH_MASK;
      if (opt != VORN_MODE_DOUBLE_WIDTH) h->height *= 2;
      if (opt != VORN_MODE_DOUBLE_HEIGHT) h->width *= 2;
      h->flags |= VORN_OPEN_OPTION(opt);
    }
  }
  const uint32_t opt = Option(h);
  // The three interlace options leave alternate lines unwritten, which the player records here.
  st->alternateLines =
      opt == VORN_MODE_INTERLACE || opt == VORN_MODE_DOUBLE_INTERLACE || opt == VORN_MODE_HALF_INTERLACE;
  *width = (int32_t)h->width;
  *height = (int32_t)h->height;
  *outWidth = ow;
  *outHeight = oh;
  // The final picture size, flags and rate are copied into the state so later code reads them
  // without the handle.
  st->pictureWidth = *width;
  st->pictureHeight = *height;
  st->handleFlags = h->flags;
  st->rate = h->rate;
  st->rateDivisor = h->rateDivisor;
}

static int TooEarly(PlayerRun*, void* m) { return VornTooEarly(H(m)) != 0; }
static int Decode(PlayerRun*, void* m, char* where, uint32_t size) {
  VornHandle* h = H(m);
  VornDecodeFrame(h);
  // Returns 0 after a clean decode, and 1 with "frame N of M" written into `where` when the
  // decoder flagged a read error.
  if (!h->readError) return 0;
  snprintf(where, size, "frame %u of %u", h->frameNumber, h->frames);
  return 1;
}

static void Copy(PlayerRun*, void* m, PlayerDisplay* d) {
  VornCopyFrame(H(m), d->pixels, d->pitch, d->lockHeight, 0, 0, d->copyFlags);
}

static int32_t ChangedRects(PlayerRun*, void* m, uint32_t copyFlags, PlatRect* rects) {
  VornHandle* h = H(m);
  int32_t n = VornChangedRects(h, copyFlags);
  for (int32_t i = 0; i < n; i++) rects[i] = PlatRect{h->rects[i].x, h->rects[i].y, h->rects[i].width, h->rects[i].height};
  return n;
}

// True once the current frame number has reached the frame count.
static int LastFrame(PlayerRun*, void* m) { return H(m)->frameNumber == H(m)->frames; }
static void Advance(PlayerRun*, void* m) { VornAdvanceFrame(H(m)); }
static void Pause(PlayerRun*, void* m, int on) { VornSetPaused(H(m), on ? 1 : 0); }
static void Totals(PlayerRun* run, void* m) { VornReadTotals(H(m), &St(run)->summary); }

static void StatsLine(PlayerRun* run, void* m) {
  VornRecent r;
  VornReadRecent(H(m), &r, 0);
  // A zero-length window is treated as 1 ms, so none of the divisions below can divide by zero.
  uint32_t ms = r.windowTime ? r.windowTime : 1;
  // The frame rate is kept in tenths. For example, 50 frames in a 2000 ms window gives 250,
  // printed as "25.0".
  uint32_t fps = (uint32_t)((uint64_t)r.frames * 10000 / ms);
  // The buffer fill is a percentage rounded to nearest, with +1 on both sides so that a zero
  // target cannot divide by zero. For example, fill 49 and target 99 give 50*1000/100 = 500, then
  // (500+5)/10 = 50%.
  uint32_t buf = (uint32_t)(((uint64_t)r.fill + 1) * 1000 / ((uint64_t)r.fillTarget + 1) + 5) / 10;
  snprintf(run->statsText, sizeof run->statsText,
           "Fr: %i, FPS: %i.%0i, Buf: %i%%, Vid: %i%%, Aud: %i%%, Blit: %i%%, Read: %i%%, Back: %i%%, Rate: %i",
           (int)r.frame, (int)(fps / 10), (int)(fps % 10), (int)buf, (int)((uint64_t)r.videoTime * 100 / ms),
           (int)((uint64_t)r.audioTime * 100 / ms), (int)((uint64_t)r.blitTime * 100 / ms),
           (int)(((uint64_t)r.frameReadTime + r.backgroundTime) * 100 / ms),
           (int)((uint64_t)r.busyReadAheadTime * 100 / ms), (int)r.dataRate);
}

static int Summary(PlayerRun* run, char* out, uint32_t size) {
  PlayerState* st = St(run);
  // No summary is produced when no frame was played. Otherwise the text is built against the
  // current display, or the one kept from the previous file.
  if (st->summary.framesPlayed == 0) return 0;
  PlayerSummaryText(out, size, &st->summary, st->display ? st->display : st->kept);
  return 1;
}

// The initializer is positional, so this order must follow the field order of PlayerMovieOps.
static const PlayerMovieOps kOps = {Open,      OpenEndCard, Close,   Place, TooEarly, Decode,    Copy,
                                    ChangedRects, LastFrame, Advance, Pause, Totals,   StatsLine, Summary};

// probeX and probeY are the point on the end card where the player reads back a pixel.
static const PlayerProgram kProgram = {
    .ops = &kOps,
    .name = "vornplay",
    .title = "Vorn Video Player",
    .errorCaption = "Vorn Error",
    .summaryCaption = "Vorn Playback Summary",
    .url = kUrl,
    .endCardWidth = VORN_END_CARD_WIDTH,
    .endCardHeight = VORN_END_CARD_HEIGHT,
    .endCardMs = 2250,
    // The card's play button.
    .probeX = VORN_END_CARD_WIDTH / 2,
    .probeY = 24,
};

// /W chooses the queue-based output (VornWaveOutOutput); the default is the loop-based one
// (VornDirectSoundOutput).
VornSoundTrackOpen VornDirectSoundOutput(void* arg) { return PlayerLoopSoundOutput(arg); }
VornSoundTrackOpen VornWaveOutOutput(void* arg) { return PlayerQueueSoundOutput(arg); }

void PlayerShowHelp(void) { PlayerHelp(PlayerHelpText(), "Vorn Video Player Help"); }

int VornPlayRunState(PlayerState* st, const char* stored, const char* cmdline) {
  *st = PlayerState{};
  // The state is value-initialised, and the file is then marked as not open, so a later close does
  // not act on a descriptor that was never opened.
  st->file = PLAT_FILE_INVALID;
  st->program = &kProgram;
  // With no stored line given, the program's stored line is parsed; a parse failure shows help and
  // exits with code 1.
  if (!PlayerParse(st, stored ? stored : PlayerStoredLine(), cmdline)) {
    PlayerShowHelp();
    return 1;
  }
  st->soundSystem = st->sw.waveOut ? VornWaveOutOutput : VornDirectSoundOutput;
  return PlayerRunMain(st);
}

int VornPlayRun(const char* stored, const char* cmdline) {
  // The state lives on the heap only for this run and is freed before the exit code is returned.
  PlayerState* st = new PlayerState;
  int code = VornPlayRunState(st, stored, cmdline);
  delete st;
  return code;
}
