// The window back end of the status view: a small grey window centred on
// the screen with the status text, a push button and the title line, drawn
// with the built-in font. Enter, Space, Esc and a click on the button press
// it; the close box closes.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "korutil/status_view.h"
#include "platform/font.h"
#include "platform/plat.h"

namespace {

// 32 caption buttons wide and 7 captions high, for caption buttons 18
// pixels wide and captions 20 pixels high.
const int32_t kWidth = 32 * 18, kHeight = 7 * 20;
const uint32_t kGrey = 0xC0C0C0, kBlack = 0x000000, kWhite = 0xFFFFFF, kShadow = 0x808080;
const uint64_t kRedrawUs = 50000;

struct WindowState {
  PlatWindow* win;
  bool shown;
  uint64_t lastUs;
  std::vector<uint32_t> px;
  char caption[STATUS_TEXT_SIZE];  // as the window shows it
};

struct Rect {
  int32_t x, y, w, h;
};

Rect Button() { return {kWidth * 7 / 16, kHeight * 8 / 21, kWidth / 8, kHeight / 5}; }

void Fill(std::vector<uint32_t>& px, Rect r, uint32_t rgb) {
  for (int32_t y = r.y; y < r.y + r.h; y++)
    for (int32_t x = r.x; x < r.x + r.w; x++)
      if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) px[(size_t)y * kWidth + x] = rgb;
}

// Text centred on x with its baseline at y: twice the font's size when it
// fits, else its own size, cut when even that is too wide.
void Centred(std::vector<uint32_t>& px, const char* text, int32_t cx, int32_t baseline, int32_t room) {
  char shown[STATUS_TEXT_SIZE];
  snprintf(shown, sizeof shown, "%s", text);
  int32_t scale = PlatTextWidth(shown, 2) <= room ? 2 : 1;
  const int32_t most = room / PLAT_FONT_CELL_W;
  if (scale == 1 && (int32_t)strlen(shown) > most && most > 3) snprintf(shown + most - 3, 4, "...");
  const int32_t x = cx - PlatTextWidth(shown, scale) / 2;
  const int32_t y = baseline - 7 * scale;  // glyphs stand 7 rows above the baseline
  PlatTextDraw(px.data(), kWidth, kWidth, kHeight, x, y, shown, scale, kBlack, 0xFFFFFFFFu);
}

// Centred on the screen (again once shown: a hidden window may not move).
void Centre(PlatWindow* w) {
  int32_t sw = 0, sh = 0, bits = 0;
  PlatScreenSize(&sw, &sh, &bits);
  PlatWindowPlace(w, sw > kWidth ? (sw - kWidth) / 2 : 0, sh > kHeight ? (sh - kHeight) / 2 : 0, kWidth, kHeight);
}

bool OpenWindow(StatusView* v) {
  if (!PlatVideoInit()) return false;
  WindowState* s = new (std::nothrow) WindowState();
  if (s) s->win = PlatWindowCreate("", 0);
  if (!s || !s->win) {
    delete s;
    PlatVideoQuit();
    return false;
  }
  s->px.assign((size_t)kWidth * kHeight, kGrey);
  Centre(s->win);
  v->impl = s;
  return true;
}

void DrawWindow(StatusView* v, bool force) {
  WindowState* s = (WindowState*)v->impl;
  if (!s || !v->visible) return;
  const uint64_t now = PlatClockUs();
  if (!force && s->shown && now - s->lastUs < kRedrawUs) return;
  s->lastUs = now;
  if (strcmp(s->caption, v->caption)) {
    snprintf(s->caption, sizeof s->caption, "%s", v->caption);
    PlatWindowSetTitle(s->win, s->caption);
  }
  std::vector<uint32_t>& px = s->px;
  std::fill(px.begin(), px.end(), kGrey);
  Centred(px, v->text, kWidth / 2, kHeight * 8 / 27, kWidth - 16);
  Centred(px, v->title, kWidth / 2, kHeight * 11 / 12, kWidth - 16);
  // The default push button: a black frame around a raised face.
  const Rect b = Button();
  Fill(px, b, kBlack);
  Fill(px, {b.x + 1, b.y + 1, b.w - 2, b.h - 2}, kShadow);
  Fill(px, {b.x + 1, b.y + 1, b.w - 3, b.h - 3}, kWhite);
  Fill(px, {b.x + 2, b.y + 2, b.w - 4, b.h - 4}, kGrey);
  char label[sizeof v->button];
  size_t n = 0;
  for (const char* p = v->button; *p; p++)
    if (*p != '&') label[n++] = *p;
  label[n] = 0;
  const int32_t lx = b.x + (b.w - PlatTextWidth(label, 1)) / 2, ly = b.y + (b.h - PLAT_FONT_CELL_H) / 2;
  PlatTextDraw(px.data(), kWidth, kWidth, kHeight, lx, ly, label, 1, kBlack, 0xFFFFFFFFu);
  if (!s->shown) {
    PlatWindowShow(s->win, 1);
    Centre(s->win);
    s->shown = true;
  }
  PlatWindowDraw(s->win, 0, 0, kWidth, kHeight, px.data(), kWidth * 4);
}

void HideWindow(StatusView*) {}

int PollWindow(StatusView* v) {
  WindowState* s = (WindowState*)v->impl;
  if (!s) return STATUS_EVENT_NONE;
  PlatEvent e;
  while (PlatWindowPoll(s->win, &e)) {
    const Rect b = Button();
    switch (e.type) {
      case PLAT_EVENT_CLOSE:
        return STATUS_EVENT_CLOSE;
      case PLAT_EVENT_CLICK:
        if (e.x >= b.x && e.x < b.x + b.w && e.y >= b.y && e.y < b.y + b.h) return STATUS_EVENT_BUTTON;
        break;
      case PLAT_EVENT_CHAR:
        if (e.code == 13 || e.code == ' ' || e.code == 27) return STATUS_EVENT_BUTTON;
        break;
      case PLAT_EVENT_RESTORED:
        return STATUS_EVENT_RESTORED;
      case PLAT_EVENT_PAINT:
        DrawWindow(v, true);
        break;
    }
  }
  return STATUS_EVENT_NONE;
}

void CloseWindow(StatusView* v) {
  WindowState* s = (WindowState*)v->impl;
  if (!s) return;
  PlatWindowDestroy(s->win);
  delete s;
  v->impl = nullptr;
  PlatVideoQuit();
}

}  // namespace

const StatusViewOps StatusViewWindow = {"window", 0, OpenWindow, DrawWindow, HideWindow, PollWindow, CloseWindow};
