/* Vorn format and decoder: the interface the players, korutil and vornmake
   build against. Compiles as C. The decoder's own state lives behind the
   public head of VornHandle (vorn/internal.h). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/plat.h"
#include "playcore/reader.h"
#include "playcore/sound.h"
#include "vorn/expand.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- file layout
// The 44-byte header at the start of the Vorn data (little-endian).
typedef struct VornHeader {
  char magic[4];          // "VRNf", "VRNg", "VRNh" or "VRNi"
  uint32_t dataSize;      // size of the Vorn data minus 8
  uint32_t frames;        // frames that can be played
  uint32_t largestFrame;  // bytes of the largest frame
  uint32_t indexEntries;  // index entries reserved (the index holds one more)
  uint32_t width, height; // picture size in pixels
  uint32_t rate, rateDivisor;
  uint32_t videoFlags;    // VORN_VIDEO_*
  uint32_t trackCount;
} VornHeader;

enum { VORN_HEADER_BYTES = 44 };

// Video flags of the header.
enum {
  VORN_VIDEO_GRAY = 0x00020000,          // luminance only
  VORN_VIDEO_ALPHA = 0x00100000,         // an alpha plane in every frame
  VORN_VIDEO_OPTION_MASK = 0x70000000,   // default display option 1-6
};
#define VORN_OPTION_SHIFT 28

// Track format word: sample rate in bits 0-15.
enum {
  VORN_TRACK_RATE_MASK = 0x0000FFFF,
  VORN_TRACK_STEREO = 0x20000000,
  VORN_TRACK_16BIT = 0x40000000,
};
#define VORN_TRACK_SOUND 0x80000000u

// ---------------------------------------------------------------- open flags
enum {
  VORN_OPEN_RATE = 0x00001000,      // frame rate from VornPresetFrameRate
  VORN_OPEN_PRELOAD = 0x00002000,   // read all frame data during open
  VORN_OPEN_TRACK = 0x00004000,     // track whose ID VornPresetTrack stored
  VORN_OPEN_GRAY = 0x00020000,      // decode luminance only
  VORN_OPEN_NOSKIP = 0x00080000,    // never skip copies when late
  VORN_OPEN_ALPHA = 0x00100000,     // decode the alpha plane when there is one
  VORN_OPEN_NOFILL = 0x00200000,    // do not fill the read buffer during open
  VORN_OPEN_SIMULATE = 0x00400000,  // read at the speed VornPresetReadSpeed stored
  VORN_OPEN_HANDLE = 0x00800000,    // name is an open descriptor (VORN_FD_NAME)
  VORN_OPEN_IOSIZE = 0x01000000,    // read buffer from VornPresetReadBuffer
  VORN_OPEN_CUSTOMIO = 0x02000000,  // reader from VornSetCustomReader
  VORN_OPEN_MEMORY = 0x04000000,    // name points at a whole file in memory
  VORN_OPEN_NOTHREAD = 0x08000000,  // no background reader thread
};
// Display option in bits 28-30: 0 the file's, 1-6 that option, 7 none.
#define VORN_OPEN_OPTION(n) ((uint32_t)(n) << VORN_OPTION_SHIFT)
// The name argument for VORN_OPEN_HANDLE: a descriptor positioned at the
// Vorn data (the reader does not close it).
#define VORN_FD_NAME(fd) ((const char*)(intptr_t)(fd))

// Handle flags beside the open flags: the revision, for the video decoder
// and the frame converters.
enum {
  VORN_FLAG_OLD_CODING = 0x00008000,  // revisions f, g, h: no luminance size
                                      // word, sign-magnitude colours
  VORN_FLAG_CB_FIRST = 0x00010000,    // revisions f, g: chroma order Cb, Cr
};

// ---------------------------------------------------------------- pictures
// One decoded picture (VornPlanes) is one buffer: the luminance plane (pitch
// P, R rows), then the first and the second chroma plane (pitch P / 2, R / 2
// rows each). The first chroma plane is Cb with VORN_FLAG_CB_FIRST, else Cr.
// An alpha plane is a separate buffer of pitch P and R rows.
typedef uint8_t VornPlanes;

static inline uint32_t VornPlanesBytes(uint32_t pitch, uint32_t rows) {
  return pitch * rows + 2 * (pitch / 2) * (rows / 2);
}
static inline VornPlanes* VornPlanesChroma1(VornPlanes* p, uint32_t pitch, uint32_t rows) {
  return p + pitch * rows;
}
static inline VornPlanes* VornPlanesChroma2(VornPlanes* p, uint32_t pitch, uint32_t rows) {
  return p + pitch * rows + (pitch / 2) * (rows / 2);
}

// A changed area in output pixels.
typedef struct VornRect {
  int32_t x, y, width, height;
} VornRect;

// ---------------------------------------------------------------- reader
typedef struct VornHandle VornHandle;

// The reader: the playback engine's record of six operations and their
// state (playcore/reader.h). The default implementation reads a file through
// a read-ahead ring; VornSetCustomReader installs an open function of another.
typedef PcReader VornReader;
#define VORN_READ_HERE PC_READ_HERE  // read-header offset: the current position
enum { VORN_READ_STEP = PC_READ_STEP };

// Opens a reader on the zero-filled record (length preset to -1); non-zero on
// success. name and flags are VornOpen's.
typedef int (*VornReaderOpen)(VornReader* r, const char* name, uint32_t flags);
// The default file reader.
int VornFileReaderOpen(VornReader* r, const char* name, uint32_t flags);
// Fills the process-wide reader slot used by the next open with
// VORN_OPEN_CUSTOMIO (every open empties it). The record is moved into the
// handle after the header is read: keep no pointer to it (use its user
// field). The idle operation runs on the background thread unless the open
// has VORN_OPEN_NOTHREAD; setting length bounds the buffers to the data.
void VornSetCustomReader(VornReaderOpen open);

// ---------------------------------------------------------------- sound output
// The sound back end of the playing track: the playback engine's sound
// output (playcore/sound.h). VornOpen zero-fills the record, sets rate, bits
// and channels and calls the installed track-open function with the handle
// flags and the handle (not yet fully set up: keep the pointer only for
// identification). The decoder keeps the track's decoded sound (16-bit,
// channels interleaved) in a ring that VornFeedSound drains into the back
// end, converting to 8-bit unsigned samples for an 8-bit track; an underrun
// counts a sound skip and restarts the playback clock.
typedef PcSoundOut VornSoundOut;
typedef PcSoundTrackOpen VornSoundTrackOpen;
typedef PcSoundSystem VornSoundSystem;
// Installs the back end the next opens use; 0 when a different system is
// asked for while tracks are open (a null system removes it).
int VornSelectSoundOutput(VornSoundSystem system, void* arg);
// Moves decoded sound from the ring into the back end; does nothing when
// another thread is at it. The background thread calls it every 10 ms, and
// the decoder's calls call it too.
void VornFeedSound(VornHandle* h);

// ---------------------------------------------------------------- handle
enum { VORN_MAX_RECTS = 8 };

// The public head of an open file; the decoder's state follows it.
struct VornHandle {
  uint32_t width, height;    // output size (doubled by display options)
  uint32_t frames;
  uint32_t frameNumber;      // current frame, 1-based; -1 before the first
  uint32_t lastFrameNumber;  // before the last positioning
  uint32_t rate, rateDivisor;
  uint32_t readError;        // sticky; no frame is decoded once set
  uint32_t flags;            // open flags as adjusted, display option, revision
  uint32_t videoFlags;
  uint32_t dataSize;
  VornRect rects[VORN_MAX_RECTS];
  int32_t rectCount;         // -1 until computed for the current frame
};

// What the file says about itself, beyond the head.
typedef struct VornInfo {
  char revision;                    // 'f' to 'i'
  uint32_t decodeWidth, decodeHeight;  // the header's picture size
  uint32_t fileRate, fileRateDivisor;  // the file's own rate
  uint32_t indexEntries, largestFrame;
  uint32_t firstFrameOffset;        // of frame 1 in the Vorn data
  uint32_t keyFrames;               // among the played frames
  uint32_t trackCount;
  uint32_t peakSecondBytes;         // most data in any one second
  uint32_t peakSecondFrame;         // 0-based frame where that second starts
} VornInfo;
void VornGetInfo(const VornHandle* h, VornInfo* info);

// One track's table entries; 0 when t is not a track.
typedef struct VornTrackInfo {
  uint32_t bufferBytes;  // largest PCM bytes of one packet
  uint32_t format;       // VORN_TRACK_* and the rate
  uint32_t id;
} VornTrackInfo;
int VornGetTrack(const VornHandle* h, uint32_t t, VornTrackInfo* info);

// Frame index entry i (offset of frame i + 1; bit 0: key frame); 0 past
// the index.
uint32_t VornGetIndexEntry(const VornHandle* h, uint32_t i);

// The newest decoded picture: planes (luminance pitch and rows, chroma
// planes after it), the alpha plane (null unless decoded), the picture size
// and the handle's flags.
typedef struct VornPicture {
  const VornPlanes* planes;
  const uint8_t* alpha;
  uint32_t pitch, rows;
  uint32_t width, height;
  uint32_t flags;
} VornPicture;
void VornGetPicture(const VornHandle* h, VornPicture* p);

// The current frame's data (its track packets, then the video data) as
// read; 0 and a null *data when it could not be read.
uint32_t VornFrameData(const VornHandle* h, const uint8_t** data);

// ---------------------------------------------------------------- functions
// Opens a Vorn file: by name, by descriptor (VORN_OPEN_HANDLE), from memory
// (VORN_OPEN_MEMORY; see VornPresetMemorySize) or through a custom reader
// (VORN_OPEN_CUSTOMIO). Null on failure, with VornErrorText set.
VornHandle* VornOpen(const char* name, uint32_t flags);
void VornClose(VornHandle* h);
// The last open error; empty when none.
const char* VornErrorText(void);

// Values for the next open that asks for them (they start at -1; the open
// that takes one resets it).
void VornPresetFrameRate(int32_t rate, int32_t divisor);  // VORN_OPEN_RATE
void VornPresetTrack(int32_t id);                          // VORN_OPEN_TRACK; -1 none
void VornPresetReadSpeed(int32_t bytesPerSecond);          // VORN_OPEN_SIMULATE
void VornPresetReadBuffer(int32_t bytes);                  // VORN_OPEN_IOSIZE
// Size of the memory the next VORN_OPEN_MEMORY open reads (0 is an empty
// block); nothing past it is read, and frames beyond it are not decoded.
// Without it the header's data size is trusted. Taken (and cleared) by every
// memory open.
void VornPresetMemorySize(size_t bytes);

// Positions on frame n (0 means 1; past the last frame means the last) and
// reads it.
void VornSeekFrame(VornHandle* h, uint32_t n);
// Decodes the current frame into the picture buffer not holding the newest;
// 0 after decoding (or when this frame was already decoded), 1 when a read
// error stopped decoding.
uint32_t VornDecodeFrame(VornHandle* h);
// Goes to the next frame, or to frame 1 after the last.
void VornAdvanceFrame(VornHandle* h);

// ---------------------------------------------------------------- pacing
// Per frame: VornTooEarly until 0, VornDecodeFrame, VornCopyFrame,
// VornChangedRects, show the rectangles, VornAdvanceFrame.
//
// 1 while it is too early for the next frame (or paused, or the sound is
// stopped), 0 when the caller should decode now.
uint32_t VornTooEarly(VornHandle* h);
// Converts the newest picture into dest (copy flags: format code and
// VORN_COPY_* of vorn/convert.h; the handle adds its display option,
// luminance-only and chroma-order bits). pitch < 0 is a bottom-up buffer.
// 0 when converted in time; 1 when late: with a playing track and not
// never-skip (VORN_COPY_NEVER_SKIP or VORN_OPEN_NOSKIP) nothing is converted
// and the changed areas add up until the next converted copy.
uint32_t VornCopyFrame(VornHandle* h, void* dest, int32_t pitch, int32_t height, int32_t x,
                       int32_t y, uint32_t flags);
// Changed areas of the last decoded frame, in output pixels, into
// h->rects; returns their count (0-8). Copy flags: VORN_RECTS_NONE gives 0,
// VORN_RECTS_ONE one bounding rectangle.
enum { VORN_RECTS_ONE = 0x08000000, VORN_RECTS_NONE = 0x04000000 };
int32_t VornChangedRects(VornHandle* h, uint32_t flags);
// Pauses (on non-zero) or resumes; returns the new state (0 or 1).
uint32_t VornSetPaused(VornHandle* h, uint32_t on);

// Statistics over the last k frames (VornReadRecent). Times in ms.
typedef struct VornRecent {
  uint32_t frame;                       // frame number shown
  uint32_t rate, rateDivisor;           // in use
  uint32_t frames;                      // k: frames in the window
  uint32_t windowTime;                  // at least 1
  uint32_t videoTime, audioTime;
  uint32_t frameReadTime;
  uint32_t backgroundTime;              // read-ahead while the decoder was idle
  uint32_t busyReadAheadTime;           // read-ahead while it was busy
  uint32_t blitTime;
  uint32_t fillTarget, fill;            // read buffer
  uint32_t dataRate;                    // bytes per second
} VornRecent;

// Statistics of the whole playback (VornReadTotals). Times in ms.
typedef struct VornTotals {
  uint32_t width, height;
  uint32_t playTime;                    // since the first decoded frame
  uint32_t fileRate, fileRateDivisor;
  uint32_t rate, rateDivisor;           // in use
  uint32_t openTime;
  uint32_t frames, framesPlayed;
  uint32_t skippedFrames;               // always 0: only copies are skipped
  uint32_t skippedBlits, soundSkips;
  uint32_t blitTime, frameReadTime, videoTime, audioTime;
  uint32_t backgroundTime, busyReadAheadTime;
  uint32_t deviceSpeed;                 // bytes per second
  uint32_t slowest, secondSlowest;
  uint32_t slowestFrame, secondSlowestFrame;
  uint32_t averageDataRate;             // bytes per second
  uint32_t averageFrameSize;
  uint32_t totalMemory;
  uint32_t readBufferSize, highestFill;
  uint32_t peakSecondBytes, peakSecondFrame;  // the frame is 1-based
} VornTotals;

// k 0 (or at least the frames in one second) means one second less a frame.
void VornReadRecent(VornHandle* h, VornRecent* r, uint32_t k);
void VornReadTotals(VornHandle* h, VornTotals* t);

// ---------------------------------------------------------------- memory
// The decoder's allocator: zero-filled blocks aligned to 32 bytes. An
// installed pair (both non-null) is used instead of the runtime heap.
typedef void* (*VornAllocFn)(size_t bytes);
typedef void (*VornFreeFn)(void* block);
void VornSetMemory(VornAllocFn alloc, VornFreeFn free);
void* VornAlloc(size_t bytes);
void VornFree(void* block);

#ifdef __cplusplus
}
#endif
