// Message boxes: SDL when a display exists, else standard error.
#include "platform/plat.h"
#include "platform/process.h"

#include <SDL.h>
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

int PlatAskTerminal(const char* question) {
  PlatProcess* h = Hooks(false);
  if (h && h->ask) return h->ask(question ? question : "") ? 1 : 0;
  fprintf(stderr, "%s [y/N] ", question ? question : "");
  fflush(stderr);
  // Only a terminal whose foreground this process is can answer: reading it
  // from the background would stop the process.
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    fputs("n\n", stderr);
    return 0;
  }
  char line[64];
  size_t n = 0;
  for (;;) {
    ssize_t r = read(fd, line + n, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || line[n] == '\n') break;
    if (n < sizeof line - 1) n++;
  }
  close(fd);
  return n > 0 && (line[0] == 'y' || line[0] == 'Y');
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
  SDL_MessageBoxButtonData yesno[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_ID_YES, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_ID_NO, "No"},
  };
  SDL_MessageBoxButtonData ok[1] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_ID_OK, "OK"}};
  unsigned icon = flags & 0xF0;
  SDL_MessageBoxData data = {};
  data.flags = icon == PLAT_MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
               : icon == PLAT_MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
  data.title = caption ? caption : "";
  const std::string message = ExpandTabs(text ? text : "");
  data.message = message.c_str();
  bool ask = (flags & 0x0F) == PLAT_MB_YESNO;
  data.numbuttons = ask ? 2 : 1;
  data.buttons = ask ? yesno : ok;
  int button = -1;
  int r = SDL_ShowMessageBox(&data, &button);
  if (!inited) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (r != 0) return -1;
  if (button < 0) return ask ? PLAT_ID_NO : PLAT_ID_OK;
  return button;
}

int PlatMessageBox(const char* caption, const char* text, unsigned flags) {
  PlatProcess* h = Hooks(false);
  if (h && h->box) return h->box(caption, text, flags);
  bool ask = (flags & 0x0F) == PLAT_MB_YESNO;
  if (PlatHasDisplay()) {
    int r = ShowSdl(caption, text, flags);
    if (r >= 0) return r;
  }
  if (ask) {
    fprintf(stderr, "%s:\n", caption ? caption : "");
    return PlatAskTerminal(text) ? PLAT_ID_YES : PLAT_ID_NO;
  }
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  fflush(stderr);
  return PLAT_ID_OK;
}
