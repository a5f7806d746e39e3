// The queued-header back end (/Z): 16 segments of 1/16 s, each with a
// header that is done when played. Before the start the written segments
// only accumulate; once more than half a second is there, header 0 goes out
// with all of it, and after that each segment goes out with its own header.
#include <stdlib.h>
#include <string.h>

#include "platform/plat.h"
#include "player/sound.h"

// Headers share the gain, ring and reset logic below, so this count fixes both the ring size and
// how many segments fit in the memory block.
enum { kHeaders = 16 };

// One segment slot of the shared memory block. length is how many bytes the device plays from it
// when queued. The device thread sets done once they have all played, and Queue clears it; only a
// header whose done is set is handed out for writing.
struct WaveHeader {
  uint8_t* data;
  uint32_t length;
  volatile int32_t done;
};

struct WaveState {
  PlatSound* dev;
  PcSoundOut* out;
  uint32_t rate, bits, channels;
  uint32_t volume, pan;
  uint32_t gainLeft, gainRight;  // 0..65536
  int32_t started, paused, stopped;
  // Header offered by WaveReady for the next WaveGetSegment and WaveCommit, or -1; a commit clears
  // it, so each commit needs a fresh WaveReady.
  int32_t writable;
  // -1 makes header 0 the next one offered.
  int32_t lastWritten;
  // Before the start, the bytes held in headers 0 through the last written one, all of which
  // header 0 plays at the start.
  uint32_t bytesBeforeStart;
  uint32_t preroll, segmentBytes;
  uint8_t* memory;
  WaveHeader headers[kHeaders];
  // The device's queue of written headers.
  int32_t queue[kHeaders];
  uint32_t queueHead, queueCount, played;  // played: bytes of the head header
  volatile uint64_t total;                 // sound bytes played since the open
};

// Rounds up to a multiple of 32: 176400 bytes/s (44100 Hz, 16-bit stereo) gives segments of 11040
// (11025 rounded up) and a pre-roll of 88224 (88200 rounded up).
static uint32_t Round32(uint32_t v) { return (v + 31) & ~31u; }
uint32_t PlayerQueueSoundSegment(uint32_t bytesPerSecond) { return Round32(bytesPerSecond / 16); }
uint32_t PlayerQueueSoundPreroll(uint32_t bytesPerSecond) { return Round32(bytesPerSecond / 2); }

static WaveState* St(PcSoundOut* o) { return (WaveState*)o->backEnd; }

// Device thread: plays the queued headers in order, silence when none.
static void WavePull(void* user, uint8_t* out, uint32_t bytes) {
  WaveState* s = (WaveState*)user;
  uint32_t done = 0;
  // Stops when the ring is empty; whatever part of the block is left is filled with silence below.
  while (done < bytes && s->queueCount) {
    WaveHeader* h = &s->headers[s->queue[s->queueHead]];
    uint32_t n = h->length - s->played;
    if (n > bytes - done) n = bytes - done;
    memcpy(out + done, h->data + s->played, n);
    done += n;
    s->played += n;
    // A finished header is marked done for WaveReady and leaves the ring, and the byte count
    // restarts at 0 for the next header.
    if (s->played >= h->length) {
      PlatAtomicStore(&h->done, 1);
      s->played = 0;
      s->queueHead = (s->queueHead + 1) % kHeaders;
      s->queueCount--;
    }
  }
  // Only sound bytes count, not the silence fill, so the position stands still while the queue is
  // dry.
  __atomic_add_fetch(&s->total, done, __ATOMIC_SEQ_CST);
  memset(out + done, s->bits == 8 ? 0x80 : 0, bytes - done);
  // Gains are 16.16 fixed point, and in stereo the odd samples are the right channel. 8-bit
  // samples are centred on 128 before scaling, so silence stays at 128.
  if (s->gainLeft == 65536 && s->gainRight == 65536) return;
  if (s->bits == 16) {
    int16_t* p = (int16_t*)out;
    for (uint32_t i = 0; i < bytes / 2; i++)
      p[i] = (int16_t)((int32_t)p[i] * (int64_t)(s->channels == 2 && (i & 1) ? s->gainRight : s->gainLeft) >> 16);
  } else {
    for (uint32_t i = 0; i < bytes; i++)
      out[i] = (uint8_t)(128 + (((int32_t)out[i] - 128) *
                                (int64_t)(s->channels == 2 && (i & 1) ? s->gainRight : s->gainLeft) >> 16));
  }
}

