// The Wender adapter of the player: the movie operations over the decoder,
// the name forms, the display types, the palettes and the run's entry.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wendply/wendply.h"

static const char kUrl[] = "https://kor-video-tools.example/wendply?from=wendply&ver=4.0g";

static WendPlayState* St(PlayerRun* run) { return static_cast<WendPlayState*>(run); }
static Wend* W(void* m) { return (Wend*)m; }

// The type names the summary and the tests see.
static const char* const kTypeNames[6] = {
    "Automatic", "Full screen 320x240", "Full screen 320x200", "Full screen 320x200 direct",
    "Standard Windows DIBs", "DIBSection",
};

// ---------------------------------------------------------------- opening
// The current name: ":N" (the program's own file at offset N), "FILE|N"
// (FILE at offset N), or a path (".Wdr" added when its last part has no
// "."; where only the lower-case ".wdr" exists, that one).
static void* Open(PlayerRun* run, const char** error) {
  WendPlayState* st = St(run);
  const WendSwitches& s = st->sw;
  *error = "";
  WendSetReadSpeed(s.readSpeed > 0 ? (uint32_t)s.readSpeed : 0);
  if (s.rate != -1) {
    // ms per frame (-2 to -1500) as a negative period in 10 us units.
    int32_t r = s.rate;
    if (r < -1 && r >= -1500) r *= 100;
    WendSetFrameRate(r);
  }
  char* name = st->name;
  Wend* w;
  PlatFile file = PLAT_FILE_INVALID;
  const int embedded = PlayerOpenEmbedded(st, name, &file);
  if (embedded < 0) return nullptr;
  if (embedded) {
    st->file = file;
    w = WendOpen(WEND_FD_SOURCE(st->file), s.openFlags | WEND_OPEN_HANDLE, s.extraBytes);
  } else {
    const size_t n = strlen(name);
    PlayerDefaultExtension(name, sizeof st->name, ".Wdr");
    // Where only the lower-case ".wdr" exists, that one.
    if (strlen(name) != n && !PlatFileExists(name)) {
      memcpy(name + n, ".wdr", 5);
      if (!PlatFileExists(name)) memcpy(name + n, ".Wdr", 5);
    }
    w = WendOpen(name, s.openFlags, s.extraBytes);
  }
  if (!w) *error = WendLastError();
  st->wend = w;
  st->target = nullptr;
  st->held = 0;
  if (w) {
    st->wendFlags = w->flags;
    st->tracksOpened = 0;
    for (int32_t t = 0; t < WEND_TRACKS; t++)
      if (w->tracks[t]) st->tracksOpened |= 1u << t;
  }
  return w;
}

static void* OpenEndCard(PlayerRun* run) {
  WendPlayState* st = St(run);
  st->target = nullptr;
  // Silent, at its own rate, never line-doubled; from memory.
  Wend* w = WendOpen(kWendPlayClosing, WEND_OPEN_MEMORY | WEND_OPEN_NOSCALE, (int32_t)kWendPlayClosingBytes);
  st->wend = w;
  st->held = 0;
  return w;
}

// /C: the picture stays for the next file of the same size.
static void KeepPicture(WendPlayState* st) {
  const PlayerDisplay* d = st->display;
  if (!(st->sw.displayFlags & WENDPLY_KEEP) || st->endCard || !d || !d->indexed) return;
  const size_t bytes = (size_t)d->indexPitch * d->height;
  uint8_t* copy = (uint8_t*)realloc(st->keptPicture, bytes);
  if (!copy) return;
  memcpy(copy, d->indices, bytes);
  st->keptPicture = copy;
  st->keptWidth = d->width;
  st->keptHeight = d->height;
}

static void RestorePicture(WendPlayState* st, PlayerDisplay* d) {
  if (!st->keptPicture || st->endCard || d->width != st->keptWidth || d->height != st->keptHeight) return;
  memcpy(d->indices, st->keptPicture, (size_t)d->indexPitch * d->height);
  if (st->picture && st->blitScale == 1)
    for (int32_t y = 0; y < d->height; y++)
      memcpy(st->picture + (size_t)y * st->picturePitch, d->indices + (size_t)y * d->indexPitch, (size_t)d->width);
}

