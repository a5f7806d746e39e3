// The status window: one per process, on the caller's thread. Every call
// pumps: records sent to the window, Ctrl-C presses and the window's own
// events. A cancel request asks "Do you want to cancel?".
#include <stdio.h>
#include <string.h>

#include "korutil/korutil.h"
#include "korutil/msgport.h"
#include "korutil/status_view.h"
#include "platform/plat.h"

namespace {

struct StatusState {
  const void* instance;  // non-null: the caller wants a window
  KORWindow parent;      // > 0: a descriptor that gets the closing banner
  int32_t quiet;
  bool open;             // the window exists
  bool opened;           // StatusOpen was called since the last close
  bool catching;         // the Ctrl-C handler is installed
  bool pumping;
  bool quit;             // a confirmed cancel closed the window
  StatusView view;
  MsgPort port;
  StatusCancelProc cancel;
  int32_t cancelled, requests;
};

StatusState g = {nullptr, 0, 0, false, false, false, false, false, {}, {-1, -1, {}, 0, 0, 0, 0, {}},
                 nullptr, 0, 0};

void Destroy() {
  if (!g.open) return;
  g.view.ops->close(&g.view);
  MsgPortClose(&g.port);
  g.open = false;
}

void Redraw(bool force) {
  if (g.open) g.view.ops->draw(&g.view, force);
}

// A cancel the user confirmed closes the window.
void CancelRequest() {
  if (StatusDoCancel()) {
    Destroy();
    g.quit = true;
  }
}

// The parent hears that the window is back from the task bar.
void Restored() {
  if (g.parent > 0) CopyData(g.parent, MsgPortWindow(&g.port), KOR_MSG_RESTORED, 0, nullptr);
}

void Pump() {
  if (!g.open || g.pumping) return;
  g.pumping = true;
  uint32_t code;
  const char* data;
  bool changed = false;
  while (g.open && MsgPortNext(&g.port, &code, &data)) {
    char* field = code == KOR_MSG_TEXT      ? g.view.text
                  : code == KOR_MSG_CAPTION ? g.view.caption
                  : code == KOR_MSG_TITLE   ? g.view.title
                                            : nullptr;
    if (field) StatusViewSetText(field, data), changed = true;
  }
  if (changed) Redraw(false);
  for (int32_t n = StatusTakeInterrupts(); n > 0 && g.open; n--) {
    // With nobody at a terminal to answer, Ctrl-C cancels without asking.
    if (g.view.ops->boxFlags & PLAT_MB_TERMINAL && !g.cancelled && !PlatCanAskTerminal()) {
      g.requests++;
      g.cancelled = 1;
      if (g.cancel) g.cancel();
      Destroy();
      g.quit = true;
    } else {
      CancelRequest();
    }
  }
  for (int e; g.open && (e = g.view.ops->poll(&g.view)) != STATUS_EVENT_NONE;) {
    if (e == STATUS_EVENT_RESTORED) {
      Restored();
    } else {
      CancelRequest();
    }
  }
  g.pumping = false;
}

// Flags of the boxes shown over the window, or with none: the terminal
// forms for a caller that did not ask for a window.
uint32_t BoxFlags() {
  if (g.open) return g.view.ops->boxFlags;
  return g.instance ? 0 : PLAT_MB_TERMINAL;
}

int32_t Box(const char* caption, const char* text, uint32_t flags) {
  if (g.open) g.view.ops->hide(&g.view);
  const int32_t r = PlatMessageBox(caption, text, flags | BoxFlags());
  Redraw(true);
  return r;
}

}  // namespace

uint32_t StatusBoxFlags(void) { return BoxFlags(); }

const char* StatusCaption(void) { return g.open ? g.view.caption : ""; }

extern "C" void StatusInit(const void* instance, KORWindow parent, int32_t quiet) {
  g.instance = instance;
  g.parent = parent;
  g.quiet = quiet;
}

