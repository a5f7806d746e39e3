// The decoder's sound back ends (WendSoundDriver) over the player's two
// device back ends: the queue of headers ("waveOut", the default) serviced
// by the decoder's calls, and the looping buffer ("DirectSound", /Z)
// serviced by the decoder and by a 75 ms timer thread. One service runs at a
// time: a caller that finds it running returns at once.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "player/sound.h"
#include "wender/internal.h"
#include "wendply/wendply.h"

namespace {

struct Device {
  PcSoundOut out;
  uint64_t base;       // output position at the last flush
  uint32_t reported;   // last position reported (the looping style never goes back)
  uint32_t lastHeld;   // ring bytes at the last service, and since when (ms)
  uint32_t heldSince;
};

// The looping style sends a part of a segment (the rest silence) only when
// the ring has not grown for this long, ms: the sound has ended for now.
enum { kQuietMs = 75 };

std::mutex g_lock;                   // the tracks and their devices
WendTrack* g_tracks[WEND_TRACKS];
int g_looping;                       // the looping style is installed
uint32_t g_lastService;              // ms, the looping style's service
PlatThread* g_timer;
PcSoundTrackOpen g_override;         // tests: the device back end to use
// How long the queue's first 4 bytes may take to play, ms.
enum { kFirstWriteMs = 1000 };
std::atomic<int> g_timerStop;
int g_timerTracks;

Device* Dev(WendTrack* t) { return (Device*)t->device; }

// Moves sound from the track's ring into the device: the queue takes what
// there is at once (a short header plays as it is); the looping buffer
// takes whole segments, and a part of one (padded with silence) when the
// device starved or the ring stopped growing. Called with g_lock held.
void Feed(WendTrack* t) {
  Device* d = Dev(t);
  PcSoundOut* o = &d->out;
  if (PlatAtomicLoad(&o->underrun)) {
    PlatAtomicStore(&o->underrun, 0);
    t->starved = 1;
  }
  const uint32_t unit = (t->is16Bit ? 2u : 1u) * (t->stereo ? 2u : 1u);
  const uint32_t now = PlatClockMs();
  uint32_t ringHeld = __atomic_load_n(&t->held, __ATOMIC_SEQ_CST);
  if (ringHeld != d->lastHeld) {
    d->lastHeld = ringHeld;
    d->heldSince = now;
  }
  const bool partial = !g_looping || t->starved || now - d->heldSince >= kQuietMs;
  // The segment's size in ring bytes (the ring holds the device's format).
  const uint32_t segment = o->segmentSourceBytes / (t->is16Bit ? 1 : 2);
  for (;;) {
    // Asked every time: the back end moves on (starts playing) in it.
    if (!o->ready(o)) break;
    uint32_t held = __atomic_load_n(&t->held, __ATOMIC_SEQ_CST);
    held -= held % unit;
    if (held == 0) break;
    if (held < segment && !partial) break;
    uint8_t* seg;
    uint32_t bytes;
    if (!o->getSegment(o, &seg, &bytes)) break;
    uint32_t n = held < bytes ? held : bytes;
    n -= n % unit;
    for (uint32_t done = 0; done < n;) {
      uint32_t run = (uint32_t)(t->ringEnd - t->readPos);
      if (run > n - done) run = n - done;
      memcpy(seg + done, t->readPos, run);
      done += run;
      t->readPos += run;
      if (t->readPos >= t->ringEnd) t->readPos = t->ringStart;
    }
    __atomic_sub_fetch(&t->held, n, __ATOMIC_SEQ_CST);
    o->commit(o, n);
    if (n < bytes) break;
  }
  d->lastHeld = __atomic_load_n(&t->held, __ATOMIC_SEQ_CST);
}

void Service(void) {
  std::unique_lock<std::mutex> lock(g_lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (g_looping) {
    // At most once per 10 ms.
    uint32_t now = PlatClockMs();
    if (now - g_lastService < 10) return;
    g_lastService = now;
  }
  for (WendTrack* t : g_tracks)
    if (t) Feed(t);
}

void TimerProc(void*) {
  while (!g_timerStop.load()) {
    Service();
    for (int i = 0; i < 3 && !g_timerStop.load(); i++) PlatSleep(25);
  }
}

// The queue's first write: 4 bytes of silence the device must play within
// a second, else the device is taken as broken and the track stays silent.
// 1 when played (the position then starts after them).
int FirstWrite(Device* d) {
  PcSoundOut* o = &d->out;
  uint8_t* seg;
  uint32_t bytes;
  if (!o->ready(o) || !o->getSegment(o, &seg, &bytes) || bytes < 4) return 0;
  memset(seg, d->out.bits == 8 ? 0x80 : 0, 4);
  o->commit(o, 4);
  const uint32_t start = PlatClockMs();
  while (o->position(o) < 4) {
    if (PlatClockMs() - start >= kFirstWriteMs) return 0;
    PlatSleep(2);
  }
  d->base = o->position(o);
  // The queue ran dry after them: that is no starvation.
  o->ready(o);
  PlatAtomicStore(&o->underrun, 0);
  return 1;
}

int Open(WendTrack* t, uint32_t flags) {
  if (t->number < 0 || t->number >= WEND_TRACKS) return 0;
  Device* d = (Device*)calloc(1, sizeof(Device));
  if (!d) return 0;
  const uint32_t bits = t->is16Bit ? 16 : 8, channels = t->stereo ? 2 : 1;
  PcSoundTrackOpen open = g_override    ? g_override
                          : g_looping   ? PlayerLoopSoundOutput(nullptr)
                                        : PlayerQueueSoundOutput(nullptr);
  WendLog(g_looping ? "Using DirectSound\n\r\n" : "Using standard waveOut\r\n");
  d->out.rate = t->playRate;
  d->out.bits = bits;
  d->out.channels = channels;
  if (!open(&d->out, t->playRate, bits, channels, flags, nullptr)) {
    WendLog(g_looping ? "Unable to create sound buffer\r\n" : "WaveOut open failed\r\n");
    free(d);
    return 0;
  }
  PcSoundFillDefaults(&d->out);
  d->out.open = 1;
  if (!g_looping && !FirstWrite(d)) {
    WendLog("WaveOut open failed - the first buffer did not complete\r\n");
    d->out.close(&d->out);
    free(d);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  t->device = d;
  t->deviceBytes = d->out.segmentSourceBytes;
  g_tracks[t->number] = t;
  if (g_looping && g_timerTracks++ == 0) {
    g_timerStop = 0;
    g_timer = PlatThreadCreate(TimerProc, nullptr);
  }
  return 1;
}

void Close(WendTrack* t) {
  Device* d = Dev(t);
  if (!d) return;
  PlatThread* timer = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (t->number >= 0 && t->number < WEND_TRACKS && g_tracks[t->number] == t) g_tracks[t->number] = nullptr;
    if (g_looping && --g_timerTracks == 0) {
      timer = g_timer;
      g_timer = nullptr;
      g_timerStop = 1;
    }
  }
  if (timer) PlatThreadJoin(timer);
  d->out.close(&d->out);
  free(d);
  t->device = nullptr;
}

uint32_t Position(WendTrack* t) {
  std::lock_guard<std::mutex> lock(g_lock);
  Device* d = Dev(t);
  if (!d) return 0;
  uint64_t p = d->out.position(&d->out);
  uint32_t pos = p > d->base ? (uint32_t)(p - d->base) : 0;
  if (g_looping && pos < d->reported) pos = d->reported;
  d->reported = pos;
  return pos;
}

void Flush(WendTrack* t) {
  std::lock_guard<std::mutex> lock(g_lock);
  Device* d = Dev(t);
  if (!d) return;
  d->out.startStop(&d->out, 0);
  d->out.startStop(&d->out, 1);
  d->base = d->out.position(&d->out);
  d->reported = 0;
  t->starved = 0;
}

void Stop(WendTrack* t) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (Device* d = Dev(t)) d->out.startStop(&d->out, 0);
}

int Start(WendTrack* t) {
  std::lock_guard<std::mutex> lock(g_lock);
  Device* d = Dev(t);
  return d && d->out.startStop(&d->out, 1);
}

const WendSoundDriver kDriver = {Open, Service, Close, Position, Flush, Stop, Start};

}  // namespace

void WendPlaySoundInstall(int looping) {
  std::lock_guard<std::mutex> lock(g_lock);
  // A style stays while tracks are open.
  bool open = false;
  for (WendTrack* t : g_tracks) open = open || t;
  if (!open) g_looping = looping;
  WendSetSoundDriver(&kDriver);
}

int WendPlaySoundLooping(void) { return g_looping; }

void WendPlaySoundUseBackEnd(PcSoundTrackOpen open) { g_override = open; }
