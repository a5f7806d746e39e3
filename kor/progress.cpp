/*
 * Drives the kit's status display for a command. Start records the frame total, the action word
 * and the start time, and opens the display with OnCancel as its cancel hook. Update and Text
 * replace the displayed line, and End closes it. on is 0 when the display did not open, and every
 * later call then does nothing.
 */
#include "kor/progress.h"

#include <stdio.h>

#include "korutil/korutil.h"
#include "platform/plat.h"

// A confirmed cancel: the status display ends (giving SIGINT back to the
// handler before it) and the interrupt goes there.
static void OnCancel() {
  // The display is closed first so that the raised SIGINT reaches the handler that was installed
  // before it.
  StatusClose(0);
  raise(SIGINT);
}

void KorProgressStart(KorProgress* p, uint32_t total, const char* caption, const char* title,
                      const char* action) {
  p->total = total;
  p->action = action;
  p->startUs = PlatClockUs();
  StatusInit(nullptr, 0, 1);
  p->on = StatusOpen(caption, title, OnCancel);
}

void KorProgressUpdate(KorProgress* p, uint32_t done) {
  if (!p->on) return;
  const double secs = (PlatClockUs() - p->startUs) / 1e6;
  char text[128];
  // The rate appears only after half a second and at least one frame; for example, 50 frames in 2
  // s shows 25.0 frames/s.
  if (secs > 0.5 && done)
    snprintf(text, sizeof text, "%s frame %u of %u (%.1f frames/s)...", p->action, done, p->total, done / secs);
  else
    snprintf(text, sizeof text, "%s frame %u of %u...", p->action, done, p->total);
  StatusSet(text);
}

void KorProgressText(KorProgress* p, const char* text) {
  if (p->on && text) StatusSet(text);
}

void KorProgressEnd(KorProgress* p) {
  if (!p->on) return;
  StatusClose(0);
  p->on = 0;
}
