// Sound tracks of an open file: opening them on the installed back end, the
// per-frame step that moves chunks into the rings (with silence when the
// device starved and rebasing of the owed counters), the sound-paced late
// check, switching sound off and on, and restarting at frame 0.
#include <string.h>

#include <atomic>

#include "wender/chunk.h"
#include "wender/internal.h"

// The installed back end is swapped atomically, and tracks opened afterwards use it. g_openTracks
// counts open tracks across every Wend, so WendSoundRestart can tell whether this Wend owns all of
// them.
static std::atomic<const WendSoundDriver*> g_driver{nullptr};
static std::atomic<int32_t> g_openTracks{0};

// Returns the previous driver. Tracks already open keep calling the driver stored in their own
// t->driver.
const WendSoundDriver* WendSetSoundDriver(const WendSoundDriver* driver) {
  return g_driver.exchange(driver);
}

const WendSoundDriver* WendDriver(void) { return g_driver.load(); }

// held is shared with back ends that drain the ring from another thread.
static inline void AddHeld(WendTrack* t, int32_t n) {
  __atomic_add_fetch(&t->held, (uint32_t)n, __ATOMIC_SEQ_CST);
}

// Most bytes of sound per second a track may have: 384000 Hz, 16-bit stereo.
static const uint32_t kMaxBytesPerSecond = 384000 * 4;

// Per-track state beside the public record: the chunk decoder.
namespace {
// DecoderOf casts a WendTrack pointer back to its TrackBlock. That holds only because track is the
// first member and every track is allocated here as a whole block.
struct TrackBlock {
  WendTrack track;
  WendChunkDecoder decoder;
};
}  // namespace

static WendChunkDecoder* DecoderOf(WendTrack* t) { return &((TrackBlock*)t)->decoder; }

// With rate 22050, 4-byte frames and period 6667 (10 us units, about 15 fps), B is 88200 and
// perFrame is 6021421, which is 5880 bytes times 1024.
int32_t WendTrackOpen(Wend* w, int32_t n) {
  uint32_t desc = w->header.track[n];
  const WendSoundDriver* drv = WendDriver();
  if (!drv || !WendTrackUsable(desc)) return 0;
  uint32_t rate = desc & WEND_TRACK_RATE_MASK;
  uint64_t B = (uint64_t)rate * WendTrackFrameBytes(desc);
  if (B > kMaxBytesPerSecond) return 0;
  uint64_t perFrame = B * 1024 * w->period / 100000;
  // Counters hold 1/1024 bytes in 32 bits.
  if (perFrame > 0x40000000u) return 0;
  TrackBlock* tb = (TrackBlock*)WendAlloc(w, sizeof(TrackBlock));
  if (!tb) return 0;
  WendTrack* t = &tb->track;
  if (!WendChunkDecoderOpen(&tb->decoder, desc)) {
    WendFree(w, tb);
    return 0;
  }
  t->number = n;
  t->owner = w;
  t->rate = rate;
  t->bytesPerSecond = (uint32_t)B;
  t->frameBytesX1024 = (uint32_t)perFrame;
  // The lateness margin starts at half a second of sound, since B * 512 is B * 1024 / 2.
  t->lateX1024 = (uint32_t)B * 512;
  // The ring holds two frames of sound plus one second, rounded up to 4096. In the example: 11760
  // + 88200 = 99960, rounded up to 102400.
  uint64_t ring = (perFrame / 512 + B + 4095) & ~(uint64_t)4095;
  if (ring < 8192) ring = 8192;
  t->ringSize = (uint32_t)ring;
  t->ringStart = (uint8_t*)WendAlloc(w, t->ringSize);
  if (!t->ringStart) {
    WendChunkDecoderClose(&tb->decoder);
    WendFree(w, tb);
    return 0;
  }
  t->ringEnd = t->ringStart + t->ringSize;
  t->readPos = t->writePos = t->ringStart;
  t->transform = tb->decoder.transform;
  t->playRate = rate;
  // The play rate follows the ratio of the file's period to the playback period. For example,
  // 22050 with filePeriod 6667 and period 3333 gives 44106.
  if (w->filePeriod && w->period)
    t->playRate = (uint32_t)((uint64_t)rate * w->filePeriod / w->period);
  t->is16Bit = (desc & WEND_TRACK_16BIT) != 0;
  t->stereo = (desc & WEND_TRACK_STEREO) != 0;
  t->driver = drv;
  // A failure here undoes the allocations in reverse order, leaving w->tracks[n] null.
  if (!drv->open(t, w->flags)) {
    WendFree(w, t->ringStart);
    WendChunkDecoderClose(&tb->decoder);
    WendFree(w, tb);
    return 0;
  }
  // Silence padding uses largestChunk, which is kept a multiple of 4 bytes.
  t->largestChunk = w->header.soundMax[n] & ~3u;
  w->tracks[n] = t;
  // The lowest-numbered opened track becomes the master that the timing checks follow.
  if (w->firstTrack < 0) w->firstTrack = n;
  g_openTracks++;
  return 1;
}