static void Close(PlayerRun* run, void* m) {
  WendPlayState* st = St(run);
  KeepPicture(st);
  WendClose(W(m));
  free(st->picture);
  st->picture = nullptr;
  st->blitScale = 0;
  if (st->wend == m) st->wend = nullptr;
  st->target = nullptr;
  if (st->file != PLAT_FILE_INVALID) PlatFileClose(st->file);
  st->file = PLAT_FILE_INVALID;
}

// ---------------------------------------------------------------- display types
// The display styles a type takes, in order (player/display.h).
static void ChooseStyles(WendPlayState* st, uint32_t type) {
  static const int32_t kAuto[3] = {9, 10, 2}, kSection[2] = {9, 10};
  st->displayFlags &= ~(uint32_t)PLAYER_STYLE_MASK;
  if (type == WENDPLY_TYPE_AUTO) {
    PlayerDisplaySetAutoOrder(kAuto, 3);
  } else if (type == WENDPLY_TYPE_SECTION) {
    PlayerDisplaySetAutoOrder(kSection, 2);
  } else if (type >= WENDPLY_TYPE_FULL240 && type <= WENDPLY_TYPE_DIBS) {
    st->displayFlags |= 2;
  } else {
    st->displayFlags |= PLAYER_STYLE_MASK;  // nothing opens
  }
}

// The blitter's path: a picture for the decoder, and a display of the
// picture's size, or twice it when the output is exactly that (the blitter
// doubles, interlaced or smoothed as the display flags say).
static void UseBlitter(WendPlayState* st, Wend* w, int32_t* width, int32_t* height, int32_t ow, int32_t oh) {
  const int32_t pw = *width, ph = *height;
  const bool twice = ow == 2 * pw && oh == 2 * ph;
  const uint32_t mods = st->sw.displayFlags;
  const uint32_t flags = !twice                          ? 0u
                         : (mods & WENDPLY_SMOOTH)       ? (uint32_t)WEND_BLIT_SMOOTH
                         : (mods & WENDPLY_INTERLACED)   ? (uint32_t)WEND_BLIT_INTERLACE
                                                         : (uint32_t)WEND_BLIT_DOUBLE;
  if (!st->blitter) st->blitter = WendBlitterCreate(flags);
  if (!st->blitter || !WendBlitterSetMode(st->blitter, flags)) return;
  st->picturePitch = (pw + 7) & ~7;
  st->picture = (uint8_t*)calloc((size_t)st->picturePitch * ph, 1);
  if (!st->picture) return;
  WendBlitterDescribe(st->blitter, st->blitterName);
  st->blitScale = twice ? 2 : 1;
  if (twice) {
    *width = ow;
    *height = oh;
    st->displayFlags &= ~PLAYER_STRETCH_MASK;
  }
  (void)w;
}

