// The display back end: SDL events and an SDL audio device.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/backend.h"

// Due scripted events come first; then SDL's queue is drained until one event maps to a PlatEvent.
// Events that map to nothing (other keys, other buttons, other windows) are discarded, not kept.
// Returns 1 with e filled, or 0 once the queue is empty.
static int SdlPoll(PlatWindow* w, PlatEvent* e) {
  if (PlatScriptPoll(w, e)) return 1;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        e->type = PLAT_EVENT_CLOSE;
        return 1;
      case SDL_TEXTINPUT:
        // Space and the dot come as text; one character per event is enough
        // for the keys the players read.
        if (ev.text.text[0]) {
          e->type = PLAT_EVENT_CHAR;
          e->code = (uint8_t)ev.text.text[0];
          return 1;
        }
        break;
      case SDL_KEYDOWN: {
        SDL_Keycode k = ev.key.keysym.sym;
        // Only Return, keypad Enter, Escape and Backspace become characters here, as 13, 27 and 8;
        // printable keys arrive through SDL_TEXTINPUT and the rest are dropped.
        int code = k == SDLK_RETURN || k == SDLK_KP_ENTER ? 13 : k == SDLK_ESCAPE ? 27 : k == SDLK_BACKSPACE ? 8 : 0;
        if (code) {
          e->type = PLAT_EVENT_CHAR;
          e->code = code;
          return 1;
        }
        break;
      }
      case SDL_MOUSEBUTTONUP:
        // Only a left-button release inside this window counts as a click, at window-relative
        // coordinates.
        if (ev.button.button == SDL_BUTTON_LEFT && PlatWindowFromId(ev.button.windowID) == w) {
          e->type = PLAT_EVENT_CLICK;
          e->x = ev.button.x;
          e->y = ev.button.y;
          return 1;
        }
        break;
      case SDL_WINDOWEVENT:
        // Window events for any other window are dropped.
        if (PlatWindowFromId(ev.window.windowID) != w) break;
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_CLOSE: e->type = PLAT_EVENT_CLOSE; return 1;
          case SDL_WINDOWEVENT_FOCUS_GAINED: e->type = PLAT_EVENT_FOCUS; return 1;
          case SDL_WINDOWEVENT_FOCUS_LOST: e->type = PLAT_EVENT_UNFOCUS; return 1;
          case SDL_WINDOWEVENT_EXPOSED: e->type = PLAT_EVENT_PAINT; return 1;
          case SDL_WINDOWEVENT_MINIMIZED: e->type = PLAT_EVENT_MINIMIZED; return 1;
          case SDL_WINDOWEVENT_RESTORED: e->type = PLAT_EVENT_RESTORED; return 1;
          case SDL_WINDOWEVENT_MOVED:
            e->type = PLAT_EVENT_MOVED;
            e->x = ev.window.data1;
            e->y = ev.window.data2;
            return 1;
        }
        break;
    }
  }
  return 0;
}

// The SDL back end has nothing to do when a window is shown or hidden.
static void SdlShown(PlatWindow*, int) {}

// Handed to SDL as the callback's user data: the client's fill procedure with its pointer, and the
// requested format passed on to the tap.
struct PlatSound {
  SDL_AudioDeviceID dev;
  PlatSoundProc proc;
  void* user;
  uint32_t rate, bits, channels;
};

// Runs on SDL's audio thread: the client fills the whole buffer, then the same bytes go to the
// sound tap. SdlSoundLock keeps this callback from running while held.
static void SdlCallback(void* arg, Uint8* out, int len) {
  PlatSound* s = (PlatSound*)arg;
  s->proc(s->user, out, (uint32_t)len);
  PlatSoundTapCall(out, (uint32_t)len, s->rate, s->bits, s->channels);
}

// 1 when a sound output may exist: a sound server's socket or an ALSA
// playback device. Without one SDL's drivers fail loudly (ALSA writes its
// errors to standard error) and the dummy driver is taken instead.
int PlatSoundOutputLikely(void) {
  if (getenv("PULSE_SERVER")) return 1;
  struct stat st;
  if (const char* rt = getenv("XDG_RUNTIME_DIR")) {
    for (const char* sock : {"/pulse/native", "/pipewire-0"})
      if (stat((std::string(rt) + sock).c_str(), &st) == 0) return 1;
  }
  // Any /dev/snd entry named pcmC...p, a playback device node, counts; with no such directory the
  // result is 0.
  DIR* d = opendir("/dev/snd");
  int found = 0;
  while (dirent* e = d ? readdir(d) : nullptr)
    if (!strncmp(e->d_name, "pcmC", 4) && e->d_name[strlen(e->d_name) - 1] == 'p') found = 1;
  if (d) closedir(d);
  return found;
}

static PlatSound* SdlSoundOpen(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t samples,
                               PlatSoundProc proc, void* user) {
  // The dummy driver is chosen only before audio starts and only when SDL_AUDIODRIVER is unset, so
  // a driver the user names always wins.
  if (!SDL_WasInit(SDL_INIT_AUDIO) && !getenv("SDL_AUDIODRIVER") && !PlatSoundOutputLikely())
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  PlatSound* s = (PlatSound*)calloc(1, sizeof(PlatSound));
  if (!s) return nullptr;
  s->proc = proc;
  s->user = user;
  s->rate = rate;
  s->bits = bits;
  s->channels = channels;
  SDL_AudioSpec want = {}, have = {};
  want.freq = (int)rate;
  // Any depth other than 8 is requested as signed 16-bit little-endian.
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = (Uint8)channels;
  // SDL holds the buffer size in 16 bits, so requests above 32768 frames are clamped.
  want.samples = (Uint16)(samples > 32768 ? 32768 : samples);
  want.callback = SdlCallback;
  want.userdata = s;
  // With no changes allowed SDL converts internally, so the callback sees the requested format and
  // the rate, bits and channels kept in s stay accurate.
  s->dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!s->dev) {
    free(s);
    return nullptr;
  }
  return s;
}

// An opened device starts paused; a nonzero on unpauses it.
static void SdlSoundPlay(PlatSound* s, int on) { SDL_PauseAudioDevice(s->dev, on ? 0 : 1); }
static void SdlSoundLock(PlatSound* s, int lock) {
  if (lock)
    SDL_LockAudioDevice(s->dev);
  else
    SDL_UnlockAudioDevice(s->dev);
}
static void SdlSoundClose(PlatSound* s) {
  SDL_CloseAudioDevice(s->dev);
  free(s);
}

// Entry points in PlatBackEnd's order; PlatScriptStart fills the window-created slot, so each SDL
// window reads its script when created.
const PlatBackEnd kPlatSdlBackEnd = {"sdl", PlatScriptStart, SdlShown, SdlPoll,
                                     SdlSoundOpen, SdlSoundPlay, SdlSoundLock, SdlSoundClose};