void WendTrackClose(Wend* w, int32_t n) {
  WendTrack* t = w->tracks[n];
  if (!t) return;
  t->driver->close(t);
  WendChunkDecoderClose(DecoderOf(t));
  WendFree(w, t->ringStart);
  WendFree(w, t);
  w->tracks[n] = nullptr;
  g_openTracks--;
}

// Only one driver service call is made per Wend, through the first open track found.
void WendService(Wend* w) {
  if (w->firstTrack < 0) return;
  for (int32_t n = 0; n < WEND_TRACKS; n++)
    if (w->tracks[n]) {
      w->tracks[n]->driver->service();
      return;
    }
}

// Needs firstTrack >= 0; callers check this first.
uint32_t WendMasterPosition(Wend* w) {
  WendTrack* m = w->tracks[w->firstTrack];
  return m->driver->position(m);
}

// Writes n bytes of value v at the write position, wrapping.
static void PutSilence(WendTrack* t, uint32_t n) {
  // Silence is 0 for signed 16-bit samples and 0x80 for unsigned 8-bit ones.
  uint8_t v = t->is16Bit ? 0 : 0x80;
  while (n) {
    uint32_t k = (uint32_t)(t->ringEnd - t->writePos);
    if (k > n) k = n;
    memset(t->writePos, v, k);
    t->writePos += k;
    if (t->writePos == t->ringEnd) t->writePos = t->ringStart;
    n -= k;
  }
}

// Moves the write position by n bytes without writing, wrapping modulo ringSize.
static void Advance(WendTrack* t, uint32_t n) {
  uint32_t at = (uint32_t)(t->writePos - t->ringStart) + n;
  t->writePos = t->ringStart + at % t->ringSize;
}

void WendSoundStep(Wend* w) {
  if (w->firstTrack < 0 || w->soundOff) return;
  if (w->period) w->waitingForSound = 1;
  WendTrack* m = w->tracks[w->firstTrack];
  m->expectedX1024 += m->frameBytesX1024;
  m->lateX1024 += m->frameBytesX1024;
  // Moving 0xFA00000 (256000 * 1024) from the fraction into expectedBase keeps the owed total
  // expectedBase + expectedX1024 / 1024 unchanged while the 32-bit counters stay small.
  if (m->expectedX1024 > 0xFA00000u && m->lateX1024 > 0x2000000u) {
    m->expectedX1024 -= 0xFA00000u;
    m->lateX1024 -= 0xFA00000u;
    m->expectedBase += 256000;
  }
  uint32_t master = (uint32_t)w->firstTrack;
  uint32_t masterSize =
      w->sound[master] ? WendChunkDecodedSize(w->header.track[master], w->sound[master],
                                              w->soundBytes[master])
                       : 0;
  // Without a master chunk this frame, no track is fed, and WendLateCheck reports nothing.
  if (!masterSize) {
    m->noData = 1;
  } else {
    m->noData = 0;
    for (int32_t n = 0; n < WEND_TRACKS; n++) {
      WendTrack* t = w->tracks[n];
      if (!t) continue;
      uint32_t size =
          w->sound[n] ? WendChunkDecodedSize(w->header.track[n], w->sound[n], w->soundBytes[n]) : 0;
      uint32_t held = __atomic_load_n(&t->held, __ATOMIC_SEQ_CST);
      uint32_t free = t->ringSize > held ? t->ringSize - held : 0;
      if (size > free) {
        t->overflows++;
        size = free;
      }
      // A starvation report is acted on in one step, and the latch clears it in the next.
      if (t->starvedLatch) {
        t->starved = 0;
        t->starvedLatch = 0;
      }
      uint32_t silence = 0;
      if (t->starved) {
        t->starvedLatch = 1;
        // The chunk is padded with silence up to one largest chunk, within the free space. For
        // example, size 2000 with largestChunk 5880 gives 3880. Raising expectedBase keeps the
        // padding from counting as owed frame sound.
        if (size < t->largestChunk && t->queued) {
          silence = t->largestChunk - size;
          if (silence > free - size) silence = free - size;
          t->silences++;
          t->expectedBase += silence;
          PutSilence(t, silence);
        }
      }
      uint32_t got = 0;
      if (size) {
        int32_t damaged = 0;
        // Decodes into the ring at the write offset, wrapping at ringSize.
        got = WendChunkDecode(DecoderOf(t), w->sound[n], w->soundBytes[n], t->ringStart,
                              t->ringSize, (uint32_t)(t->writePos - t->ringStart), size,
                              &damaged);
        // What a damaged chunk did not yield is played as silence, so the
        // track keeps its place.
        if (got < size) {
          uint8_t* keep = t->writePos;
          Advance(t, got);
          PutSilence(t, size - got);
          t->writePos = keep;
        }
      }
      // queued counts every byte placed in the ring; held counts those not yet drained.
      t->queued += silence + size;
      AddHeld(t, (int32_t)(silence + size));
      Advance(t, size);
    }
  }
  // Rebase when less was queued than the frames owe.
  if (m->queued < m->expectedBase + m->expectedX1024 / 1024) {
    m->lateX1024 -= m->expectedX1024;
    m->expectedX1024 = 0;
    m->expectedBase = m->queued;
  }
}