// The size of the picture on screen: /W and /H, or the full-screen types'
// 320 x 240 (or 320 x 200) screen scaled onto the real one at 4:3.
static void Place(PlayerRun* run, void* m, int32_t* width, int32_t* height, int32_t* outWidth, int32_t* outHeight) {
  WendPlayState* st = St(run);
  Wend* w = W(m);
  const WendSwitches& s = st->sw;
  int32_t pw = (int32_t)w->header.width, ph = (int32_t)w->header.height;
  st->pictureWidth = pw;
  st->pictureHeight = ph;
  uint32_t type = s.displayFlags & WENDPLY_TYPE_MASK;
  st->displayFlags |= PLAYER_INDEXED;
  st->opt.fullScreen = 0;
  if (s.soundOnly) {
    ChooseStyles(st, WENDPLY_TYPE_DIBS);
    st->videoType = WENDPLY_TYPE_DIBS;
    *width = *outWidth = 160;
    *height = *outHeight = 1;
    return;
  }
  ChooseStyles(st, type);
  st->videoType = (int32_t)type;
  uint32_t bw = 0, bh = 0;
  int32_t ow = PlayerClassify(s.stretchWidth, 1, pw, PLAYER_W_REDUCE, st->screenWidth, &bw);
  int32_t oh = PlayerClassify(s.stretchHeight, 1, ph, PLAYER_H_REDUCE, st->screenHeight, &bh);
  if (type >= WENDPLY_TYPE_FULL240 && type <= WENDPLY_TYPE_DIRECT200) {
    // A full-screen 320 x 240 or 320 x 200 mode: the picture must fit it
    // unstretched; that screen fills the real one at 4:3.
    const int32_t modeH = type == WENDPLY_TYPE_FULL240 ? 240 : 200;
    if (pw > 320 || ph > modeH || ow != pw || oh != ph) {
      st->displayFlags |= PLAYER_STYLE_MASK;
    } else {
      int32_t boxW = st->screenWidth, boxH = st->screenWidth * 3 / 4;
      if (boxH > st->screenHeight) boxH = st->screenHeight, boxW = st->screenHeight * 4 / 3;
      ow = pw * boxW / 320;
      oh = ph * boxH / modeH;
      bw = PlayerStretchKind(ow, pw, PLAYER_W_REDUCE);
      bh = PlayerStretchKind(oh, ph, PLAYER_H_REDUCE);
      st->opt.fullScreen = 1;
    }
  }
  st->displayFlags |= bw | bh;
  *width = pw;
  *height = ph;
  *outWidth = ow;
  *outHeight = oh;
  if (type == WENDPLY_TYPE_AUTO || type == WENDPLY_TYPE_SECTION) UseBlitter(st, w, width, height, ow, oh);
}

// ---------------------------------------------------------------- frames
static bool Blitting(const WendPlayState* st) { return st->blitScale && st->picture && !st->endCard; }

static int TooEarly(PlayerRun* run, void* m) { return St(run)->held || WendTooEarly(W(m)) != 0; }

// Display entries that are the system's own at each end of the palette
// (a display of at most 256 colours); 0 on a true-colour screen.
static int32_t StaticEntries(const PlayerDisplay* d) { return d->screenBits > 0 && d->screenBits <= 8 ? 10 : 0; }

// A palette change of the file: onto the display (remap 0, 2) or the
// display keeps the system's palette and the file is mapped onto it (1);
// with fewer usable entries than 256 the file is mapped onto what the
// display shows.
static void NewPalette(WendPlayState* st, Wend* w, PlayerDisplay* d) {
  const int32_t remap = st->endCard ? 0 : st->sw.remap;
  if (remap == WENDPLY_REMAP_SYSTEM) {
    PlayerDisplaySetPalette(d, WendPlaySystemPalette(), 0, 256);
    WendRemapPalette(WendPlaySystemPalette(), 256, 0, w);
    st->remaps++;
    st->paletteSets++;
    return;
  }
  const int32_t statics = StaticEntries(d);
  if (statics) {
    // The ends keep the system's colours.
    PlayerDisplaySetPalette(d, WendPlaySystemPalette(), 0, 256);
    PlayerDisplaySetPalette(d, w->palette + 3 * statics, statics, 256 - 2 * statics);
  } else {
    PlayerDisplaySetPalette(d, w->palette, 0, 256);
  }
  st->paletteSets++;
  if (statics && remap != WENDPLY_REMAP_NEVER) {
    WendRemapPalette(d->palette, 256, 0, w);
    st->remaps++;
  }
}

static void Caption(WendPlayState* st, uint32_t frame) {
  char text[64];
  snprintf(text, sizeof text, "WendPlay - Frame: %u", frame + 1);
  PlatWindowSetTitle(st->window, text);
}

