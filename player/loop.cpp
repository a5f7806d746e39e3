// The player's spine: start-up, the per-file loop, the message loop with
// its frame steps, the end card and the exit. The movie's calls go through
// the program's table of operations.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/text.h"
#include "platform/font.h"
#include "player/player.h"

static const char kStatsSample[] =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";
enum { kStatsPad = 2 };

// Video mode tables of /D.
const int32_t kPlayerModeWidths[13] = {320, 320, 320, 400, 480, 512, 640, 640, 800, 960, 1024, 1152, 1280};
const int32_t kPlayerModeHeights[13] = {200, 240, 400, 300, 360, 384, 400, 480, 600, 720, 768, 864, 1024};
const int32_t kPlayerModeDepths[7] = {16, 24, 32, 8, 1, 2, 3};

static const PlayerMovieOps* Ops(const PlayerRun* st) { return st->program->ops; }

static int32_t StatsHeight() { return PLAT_FONT_CELL_H + 2 * kStatsPad; }

static void Box(const char* text, const char* caption, unsigned flags) { PlatMessageBox(caption, text, flags); }

static void Destroy(PlayerRun* st) { st->quit = 1; }

static void BlackOut(PlayerRun* st) {
  if (st->window) PlatWindowFill(st->window, nullptr, 0);
}

// Black everywhere but the picture, whose pixels may be the window's own
// (the primary style) and are shown again after it.
static void BlackOutAround(PlayerRun* st) {
  PlayerDisplay* d = st->display;
  if (!d) {
    BlackOut(st);
    return;
  }
  int32_t x0 = d->clientX, y0 = d->clientY, x1 = x0 + d->outputWidth, y1 = y0 + d->outputHeight;
  const PlatRect bands[4] = {{0, 0, 4096, y0}, {0, y1, 4096, 4096}, {0, y0, x0, y1 - y0}, {x1, y0, 4096, y1 - y0}};
  for (const PlatRect& r : bands)
    if (r.w > 0 && r.h > 0) PlatWindowFill(st->window, &r, 0);
}

static void Pause(PlayerRun* st, int on) {
  if (st->movie) Ops(st)->pause(st, st->movie, on);
}

static void TakeSummary(PlayerRun* st) {
  if (st->movie) Ops(st)->totals(st, st->movie);
  st->haveSummary = 1;
}

static void CloseMovie(PlayerRun* st) {
  if (st->movie) Ops(st)->close(st, st->movie);
  st->movie = nullptr;
}

// ---------------------------------------------------------------- window procedure
static void OnEvent(PlayerRun* st, const PlatEvent& e) {
  uint32_t mask = (uint32_t)st->opt.controls;
  if ((e.type == PLAT_EVENT_CHAR || e.type == PLAT_EVENT_FOCUS || e.type == PLAT_EVENT_UNFOCUS) &&
      st->eventCount < 32)
    st->eventFrames[st->eventCount++] = st->framesShown;
  switch (e.type) {
    case PLAT_EVENT_CHAR:
      if (e.code == ' ') {
        if (!(mask & PLAYER_NO_PAUSE)) {
          st->paused = ~st->paused;
          Pause(st, st->paused ? 1 : 0);
        }
      } else if (e.code == 13) {
        if (!(mask & PLAYER_NO_PAUSE)) Pause(st, 0);
      } else if (e.code == '.') {
        if (!(mask & PLAYER_NO_SKIP) && !st->endCard) st->endFlag = 1;
      } else if (e.code == 27) {
        if (!(mask & PLAYER_NO_QUIT)) {
          st->listLoops = 1;
          st->line[0] = 0;
          st->stop = st->endCard ? 2 : 1;
          if (!st->endCard) TakeSummary(st);
          Pause(st, 0);
        }
      }
      break;
    case PLAT_EVENT_FOCUS:
      if (!st->opt.noFocusPause) Pause(st, st->paused ? 1 : 0);
      st->focus = 1;
      break;
    case PLAT_EVENT_UNFOCUS:
      if (!st->opt.noFocusPause) Pause(st, 1);
      st->focus = 0;
      break;
    case PLAT_EVENT_PAINT:
      if (!st->noBlackFill) BlackOutAround(st);
      PlayerDisplayShow(st->display, nullptr, 1);
      break;
    case PLAT_EVENT_MOVED:
      PlayerDisplaySetPosition(st->display, st->x, st->y);
      break;
    case PLAT_EVENT_CLICK:
      if (st->endCard) {
        snprintf(st->lastUrl, sizeof st->lastUrl, "%s", st->program->url);
        // Headless, a click comes from a script: no browser to start.
        if (PlatHasDisplay()) PlatOpenUrl(st->program->url);
        if (st->program->clickEndsCard) st->stop = 2;
      }
      break;
    case PLAT_EVENT_CLOSE:
      // Closing the window ends the playback as Esc does: the summary
      // reports it.
      if (!st->endCard && !st->haveSummary && st->movie) TakeSummary(st);
      Destroy(st);
      break;
  }
}

