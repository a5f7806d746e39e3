// The text back ends of the status view: on a terminal one line redrawn in
// place under the title (with a bar and the time left when the text carries
// a count), otherwise plain lines, one per activity and at most one every
// few seconds within an activity.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "korutil/korutil.h"
#include "korutil/status_view.h"
#include "platform/plat.h"

enum : uint64_t {
  kRedrawUs = 100000,      // terminal line: at most ten redraws a second
  kLineEveryUs = 5000000,  // plain lines: one every five seconds within an activity
  kEtaAfterUs = 2000000,   // the time left is shown after two seconds of an activity
};

struct TextState {
  char heading[2 * STATUS_TEXT_SIZE + 4];  // caption and title as last printed
  char shape[STATUS_TEXT_SIZE];            // of the current activity
  char printed[STATUS_TEXT_SIZE];          // the last text written
  uint64_t activityUs, lastUs;
  double activityFraction;
  bool lineShown;  // the terminal line is on the screen, the cursor at its end
};

void StatusViewSetText(char* field, const char* text) {
  snprintf(field, STATUS_TEXT_SIZE, "%s", text ? text : "");
}

static bool OpenText(StatusView* v) {
  TextState* t = (TextState*)calloc(1, sizeof(TextState));
  v->impl = t;
  return t != nullptr;
}

// Prints "caption - title" when it is not the heading already printed.
static void Heading(StatusView* v, TextState* t) {
  char h[sizeof t->heading];
  snprintf(h, sizeof h, "%s%s%s", v->caption, v->caption[0] && v->title[0] ? " - " : "", v->title);
  if (!h[0] || !strcmp(h, t->heading)) return;
  strcpy(t->heading, h);
  fprintf(stderr, "%s\n", h);
}

// A new activity starts when the text's shape changes.
static void Track(TextState* t, const char* text, uint64_t now, double fraction) {
  char shape[STATUS_TEXT_SIZE];
  StatusTextShape(text, shape, sizeof shape);
  if (strcmp(shape, t->shape)) {
    strcpy(t->shape, shape);
    t->activityUs = now;
    t->activityFraction = fraction;
    t->lastUs = 0;
  }
}

static int32_t Columns(void) {
  struct winsize ws;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return 80;
}

static void DrawTerminal(StatusView* v, bool force) {
  TextState* t = (TextState*)v->impl;
  if (!t || !v->visible) return;
  const uint64_t now = PlatClockUs();
  double fraction = -1;
  const bool counted = StatusTextProgress(v->text, &fraction);
  if (!counted) fraction = -1;
  Track(t, v->text, now, fraction);
  if (t->lineShown && !strcmp(v->text, t->printed)) return;
  if (!force && t->lineShown && t->lastUs && now - t->lastUs < kRedrawUs) return;
  t->lastUs = now;
  if (!t->lineShown) Heading(v, t);
  int32_t left = -1;
  if (counted && t->activityFraction >= 0 && fraction > t->activityFraction &&
      now - t->activityUs >= kEtaAfterUs) {
    const double spent = (now - t->activityUs) / 1e6;
    left = (int32_t)(spent * (1 - fraction) / (fraction - t->activityFraction) + 0.5);
  }
  char line[512];
  StatusTextLine(v->text, Columns() - 1, fraction, left, line, sizeof line);
  fprintf(stderr, "\r%s\033[K", line);
  fflush(stderr);
  t->lineShown = true;
  snprintf(t->printed, sizeof t->printed, "%s", v->text);
}

static void HideTerminal(StatusView* v) {
  TextState* t = (TextState*)v->impl;
  if (!t || !t->lineShown) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  t->lineShown = false;
}

static void CloseTerminal(StatusView* v) {
  TextState* t = (TextState*)v->impl;
  if (t && t->lineShown) {
    // The last state stays readable on its own line.
    fputc('\n', stderr);
    fflush(stderr);
  }
  free(t);
  v->impl = nullptr;
}

static void DrawLines(StatusView* v, bool force) {
  TextState* t = (TextState*)v->impl;
  if (!t || !v->visible || !v->text[0] || !strcmp(v->text, t->printed)) return;
  const uint64_t now = PlatClockUs();
  char shape[STATUS_TEXT_SIZE];
  StatusTextShape(v->text, shape, sizeof shape);
  const bool fresh = strcmp(shape, t->shape) != 0;
  Track(t, v->text, now, -1);
  if (!force && !fresh && now - t->lastUs < kLineEveryUs) return;
  t->lastUs = now;
  Heading(v, t);
  fprintf(stderr, "%s\n", v->text);
  fflush(stderr);
  snprintf(t->printed, sizeof t->printed, "%s", v->text);
}

static void HideLines(StatusView*) {}

static void CloseLines(StatusView* v) {
  // The final text, when it was skipped as too soon.
  DrawLines(v, true);
  free(v->impl);
  v->impl = nullptr;
}

static int PollNone(StatusView*) { return STATUS_EVENT_NONE; }

const StatusViewOps StatusViewTerminal = {"terminal", PLAT_MB_TERMINAL, OpenText, DrawTerminal,
                                          HideTerminal, PollNone, CloseTerminal};
const StatusViewOps StatusViewLines = {"lines", PLAT_MB_TERMINAL, OpenText, DrawLines,
                                       HideLines, PollNone, CloseLines};

const StatusViewOps* StatusViewText(void) {
  const char* term = getenv("TERM");
  if (isatty(STDERR_FILENO) && !(term && !strcmp(term, "dumb"))) return &StatusViewTerminal;
  return &StatusViewLines;
}

const StatusViewOps* StatusViewChoose(bool wantWindow) {
  const char* force = getenv("KOR_STATUS");
  if (force && !strcmp(force, "window")) return &StatusViewWindow;
  if (force && !strcmp(force, "terminal")) return &StatusViewTerminal;
  if (force && !strcmp(force, "lines")) return &StatusViewLines;
  if (wantWindow && PlatHasDisplay()) return &StatusViewWindow;
  return StatusViewText();
}