extern "C" int32_t StatusOpen(const char* caption, const char* title, StatusCancelProc cancel) {
  StatusClose(0);
  memset(&g.view, 0, sizeof g.view);
  g.view.ops = StatusViewChoose(g.instance != nullptr);
  if (!MsgPortOpen(&g.port)) return 0;
  if (!g.view.ops->open(&g.view)) {
    // No window: the text forms still show the progress.
    g.view.ops = StatusViewText();
    if (!g.view.ops->open(&g.view)) {
      MsgPortClose(&g.port);
      return 0;
    }
  }
  StatusViewSetText(g.view.caption, caption);
  StatusViewSetText(g.view.title, title);
  StatusViewSetText(g.view.text, "Loading...");
  snprintf(g.view.button, sizeof g.view.button, "&Cancel");
  g.open = g.opened = true;
  g.quit = false;
  g.cancel = cancel;
  g.cancelled = g.requests = 0;
  if (!g.catching) StatusCatchInterrupt(true);
  g.catching = true;
  return 1;
}

extern "C" void StatusSet(const char* text) {
  if (!g.open) return;
  g.view.visible = 1;
  StatusViewSetText(g.view.text, text);
  Redraw(false);
  Pump();
}

extern "C" int32_t StatusCheck(void) {
  Pump();
  if (!g.quit) return 0;
  g.quit = false;
  return 1;
}

extern "C" int32_t StatusMessageTitle(const char* text, const char* caption, int32_t error) {
  if (text) Box(caption, text, error ? PLAT_MB_ICONERROR : PLAT_MB_ICONINFO);
  Pump();
  return g.cancelled;
}

extern "C" int32_t StatusMessage(const char* text, int32_t error) {
  return StatusMessageTitle(text, StatusCaption(), error);
}

extern "C" int32_t StatusAsk(const char* question, int32_t default_no) {
  StatusAsking(true);
  const int32_t r = Box(StatusCaption(), question,
                        PLAT_MB_YESNO | PLAT_MB_ICONQUESTION | (default_no ? PLAT_MB_DEFBUTTON2 : 0));
  StatusAsking(false);
  char text[STATUS_TEXT_SIZE];
  snprintf(text, sizeof text, "%s%s", question ? question : "", r == PLAT_ID_YES ? " Yes." : " No.");
  StatusViewSetText(g.view.text, text);
  Redraw(true);
  Pump();
  return r == PLAT_ID_YES;
}

extern "C" int32_t StatusDoCancel(void) {
  g.requests++;
  if (!g.cancelled && StatusAsk("Do you want to cancel?", 1)) {
    g.cancelled = 1;
    if (g.cancel) g.cancel();
  }
  return g.cancelled;
}

extern "C" KORWindow StatusGetHWND(void) {
  return g.open && g.view.visible ? MsgPortWindow(&g.port) : g.parent;
}

extern "C" void StatusClose(int32_t wait) {
  if (g.opened && g.parent > 0) {
    char banner[3 * STATUS_TEXT_SIZE + 8];
    const int n = snprintf(banner, sizeof banner, "%s - %s\r\n  %s", g.view.caption, g.view.title,
                           g.view.text);
    CopyData(g.parent, StatusGetHWND(), KOR_MSG_BANNER, n + 1, banner);
  }
  if (g.open && !g.quiet && wait && g.view.visible && g.view.ops->poll != nullptr) {
    // The Done wait: no further question is asked; any press ends it.
    g.cancelled = 1;
    snprintf(g.view.button, sizeof g.view.button, "&Done");
    Redraw(true);
    if (g.view.ops->boxFlags & PLAT_MB_TERMINAL) {
      // Text back ends keep the last line on the screen: nothing to wait for.
    } else {
      for (int e = STATUS_EVENT_NONE; (e == STATUS_EVENT_NONE || e == STATUS_EVENT_RESTORED) && !StatusTakeInterrupts();) {
        PlatSleep(20);
        e = g.view.ops->poll(&g.view);
        if (e == STATUS_EVENT_RESTORED) Restored();
      }
    }
  }
  Redraw(true);
  Destroy();
  if (g.catching) StatusCatchInterrupt(false);
  g.catching = g.opened = g.quit = false;
}