// Returns 1, and clears waitingForSound, once the master's play position passes the owed bytes
// plus the lateness margin.
int32_t WendLateCheck(Wend* w) {
  if (w->firstTrack < 0 || w->soundOff) return 0;
  WendTrack* m = w->tracks[w->firstTrack];
  if (m->noData) return 0;
  uint32_t p = WendMasterPosition(w);
  if ((uint64_t)p >= (uint64_t)m->expectedBase + m->lateX1024 / 1024) {
    w->waitingForSound = 0;
    return 1;
  }
  return 0;
}

// Acts only when the master has queued sound and this Wend owns every open track in the program.
// Then it flushes all of them and zeroes their counters.
void WendSoundRestart(Wend* w) {
  if (w->firstTrack < 0 || !w->tracks[w->firstTrack]->queued) return;
  int32_t mine = 0;
  for (int32_t n = 0; n < WEND_TRACKS; n++) mine += w->tracks[n] != nullptr;
  if (mine != g_openTracks.load()) return;
  for (int32_t n = 0; n < WEND_TRACKS; n++) {
    WendTrack* t = w->tracks[n];
    if (!t) continue;
    t->driver->flush(t);
    t->readPos = t->writePos;
    __atomic_store_n(&t->held, 0, __ATOMIC_SEQ_CST);
    t->lateX1024 -= t->expectedX1024;
    t->expectedX1024 = 0;
    t->expectedBase = 0;
    t->queued = 0;
  }
}

// Returns 0 when a driver fails to start, with soundOff still set. The top bit of on forces
// silence into the replayed cushion even on the same frame.
int32_t WendSetSound(Wend* w, uint32_t on) {
  if (!w || w->firstTrack < 0) return 1;
  if (!on) {
    if (w->soundOff) return 1;
    w->soundOff = 1;
    w->soundOffFrame = w->frame;
    for (int32_t n = 0; n < WEND_TRACKS; n++) {
      WendTrack* t = w->tracks[n];
      if (!t) continue;
      t->driver->stop(t);
      t->readPos = t->writePos;
      // queued loses the bytes that were never played.
      t->queued -= __atomic_exchange_n(&t->held, 0, __ATOMIC_SEQ_CST);
    }
    return 1;
  }
  if (!w->soundOff) return 1;
  for (int32_t n = 0; n < WEND_TRACKS; n++) {
    WendTrack* t = w->tracks[n];
    if (!t) continue;
    uint32_t p = t->driver->position(t);
    uint32_t oldHeld = __atomic_load_n(&t->held, __ATOMIC_SEQ_CST);
    uint32_t cushion = t->largestChunk < t->ringSize ? t->largestChunk : t->ringSize;
    // At frame 0 nothing is replayed; only the counters restart.
    if (w->frame != 0) {
      // Back by one largest chunk: the sound of this frame again, or
      // silence when the picture moved on meanwhile.
      uint32_t at = (uint32_t)(t->writePos - t->ringStart);
      t->readPos = t->ringStart + (at + t->ringSize - cushion) % t->ringSize;
      __atomic_store_n(&t->held, cushion, __ATOMIC_SEQ_CST);
      if (w->frame != w->soundOffFrame || (on & 0x80000000u)) {
        uint8_t* keep = t->writePos;
        t->writePos = t->readPos;
        PutSilence(t, cushion);
        t->writePos = keep;
      }
      t->queued += cushion - oldHeld;
    }
    // Owed sound is counted again from the device's current position.
    t->expectedBase = p;
    t->lateX1024 -= t->expectedX1024;
    t->expectedX1024 = 0;
    if (!t->driver->start(t)) return 0;
  }
  w->soundOff = 0;
  WendService(w);
  return 1;
}