// Clears done before appending at the ring's tail, so WaveReady will not offer the header again
// while it waits or plays.
static void Queue(WaveState* s, int32_t header, uint32_t bytes) {
  PlatSoundLock(s->dev);
  s->headers[header].length = bytes;
  PlatAtomicStore(&s->headers[header].done, 0);
  s->queue[(s->queueHead + s->queueCount) % kHeaders] = header;
  s->queueCount++;
  PlatSoundUnlock(s->dev);
}

// Also clears the start, so the next commits accumulate from header 0 again for a fresh pre-roll.
static void ResetHeaders(WaveState* s) {
  PlatSoundLock(s->dev);
  s->queueHead = s->queueCount = s->played = 0;
  for (WaveHeader& h : s->headers) PlatAtomicStore(&h.done, 1);
  PlatSoundUnlock(s->dev);
  s->started = 0;
  s->lastWritten = -1;
  s->writable = -1;
  s->bytesBeforeStart = 0;
}

static int WaveReady(PcSoundOut* o) {
  WaveState* s = St(o);
  if (!s || s->paused || s->stopped) return 0;
  if (s->started) {
    int all = 1;
    // Headers never queued since the reset keep their done flag. So all done means every queued
    // header, the pre-roll in header 0 included, has played.
    for (WaveHeader& h : s->headers) all &= PlatAtomicLoad(&h.done) != 0;
    if (all) {
      // Everything played: start again after a new pre-roll.
      PlatAtomicStore(&o->underrun, 1);
      ResetHeaders(s);
    }
  }
  // Headers are written in ring order, and the next one is free only once the device has finished
  // with it.
  int32_t next = (s->lastWritten + 1) % kHeaders;
  s->writable = PlatAtomicLoad(&s->headers[next].done) ? next : -1;
  return s->writable >= 0;
}

static int WaveGetSegment(PcSoundOut* o, uint8_t** data, uint32_t* bytes) {
  WaveState* s = St(o);
  if (!s || s->writable < 0) return 0;
  *data = s->headers[s->writable].data;
  *bytes = s->segmentBytes;
  return 1;
}

static int WaveCommit(PcSoundOut* o, uint32_t bytes) {
  WaveState* s = St(o);
  if (!s || s->writable < 0) return 0;
  // Never more than the slot WaveGetSegment handed out.
  if (bytes > s->segmentBytes) bytes = s->segmentBytes;
  int32_t h = s->writable;
  s->writable = -1;
  s->lastWritten = h;
  if (!s->started) {
    // Segments are consecutive: header 0 takes them all at the start. A
    // short segment is the end of the sound for now: it starts the stream
    // too, so that sound shorter than the pre-roll is played.
    s->bytesBeforeStart = h * s->segmentBytes + bytes;
    // The last header starts it too, since the block then has no room left.
    if (s->bytesBeforeStart > s->preroll || bytes < s->segmentBytes || h == kHeaders - 1) {
      s->started = 1;
      Queue(s, 0, s->bytesBeforeStart);
      PlatSoundPlay(s->dev, 1);
    }
    return 1;
  }
  Queue(s, h, bytes);
  return 1;
}

// A pan of 32767 or below lowers the right channel by a / 32767, and above that the left falls by
// (65536 - a) / 32769. So 0 and 65536 silence one side and 32767 is centred. For volume 32767 and
// pan 16384, right is 16384, scaled to a gain of 32769, and left is 65536.
void PlayerQueueSoundGains(uint32_t volume, uint32_t pan, uint32_t* left, uint32_t* right) {
  // The pan takes the far channel down.
  uint32_t v = volume > 32767 ? 32767 : volume;
  uint32_t l = v, r = v, a = pan > 65536 ? 65536 : pan;
  if (a > 32767)
    l = (uint32_t)((uint64_t)v * (65536 - a) / 32769);
  else
    r = (uint32_t)((uint64_t)v * a / 32767);
  // The stored volume's full scale (32767) plays at full level.
  *left = (uint32_t)((uint64_t)l * 65536 / 32767);
  *right = (uint32_t)((uint64_t)r * 65536 / 32767);
  if (*left > 65536) *left = 65536;
  if (*right > 65536) *right = 65536;
}

static void Regain(WaveState* s) { PlayerQueueSoundGains(s->volume, s->pan, &s->gainLeft, &s->gainRight); }

static void WaveSetVolume(PcSoundOut* o, uint32_t v) {
  WaveState* s = St(o);
  if (!s) return;
  // Maps 0..65536 onto the 0..32767 scale the gains use: 65536 becomes 32767 and 32768 becomes
  // 16383.
  s->volume = (uint32_t)((uint64_t)(v > 65536 ? 65536 : v) * 32767 / 65536);
  Regain(s);
}

