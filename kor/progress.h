// Progress of a kor command through the kit's status display (korutil's
// status window: one line redrawn in place on a terminal, plain lines
// otherwise). Ctrl-C asks "Do you want to cancel?"; Yes hands the interrupt
// to the handler that was there before (the command then stops as on any
// SIGINT).
#pragma once

#include <signal.h>
#include <stdint.h>

struct KorProgress {
  int on;
  uint32_t total;
  uint64_t startUs;
  const char* action;  // "Compressing", ...
};

void KorProgressStart(KorProgress* p, uint32_t total, const char* caption, const char* title,
                      const char* action);
// Shows "ACTION frame N of TOTAL..." with the frame rate so far.
void KorProgressUpdate(KorProgress* p, uint32_t done);
// Shows a library's own progress text (its passes, "Analyzing colors in...").
void KorProgressText(KorProgress* p, const char* text);
// Ends the display (the last line stays).
void KorProgressEnd(KorProgress* p);
