// The player's spine: start-up, the per-file loop, the message loop with
// its frame steps, the end card and the exit.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vornplay/endcard.h"
#include "platform/font.h"
#include "vornplay/player.h"
#include "vornplay/sound.h"

// The single state shared by the event handler, the frame steps and the per-file loop;
// VornPlayState exposes it read-only.
static PlayerState g_st;

const PlayerState* VornPlayState(void) { return &g_st; }

static const char kUrl[] = "https://kor-video-tools.example/vornplay?from=vornplay&ver=1.0q";
// This is a worst-case stats line, used only to measure how wide the stats band must be.
static const char kStatsSample[] =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";
enum { kStatsPad = 2 };

// Video mode tables of /D.
static const int32_t kModeWidths[13] = {320, 320, 320, 400, 480, 512, 640, 640, 800, 960, 1024, 1152, 1280};
// /D codes 1 to 13 index these two tables at code-1, and the hundreds digit of /D indexes
// kModeDepths.
static const int32_t kModeHeights[13] = {200, 240, 400, 300, 360, 384, 400, 480, 600, 720, 768, 864, 1024};
static const int32_t kModeDepths[7] = {16, 24, 32, 8, 1, 2, 3};

// The stats band is one font cell high with kStatsPad pixels above and below.
static int32_t StatsHeight() { return PLAT_FONT_CELL_H + 2 * kStatsPad; }

static void Box(const char* text, const char* caption, unsigned flags) { PlatMessageBox(caption, text, flags); }

static void Destroy(PlayerState* st) { st->quit = 1; }

static void BlackOut(PlayerState* st) {
  if (st->window) PlatWindowFill(st->window, nullptr, 0);
}

// Black everywhere but the picture, whose pixels may be the window's own
// (the primary style) and are shown again after it.
static void BlackOutAround(PlayerState* st) {
  PlayerDisplay* d = st->display;
  if (!d) {
    BlackOut(st);
    return;
  }
  int32_t x0 = d->clientX, y0 = d->clientY, x1 = x0 + d->outputWidth, y1 = y0 + d->outputHeight;
  // The four bands are above, below, left of and right of the picture; 4096 is used as an extent
  // that runs past the window. Empty bands are skipped, for example the left band when the picture
  // starts at x 0.
  const PlatRect bands[4] = {{0, 0, 4096, y0}, {0, y1, 4096, 4096}, {0, y0, x0, y1 - y0}, {x1, y0, 4096, y1 - y0}};
  for (const PlatRect& r : bands)
    if (r.w > 0 && r.h > 0) PlatWindowFill(st->window, &r, 0);
}

// Totals are read from the open movie handle, and haveSummary stops later paths from reading them
// again.
static void TakeSummary(PlayerState* st) {
  VornReadTotals(st->handle, &st->summary);
  st->haveSummary = 1;
}

// ---------------------------------------------------------------- window procedure
static void OnEvent(PlayerState* st, const PlatEvent& e) {
  // The controls bits switch keys off: bit 0 for Space and Enter, bit 1 for '.', bit 2 for Esc.
  uint32_t mask = (uint32_t)st->sw.controls;
  // The shown-frame count at each key and focus event is logged, up to 32 entries.
  if ((e.type == PLAT_EVENT_CHAR || e.type == PLAT_EVENT_FOCUS || e.type == PLAT_EVENT_UNFOCUS) &&
      st->eventCount < 32)
    st->eventFrames[st->eventCount++] = st->framesShown;
  switch (e.type) {
    case PLAT_EVENT_CHAR:
      if (e.code == ' ') {
        if (!(mask & 1)) {
          // The complement flips paused between 0 and all ones, and the decoder is paused to
          // match.
          st->paused = ~st->paused;
          VornSetPaused(st->handle, st->paused ? 1 : 0);
        }
      } else if (e.code == 13) {
        if (!(mask & 1)) VornSetPaused(st->handle, 0);
      } else if (e.code == '.') {
        if (!(mask & 2) && !st->endCard) st->endFlag = 1;
      } else if (e.code == 27) {
        // Esc clears the remaining names and sets listLoops to 1, so the loop neither opens
        // another file nor repeats the list and goes on to the end card. On the card itself, stop
        // 2 ends the run instead.
        if (!(mask & 4)) {
          st->listLoops = 1;
          st->line[0] = 0;
          st->stop = st->endCard ? 2 : 1;
          if (!st->endCard) TakeSummary(st);
          VornSetPaused(st->handle, 0);
        }
      }
      break;
    case PLAT_EVENT_FOCUS:
      // Regaining focus restores the user's own pause state rather than always resuming.
      if (!st->sw.noFocusPause) VornSetPaused(st->handle, st->paused ? 1 : 0);
      st->focus = 1;
      break;
    case PLAT_EVENT_UNFOCUS:
      if (!st->sw.noFocusPause) VornSetPaused(st->handle, 1);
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
        // The last URL is recorded even headless, so a scripted click can be checked without
        // starting a browser.
        snprintf(st->lastUrl, sizeof st->lastUrl, "%s", kUrl);
        // Headless, a click comes from a script: no browser to start.
        if (PlatHasDisplay()) PlatOpenUrl(kUrl);
      }
      break;
    case PLAT_EVENT_CLOSE:
      // Closing the window ends the playback as Esc does: the summary
      // reports it.
      if (!st->endCard && !st->haveSummary && st->handle) TakeSummary(st);
      Destroy(st);
      break;
  }
}