// ---------------------------------------------------------------- frame step
static void DrawStats(PlayerRun* st) {
  Ops(st)->statsLine(st, st->movie);
  PlatRect rc = st->statsRect;
  if (rc.w <= 0 || rc.h <= 0) return;
  uint32_t* px = (uint32_t*)calloc((size_t)rc.w * rc.h, 4);
  if (!px) return;
  int32_t tw = PlatTextWidth(st->statsText, 1);
  PlatTextDraw(px, rc.w, rc.w, rc.h, rc.w / 2 - tw / 2, kStatsPad, st->statsText, 1, 0xFFFF00, 0);
  PlatWindowDraw(st->window, rc.x, rc.y, rc.w, rc.h, px, rc.w * 4);
  free(px);
}

static void FrameStep(PlayerRun* st) {
  const PlayerMovieOps* ops = Ops(st);
  st->noBlackFill = 0;
  void* m = st->movie;
  char where[64] = "";
  if (ops->decode(st, m, where, sizeof where) && !st->endCard) {
    // A truncated or damaged file: what was decoded stays on screen, the
    // file ends here and the exit tells.
    if (!st->damage[0])
      snprintf(st->damage, sizeof st->damage, "%s is truncated or damaged: %s cannot be read.", st->name, where);
    st->endFlag = 1;
    return;
  }
  PlayerDisplay* d = st->display;
  if (PlayerDisplayLock(d)) {
    ops->copy(st, m, d);
    PlayerDisplayUnlock(d);
  }
  PlatRect rects[PLAYER_MAX_RECTS];
  int32_t n = ops->changedRects(st, m, d ? d->copyFlags : 0, rects);
  PlayerDisplayShow(d, rects, n);
  if (st->endCard) {
    st->endCardFrames++;
    // What the screen shows at the probe point of the card.
    PlatRect at = {st->x + st->program->probeX, st->y + st->program->probeY, 1, 1};
    PlatWindowRead(st->window, &at, &st->endCardPixel);
  } else {
    st->framesShown++;
  }
  if (ops->lastFrame(st, m)) {
    if (--st->fileLoops == 0)
      st->endFlag = 1;
    else
      ops->advance(st, m);
  } else {
    ops->advance(st, m);
  }
  if (st->opt.stats) DrawStats(st);
  if (st->paused) Pause(st, 1);
}

// ---------------------------------------------------------------- end card
static void CenterWindow(PlayerRun* st, PlayerDisplay* d) {
  st->winWidth = d->outputWidth;
  st->winHeight = d->outputHeight;
  PlatWindowPlace(st->window, (st->screenWidth - st->program->endCardWidth) / 2,
                  (st->screenHeight - st->program->endCardHeight) / 2, st->winWidth, st->winHeight);
  st->x = st->y = 0;
}

