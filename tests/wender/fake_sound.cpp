/*
 * Installs a test sound driver whose static callbacks all act on FakeSound::current, so exactly
 * one FakeSound must be alive while the library uses sound. Open registers a track unless accept
 * is false, and Close unregisters it. Service copies all held ring bytes into played and position,
 * and Flush zeroes position. Stop and Start only count calls. The destructor restores the previous
 * driver.
 */
#include "fake_sound.h"

FakeSound* FakeSound::current;

static int Open(WendTrack* t, uint32_t) {
  FakeSound* f = FakeSound::current;
  if (!f->accept) return 0;
  f->opens++;
  f->tracks[t->number] = t;
  return 1;
}

static void Service(void) {
  FakeSound* f = FakeSound::current;
  if (!f->drain) return;
  for (WendTrack* t : f->tracks) {
    if (!t) continue;
    while (t->held) {
      // Takes the bytes up to the ring's end, capped at held. For example, with 10 bytes to the
      // end and 30 held, it takes 10, wraps readPos to ringStart, then takes 20.
      uint32_t run = (uint32_t)(t->ringEnd - t->readPos);
      if (run > t->held) run = t->held;
      f->played[t->number].insert(f->played[t->number].end(), t->readPos, t->readPos + run);
      f->position[t->number] += run;
      t->readPos += run;
      if (t->readPos == t->ringEnd) t->readPos = t->ringStart;
      // held drops only after the bytes are copied and readPos has moved.
      __atomic_sub_fetch(&t->held, run, __ATOMIC_SEQ_CST);
    }
  }
}

static void Close(WendTrack* t) {
  FakeSound::current->closes++;
  FakeSound::current->tracks[t->number] = nullptr;
}

static uint32_t Position(WendTrack* t) { return FakeSound::current->position[t->number]; }

static void Flush(WendTrack* t) {
  FakeSound::current->flushes++;
  FakeSound::current->position[t->number] = 0;
}

static void Stop(WendTrack*) { FakeSound::current->stops++; }

static int Start(WendTrack*) {
  FakeSound::current->starts++;
  return FakeSound::current->startOk;
}

static const WendSoundDriver kFake = {Open, Service, Close, Position, Flush, Stop, Start};

FakeSound::FakeSound() {
  current = this;
  before = WendSetSoundDriver(&kFake);
}

FakeSound::~FakeSound() {
  WendSetSoundDriver(before);
  current = nullptr;
}

void FakeSound::Starve() {
  for (WendTrack* t : tracks)
    if (t) t->starved = 1;
}
