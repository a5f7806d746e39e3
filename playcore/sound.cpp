// Sound output: the back-end slot, and the ring of decoded sound drained
// into the back end, with silence padding and the stream's stop and start.
#include "playcore/sound.h"

#include <string.h>

#include "platform/plat.h"

static PcSoundSystem g_system;
static PcSoundTrackOpen g_trackOpen;
// The tracks the caller reports open; while above 0, only the installed system can be selected
// again.
static volatile int32_t g_openTracks;

// Underrun repairs by the service are at least this far apart (ms).
static const uint32_t kRepairGap = 750;

extern "C" int PcSoundSelect(PcSoundSystem system, void* arg) {
  if (PlatAtomicLoad(&g_openTracks) > 0 && system != g_system) return 0;
  g_system = system;
  // Selecting the same system calls it anew; a null system clears the track-open function and
  // returns 0.
  g_trackOpen = system ? system(arg) : nullptr;
  return g_trackOpen != nullptr;
}

extern "C" PcSoundTrackOpen PcSoundBackEnd(void) { return g_trackOpen; }

extern "C" void PcSoundTrackCount(int delta) { PlatAtomicAdd(&g_openTracks, delta); }

static int NoReady(PcSoundOut*) { return 0; }
static int NoSegment(PcSoundOut*, uint8_t**, uint32_t*) { return 0; }
static int NoCommit(PcSoundOut*, uint32_t) { return 1; }
static void NoLevel(PcSoundOut*, uint32_t) {}
static void NoPause(PcSoundOut*, int) {}
// Stopping reports 0 and starting reports 1, so the ring's running flag follows every request.
static int NoStartStop(PcSoundOut*, int start) { return start; }
static uint64_t NoPosition(PcSoundOut*) { return 0; }
static void NoClose(PcSoundOut*) {}

extern "C" void PcSoundFillDefaults(PcSoundOut* s) {
  if (!s->ready) s->ready = NoReady;
  if (!s->getSegment) s->getSegment = NoSegment;
  if (!s->commit) s->commit = NoCommit;
  if (!s->setVolume) s->setVolume = NoLevel;
  if (!s->setPan) s->setPan = NoLevel;
  if (!s->pause) s->pause = NoPause;
  if (!s->startStop) s->startStop = NoStartStop;
  if (!s->position) s->position = NoPosition;
  if (!s->close) s->close = NoClose;
}

extern "C" void PcSoundTo8Bit(uint8_t* dst, const int16_t* src, uint32_t samples) {
  // Example: -32768 gives 0, 0 gives 128 and 32767 gives 255. Byte i is written after sample i is
  // read and never past its first byte, so conversion in place works.
  for (uint32_t i = 0; i < samples; i++) dst[i] = (uint8_t)((src[i] >> 8) + 128);
}

// ---------------------------------------------------------------- ring
extern "C" void PcSoundRingInit(PcSoundRing* r, uint8_t* memory, uint32_t size, uint32_t unit, uint32_t to8Bit,
                                uint32_t startFill) {
  memset(r, 0, sizeof *r);
  r->start = r->write = r->read = memory;
  r->size = memory ? size : 0;
  r->end = memory ? memory + r->size : nullptr;
  // A zero unit would make the frame cuts divide by zero.
  r->unit = unit ? unit : 1;
  r->to8Bit = to8Bit;
  r->startFill = startFill < r->size ? startFill : r->size;
}

extern "C" void PcSoundLock(PcSoundRing* r) {
  PlatAtomicInc8(&r->lock);
  while (__atomic_load_n(&r->lock, __ATOMIC_SEQ_CST) != 1) PlatSleep(1);
}

extern "C" void PcSoundUnlock(PcSoundRing* r) { PlatAtomicDec8(&r->lock); }

// Time a is past time b on the wrapping millisecond clock.
static int After(uint32_t a, uint32_t b) { return (int32_t)(a - b) > 0; }

extern "C" uint32_t PcSoundWriteOffset(const PcSoundRing* r) { return (uint32_t)(r->write - r->start); }

extern "C" uint32_t PcSoundRoom(const PcSoundRing* r) { return r->size - (uint32_t)PlatAtomicLoad(&r->fill); }

extern "C" void PcSoundWrote(PcSoundRing* r, uint32_t n) {
  // Whole sample frames only, so that the ring stays aligned.
  n -= n % r->unit;
  uint32_t at = PcSoundWriteOffset(r) + n;
  if (at >= r->size) at -= r->size;
  r->write = r->start + at;
  PlatAtomicAdd(&r->fill, (int32_t)n);
}