static int Decode(PlayerRun* run, void* m, char* where, uint32_t size) {
  WendPlayState* st = St(run);
  Wend* w = W(m);
  PlayerDisplay* d = st->display;
  const bool soundOnly = st->sw.soundOnly && !st->endCard;
  if (d && d != st->target) {
    st->target = d;
    if (!soundOnly) RestorePicture(st, d);
    if (soundOnly) {
      WendSetTarget(w, 0, 0, 0, 0, nullptr, 0);
      PlayerDisplaySetPalette(d, WendPlaySystemPalette(), 0, 256);
    } else {
      if (Blitting(st)) {
        WendSetTarget(w, 0, 0, st->picturePitch, (int32_t)w->header.height, st->picture, 0);
      } else {
        // The picture in the middle of the display's buffer.
        const int32_t x = (d->width - (int32_t)w->header.width) / 2, y = (d->height - (int32_t)w->header.height) / 2;
        WendSetTarget(w, x, y, d->indexPitch, d->height, d->indices, 0);
      }
      // A new display shows the file's palette from the start.
      if (w->paletteSeen) w->paletteChanged = 1;
    }
  }
  if (!soundOnly && d && w->paletteChanged) {
    NewPalette(st, w, d);
    // The blitter works in the display's indices (its blends too).
    if (Blitting(st)) WendBlitterSetPalette(st->blitter, d->palette, 0);
  }
  if (st->sw.differences && !st->endCard && !soundOnly && d) {
    if (Blitting(st)) memset(st->picture, 0, (size_t)st->picturePitch * w->header.height);
    PlayerDisplayClear(d, 0);
  }
  const uint32_t frame = w->frame;
  if (WendDecodeFrame(w)) st->lateFrames++;
  if (w->readError) {
    snprintf(where, size, "frame %u of %u", frame + 1, w->header.frames);
    return 1;
  }
  if (soundOnly && d) {
    // The progress bar: colour 9 up to the frame, 0 after it.
    uint32_t frames = w->header.frames ? w->header.frames : 1;
    uint32_t n = (uint32_t)((uint64_t)(frame % frames) * 160 / frames + 1);
    if (n > 160) n = 160;
    memset(d->indices, 9, n);
    memset(d->indices + n, 0, 160 - n);
    st->barFilled = n;
  }
  if (st->sw.captionCounter && !st->endCard) Caption(st, frame);
  return 0;
}

// The last frame's changed rectangles (picture pixels) into st->rects.
static void TakeRects(WendPlayState* st, Wend* w) {
  // One bounding rectangle where the display scales the picture.
  const PlayerDisplay* d = st->display;
  const int32_t mode = d && (d->outputWidth != d->width || d->outputHeight != d->height) ? 1 : 0;
  int32_t n = 0;
  while (n < PLAYER_MAX_RECTS && WendNextRect(w, mode)) st->rects[n++] = PlatRect{w->rectX, w->rectY, w->rectW, w->rectH};
  st->rectCount = n;
}

// The blitter's path: the changed rectangles (all of the picture after a
// palette change) converted into the locked display.
static void Copy(PlayerRun* run, void* m, PlayerDisplay* d) {
  WendPlayState* st = St(run);
  Wend* w = W(m);
  if (st->sw.soundOnly && !st->endCard) return;
  TakeRects(st, w);
  if (!Blitting(st) || !d->pixels) return;
  const int32_t k = st->blitScale;
  const PlatRect whole = {0, 0, (int32_t)w->header.width, (int32_t)w->header.height};
  bool all = d->paletteChanged != 0;
  for (int32_t i = 0; i < st->rectCount && !all; i++) all = st->rects[i].w <= 0 || st->rects[i].h <= 0;
  const PlatRect* r = all ? &whole : st->rects;
  const int32_t n = all ? 1 : st->rectCount;
  for (int32_t i = 0; i < n; i++)
    WendBlitterConvert(st->blitter, d->pixels, d->pitch, r[i].x * k, r[i].y * k, st->picture, st->picturePitch,
                       r[i].x, r[i].y, r[i].w, r[i].h);
}

