// The decoder's side of sound: the back-end slot, the track's ring written
// by VornDecodeFrame and drained into the back end by VornFeedSound, and the
// stream's stop and start.
#include "vorn/audio.h"
#include "vorn/internal.h"

extern "C" int VornSelectSoundOutput(VornSoundSystem system, void* arg) { return PcSoundSelect(system, arg); }

void VornServiceSound(VornDecoder* h) {
  if (h && h->soundTrack >= 0) VornFeedSound(h);
}

// An underrun was repaired: a sound skip, and the pictures wait for the
// sound.
static void Repaired(void* user) {
  VornDecoder* h = (VornDecoder*)user;
  h->soundSkips++;
  VornRestartClock(h);
}

extern "C" void VornFeedSound(VornHandle* handle) {
  VornDecoder* h = VornDec(handle);
  if (!h || h->soundTrack < 0) return;
  const int atEnd = h->frameNumber > h->soundEndFrame;
  PcSoundFeed(&h->soundRing, &h->sound, atEnd, h->frameNumber > 1, Repaired, h);
}

void VornSoundWritePacket(VornDecoder* h, const uint8_t* packet, uint32_t bytes) {
  PcSoundRing* r = &h->soundRing;
  PcSoundLock(r);
  // What does not fit is dropped.
  uint32_t n = VornAudioDecodePacketRing(h->audio, packet, bytes, r->start, r->size, PcSoundWriteOffset(r),
                                         PcSoundRoom(r));
  PcSoundWrote(r, n);
  PcSoundUnlock(r);
}

void VornSoundStop(VornDecoder* h) {
  if (h->soundTrack >= 0) PcSoundStop(&h->soundRing, &h->sound);
}

static void Started(void* user) { VornRestartClock((VornDecoder*)user); }

void VornSoundStart(VornDecoder* h, int silence) {
  if (h->soundTrack >= 0) PcSoundStart(&h->soundRing, &h->sound, silence, Started, h);
}