extern "C" void PcSoundPad(PcSoundRing* r) {
  uint32_t fill = (uint32_t)PlatAtomicLoad(&r->fill);
  if (fill >= r->startFill) return;
  // Zeros in front of the unread sound: the read position moves back.
  uint32_t missing = r->startFill - fill;
  uint32_t at = (uint32_t)(r->read - r->start);
  // Example: size 1000, read at 100, missing 300. Bytes 0-99 are zeroed, then at wraps to 1000 and
  // bytes 800-999 are zeroed, leaving read at 800.
  while (missing) {
    if (at == 0) at = r->size;
    uint32_t run = missing < at ? missing : at;
    at -= run;
    memset(r->start + at, 0, run);
    missing -= run;
  }
  r->read = r->start + at;
  PlatAtomicStore(&r->fill, (int32_t)r->startFill);
}

// Takes n ring bytes into dst, as they are or as 8-bit unsigned samples.
static void TakeFromRing(PcSoundRing* r, uint8_t* dst, uint32_t n) {
  while (n) {
    uint32_t run = (uint32_t)(r->end - r->read);
    if (run > n) run = n;
    if (r->to8Bit) {
      PcSoundTo8Bit(dst, (const int16_t*)r->read, run / 2);
      dst += run / 2;
    } else {
      memcpy(dst, r->read, run);
      dst += run;
    }
    r->read += run;
    if (r->read == r->end) r->read = r->start;
    n -= run;
  }
}

extern "C" void PcSoundFeed(PcSoundRing* r, PcSoundOut* s, int atEnd, int mayRepair, void (*repaired)(void*),
                            void* user) {
  if (!s->open) return;
  // Only the increment that makes the count 1 does the work; the decrement below runs either way.
  if (PlatAtomicInc8(&r->lock) == 1) {
    while (s->ready(s)) {
      uint32_t fill = (uint32_t)PlatAtomicLoad(&r->fill);
      // More than a segment's worth must be held so a full segment can be filled; at the end, one
      // whole frame is enough.
      if (!(fill > s->segmentSourceBytes || (atEnd && fill >= r->unit))) break;
      if (PlatAtomicLoad(&s->underrun)) {
        PlatAtomicStore(&s->underrun, 0);
        uint32_t now = PlatClockMs();
        // A nextRepair of 0 means no repair yet, so a clock reading of 0 counts as 1.
        if (!now) now = 1;
        // The flag is already cleared, so an underrun inside the 750 ms gap is never repaired
        // later.
        if (mayRepair && !atEnd && (!r->nextRepair || After(now, r->nextRepair))) {
          PcSoundPad(r);
          if (repaired) repaired(user);
          r->nextRepair = now + kRepairGap;
          if (!r->nextRepair) r->nextRepair = 1;
          fill = (uint32_t)PlatAtomicLoad(&r->fill);
        }
      }
      uint8_t* data = nullptr;
      uint32_t bytes = 0;
      if (!s->getSegment(s, &data, &bytes) || !data) break;
      uint32_t take = r->to8Bit ? 2 * bytes : bytes;
      if (take > fill) take = fill;
      // Example: 16-bit stereo (unit 4) played as 8-bit with a 1000-byte segment. This takes 2000
      // ring bytes when held and commits 1000.
      take -= take % r->unit;
      if (!take) {
        // Committing 0 bytes settles the segment got above; feeding then stops.
        s->commit(s, 0);
        break;
      }
      TakeFromRing(r, data, take);
      PlatAtomicAdd(&r->fill, -(int32_t)take);
      s->commit(s, r->to8Bit ? take / 2 : take);
    }
  }
  PlatAtomicDec8(&r->lock);
}

extern "C" void PcSoundStop(PcSoundRing* r, PcSoundOut* s) {
  PcSoundLock(r);
  // The ring is emptied only when the back end reports stopped and the stream was running, so a
  // repeated stop keeps what was written since.
  if (s->startStop(s, 0) == 0 && r->running == 1) {
    r->read = r->write = r->start;
    PlatAtomicStore(&r->fill, 0);
    r->running = 0;
  }
  PcSoundUnlock(r);
}

extern "C" void PcSoundStart(PcSoundRing* r, PcSoundOut* s, int silence, void (*started)(void*), void* user) {
  PcSoundLock(r);
  if (s->startStop(s, 1) && r->running == 0) {
    // This happens under the lock, so the service sees the padded ring only after it is complete.
    if (silence) PcSoundPad(r);
    r->running = 1;
    if (started) started(user);
  }
  PcSoundUnlock(r);
}
