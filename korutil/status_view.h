// What the status window and the dialog host show (a caption, a title line,
// one line of status text and a button), and the back ends that show it:
// one line redrawn in place on a terminal, plain lines, or an SDL window.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { STATUS_TEXT_SIZE = 256 };

enum {
  STATUS_EVENT_NONE = 0,
  STATUS_EVENT_CLOSE = 1,   // the window's close box
  STATUS_EVENT_BUTTON = 2,  // the button (Cancel or Done)
  STATUS_EVENT_RESTORED = 3,  // back from the task bar
};

struct StatusViewOps;

struct StatusView {
  char caption[STATUS_TEXT_SIZE];
  char title[STATUS_TEXT_SIZE];
  char text[STATUS_TEXT_SIZE];
  char button[32];  // "&Cancel" or "&Done"
  int32_t visible;  // shown (the back end draws only while visible)
  const StatusViewOps* ops;
  void* impl;       // the back end's own state
};

struct StatusViewOps {
  const char* name;
  uint32_t boxFlags;  // added to the flags of message boxes shown over it
  // Sets up the back end (nothing is shown yet); false on failure.
  bool (*open)(StatusView* v);
  // Shows the view's current texts; `force` draws even when the back end
  // would skip a redraw this soon after the last.
  void (*draw)(StatusView* v, bool force);
  // Takes what is drawn out of the way of other output (a message, a
  // question) until the next draw.
  void (*hide)(StatusView* v);
  // The next user event, STATUS_EVENT_*.
  int (*poll)(StatusView* v);
  // Leaves the last text where it can still be read, and frees the back end.
  void (*close)(StatusView* v);
};

extern const StatusViewOps StatusViewTerminal;  // one line redrawn in place
extern const StatusViewOps StatusViewLines;     // plain lines (not a terminal)
extern const StatusViewOps StatusViewWindow;    // an SDL window

// The back end for a caller that wants a window (when a display exists) or
// the terminal: the terminal line when standard error is a terminal, else
// plain lines. $KOR_STATUS ("window", "terminal" or "lines") overrides the
// choice; a window is then made even without a display (SDL's dummy driver).
const StatusViewOps* StatusViewChoose(bool wantWindow);
// The text back end of StatusViewChoose(false) without the override.
const StatusViewOps* StatusViewText(void);

// Sets one of the view's texts, cut to fit.
void StatusViewSetText(char* field, const char* text);

// ---- helpers of the text back ends (status_text.cpp)
// The share of the work done that a status text states, from "N of M" or
// "P%"; false when it states none.
bool StatusTextProgress(const char* text, double* fraction);
// The text without its numbers: texts of one activity share a shape.
void StatusTextShape(const char* text, char* out, size_t size);
// One terminal line of at most `width` columns: the text (cut with "..."),
// then a bar and the percentage when fraction >= 0, then the time left when
// secondsLeft >= 0.
void StatusTextLine(const char* text, int32_t width, double fraction, int32_t secondsLeft, char* out,
                    size_t size);

// ---- Ctrl-C while a status window or dialog is up (status_signal.cpp)
// Installs (on) or removes (off) the SIGINT handler; calls nest.
void StatusCatchInterrupt(bool on);
// Ctrl-C presses since the last call.
int32_t StatusTakeInterrupts(void);
// While a question is asked, another Ctrl-C ends the program through the
// handler that was installed before (or the default action).
void StatusAsking(bool on);

// ---- for the dialog host (status.cpp)
// Flags added to message boxes: the terminal forms unless a window is open
// or the caller of StatusInit asked for windows.
uint32_t StatusBoxFlags(void);