static void StartEndCard(PlayerRun* st) {
  const int32_t cw = st->program->endCardWidth, ch = st->program->endCardHeight;
  if (!st->haveSummary) TakeSummary(st);
  void* card = Ops(st)->openEndCard(st);
  CloseMovie(st);
  st->movie = card;
  st->endCard = 1;
  st->endCardShown = card != nullptr;
  st->deadline = card ? PlatClockMs() + st->program->endCardMs : 0;
  if (!card) return;
  BlackOut(st);
  st->fileLoops = -1;
  st->opt.stats = 0;
  st->paused = 0;
  PlayerDisplay* d = st->display;
  if (!d || d->width < cw || d->height < ch) {
    uint32_t flags = st->displayFlags & ~PLAYER_STRETCH_MASK;
    if (st->displayFlags & PLAYER_CHANGE_MODE) {
      int32_t code = st->opt.videoMode % 100;
      if (code >= 1 && code <= 13 && (kPlayerModeWidths[code - 1] < cw || kPlayerModeHeights[code - 1] < ch)) {
        flags &= ~(uint32_t)PLAYER_CHANGE_MODE;
        st->displayFlags &= ~(uint32_t)PLAYER_CHANGE_MODE;
        PlayerDisplayClose(d);
        st->display = d = nullptr;
        st->opt.fullScreen = 0;
        PlatWindowRestoreMode(st->window);
        PlatScreenSize(&st->screenWidth, &st->screenHeight, nullptr);
      }
    }
    flags &= ~(uint32_t)PLAYER_CHANGE_MODE;  // a mode still held stays held
    PlayerDisplay* nd = PlayerDisplayOpen(st->window, cw, ch, flags);
    if (!nd && d) {
      // A window holds one texture: the old display goes first.
      PlayerDisplayClose(d);
      st->display = d = nullptr;
      nd = PlayerDisplayOpen(st->window, cw, ch, flags);
    }
    if (!nd) {
      CloseMovie(st);
      return;
    }
    PlayerDisplayClose(d);
    st->display = d = nd;
    if (!st->opt.fullScreen) {
      CenterWindow(st, d);
    } else {
      // The window covers the screen: the card goes to its middle.
      st->x = (st->screenWidth - cw) / 2;
      st->y = (st->screenHeight - ch) / 2;
    }
  } else {
    // The card goes to the middle of the area the picture took on screen.
    int32_t areaW = d->outputWidth, areaH = d->outputHeight;
    PlayerDisplayClear(d, 0);
    // The primary is written in place for the whole display size: the card
    // gets a display of its own size.
    uint32_t flags = st->displayFlags & ~(PLAYER_STRETCH_MASK | (uint32_t)PLAYER_CHANGE_MODE);
    PlayerDisplay* nd =
        d->primary && (d->width != cw || d->height != ch) ? PlayerDisplayOpen(st->window, cw, ch, flags) : nullptr;
    if (nd) {
      PlayerDisplayClose(d);
      st->display = d = nd;
    }
    st->x += (areaW - cw) / 2;
    st->y += (areaH - ch) / 2;
  }
  PlayerDisplaySetStretch(d, d->width, d->height);
  PlayerDisplaySetPosition(d, st->x, st->y);
}