// ---------------------------------------------------------------- frame step
static void DrawStats(PlayerState* st) {
  VornRecent r;
  VornReadRecent(st->handle, &r, 0);
  // This builds the same stats text as StatsLine in movie.cpp and then draws it into the stats
  // band.
  uint32_t ms = r.windowTime ? r.windowTime : 1;
  uint32_t fps = (uint32_t)((uint64_t)r.frames * 10000 / ms);
  uint32_t buf = (uint32_t)(((uint64_t)r.fill + 1) * 1000 / ((uint64_t)r.fillTarget + 1) + 5) / 10;
  snprintf(st->statsText, sizeof st->statsText,
           "Fr: %i, FPS: %i.%0i, Buf: %i%%, Vid: %i%%, Aud: %i%%, Blit: %i%%, Read: %i%%, Back: %i%%, Rate: %i",
           (int)r.frame, (int)(fps / 10), (int)(fps % 10), (int)buf,
           (int)((uint64_t)r.videoTime * 100 / ms), (int)((uint64_t)r.audioTime * 100 / ms),
           (int)((uint64_t)r.blitTime * 100 / ms),
           (int)(((uint64_t)r.frameReadTime + r.backgroundTime) * 100 / ms),
           (int)((uint64_t)r.busyReadAheadTime * 100 / ms), (int)r.dataRate);
  PlatRect rc = st->statsRect;
  if (rc.w <= 0 || rc.h <= 0) return;
  // The band is drawn from a zeroed 32-bit buffer, with the text centred horizontally and
  // kStatsPad pixels down in yellow.
  uint32_t* px = (uint32_t*)calloc((size_t)rc.w * rc.h, 4);
  if (!px) return;
  int32_t tw = PlatTextWidth(st->statsText, 1);
  PlatTextDraw(px, rc.w, rc.w, rc.h, rc.w / 2 - tw / 2, kStatsPad, st->statsText, 1, 0xFFFF00, 0);
  PlatWindowDraw(st->window, rc.x, rc.y, rc.w, rc.h, px, rc.w * 4);
  free(px);
}

