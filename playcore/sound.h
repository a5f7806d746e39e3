/* Sound output of a playing movie: the interface of a sound back end, the
   process-wide choice of back end, and the ring of decoded sound that the
   decoder writes and the service drains into the back end. Compiles as C.

   The back end takes sound in segments: while ready() is 1 and the ring
   holds more than segmentSourceBytes (at the end of the movie: anything),
   the service gets a segment, fills it from the ring (converting 16-bit
   samples to 8-bit unsigned ones when the ring is 16-bit and the output
   8-bit) and commits it. The back end starts playing by itself once it holds
   enough segments (its priming). When the device had to play silence because
   no segment came in time, it sets `underrun`; the service then pads the ring
   with silence (at most every 750 ms) and tells the caller, who counts a
   sound skip and restarts its playback clock so that the pictures wait for
   the sound.

   Threads: the service and the writers take the ring's lock (an 8-bit
   counter changed by interlocked increment and decrement): the service works
   only when its increment made it 1 and skips otherwise; writers, stop and
   start wait until it is 1. ready, getSegment, commit, pause and startStop
   are called with the lock held; close after the caller's threads ended. A
   back end with a device thread of its own guards what it shares with it. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PcSoundOut PcSoundOut;

struct PcSoundOut {
  /* 1 when a segment can be filled now. Never blocks. */
  int (*ready)(PcSoundOut* s);
  /* Called only after ready() returned 1: the segment to fill (*data, *bytes
     of output-format sound, the same size for every segment); 1, or 0 when
     there is none after all. */
  int (*getSegment)(PcSoundOut* s, uint8_t** data, uint32_t* bytes);
  /* Queues the segment got last with bytes (<= its size, a whole number of
     sample frames) of sound; fewer bytes than the segment's size happen at
     the end of the sound: only those are played (or the rest is silence).
     Returns 1. */
  int (*commit)(PcSoundOut* s, uint32_t bytes);
  /* For the player (its scales); the service never calls them. */
  void (*setVolume)(PcSoundOut* s, uint32_t volume);
  void (*setPan)(PcSoundOut* s, uint32_t pan);
  /* on 1: hold the play position, keeping what is queued; on 0: go on. */
  void (*pause)(PcSoundOut* s, int on);
  /* start 0: stop playing and drop everything queued; afterwards ready() may
     hand out segments again, which are held until start. start 1: play again
     (from the segments committed since, once primed as after the open).
     Returns the resulting state: 1 playing (or priming), 0 stopped. A freshly
     opened back end is started: it begins to play by itself once it has been
     given enough segments. */
  int (*startStop)(PcSoundOut* s, int start);
  /* Output bytes the device has played since the open (pacing by sound). */
  uint64_t (*position)(PcSoundOut* s);
  /* Stops and releases everything of the back end. Called once. */
  void (*close)(PcSoundOut* s);

  /* Set by the back end at open, except where said: */
  uint32_t segmentSourceBytes;  /* ring bytes one segment takes: the segment's
                                   bytes, doubled for 8-bit output of a
                                   16-bit ring */
  volatile int32_t underrun;    /* set (PlatAtomicStore 1) whenever the device
                                   had to play silence because no segment came
                                   in time; the service clears it */
  uint32_t open;                /* set by the caller: 1 while the track is open */
  uint32_t latency;             /* ms of sound queued ahead of the play position
                                   once playing (0-750) */
  uint32_t rate, bits, channels;  /* set by the caller before the open call:
                                     the output format asked for */
  void* backEnd;                /* the back end's own state */
};

/* Opens a track on a back end: (record, rate in Hz, 8 or 16 bits, 1 or 2
   channels, the caller's flags, the caller's object) -> 1 on success, with
   the operations (one left null does nothing; a null ready never takes
   sound), the shared fields and backEnd filled in; on failure everything of
   its own released. */
typedef int (*PcSoundTrackOpen)(PcSoundOut* s, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t flags,
                                void* user);
/* A sound system: returns its track-open function, or null. */
typedef PcSoundTrackOpen (*PcSoundSystem)(void* arg);

/* Installs the back end the next opens use; 0 when a different system is
   asked for while tracks are open (a null system removes it). */
int PcSoundSelect(PcSoundSystem system, void* arg);
/* The installed track-open function (null: no sound), and the count of open
   tracks the caller keeps. */
PcSoundTrackOpen PcSoundBackEnd(void);
void PcSoundTrackCount(int delta);
/* Operations a back end left null do nothing (ready gives 0). */
void PcSoundFillDefaults(PcSoundOut* s);
/* 16-bit signed samples to 8-bit unsigned ones: s becomes (s >> 8) + 128.
   dst may be the same memory as src. */
void PcSoundTo8Bit(uint8_t* dst, const int16_t* src, uint32_t samples);

/* ---------------------------------------------------------------- ring */
typedef struct PcSoundRing {
  uint8_t *start, *end, *write, *read;
  uint32_t size;
  volatile int32_t fill;
  volatile uint8_t lock;
  uint32_t unit;          /* bytes of one sample frame: every move is whole frames */
  uint32_t to8Bit;        /* 16-bit sound played as 8-bit: converted while fed */
  uint32_t startFill;     /* bytes a restart keeps in hand */
  uint32_t running;       /* the stream is started */
  uint32_t nextRepair;    /* time of the next allowed underrun repair */
} PcSoundRing;

/* A ring over size bytes of memory. */
void PcSoundRingInit(PcSoundRing* r, uint8_t* memory, uint32_t size, uint32_t unit, uint32_t to8Bit,
                     uint32_t startFill);
void PcSoundLock(PcSoundRing* r);
void PcSoundUnlock(PcSoundRing* r);
/* Under the lock: where the next decoded bytes go (an offset into the ring),
   the room left, and, after writing n bytes there (wrapping at the end), the
   ring's account of them (cut to whole frames). */
uint32_t PcSoundWriteOffset(const PcSoundRing* r);
uint32_t PcSoundRoom(const PcSoundRing* r);
void PcSoundWrote(PcSoundRing* r, uint32_t n);
/* Under the lock: zeros in front of the unread sound up to the start-up
   fill. */
void PcSoundPad(PcSoundRing* r);
/* Moves sound into the back end (see above); does nothing when another
   thread is at it. atEnd: the movie's sound is ending, send what there is.
   mayRepair: an underrun may be repaired now; the repair calls
   repaired(user) under the lock. */
void PcSoundFeed(PcSoundRing* r, PcSoundOut* s, int atEnd, int mayRepair, void (*repaired)(void* user),
                 void* user);
/* Stops the stream; a running one drops what the ring holds. */
void PcSoundStop(PcSoundRing* r, PcSoundOut* s);
/* Starts the stream again; with silence the ring is padded up to the
   start-up fill. A stream that starts calls started(user) under the lock. */
void PcSoundStart(PcSoundRing* r, PcSoundOut* s, int silence, void (*started)(void* user), void* user);

#ifdef __cplusplus
}
#endif
