// The headless back end: windows on SDL's dummy video driver, events from
// the script only, and sound devices on SDL's dummy audio driver.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/backend.h"

// A shown window gets the focus, as on a desktop.
static void DummyShown(PlatWindow* w, int show) {
  if (show) w->focusPending = 1;
}

static int DummyPoll(PlatWindow* w, PlatEvent* e) {
  SDL_PumpEvents();
  // Only a quit (SIGINT, SIGTERM) counts: it closes the window.
  SDL_Event quit;
  int quitting = SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  if (quitting) {
    e->type = PLAT_EVENT_CLOSE;
    return 1;
  }
  if (w->focusPending) {
    w->focusPending = 0;
    e->type = PLAT_EVENT_FOCUS;
    return 1;
  }
  return PlatScriptPoll(w, e);
}

// ---------------------------------------------------------------- sound
// The SDL audio device, on SDL's dummy driver unless $SDL_AUDIODRIVER names
// another: it pulls blocks from the callback at the sound's own pace.
static PlatSound* DummySoundOpen(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t samples,
                                 PlatSoundProc proc, void* user) {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  return kPlatSdlBackEnd.soundOpen(rate, bits, channels, samples, proc, user);
}
static void DummySoundPlay(PlatSound* s, int on) { kPlatSdlBackEnd.soundPlay(s, on); }
static void DummySoundLock(PlatSound* s, int lock) { kPlatSdlBackEnd.soundLock(s, lock); }
static void DummySoundClose(PlatSound* s) { kPlatSdlBackEnd.soundClose(s); }

const PlatBackEnd kPlatDummyBackEnd = {"dummy", PlatScriptStart, DummyShown, DummyPoll,
                                       DummySoundOpen, DummySoundPlay, DummySoundLock,
                                       DummySoundClose};