static void FrameStep(PlayerState* st) {
  // Once the first frame has been stepped, later paints black out the area around the picture.
  st->noBlackFill = 0;
  VornHandle* h = st->handle;
  VornDecodeFrame(h);
  // A read error on the end card is ignored; on a movie it ends the file. Only the first damage
  // message is kept, and it is shown at exit.
  if (h->readError && !st->endCard) {
    // A truncated or damaged file: what was decoded stays on screen, the
    // file ends here and the exit tells.
    if (!st->damage[0])
      snprintf(st->damage, sizeof st->damage, "%s is truncated or damaged: frame %u of %u cannot be read.",
               st->name, h->frameNumber, h->frames);
    st->endFlag = 1;
    return;
  }
  PlayerDisplay* d = st->display;
  if (PlayerDisplayLock(d)) {
    // The frame is copied only while the display lock succeeds. The changed rectangles are still
    // asked for and shown either way.
    VornCopyFrame(h, d->pixels, d->pitch, d->lockHeight, 0, 0, d->copyFlags);
    PlayerDisplayUnlock(d);
  }
  uint32_t n = VornChangedRects(h, d ? d->copyFlags : 0);
  PlayerDisplayShow(d, h->rects, (int32_t)n);
  if (st->endCard) {
    st->endCardFrames++;
    // What the screen shows inside the card's play button.
    PlatRect at = {st->x + VORN_END_CARD_WIDTH / 2, st->y + 24, 1, 1};
    PlatWindowRead(st->window, &at, &st->endCardPixel);
  } else
    st->framesShown++;
  // At the last frame, fileLoops counts down the repeats. On the end card fileLoops starts at -1,
  // so it never reaches zero and the card repeats until its deadline.
  if (h->frameNumber == h->frames) {
    if (--st->fileLoops == 0)
      st->endFlag = 1;
    else
      VornAdvanceFrame(h);
  } else {
    VornAdvanceFrame(h);
  }
  if (st->sw.stats) DrawStats(st);
  // The decoder is paused again after advancing while the user pause holds.
  if (st->paused) VornSetPaused(h, 1);
}

// ---------------------------------------------------------------- end card
static void CenterWindow(PlayerState* st, PlayerDisplay* d) {
  st->winWidth = d->outputWidth;
  st->winHeight = d->outputHeight;
  // The window is centred for the card's size, and the picture then sits at the window origin.
  PlatWindowPlace(st->window, (st->screenWidth - VORN_END_CARD_WIDTH) / 2,
                  (st->screenHeight - VORN_END_CARD_HEIGHT) / 2, st->winWidth, st->winHeight);
  st->x = st->y = 0;
}

static void StartEndCard(PlayerState* st) {
  // The movie's totals are taken before its handle is closed. The card is opened first, so the
  // movie handle is closed even when the card fails.
  if (!st->haveSummary) TakeSummary(st);
  VornPresetMemorySize(kVornEndCardBytes);
  VornHandle* card = VornOpen((const char*)kVornEndCard, VORN_OPEN_MEMORY);
  VornClose(st->handle);
  st->handle = card;
  if (st->file != PLAT_FILE_INVALID) {
    PlatFileClose(st->file);
    st->file = PLAT_FILE_INVALID;
  }
  st->endCard = 1;
  st->endCardShown = card != nullptr;
  // The card shows for 2250 ms. If it failed to open, the handle is null and the message loop ends
  // the run on its next pass.
  st->deadline = card ? PlatClockMs() + 2250 : 0;
  if (!card) return;
  BlackOut(st);
  st->fileLoops = -1;
  st->sw.stats = 0;
  st->paused = 0;
  PlayerDisplay* d = st->display;
  if (!d || d->width < VORN_END_CARD_WIDTH || d->height < VORN_END_CARD_HEIGHT) {
    uint32_t flags = st->displayFlags & ~PLAYER_STRETCH_MASK;
    // A /D mode whose table size is smaller than the card is given up: the display is closed, the
    // screen mode restored and the real screen size read again. For example, code 1 (320x200) is
    // dropped when the card is larger.
    if (st->displayFlags & PLAYER_CHANGE_MODE) {
      int32_t code = st->sw.videoMode % 100;
      if (code >= 1 && code <= 13 &&
          (kModeWidths[code - 1] < VORN_END_CARD_WIDTH || kModeHeights[code - 1] < VORN_END_CARD_HEIGHT)) {
        flags &= ~(uint32_t)PLAYER_CHANGE_MODE;
        st->displayFlags &= ~(uint32_t)PLAYER_CHANGE_MODE;
        PlayerDisplayClose(d);
        st->display = d = nullptr;
        st->sw.fullScreen = 0;
        PlatWindowRestoreMode(st->window);
        PlatScreenSize(&st->screenWidth, &st->screenHeight, nullptr);
      }
    }
    flags &= ~(uint32_t)PLAYER_CHANGE_MODE;  // a mode still held stays held
    PlayerDisplay* nd = PlayerDisplayOpen(st->window, VORN_END_CARD_WIDTH, VORN_END_CARD_HEIGHT, flags);
    // If the card's display cannot open beside the old one, the old one is closed and the open is
    // tried once more.
    if (!nd && d) {
      // A window holds one texture: the old display goes first.
      PlayerDisplayClose(d);
      st->display = d = nullptr;
      nd = PlayerDisplayOpen(st->window, VORN_END_CARD_WIDTH, VORN_END_CARD_HEIGHT, flags);
    }
    // Without a display the card handle is closed; the null handle ends the loop.
    if (!nd) {
      VornClose(st->handle);
      st->handle = nullptr;
      return;
    }
    PlayerDisplayClose(d);
    st->display = d = nd;
    if (!st->sw.fullScreen) {
      CenterWindow(st, d);
    } else {
      // The window covers the screen: the card goes to its middle.
      st->x = (st->screenWidth - VORN_END_CARD_WIDTH) / 2;
      st->y = (st->screenHeight - VORN_END_CARD_HEIGHT) / 2;
    }
  } else {
    // The card goes to the middle of the area the picture took on screen.
    int32_t areaW = d->outputWidth, areaH = d->outputHeight;
    PlayerDisplayClear(d, 0);
    // The primary is written in place for the whole display size: the card
    // gets a display of its own size.
    uint32_t flags = st->displayFlags & ~(PLAYER_STRETCH_MASK | (uint32_t)PLAYER_CHANGE_MODE);
    // A display large enough is kept and cleared. A primary display of a different size is swapped
    // for one of the card's size, because the primary is written for its whole size.
    PlayerDisplay* nd = d->primary && (d->width != VORN_END_CARD_WIDTH || d->height != VORN_END_CARD_HEIGHT)
                            ? PlayerDisplayOpen(st->window, VORN_END_CARD_WIDTH, VORN_END_CARD_HEIGHT, flags)
                            : nullptr;
    if (nd) {
      PlayerDisplayClose(d);
      st->display = d = nd;
    }
    // The card is centred in the area the picture used, for example an area 200 pixels wider than
    // the card moves it 100 pixels right.
    st->x += (areaW - VORN_END_CARD_WIDTH) / 2;
    st->y += (areaH - VORN_END_CARD_HEIGHT) / 2;
  }
  PlayerDisplaySetStretch(d, d->width, d->height);
  PlayerDisplaySetPosition(d, st->x, st->y);
}