// ---------------------------------------------------------------- message loop
static bool NamesLeft(const PlayerRun* st) {
  for (const char* p = st->line; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return true;
  return false;
}

// Runs until the file ends (returns 1: next file) or the window goes (0).
static int MessageLoop(PlayerRun* st) {
  const PlayerMovieOps* ops = Ops(st);
  uint32_t lastParentCheck = PlatClockMs();
  for (;;) {
    if (st->quit) return 0;
    PlatEvent e;
    if (PlatWindowPoll(st->window, &e)) {
      OnEvent(st, e);
      continue;
    }
    if (st->movie && ops->tooEarly(st, st->movie) && st->stop != 1) {
      st->sleepDebt += 1;
    } else if (st->movie) {
      bool stepped = true;
      if (st->endFlag || st->stop == 1) {
        st->endFlag = 0;
        st->stop = 0;
        Pause(st, 1);
        if (st->endCard) {
          stepped = false;
        } else if (NamesLeft(st)) {
          return 1;
        } else if (--st->listLoops != 0) {
          memcpy(st->line, st->saved, sizeof st->line);
          return 1;
        } else {
          StartEndCard(st);
          stepped = st->movie != nullptr;
        }
      }
      if (stepped && st->movie) FrameStep(st);
    }
    if (st->paused || (!st->focus && !st->opt.noFocusPause)) st->sleepDebt += 5;
    uint32_t now = PlatClockMs();
    if (st->sleepDebt > 0) {
      PlatSleep(st->sleepDebt < 10 ? (uint32_t)st->sleepDebt : 10);
      uint32_t after = PlatClockMs();
      st->sleepDebt -= (int32_t)(after - now);
      if (st->sleepDebt < -100) st->sleepDebt = -100;
      now = after;
    }
    // An interrupt ends the playback as closing the window does.
    if (PlatSignalCaught()) {
      if (!st->endCard && !st->haveSummary && st->movie) TakeSummary(st);
      Destroy(st);
    }
    // The player's window is the front end's child: it goes with it.
    if (st->opt.parent && now - lastParentCheck >= 50) {
      lastParentCheck = now;
      if (PlatFileHungUp(st->opt.parent)) {
        if (!st->endCard && !st->haveSummary && st->movie) TakeSummary(st);
        Destroy(st);
      }
    }
    if (st->endCard && ((int32_t)(now - st->deadline) > 0 || !st->movie || st->stop == 2)) Destroy(st);
  }
}

// ---------------------------------------------------------------- per file
static int Fail(PlayerRun* st, const char* text) {
  if (st->window) PlatWindowShow(st->window, 0);
  Box(text, st->program->errorCaption, PLAT_MB_ICONERROR);
  return 1;
}

static int PlayFile(PlayerRun* st) {
  const PlayerMovieOps* ops = Ops(st);
  const PlayerOptions& s = st->opt;
  const char* error = "";
  st->movie = ops->open(st, &error);
  if (!st->movie) {
    // The message names the file it is about.
    char text[PLAYER_NAME + 160];
    if (st->program->openErrorFormat)
      snprintf(text, sizeof text, st->program->openErrorFormat, st->name);
    else
      snprintf(text, sizeof text, "%s\n\n%s", error && *error ? error : "Error opening file.", st->name);
    return -Fail(st, text);
  }
  size_t used = strlen(st->opened);
  snprintf(st->opened + used, sizeof st->opened - used, "%s\n", st->name);
  // Picture and output size.
  int32_t width, height, ow, oh;
  st->displayFlags &= ~PLAYER_STRETCH_MASK;
  ops->place(st, st->movie, &width, &height, &ow, &oh);
  if (s.fullScreen || s.stats) st->noBlackFill = 0;
  PlayerDisplay* d = PlayerDisplayOpen(st->window, width, height, st->displayFlags);
  if (!d && st->kept) {
    PlayerDisplayClose(st->kept);
    st->kept = nullptr;
    d = PlayerDisplayOpen(st->window, width, height, st->displayFlags);
  }
  if (!d) return -Fail(st, st->program->displayErrorText ? st->program->displayErrorText : PlayerDisplayError());
  PlayerDisplayClose(st->kept);
  st->kept = nullptr;
  st->display = d;
  if ((st->displayFlags & PLAYER_CHANGE_MODE) && !d->holdsMode && !st->modeNoticeShown) {
    // No mode change here: the picture keeps the size the mode would have
    // given, in a window (or full screen with /W-1 /H-1).
    st->modeNoticeShown = 1;
    fprintf(stderr, "%s: the display mode cannot be changed to %i x %i here; playing as on a %i x %i screen instead\n",
            st->program->name, (int)st->screenWidth, (int)st->screenHeight, (int)st->screenWidth,
            (int)st->screenHeight);
  }
  // The mode is set by the first display and kept by the later ones; the
  // screen is then the size it really has. A mode that could not be set
  // keeps its size: the pictures play as they would on that screen.
  if ((st->displayFlags & PLAYER_CHANGE_MODE) && d->holdsMode)
    PlatScreenSize(&st->screenWidth, &st->screenHeight, nullptr);
  PlayerDisplaySetStretch(d, ow, oh);
  st->outputWidth = d->outputWidth;
  st->outputHeight = d->outputHeight;
  st->stretchFlags = st->displayFlags & PLAYER_STRETCH_MASK;
  snprintf(st->styleName, sizeof st->styleName, "%s", PlayerDisplayStyleName(d));
  // Window position.
  int32_t winW = d->outputWidth, winH = d->outputHeight;
  const bool centred = st->x == PLAYER_CENTRED;
  if (centred) st->x = winW > st->screenWidth ? 0 : (st->screenWidth - winW) / 2 / 4 * 4;
  if (st->y == PLAYER_CENTRED) st->y = winH > st->screenHeight ? 0 : (st->screenHeight - winH) / 2;
  int32_t placeX, placeY;
  if (s.fullScreen) {
    // The window covers the screen; X, Y place the picture inside it.
    PlayerDisplayAdjustWindow(d, &st->x, &st->y);
    placeX = 0;
    placeY = 0;
    winW = st->screenWidth;
    winH = st->screenHeight;
  } else {
    placeX = st->x;
    placeY = st->y;
    st->x = st->y = 0;
  }
  if (s.stats) {
    char sample[101];
    snprintf(sample, sizeof sample, "%s", kStatsSample);
    int32_t tw = PlatTextWidth(sample, 1) + 8, th = StatsHeight();
    st->statsRect = PlatRect{0, st->y, winW, th};
    if (winW < tw) {
      int32_t grow = (tw - winW) / 2 / 4 * 4;
      st->x += grow;
      // A centred window stays centred around its picture.
      if (!s.fullScreen && centred) placeX = placeX > grow ? placeX - grow : 0;
      winW = tw;
      st->statsRect.w = tw;
    }
    st->y += th;
    winH += th;
  }
  st->winWidth = winW;
  st->winHeight = winH;
  PlatWindowPlace(st->window, placeX, placeY, winW, winH);
  PlatWindowShow(st->window, 1);
  if (s.fullScreen && !d->holdsMode) PlatWindowFullscreen(st->window, 1);
  if (!st->noBlackFill) BlackOut(st);
  PlayerDisplaySetPosition(d, st->x, st->y);
  // A picture written on every other output line: the lines in between are
  // black.
  if (st->alternateLines) {
    st->noBlackFill = 0;
    PlatRect pic = {st->x, st->y, d->outputWidth, d->outputHeight};
    PlatWindowFill(st->window, &pic, 0);
  }
  return MessageLoop(st);
}

// ---------------------------------------------------------------- entry
int PlayerRunMain(PlayerRun* st) {
  const PlayerOptions& s = st->opt;
  PlatProgramPath(st->module, sizeof st->module);
  st->x = s.x;
  st->y = s.y;
  if (s.fullScreen) st->opt.windowStyle = 2 + (s.windowStyle >= PLAYER_STYLE_TOPMOST ? PLAYER_STYLE_TOPMOST : 0);
  st->displayFlags = (uint32_t)s.style & PLAYER_STYLE_MASK;
  if (s.style > 10 || s.style < 0) st->displayFlags = PLAYER_STYLE_MASK;
  if (!PlatVideoInit()) {
    Box("Error creating window.", "Windows", PLAT_MB_ICONERROR);
    return 1;
  }
  PlatScreenSize(&st->screenWidth, &st->screenHeight, nullptr);
  if (s.videoMode) {
    int32_t code = s.videoMode % 100, depth = kPlayerModeDepths[s.videoMode / 100];
    st->displayFlags |= PLAYER_CHANGE_MODE;
    st->screenWidth = kPlayerModeWidths[code - 1];
    st->screenHeight = kPlayerModeHeights[code - 1];
    PlayerDisplaySetMode(st->screenWidth, st->screenHeight, depth);
  }
  unsigned wflags = (s.windowStyle % 100 ? PLAT_WIN_NOCAPTION : 0) |
                    (s.windowStyle >= PLAYER_STYLE_TOPMOST ? PLAT_WIN_TOPMOST : 0) |
                    (s.hideCursor ? PLAT_WIN_NOCURSOR : 0);
  st->noBlackFill = 1;
  // The parent window is the controlling front end's descriptor: it must be
  // open for the window to be made.
  if (!(s.parent && PlatFileHungUp(s.parent))) st->window = PlatWindowCreate(st->program->title, wflags);
  if (!st->window) {
    Box("Error creating window.", "Windows", PLAT_MB_ICONERROR);
    PlatVideoQuit();
    return 1;
  }
  PcSoundSelect(st->soundSystem, nullptr);
  memcpy(st->saved, st->line, sizeof st->saved);
  PlayerTakeName(st->line, st->name, sizeof st->name);
  st->listLoops = 1;
  st->fileLoops = s.loops;
  if (NamesLeft(st)) {
    st->listLoops = s.loops;
    st->fileLoops = 1;
  }
  int code = 0;
  for (;;) {
    int r = PlayFile(st);
    if (r < 0) {
      code = 1;
      break;
    }
    if (r == 0) break;
    // Between files.
    CloseMovie(st);
    st->kept = st->display;
    st->display = nullptr;
    st->fileLoops = 1;
    if (!s.fullScreen) PlatWindowGetPlace(st->window, &st->x, &st->y, nullptr, nullptr);
    if (!PlayerTakeName(st->line, st->name, sizeof st->name)) break;
  }
  // The window is gone: the exit.
  char* text = st->name;
  bool box = s.summary && code == 0 && st->haveSummary && Ops(st)->summary(st, text, sizeof st->name);
  CloseMovie(st);
  PlayerDisplayClose(st->display);
  PlayerDisplayClose(st->kept);
  st->display = st->kept = nullptr;
  PlatWindowDestroy(st->window);
  st->window = nullptr;
  if (box) {
    PlatSleep(10);
    Box(text, st->program->summaryCaption, st->program->summaryBoxFlags ? st->program->summaryBoxFlags & 0xFFu : (unsigned)PLAT_MB_ICONINFO);
  }
  if (st->damage[0] && code == 0) {
    Box(st->damage, st->program->errorCaption, PLAT_MB_ICONERROR);
    code = 1;
  }
  PcSoundSelect(nullptr, nullptr);
  PlatVideoQuit();
  return code;
}

void PlayerHelp(const char* text, const char* caption) {
  std::string out;
  for (const char* p = text; *p; p++) {
    if (*p == '\r') continue;  // the terminal takes plain line ends
    if (*p != '\t') {
      out += *p;
      continue;
    }
    const size_t line = out.rfind('\n');
    const size_t column = out.size() - (line == std::string::npos ? 0 : line + 1);
    out.append(8 - column % 8, ' ');
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  fputs(out.c_str(), stdout);
  fflush(stdout);
  if (PlatHasDisplay()) Box(text, caption, PLAT_MB_ICONINFO);
}

void PlayerDuration(char* out, uint32_t size, uint32_t ms) { KorDuration(out, size, ms); }

static bool Blank(char c) { return (unsigned char)c <= ' ' && c; }

int PlayerTakeName(char* text, char* out, uint32_t size) {
  char* p = text;
  while (Blank(*p)) p++;
  if (!*p) {
    text[0] = 0;
    return 0;
  }
  char* start = p;
  char* end;
  if (*p == '"') {
    start = ++p;
    while (*p && *p != '"') p++;
    end = p;
    if (*p) p++;
  } else {
    while (*p && !Blank(*p)) p++;
    end = p;
  }
  size_t n = (size_t)(end - start);
  if (n >= size) n = size - 1;
  memcpy(out, start, n);
  out[n] = 0;
  while (Blank(*p)) p++;
  if (*p == ',') p++;
  memmove(text, p, strlen(p) + 1);
  return 1;
}