static void WaveSetPan(PcSoundOut* o, uint32_t p) {
  WaveState* s = St(o);
  if (!s) return;
  s->pan = p > 65536 ? 65536 : p;
  Regain(s);
}

static void WavePause(PcSoundOut* o, int on) {
  WaveState* s = St(o);
  if (!s || !s->dev) return;
  s->paused = on != 0;
  // The device plays only after the start, so unpausing before the pre-roll is complete stays
  // silent until WaveCommit starts it.
  PlatSoundPlay(s->dev, !s->paused && s->started);
}

static int OpenDevice(WaveState* s) {
  s->dev = PlatSoundOpen(s->rate, s->bits, s->channels, 512, WavePull, s);
  return s->dev != nullptr;
}

// Does the same reset as ResetHeaders, but without the lock, since the device is already closed. A
// later reopen refills from header 0, while total keeps counting.
static void CloseDevice(WaveState* s) {
  if (!s->dev) return;
  PlatSoundClose(s->dev);
  s->dev = nullptr;
  s->queueHead = s->queueCount = s->played = 0;
  for (WaveHeader& h : s->headers) PlatAtomicStore(&h.done, 1);
  s->started = 0;
  s->lastWritten = -1;
  s->writable = -1;
  s->bytesBeforeStart = 0;
}

static int WaveStartStop(PcSoundOut* o, int start) {
  WaveState* s = St(o);
  if (!s) return 0;
  if (start) {
    // Only a stopped device is reopened; if that fails it stays stopped and 0 is returned.
    if (s->stopped && OpenDevice(s)) s->stopped = 0;
  } else {
    CloseDevice(s);
    s->stopped = 1;
  }
  return !s->stopped;
}

static uint64_t WavePosition(PcSoundOut* o) {
  WaveState* s = St(o);
  return s ? __atomic_load_n(&s->total, __ATOMIC_SEQ_CST) : 0;
}

// The device closes before the memory is freed, as its pull callback reads the headers' data.
static void WaveClose(PcSoundOut* o) {
  WaveState* s = St(o);
  if (!s) return;
  CloseDevice(s);
  free(s->memory);
  free(s);
  o->backEnd = nullptr;
}

static int WaveTrackOpen(PcSoundOut* o, uint32_t rate, uint32_t bits, uint32_t channels,
                         uint32_t, void*) {
  if (!o || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate == 0) return 0;
  uint32_t bps = rate * channels * bits / 8;
  WaveState* s = (WaveState*)calloc(1, sizeof(WaveState));
  if (!s) return 0;
  s->out = o;
  s->rate = rate;
  s->bits = bits;
  s->channels = channels;
  s->segmentBytes = PlayerQueueSoundSegment(bps);
  s->preroll = PlayerQueueSoundPreroll(bps);
  s->memory = (uint8_t*)malloc((size_t)kHeaders * s->segmentBytes);
  if (!s->memory) {
    free(s);
    return 0;
  }
  // 8-bit samples are unsigned, so their silence is 0x80.
  memset(s->memory, bits == 8 ? 0x80 : 0, (size_t)kHeaders * s->segmentBytes);
  for (int i = 0; i < kHeaders; i++) {
    s->headers[i].data = s->memory + (size_t)i * s->segmentBytes;
    s->headers[i].length = s->segmentBytes;
    // Every header starts done, so before the start WaveReady offers 0 through 15 in turn.
    s->headers[i].done = 1;
  }
  s->lastWritten = -1;
  s->writable = -1;
  // Volume and pan of 0x7FFF give unity gain on both channels, which WavePull skips.
  s->volume = 0x7FFF;
  s->pan = 0x7FFF;
  Regain(s);
  if (!OpenDevice(s)) {
    free(s->memory);
    free(s);
    return 0;
  }
  o->ready = WaveReady;
  o->getSegment = WaveGetSegment;
  o->commit = WaveCommit;
  o->setVolume = WaveSetVolume;
  o->setPan = WaveSetPan;
  o->pause = WavePause;
  o->startStop = WaveStartStop;
  o->position = WavePosition;
  o->close = WaveClose;
  o->segmentSourceBytes = s->segmentBytes * (bits == 8 ? 2 : 1);
  o->underrun = 0;
  o->latency = 0;
  o->rate = rate;
  o->bits = bits;
  o->channels = channels;
  o->backEnd = s;
  return 1;
}

PcSoundTrackOpen PlayerQueueSoundOutput(void*) { return WaveTrackOpen; }
