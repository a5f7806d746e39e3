// Decoder internals shared between its source files: the decoder's state
// behind the public head of a handle, and the functions its files share.
#pragma once

#include "common/bytes.h"
#include "playcore/clock.h"
#include "playcore/stats.h"
#include "playcore/worker.h"
#include "vorn/container.h"
#include "vorn/vorn.h"

// Audio decoder instance of the playing track (vorn/audio.h).
typedef struct VornAudio VornAudio;

enum { VORN_RINGS = 7 };

// History rings of per-frame values (one entry per frame, newest first).
enum {
  VORN_RING_TIME,        // frame start time
  VORN_RING_AUDIO,       // audio time
  VORN_RING_VIDEO,       // video time
  VORN_RING_BLIT,        // blit time
  VORN_RING_FRAMEREAD,   // reader's frame-read time
  VORN_RING_BACKGROUND,  // reader's read-ahead time while the decoder was idle
  VORN_RING_BUSY,        // reader's read-ahead time while the decoder was busy
};

// An open file: the public head, then the decoder's, reader's and sound's
// state, allocated as one block by VornOpen.
struct VornDecoder : VornHandle {
  char revision;                    // 'f' to 'i'

  // Decoder part.
  uint32_t newest;                  // 0/1: the picture holding the newest frame
  VornPlanes* pictures[2];
  uint8_t* alphas[2];               // null unless the alpha plane is decoded
  uint32_t pitch, rows;             // luminance plane (picture size rounded to 16)
  uint32_t chromaWidth, chromaHeight;
  uint8_t* blockMap;                // one byte per 16 x 16 block, then a 0
  uint32_t blocksPerRow, blockCount;
  uint32_t largestFrame;            // header field
  uint32_t indexEntries;
  uint32_t trackCount;
  uint32_t peakSecondBytes;         // most data in any one second
  uint32_t peakSecondFrame;         // 0-based frame where that second starts
  uint32_t paused;
  PcWorker worker;                  // background reader
  uint32_t lastService;             // its last sound service
  const uint8_t* frame;             // the current frame's data
  uint32_t frameBytes;              // its size
  uint8_t* preloaded;               // preloaded frame data (owned)
  const uint8_t* index;             // frame index, (indexEntries + 1) words
  const uint8_t* dataBase;          // memory or preload: the first frame's data
  uint32_t dataBytes;               // bytes present at dataBase
  uint8_t* frameBuffer;             // reader: buffer of frameBufferBytes
  uint32_t frameBufferBytes;
  uint8_t* ringMemory;              // the reader's ring
  uint32_t ringRequest;             // requested ring size
  uint32_t allKey;                  // every frame a key frame: one picture buffer
  uint8_t* pictureBlock;            // the grouped picture allocation

  // Reader part.
  VornReader reader;

  // Sound and timing part.
  PcStats stats;
  PcClock clock;
  uint32_t skippedBlits, soundSkips;
  uint32_t keepMap;                 // a skipped copy: keep the block map
  uint32_t lastDecodedFrame;
  PcHistory history;                // VORN_RING_*, oneSecond entries each
  uint32_t skipThreshold;           // ms: two frame durations
  uint32_t openTime;                // ms VornOpen took
  uint32_t totalMemory;             // bytes of every block allocated
  uint32_t fileRate, fileRateDivisor;
  uint32_t oneSecond;               // frames in one second, at least 1
  int32_t soundTrack;               // -1 = none
  const uint8_t* trackBuffers;      // track tables: trackCount words each
  const uint8_t* trackFormats;
  const uint8_t* trackIds;
  VornSoundOut sound;
  PcSoundRing soundRing;            // 16-bit; start-up fill: 750 ms less the
                                    // back end's latency
  uint8_t* soundMemory;             // the ring's memory (owned)
  uint32_t soundEndFrame;           // last frame before the final 3/4 second
  VornAudio* audio;
  uint8_t* bundles[VORN_BUNDLES];   // the video decoder's bundle buffers
  uint32_t decodeWidth, decodeHeight;  // header picture size
};

// The decoder behind a handle (null for null).
static inline VornDecoder* VornDec(VornHandle* h) { return static_cast<VornDecoder*>(h); }
static inline const VornDecoder* VornDec(const VornHandle* h) { return static_cast<const VornDecoder*>(h); }

// Frame index entry i (offset of frame i + 1; bit 0: key frame).
static inline uint32_t VornIndexEntry(const VornDecoder* h, uint32_t i) { return VornIndexEntryAt(h->index, i); }
static inline uint32_t VornFrameOffset(const VornDecoder* h, uint32_t i) { return VornFrameOffsetAt(h->index, i); }
static inline uint32_t VornTrackBuffer(const VornDecoder* h, uint32_t t) {
  return KorLe32(h->trackBuffers + 4 * (size_t)t);
}
static inline uint32_t VornTrackFormat(const VornDecoder* h, uint32_t t) {
  return KorLe32(h->trackFormats + 4 * (size_t)t);
}
static inline uint32_t VornTrackId(const VornDecoder* h, uint32_t t) { return KorLe32(h->trackIds + 4 * (size_t)t); }
// The newest decoded picture and alpha plane (alpha: null unless decoded).
static inline VornPlanes* VornCurrentPlanes(const VornDecoder* h) { return h->pictures[h->newest]; }
static inline uint8_t* VornCurrentAlpha(const VornDecoder* h) { return h->alphas[h->newest]; }

// The process-wide error text.
void VornSetError(const char* text);

// Services the sound when a track plays (reader waits, decoder calls).
void VornServiceSound(VornDecoder* h);

// Background reader thread: started by the open, stopped by the close.
int VornThreadStart(VornDecoder* h);
void VornThreadStop(VornDecoder* h);

// Frames are read through the reader (not memory, not preloaded).
static inline int VornUsesReader(const VornDecoder* h) {
  return !(h->flags & VORN_OPEN_MEMORY) && !h->preloaded && h->reader.readFrame;
}

// The decoder's millisecond clock; never 0, which marks unset times.
static inline uint32_t VornNow(void) { return PcNow(); }

// The background thread reads ahead (it also runs just for the sound).
static inline int VornThreadReads(const VornDecoder* h) {
  return h->worker.thread && !(h->flags & VORN_OPEN_NOTHREAD) && VornUsesReader(h);
}

// Read buffer below pct percent of its fill target.
static inline int VornFillBelow(const VornReader* r, uint32_t pct) { return PcReaderFillBelow(r, pct); }

// Accounting at the caller's waits: the time of the last frame for the
// slowest two, and the blit time since the last decode ended.
static inline void VornAccount(VornDecoder* h, uint32_t now) { PcStatsAccount(&h->stats, now, h->lastDecodedFrame, 0); }
// Shifts the history rings and stores the frame starting now.
void VornRecordHistory(VornDecoder* h);
static inline void VornRestartClock(VornDecoder* h) { PcClockRestart(&h->clock); }

// Sound: the stream's stop and start (with silence, the ring is padded up to
// the start-up fill: not when starting over from the first frame), and the
// decoded packet of a frame.
void VornSoundStop(VornDecoder* h);
void VornSoundStart(VornDecoder* h, int silence);
void VornSoundWritePacket(VornDecoder* h, const uint8_t* packet, uint32_t bytes);
