// Message boxes: SDL when a display exists, else standard error.
#include "platform/plat.h"
#include "platform/process.h"

#include <SDL.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

// The hooks live in the process's shared table, so a hook installed by a
// program also reaches the copies of this layer inside shared libraries.
static PlatProcess* Hooks(bool) { return PlatProcessTable(); }

PlatAskHook PlatAskTerminalSetHook(PlatAskHook hook) {
  PlatProcess* h = Hooks(true);
  PlatAskHook old = h->ask;
  h->ask = hook;
  return old;
}

PlatMessageBoxHook PlatMessageBoxSetHook(PlatMessageBoxHook hook) {
  PlatProcess* h = Hooks(true);
  PlatMessageBoxHook old = h->box;
  h->box = hook;
  return old;
}

int PlatHasDisplay(void) {
  const char* headless = getenv("KOR_HEADLESS");
  if (headless && *headless && strcmp(headless, "0") != 0) return 0;
  const char* drv = getenv("SDL_VIDEODRIVER");
  if (drv && (strcasecmp(drv, "dummy") == 0 || strcasecmp(drv, "offscreen") == 0)) return 0;
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The foreground terminal, opened for reading; -1 when there is none (a
// process in the background would be stopped by reading it).
static int OpenTerminal(void) {
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    fd = -1;
  }
  return fd;
}

int PlatCanAskTerminal(void) {
  PlatProcess* h = Hooks(false);
  if (h && h->ask) return 1;
  int fd = OpenTerminal();
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

// Asks on the terminal and returns the first character of the answer, or 0
// for an empty answer or no terminal (then "n" is echoed for the record).
static char AskTerminalChar(const char* question, const char* choices) {
  fprintf(stderr, "%s [%s] ", question ? question : "", choices);
  fflush(stderr);
  int fd = OpenTerminal();
  if (fd < 0) {
    fputs("n\n", stderr);
    return 0;
  }
  char line[64];
  size_t n = 0;
  for (;;) {
    ssize_t r = read(fd, line + n, 1);
    // A signal the program caught to stop ends the question unanswered.
    if (r < 0 && errno == EINTR && !PlatSignalCaught()) continue;
    if (r <= 0 || line[n] == '\n') break;
    if (n < sizeof line - 1) n++;
  }
  close(fd);
  return n > 0 ? (char)tolower((unsigned char)line[0]) : 0;
}

int PlatAskTerminal(const char* question) {
  PlatProcess* h = Hooks(false);
  if (h && h->ask) return h->ask(question ? question : "") ? 1 : 0;
  return AskTerminalChar(question, "y/N") == 'y';
}

// SDL's boxes draw a tab as a glyph of its own: tabs become spaces up to
// the next multiple of 8 columns.
static std::string ExpandTabs(const char* text) {
  std::string out;
  size_t column = 0;
  for (const char* p = text; *p; p++) {
    if (*p == '\t') {
      do out += ' ';
      while (++column % 8);
    } else {
      out += *p;
      column = *p == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

static int ShowSdl(const char* caption, const char* text, unsigned flags) {
  bool inited = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!inited && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  // Buttons by kind, in order; the escape key answers with the last one.
  static const struct {
    int id;
    const char* text;
  } kOk[] = {{PLAT_ID_OK, "OK"}, {PLAT_ID_CANCEL, "Cancel"}},
    kYes[] = {{PLAT_ID_YES, "Yes"}, {PLAT_ID_NO, "No"}, {PLAT_ID_CANCEL, "Cancel"}};
  const unsigned kind = flags & 0x0F;
  const bool yes = kind == PLAT_MB_YESNO || kind == PLAT_MB_YESNOCANCEL;
  const int count = kind == PLAT_MB_YESNOCANCEL ? 3 : kind == PLAT_MB_YESNO || kind == PLAT_MB_OKCANCEL ? 2 : 1;
  int def = flags & PLAT_MB_DEFBUTTON3 ? 2 : flags & PLAT_MB_DEFBUTTON2 ? 1 : 0;
  if (def >= count) def = 0;
  SDL_MessageBoxButtonData buttons[3];
  for (int i = 0; i < count; i++) {
    buttons[i].flags = (i == def ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                       (i == count - 1 ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
    buttons[i].buttonid = yes ? kYes[i].id : kOk[i].id;
    buttons[i].text = yes ? kYes[i].text : kOk[i].text;
  }
  unsigned icon = flags & 0xF0;
  SDL_MessageBoxData data = {};
  data.flags = icon == PLAT_MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
               : icon == PLAT_MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
  data.title = caption ? caption : "";
  const std::string message = ExpandTabs(text ? text : "");
  data.message = message.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int button = -1;
  int r = SDL_ShowMessageBox(&data, &button);
  if (!inited) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (r != 0) return -1;
  if (button < 0) return buttons[count - 1].buttonid;
  return button;
}

int PlatMessageBox(const char* caption, const char* text, unsigned flags) {
  PlatProcess* h = Hooks(false);
  if (h && h->box) return h->box(caption, text, flags);
  const unsigned kind = flags & 0x0F;
  if (!(flags & PLAT_MB_TERMINAL) && PlatHasDisplay()) {
    int r = ShowSdl(caption, text, flags);
    if (r >= 0) return r;
  }
  const bool titled = caption && *caption;
  if (kind == PLAT_MB_YESNO) {
    if (titled) fprintf(stderr, "%s:\n", caption);
    return PlatAskTerminal(text) ? PLAT_ID_YES : PLAT_ID_NO;
  }
  if (titled) fprintf(stderr, "%s: ", caption);
  if (kind == PLAT_MB_YESNOCANCEL) {
    const char c = h && h->ask ? (h->ask(text ? text : "") ? 'y' : 'n') : AskTerminalChar(text, "y/n/C");
    return c == 'y' ? PLAT_ID_YES : c == 'n' ? PLAT_ID_NO : PLAT_ID_CANCEL;
  }
  if (kind == PLAT_MB_OKCANCEL) {
    const char c = h && h->ask ? (h->ask(text ? text : "") ? 'o' : 'c') : AskTerminalChar(text, "o=OK/C");
    return c == 'o' ? PLAT_ID_OK : PLAT_ID_CANCEL;
  }
  fprintf(stderr, "%s\n", text ? text : "");
  fflush(stderr);
  return PLAT_ID_OK;
}