static int32_t ChangedRects(PlayerRun* run, void*, uint32_t, PlatRect* rects) {
  WendPlayState* st = St(run);
  if (st->sw.soundOnly && !st->endCard) {
    rects[0] = PlatRect{0, 0, 160, 1};
    return 1;
  }
  const int32_t k = Blitting(st) ? st->blitScale : 1;
  for (int32_t i = 0; i < st->rectCount; i++) {
    const PlatRect& r = st->rects[i];
    rects[i] = PlatRect{r.x * k, r.y * k, r.w * k, r.h * k};
  }
  return st->rectCount;
}

static int LastFrame(PlayerRun*, void* m) { return W(m)->frame + 1 >= W(m)->header.frames; }
static void Advance(PlayerRun*, void* m) { WendAdvance(W(m)); }

static void Pause(PlayerRun* run, void* m, int on) {
  WendPlayState* st = St(run);
  if (on == st->held) return;
  st->held = on;
  WendSetSound(W(m), on ? 0 : 1);
}

static uint32_t ScreenColours(const PlayerDisplay* d) {
  int32_t bits = d ? d->screenBits : 0;
  if (!d) PlatScreenSize(nullptr, nullptr, &bits);
  if (bits >= 24 || bits <= 0) return 1u << 24;
  return 1u << bits;
}

static void Describe(WendPlayState* st, const PlayerDisplay* d) {
  int32_t type = st->videoType;
  if (d && (type == WENDPLY_TYPE_AUTO || type == WENDPLY_TYPE_SECTION))
    type = d->style == 2 ? WENDPLY_TYPE_DIBS : WENDPLY_TYPE_SECTION;
  snprintf(st->describe, sizeof st->describe, "%s", kTypeNames[type >= 0 && type <= 5 ? type : 0]);
  if (type == WENDPLY_TYPE_SECTION && Blitting(st))
    snprintf(st->describe, sizeof st->describe, "DIBSection with accelerated blitting (%s)", st->blitterName);
}

// Sample points of the picture on screen beside the file's colours of the
// decoded indices (an unscaled picture only).
static void Sample(WendPlayState* st, const Wend* w, const PlayerDisplay* d) {
  st->samples = 0;
  if (!d || !d->indexed || st->sw.soundOnly || d->outputWidth != d->width || d->outputHeight != d->height) return;
  for (int32_t i = 0; i < 64; i++) {
    const int32_t x = i * 37 % d->width, y = i * 23 % d->height;
    const PlatRect at = {d->clientX + x, d->clientY + y, 1, 1};
    if (!PlatWindowRead(st->window, &at, &st->shown[i])) return;
    const uint8_t* c = w->palette + 3 * d->indices[(size_t)y * d->indexPitch + x];
    st->expected[i] = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
  }
  st->samples = 64;
}

static void Totals(PlayerRun* run, void* m) {
  WendPlayState* st = St(run);
  Wend* w = W(m);
  Sample(st, w, st->display);
  WendGetStats(w, &st->stats);
  st->peakRate = w->peakRate;
  st->peakFrame = w->peakFrame;
  st->haveStats = 1;
  const PlayerDisplay* d = st->display ? st->display : st->kept;
  st->screenColours = ScreenColours(d);
  Describe(st, d);
}

static void StatsLine(PlayerRun* run, void*) { run->statsText[0] = 0; }

static int Summary(PlayerRun* run, char* out, uint32_t size) {
  WendPlayState* st = St(run);
  if (!st->haveStats || st->stats.framesDecoded == 0) return 0;
  WendPlaySummaryText(out, size, &st->stats, st->peakRate, st->peakFrame, st->screenColours, st->describe);
  return 1;
}