// ---------------------------------------------------------------- message loop
static bool NamesLeft(const PlayerState* st) {
  // Only whitespace counts as empty, so a line of blanks has no names left.
  for (const char* p = st->line; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return true;
  return false;
}

// Runs until the file ends (returns 1: next file) or the window goes (0).
static int MessageLoop(PlayerState* st) {
  uint32_t lastParentCheck = PlatClockMs();
  for (;;) {
    if (st->quit) return 0;
    PlatEvent e;
    if (PlatWindowPoll(st->window, &e)) {
      OnEvent(st, e);
      continue;
    }
    // While the decoder says it is too early, the loop sleeps 1 ms instead of stepping, unless an
    // Esc stop is pending.
    if (st->handle && VornTooEarly(st->handle) && st->stop != 1) {
      st->sleepDebt += 1;
    } else if (st->handle) {
      bool stepped = true;
      // A finished file or an Esc is handled once, with the decoder paused. If more names remain,
      // control returns to the next file. Otherwise the saved list is replayed while listLoops,
      // decremented first, stays nonzero. When it reaches zero, the end card starts.
      if (st->endFlag || st->stop == 1) {
        st->endFlag = 0;
        st->stop = 0;
        VornSetPaused(st->handle, 1);
        if (st->endCard) {
          stepped = false;
        } else if (NamesLeft(st)) {
          return 1;
        } else if (--st->listLoops != 0) {
          memcpy(st->line, st->saved, sizeof st->line);
          return 1;
        } else {
          StartEndCard(st);
          stepped = st->handle != nullptr;
        }
      }
      if (stepped && st->handle) FrameStep(st);
    }
    // Being paused, or unfocused with focus pausing on, adds 5 ms so the loop idles.
    if (st->paused || (!st->focus && !st->sw.noFocusPause)) st->sleepDebt += 5;
    uint32_t now = PlatClockMs();
    if (st->sleepDebt > 0) {
      // Each sleep lasts at most 10 ms, and the time that actually passed is subtracted. The debt
      // is floored at -100 so one long stall cannot cancel many later sleeps.
      PlatSleep(st->sleepDebt < 10 ? (uint32_t)st->sleepDebt : 10);
      uint32_t after = PlatClockMs();
      st->sleepDebt -= (int32_t)(after - now);
      if (st->sleepDebt < -100) st->sleepDebt = -100;
      now = after;
    }
    // The player's window is the front end's child: it goes with it.
    if (st->sw.parent && now - lastParentCheck >= 50) {
      lastParentCheck = now;
      if (PlatFileHungUp(st->sw.parent)) {
        if (!st->endCard && !st->haveSummary && st->handle) TakeSummary(st);
        Destroy(st);
      }
    }
    // The card ends after its deadline, when it has no handle, or on Esc (stop 2). The signed
    // difference keeps the deadline test right across clock wrap.
    if (st->endCard && ((int32_t)(now - st->deadline) > 0 || !st->handle || st->stop == 2)) Destroy(st);
  }
}

// ---------------------------------------------------------------- per file
static int Fail(PlayerState* st, const char* text) {
  // The window is hidden first so the error box is not left behind it. The return is 1 so callers
  // can negate it into -1.
  if (st->window) PlatWindowShow(st->window, 0);
  Box(text, "Vorn Error", PLAT_MB_ICONERROR);
  return 1;
}

// Opens the current name; null with the error text in *error.
static VornHandle* OpenName(PlayerState* st, const char** error) {
  char* name = st->name;
  // The last '|' splits "FILE|N", so the file part itself may contain '|'.
  const char* bar = strrchr(name, '|');
  if (name[0] == ':' || bar) {
    char path[PLAYER_NAME];
    const char* offset;
    if (name[0] == ':') {
      snprintf(path, sizeof path, "%s", st->module);
      offset = name + 1;
      *error = "Error opening EXE file.";
    } else {
      snprintf(path, sizeof path, "%.*s", (int)(bar - name), name);
      offset = bar + 1;
      *error = "Error opening file.";
    }
    // The offset is decimal. The open fails unless the seek lands exactly on it.
    int64_t at = strtoll(offset, nullptr, 10);
    st->file = PlatFileOpen(path, PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_SEQUENTIAL);
    if (st->file == PLAT_FILE_INVALID) return nullptr;
    if (PlatFileSeek(st->file, at, 0) != at) return nullptr;
    VornHandle* h = VornOpen(VORN_FD_NAME(st->file), st->openFlags | VORN_OPEN_HANDLE);
    if (!h) *error = VornErrorText();
    return h;
  }
  // A name without an extension gets ".vrn".
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  // Only the part after the last '/' is checked for a '.'. ".vrn" is appended only when its 4
  // characters and the terminator still fit.
  if (!strchr(base, '.') && strlen(name) + 5 < sizeof st->name) strcat(name, ".vrn");
  VornHandle* h = VornOpen(name, st->openFlags);
  if (!h) *error = VornErrorText();
  return h;
}

static int PlayFile(PlayerState* st) {
  PlayerSwitches& s = st->sw;
  if (s.rateNum != -1 && s.rateDen != -1) VornPresetFrameRate(s.rateNum, s.rateDen);
  if (s.track) VornPresetTrack(s.track);
  if (s.readSpeed) VornPresetReadSpeed(s.readSpeed);
  if (s.readBuffer != -1) VornPresetReadBuffer(s.readBuffer);
  // error starts as an empty string; an empty or null error falls back to the generic text.
  const char* error = "";
  st->handle = OpenName(st, &error);
  if (!st->handle) {
    // The message names the file it is about.
    char text[PLAYER_NAME + 160];
    snprintf(text, sizeof text, "%s\n\n%s", error && *error ? error : "Error opening file.", st->name);
    // The negated Fail result, -1, tells Run that the file failed.
    return -Fail(st, text);
  }
  VornHandle* h = st->handle;
  size_t used = strlen(st->opened);
  // The list of opened names grows by one line per file, within the buffer's size.
  snprintf(st->opened + used, sizeof st->opened - used, "%s\n", st->name);
  // Output size.
  uint32_t bw, bh;
  // Stretch bits left from the previous file are cleared before the new picture is classified.
  st->displayFlags &= ~PLAYER_STRETCH_MASK;
  int32_t ow = PlayerClassify(s.wNum, s.wDen, (int32_t)h->width, PLAYER_W_REDUCE, st->screenWidth, &bw);
  int32_t oh = PlayerClassify(s.hNum, s.hDen, (int32_t)h->height, PLAYER_H_REDUCE, st->screenHeight, &bh);
  st->displayFlags |= bw | bh;
  // On a real screen a doubled or stretched picture larger than it is
  // fitted to it instead of running off it.
  if (PlatHasDisplay()) {
    const int32_t fw0 = ow, fh0 = oh;
    PlayerFitToScreen(&ow, &oh, st->screenWidth, st->screenHeight);
    if (ow != fw0 || oh != fh0) {
      st->displayFlags &= ~PLAYER_STRETCH_MASK;
      st->displayFlags |= PlayerStretchKind(ow, (int32_t)h->width, PLAYER_W_REDUCE) |
                          PlayerStretchKind(oh, (int32_t)h->height, PLAYER_H_REDUCE);
    }
  }
  // The planar copy of the YV12 styles writes the picture at its own size
  // whatever the display option: those surfaces stretch instead.
  const uint32_t style = st->displayFlags & PLAYER_STYLE_MASK;
  const bool planar = style == 3 || style == 6;
  // This is the same three-bit option field that Option reads in movie.cpp.
  const uint32_t option = h->flags >> VORN_OPTION_SHIFT & 7;
  if (planar && option >= 1 && option <= 6) {
    // Options 3 to 5 halve the width, and options 1, 2, 4 and 5 halve the height.
    if (option >= 3 && option <= 5) h->width /= 2;
    if (option == 1 || option == 2 || option == 4 || option == 5) h->height /= 2;
    h->flags &= ~VORN_OPEN_OPTION(7);
    st->displayFlags &= ~PLAYER_STRETCH_MASK;
    st->displayFlags |= PlayerStretchKind(ow, (int32_t)h->width, PLAYER_W_REDUCE) |
                        PlayerStretchKind(oh, (int32_t)h->height, PLAYER_H_REDUCE);
  }
  // The decoder doubles instead of stretching when it can.
  if (!planar && (h->flags & VORN_OPEN_OPTION(7)) == 0) {
    int32_t w = (int32_t)h->width, ht = (int32_t)h->height;
    // The option is 1 for double height only, 3 for double width only and 4 for both. The handle's
    // size is then doubled to match.
    int opt = ow == w && oh == 2 * ht ? 1 : ow == 2 * w && oh == ht ? 3 : ow == 2 * w && oh == 2 * ht ? 4 : 0;
    if (opt) {
      st->displayFlags &= ~PLAYER_STRETCH_MASK;
      if (opt != 3) h->height *= 2;
      if (opt != 1) h->width *= 2;
      h->flags |= VORN_OPEN_OPTION(opt);
    }
  }
  if (s.fullScreen || s.stats) st->noBlackFill = 0;
  PlayerDisplay* d = PlayerDisplayOpen(st->window, (int32_t)h->width, (int32_t)h->height, st->displayFlags);
  // A display kept from the previous file may block a second one, so it is closed and the open
  // tried again.
  if (!d && st->kept) {
    PlayerDisplayClose(st->kept);
    st->kept = nullptr;
    d = PlayerDisplayOpen(st->window, (int32_t)h->width, (int32_t)h->height, st->displayFlags);
  }
  if (!d) return -Fail(st, PlayerDisplayError());
  // The kept display is closed once the new one is open.
  PlayerDisplayClose(st->kept);
  st->kept = nullptr;
  st->display = d;
  // The notice that no mode change happened is printed at most once per run.
  if ((st->displayFlags & PLAYER_CHANGE_MODE) && !d->holdsMode && !st->modeNoticeShown) {
    // No mode change here: the picture keeps the size the mode would have
    // given, in a window (or full screen with /W-1 /H-1).
    st->modeNoticeShown = 1;
    fprintf(stderr, "vornplay: the display mode cannot be changed to %i x %i here; playing as on a %i x %i screen instead\n",
            (int)st->screenWidth, (int)st->screenHeight, (int)st->screenWidth, (int)st->screenHeight);
  }
  // The mode is set by the first display and kept by the later ones; the
  // screen is then the size it really has. A mode that could not be set
  // keeps its size: the pictures play as they would on that screen.
  if ((st->displayFlags & PLAYER_CHANGE_MODE) && d->holdsMode)
    PlatScreenSize(&st->screenWidth, &st->screenHeight, nullptr);
  PlayerDisplaySetStretch(d, ow, oh);
  st->pictureWidth = (int32_t)h->width;
  st->pictureHeight = (int32_t)h->height;
  st->outputWidth = d->outputWidth;
  st->outputHeight = d->outputHeight;
  st->handleFlags = h->flags;
  st->rate = h->rate;
  st->rateDivisor = h->rateDivisor;
  st->stretchFlags = st->displayFlags & PLAYER_STRETCH_MASK;
  snprintf(st->styleName, sizeof st->styleName, "%s", PlayerDisplayStyleName(d));
  // Window position.
  int32_t winW = d->outputWidth, winH = d->outputHeight;
  // -3000 in x or y means centre. Centred x is rounded down to a multiple of 4: on a 1024-wide
  // screen a 330-wide window gives 694/2 = 347, then 344.
  const bool centred = st->x == -3000;
  if (centred) {
    st->x = winW > st->screenWidth ? 0 : (st->screenWidth - winW) / 2 / 4 * 4;
  }
  if (st->y == -3000) st->y = winH > st->screenHeight ? 0 : (st->screenHeight - winH) / 2;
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
    // In a window, X and Y are the window's place and the picture is at the window origin.
    st->x = st->y = 0;
  }
  // The stats band sits above the picture, which moves down by the band's height. A window
  // narrower than the sample line widens by whole multiples of 4 on each side. For example, text
  // 700 and window 320 give (380/2)/4*4 = 188 pixels of shift.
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
  // The window goes full screen only when the display does not already hold a mode.
  if (s.fullScreen && !d->holdsMode) PlatWindowFullscreen(st->window, 1);
  if (!st->noBlackFill) BlackOut(st);
  PlayerDisplaySetPosition(d, st->x, st->y);
  // For options 2, 5 and 6 the picture area is filled black once before playing.
  uint32_t opt = (h->flags >> 28) & 7;
  if (opt == 2 || opt == 5 || opt == 6) {
    st->noBlackFill = 0;
    PlatRect pic = {st->x, st->y, d->outputWidth, d->outputHeight};
    PlatWindowFill(st->window, &pic, 0);
  }
  return MessageLoop(st);
}