static const PlayerMovieOps kOps = {
    .open = Open,
    .openEndCard = OpenEndCard,
    .close = Close,
    .place = Place,
    .tooEarly = TooEarly,
    .decode = Decode,
    .copy = Copy,
    .changedRects = ChangedRects,
    .lastFrame = LastFrame,
    .advance = Advance,
    .pause = Pause,
    .totals = Totals,
    .statsLine = StatsLine,
    .summary = Summary,
};

// What the player shows of this program.
static PlayerProgram Program(void) {
  PlayerProgram p{};
  p.ops = &kOps;
  p.name = "wendply";
  p.title = p.errorCaption = "WendPlay";
  p.summaryCaption = "Wender Summary";
  p.summaryBoxFlags = (unsigned)PLAYER_BOX_FLAGS | (unsigned)PLAT_MB_OK;
  p.openErrorFormat = " Error opening file: %s.";
  p.displayErrorText = " Error opening graphics buffer.";
  // The closing animation: 2200 ms at most, a click opens the page and
  // ends it; the tests look inside its lettering.
  p.url = kUrl;
  p.clickEndsCard = 1;
  p.endCardMs = 2200;
  p.endCardWidth = WENDPLY_CLOSING_WIDTH;
  p.endCardHeight = WENDPLY_CLOSING_HEIGHT;
  p.probeX = WENDPLY_CLOSING_WIDTH / 2;
  p.probeY = WENDPLY_CLOSING_HEIGHT / 2;
  return p;
}

// The /D codes as the player's mode codes (640 x 400, 640 x 480, 800 x 600,
// 1024 x 768) at any depth of at least high colour.
static const int32_t kModes[5] = {0, 7, 8, 9, 11};

int WendPlayRunState(WendPlayState* st, const char* stored, const char* cmdline) {
  const uint32_t closingMs = st->closingMs;
  *st = WendPlayState{};
  st->closingMs = closingMs;
  st->file = PLAT_FILE_INVALID;
  st->programCopy = Program();
  if (closingMs) st->programCopy.endCardMs = closingMs;
  st->program = &st->programCopy;
  if (!WendPlayParse(st, stored ? stored : WendPlayStoredLine(), cmdline)) {
    WendPlayShowHelp();
    return 1;
  }
  const WendSwitches& s = st->sw;
  if (s.noMMX) WendSetMMX(0);
  // The controller may say at once that it wants no more of us.
  if (s.controller && WendPlayControllerHello(s.controller)) st->controllerForgotten = 1;
  PlayerOptions& o = st->opt;
  o.loops = s.loops;
  o.summary = s.summary;
  o.x = s.x == -1 ? PLAYER_CENTRED : s.x;
  o.y = s.y == -1 ? PLAYER_CENTRED : s.y;
  o.controls = s.controls;
  o.noFocusPause = s.noFocusPause;
  // /I: 1 thin border, 2 and 3 no caption, 4 nothing; +100 on top; +1000
  // no cursor.
  const int32_t look = s.windowStyle % 100;
  o.windowStyle = (look >= 2 && look <= 4 ? 1 : 0) + (s.windowStyle % 1000 >= 100 ? PLAYER_STYLE_TOPMOST : 0);
  o.hideCursor = s.windowStyle >= 1000;
  o.videoMode = s.resolution ? kModes[s.resolution] + 400 : 0;
  o.parent = st->controllerForgotten ? 0 : s.controller;
  WendPlaySoundInstall(s.directSound);
  // The decoder drives its own sound back end: the player's engine has none.
  st->soundSystem = nullptr;
  int code = PlayerRunMain(st);
  WendBlitterDestroy(st->blitter);
  st->blitter = nullptr;
  free(st->keptPicture);
  st->keptPicture = nullptr;
  if (s.controller && !st->controllerForgotten && !PlatFileHungUp(s.controller)) {
    WendPlayControllerTell(s.controller);
    st->controllerTold = 1;
  }
  return code;
}

int WendPlayRun(const char* stored, const char* cmdline) {
  WendPlayState* st = new WendPlayState();
  int code = WendPlayRunState(st, stored, cmdline);
  delete st;
  return code;
}