static void CloseFile(PlayerState* st) {
  VornClose(st->handle);
  st->handle = nullptr;
  // The handle is closed before the embedded file it reads from.
  if (st->file != PLAT_FILE_INVALID) PlatFileClose(st->file);
  st->file = PLAT_FILE_INVALID;
}

// ---------------------------------------------------------------- entry
void PlayerShowHelp(void) {
  // On the terminal always (tabs to the next multiple of 8 columns); in a
  // box too when there is a display to show it on.
  std::string text;
  for (const char* p = PlayerHelpText(); *p; p++) {
    if (*p != '\t') {
      text += *p;
      continue;
    }
    // The column counts from the last newline. A tab pads to the next multiple of 8, with at least
    // one space: at column 5 it adds 3.
    const size_t column = text.size() - (text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    text.append(8 - column % 8, ' ');
  }
  fputs(text.c_str(), stdout);
  fflush(stdout);
  if (PlatHasDisplay()) Box(PlayerHelpText(), "Vorn Video Player Help", PLAT_MB_ICONINFO);
}

static int Run(PlayerState* st, const char* stored, const char* cmdline) {
  if (!PlayerParse(st, stored, cmdline)) {
    PlayerShowHelp();
    return 1;
  }
  PlayerSwitches& s = st->sw;
  PlatProgramPath(st->module, sizeof st->module);
  st->x = s.x;
  st->y = s.y;
  // Full screen forces window style 2 and keeps the hundreds part that makes the window topmost.
  if (s.fullScreen) s.windowStyle = 2 + (s.windowStyle >= 100 ? 100 : 0);
  st->displayFlags = (uint32_t)s.style & PLAYER_STYLE_MASK;
  // A style outside 0 to 10 selects 0x1F.
  if (s.style > 10 || s.style < 0) st->displayFlags = 0x1F;
  if (!PlatVideoInit()) {
    Box("Error creating window.", "Windows", PLAT_MB_ICONERROR);
    return 1;
  }
  PlatScreenSize(&st->screenWidth, &st->screenHeight, nullptr);
  if (s.videoMode) {
    // /D gives the depth in its hundreds and the mode code in its last two digits. For example,
    // 207 gives depth 32 and the 640x400 mode. The screen is then taken to be that size.
    int32_t code = s.videoMode % 100, depth = kModeDepths[s.videoMode / 100];
    st->displayFlags |= PLAYER_CHANGE_MODE;
    st->screenWidth = kModeWidths[code - 1];
    st->screenHeight = kModeHeights[code - 1];
    PlayerDisplaySetMode(st->screenWidth, st->screenHeight, depth);
  }
  // Nonzero last two digits of the window style remove the caption; 100 or more makes the window
  // topmost.
  unsigned wflags = (s.windowStyle % 100 ? PLAT_WIN_NOCAPTION : 0) | (s.windowStyle >= 100 ? PLAT_WIN_TOPMOST : 0) |
                    (s.hideCursor ? PLAT_WIN_NOCURSOR : 0);
  st->noBlackFill = 1;
  // The parent window is the controlling front end's descriptor: it must be
  // open for the window to be made.
  if (!(s.parent && PlatFileHungUp(s.parent))) st->window = PlatWindowCreate("Vorn Video Player", wflags);
  if (!st->window) {
    Box("Error creating window.", "Windows", PLAT_MB_ICONERROR);
    PlatVideoQuit();
    return 1;
  }
  VornSelectSoundOutput(s.waveOut ? VornWaveOutOutput : VornDirectSoundOutput, nullptr);
  // The whole name list is saved so that list repeats can restore it.
  memcpy(st->saved, st->line, sizeof st->saved);
  PlayerTakeName(st->line, st->name, sizeof st->name);
  st->listLoops = 1;
  // With one name, the loop count repeats that file. With several, it repeats the list and each
  // file plays once.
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
    // 0 means the window went and -1 means a failure. 1 goes on to the next name, reusing the
    // display through kept and starting from the window's current place.
    if (r == 0) break;
    // Between files.
    CloseFile(st);
    st->kept = st->display;
    st->display = nullptr;
    st->fileLoops = 1;
    if (!s.fullScreen) {
      PlatWindowGetPlace(st->window, &st->x, &st->y, nullptr, nullptr);
    }
    if (!PlayerTakeName(st->line, st->name, sizeof st->name)) break;
  }
  // The window is gone: the exit.
  char* text = st->name;
  bool box = s.summary && code == 0 && st->haveSummary && st->summary.framesPlayed > 0;
  if (box) PlayerSummaryText(text, sizeof st->name, &st->summary, st->display ? st->display : st->kept);
  CloseFile(st);
  PlayerDisplayClose(st->display);
  PlayerDisplayClose(st->kept);
  st->display = st->kept = nullptr;
  PlatWindowDestroy(st->window);
  st->window = nullptr;
  if (box) {
    PlatSleep(10);
    Box(text, "Vorn Playback Summary", PLAT_MB_ICONINFO);
  }
  // A damaged file makes the exit code 1 when nothing else failed, and its message is shown after
  // the summary.
  if (st->damage[0] && code == 0) {
    Box(st->damage, "Vorn Error", PLAT_MB_ICONERROR);
    code = 1;
  }
  VornSelectSoundOutput(nullptr, nullptr);
  PlatVideoQuit();
  return code;
}

int VornPlayRun(const char* stored, const char* cmdline) {
  PlayerState* st = &g_st;
  // The shared state is zeroed for the run, and the file is then marked as not open.
  memset(st, 0, sizeof *st);
  st->file = PLAT_FILE_INVALID;
  return Run(st, stored ? stored : PlayerStoredLine(), cmdline);
}
