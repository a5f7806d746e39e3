// Wender format and decoder: the interface the player, korutil and kor build
// against. A Wender file holds 8-bit palettised pictures of 4 x 4 blocks,
// Huffman coded, with palette changes and up to seven sound tracks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/memory.h"
#include "platform/plat.h"
#include "wender/ring.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- file layout
enum {
  WEND_HEADER_BYTES = 104,
  WEND_TRACKS = 7,
};

// The 104-byte header at the start of the Wender data (little-endian).
typedef struct WendHeader {
  char magic[4];              // "WDR2" or "WDR4"
  uint32_t width;             // pixels, a multiple of 4
  uint32_t height;            // pixels as stored (doubled in an open Wend
                              // when interlaced or line-doubled)
  uint32_t frames;            // not counting the ring frame
  int32_t rate;               // > 0 ms per frame, < 0 -period in 10 us, 0 untimed
  uint32_t flags;             // WEND_FILE_*
  uint32_t soundMax[WEND_TRACKS];  // largest decoded chunk per track, bytes
  uint32_t treeBytes;         // bytes of the tree block
  uint32_t treeSize[4];       // node memory of the four trees, bytes
  uint32_t track[WEND_TRACKS];  // track descriptors, WEND_TRACK_*
  uint32_t reserved;
} WendHeader;

// Header flags.
enum {
  WEND_FILE_RING = 0x1,       // the tables hold one more entry: the ring frame
  WEND_FILE_INTERLACE = 0x2,  // shown at twice the height, every other line
  WEND_FILE_DOUBLE = 0x4,     // shown at twice the height, lines repeated
};

// Track descriptor bits; the sample rate is bits 0-23.
#define WEND_TRACK_RATE_MASK 0x00FFFFFFu
#define WEND_TRACK_TRANSFORM 0x08000000u   // transform-coded (with COMPRESSED)
#define WEND_TRACK_STEREO 0x10000000u
#define WEND_TRACK_16BIT 0x20000000u       // else 8-bit unsigned
#define WEND_TRACK_PRESENT 0x40000000u
#define WEND_TRACK_COMPRESSED 0x80000000u  // else raw PCM chunks

// Frame type byte: bit 0 a palette chunk, bit 1 + t a sound chunk of track t.
enum { WEND_TYPE_PALETTE = 0x01 };
#define WEND_TYPE_SOUND(t) (2u << (t))

// ---------------------------------------------------------------- open flags
enum {
  WEND_OPEN_MEMORY = 0x10,        // source is a whole file in memory (preloaded)
  WEND_OPEN_PAN = 0x20,           // ask the sound back end for pan control
  WEND_OPEN_VOLUME = 0x40,        // ask the sound back end for volume control
  WEND_OPEN_RATE = 0x80,          // frame rate from WendSetFrameRate
  WEND_OPEN_FILL = 0x100,         // fill the read-ahead ring before returning
  WEND_OPEN_PRELOAD = 0x200,      // read all frame data at open
  WEND_OPEN_NOSKIP = 0x400,       // never report a frame as late
  WEND_OPEN_SIMULATE = 0x800,     // read at the speed WendSetReadSpeed stored
  WEND_OPEN_HANDLE = 0x1000,      // source is an open descriptor (WEND_FD_SOURCE)
  WEND_OPEN_TRACK1 = 0x2000,      // open sound track 0; WEND_OPEN_TRACK(t) for t
  WEND_OPEN_TRACK7 = 0x80000,
  WEND_OPEN_INTERLACE = 0x100000, // show interlaced whatever the header says
  WEND_OPEN_DOUBLE = 0x200000,    // show line-doubled whatever the header says
  WEND_OPEN_NOSCALE = 0x300000,   // neither, whatever the header says
  WEND_OPEN_CALLERMEMORY = 0x2000000,  // source is caller memory of WEND_SIZE
                                       // bytes that becomes the Wend
};
#define WEND_OPEN_TRACK(t) (0x2000u << (t))
#define WEND_OPEN_TRACKS 0xFE000u
// Bits of the caller's flags that stay in force.
#define WEND_OPEN_KEEP 0xFFC01FFFu
// The source argument for WEND_OPEN_HANDLE: a descriptor positioned at the
// Wender data (the decoder does not close it).
#define WEND_FD_SOURCE(fd) ((const void*)(intptr_t)(fd))

// ---------------------------------------------------------------- sound
typedef struct Wend Wend;
typedef struct WendTrack WendTrack;
struct VornAudio;

// Sound back end: one table installed for the process before tracks open.
typedef struct WendSoundDriver {
  // The device accepted the track's format (1) or not (0: the track is not
  // opened). flags: the Wend's flags in force.
  int (*open)(WendTrack* t, uint32_t flags);
  // Moves sound from the rings to the devices; sets a track's starved flag
  // when its device ran dry. Called after every decoder call while tracks
  // are open, and inside long reads.
  void (*service)(void);
  void (*close)(WendTrack* t);
  // Bytes of this track's sound played so far.
  uint32_t (*position)(WendTrack* t);
  // Device emptied and position counters zeroed (playback restarts).
  void (*flush)(WendTrack* t);
  void (*stop)(WendTrack* t);
  int (*start)(WendTrack* t);  // 1 when restarted
} WendSoundDriver;

// Installs the sound back end (null: none, tracks then do not open).
// Returns the one installed before.
const WendSoundDriver* WendSetSoundDriver(const WendSoundDriver* driver);

// One open sound track: a ring of decoded sound that the decoder fills and
// the back end drains. Sizes in bytes; "x1024" fields in 1/1024 byte.
struct WendTrack {
  uint8_t* ringStart;
  uint8_t* ringEnd;
  uint8_t* readPos;           // the back end reads here
  uint8_t* writePos;          // the decoder writes here
  uint32_t held;              // decoded bytes not yet taken by the back end
  uint32_t bytesPerSecond;    // rate x channels x bytes per sample
  uint32_t ringSize;
  uint32_t frameBytesX1024;   // bytes per frame
  uint32_t expectedX1024;     // owed by the frames since the last rebase
  uint32_t expectedBase;      // whole bytes owed before the last rebase
  uint32_t lateX1024;         // expected plus half a second
  uint32_t queued;            // all bytes ever put into the ring, silence too
  uint32_t overflows;         // frames whose sound did not fit the ring
  uint32_t silences;          // frames before which silence was inserted
  uint32_t largestChunk;      // the header's largest chunk, low bits clear
  const WendSoundDriver* driver;
  struct VornAudio* transform;  // transform decoder, or null
  void* device;               // the back end's own
  uint32_t deviceBytes;       // the back end's buffer size
  uint32_t playRate;          // samples per second handed to the device
  uint32_t rate;              // the track's own rate
  int32_t noData;             // the current frame has no chunk for the master
  int32_t is16Bit, stereo;
  volatile int32_t starved;   // set by the back end: the device ran dry
  int32_t starvedLatch;       // the decoder reacted to starved
  uint32_t deviceCounters[4]; // position bookkeeping of the back end
  int32_t number;             // 0-6
  Wend* owner;
};

// 1 when a track with this descriptor can be decoded: present, a rate, and
// transform coding only for 16-bit sound.
int32_t WendTrackUsable(uint32_t descriptor);

// Decoding a track's chunks outside playback (converters): one decoder per
// track, fed the chunks in frame order.
typedef struct WendSoundDecoder WendSoundDecoder;
// Null when the track cannot be decoded (not present, no rate, transform
// coding of 8-bit sound) or memory is short.
WendSoundDecoder* WendSoundDecoderOpen(uint32_t descriptor);
void WendSoundDecoderClose(WendSoundDecoder* d);
// Decoded bytes of the current frame's chunk of track t (0 when none).
uint32_t WendSoundChunkSize(const Wend* w, int32_t t);
// Decodes that chunk into out, at most capacity bytes; returns the bytes
// written. *damaged (may be null) is set when the coded data ended early.
uint32_t WendSoundDecode(WendSoundDecoder* d, const Wend* w, int32_t t, void* out,
                         uint32_t capacity, int32_t* damaged);

// ---------------------------------------------------------------- statistics
typedef struct WendStats {
  uint32_t playMs;            // from the first WendDecodeFrame to now
  uint32_t period;            // frame period, 10 us units (0 untimed)
  uint32_t openMs;
  uint32_t framesDecoded;
  uint32_t framesSkipped;     // late frames whose picture was not decoded
  uint32_t soundSkips;        // silences of the master track
  uint32_t blitMs;
  uint32_t readMs;            // foreground reading after WendOpen
  uint32_t videoMs;
  uint32_t audioMs;
  uint32_t idleReadMs;        // background (idle-time) reading
  uint32_t deviceSpeed;       // bytes per second read, 0 when not measured
  uint32_t slowestMs, secondSlowestMs;      // 1000 when not measured
  uint32_t slowestFrame, secondSlowestFrame;  // counted from 1
  uint32_t averageFrame;      // bytes
  uint32_t peakMemory;        // bytes
  uint32_t ringSize;          // 0 when preloaded
  uint32_t ringHigh;          // most bytes ever held in the ring
} WendStats;

// ---------------------------------------------------------------- the open file
typedef struct WendTrees WendTrees;
typedef struct WendTarget WendTarget;

enum { WEND_RECTS_MAX = 4 };

// Where WendNextRect stands in the last decoded frame's changes.
typedef struct WendRectState {
  int32_t pending;            // a decoded frame's rectangles are to be handed out
  int32_t started;            // the first request of the frame was made
  int32_t paletteOnly;        // no change but the palette: one empty rectangle
  uint32_t group;             // next changed group to scan
  uint32_t splitFrom, splitTo;  // blocks of a run still to cut at row ends
  int32_t held;               // a run waits for the next rectangle
  int32_t heldRun[4];
  uint32_t count, next;       // rectangles collected, handed out
  int32_t rects[WEND_RECTS_MAX][4];
} WendRectState;

// An open Wender file. Zero-filled at open; owned by the caller until
// WendClose. Fields below the marked line are the decoder's own.
struct Wend {
  WendHeader header;          // rate, flags and height as in force
  int32_t paletteChanged;     // the current frame raised a new palette
  uint8_t palette[768];       // 256 x red, green, blue
  uint32_t paletteSpare;
  uint32_t frame;             // current frame; the ring frame is `frames`
  uint32_t preVideoBytes;     // bytes of the frame before its video data
  int32_t rectX, rectY, rectW, rectH;  // filled by WendNextRect
  uint32_t flags;             // open flags in force
  int32_t targetX, targetY;
  uint32_t largestFrame;      // bytes
  uint32_t peakRate;          // most bytes in one second of frames
  uint32_t peakFrame;         // where that second starts, from 1
  int32_t readError;          // a short read: decoding stopped
  uint32_t damagedFrames;     // frames whose data did not decode
  // ------------------------------------------------------------ decoder's own
  PlatFile file;
  int32_t ownFile;            // the decoder opened the file and closes it
  uint32_t ioSize;
  uint8_t* io;
  WendTrees* trees;
  WendTarget* target;
  uint32_t targetBytes;
  int32_t paletteSeen;
  uint16_t* colours16;        // in the target, 16-bit output only
  uint64_t frame0Offset;      // file offset of frame 0 (from the handle's base)
  uint64_t fileBase;          // where the Wender data starts in the file
  uint64_t dataBytes;         // frame data the file holds (UINT64_MAX unknown)
  uint64_t loadedBytes;       // preloaded: frame data in the I/O buffer
  uint64_t frameOffset;       // preloaded: the current frame's place in it
  int32_t preloaded;          // all frame data is in the I/O buffer
  const uint8_t* image;       // memory mode: the caller's file image
  uint8_t* frameData;         // the current frame's bytes
  uint32_t frameBytes;        // its size, as read (0 when unreadable)
  int32_t lastPaletteFrame;
  uint32_t* sizes;            // entries, low bits as stored
  uint8_t* types;
  uint32_t entries;
  const uint8_t* paletteChunk;
  uint32_t paletteBytes;
  const uint8_t* sound[WEND_TRACKS];  // chunk bodies after the length word
  uint32_t soundBytes[WEND_TRACKS];
  const uint8_t* video;
  uint32_t videoBytes;
  int32_t decoded;            // the picture of this frame was decoded
  // timing
  int32_t frameTimeUsed;
  int64_t due;                // 10 us units, -1 before the first frame
  uint32_t period;            // 10 us units, 0 untimed
  uint32_t filePeriod;        // the file's own period
  // sound
  WendTrack* tracks[WEND_TRACKS];
  int32_t firstTrack;
  int32_t waitingForSound;
  int32_t soundOff;
  uint32_t soundOffFrame;
  WendRing ring;              // read-ahead (no memory when preloaded)
  uint32_t readSpeed;         // simulated, bytes per second (0 none)
  // statistics
  uint64_t fgBytes, bgBytes;
  uint32_t fgMs, bgMs;
  KorMemStats mem;            // the decoder's blocks, in bytes
  uint32_t frameStart, videoStart, blitStart;
  int32_t frameOpen, videoRunning, blitRunning;  // those starts are set
  uint32_t playStart;
  int32_t playStarted;
  uint32_t openMs, fgMsAtOpen;
  uint32_t framesDecoded, framesSkipped;
  uint32_t blitMs, videoMs, audioMs;
  uint32_t slowestMs, secondSlowestMs;
  uint32_t slowestFrame, secondSlowestFrame;
  uint32_t averageFrame;
  uint32_t fps;               // frames per second for the peak rate
  // update rectangles
  WendRectState rectState;
  // palette remapping
  int32_t remapFlags;         // 8-bit pictures are written through remap
  uint8_t remap[256];         // file index to display index
  uint8_t usedColours[256];   // indices the trees can produce
  int32_t callerMemory;
};

// Bytes a WEND_OPEN_CALLERMEMORY block must hold.
#define WEND_SIZE (sizeof(Wend))

// ---------------------------------------------------------------- opening
// Opens a Wender file. source: a file name; with WEND_OPEN_HANDLE an open
// descriptor (WEND_FD_SOURCE); with WEND_OPEN_MEMORY a whole file image, and
// then extraBytes is the image's size in bytes (every read is bounded by
// it; a negative value trusts the file's tables). Otherwise extraBytes is
// the read-ahead ring's size, -1 for automatic. With WEND_OPEN_CALLERMEMORY the source is a
// block of WEND_SIZE bytes that becomes the Wend; its first 32 bits hold the
// descriptor with WEND_OPEN_HANDLE, else it starts with the name's pointer
// (WEND_OPEN_CALLERMEMORY alone) or the image's pointer. Null on failure;
// WendLastError tells why.
Wend* WendOpen(const void* source, uint32_t flags, int32_t extraBytes);
void WendClose(Wend* w);  // null is ignored
// 1 when the named file starts with a Wender magic ("WDR2" or "WDR4"),
// whether or not it opens.
int32_t WendIsWenderFile(const char* name);
// Why the last WendOpen of this thread failed, in plain words.
const char* WendLastError(void);

// Settings for the next WendOpen that asks for them: frames per second (a
// positive f is kept as the period -100000 / f; 0 or less as given), and a
// simulated read speed in bytes per second.
void WendSetFrameRate(int32_t framesPerSecond);
void WendSetReadSpeed(uint32_t bytesPerSecond);

// ---------------------------------------------------------------- playback
// Decodes the current frame: its palette, its sound into the track rings
// and, unless late, its picture into the target. Returns 1 when the frame
// was late (its picture then kept), else 0.
int32_t WendDecodeFrame(Wend* w);
// Moves to the next frame (after the last: the ring frame or frame 0).
void WendAdvance(Wend* w);
// Nonzero while the current frame is not due yet; each such call also reads
// one block ahead.
int32_t WendTooEarly(Wend* w);
// Reads one 4096-byte block into the ring; returns the bytes read.
uint32_t WendIdleRead(Wend* w);
// Sound of all tracks off (on = 0) or on; bit 31 of on restarts on silence.
// 0 when a back end failed to restart.
int32_t WendSetSound(Wend* w, uint32_t on);
void WendGetStats(Wend* w, WendStats* s);
uint32_t WendTimerMs(void);

// ---------------------------------------------------------------- display
// Target formats: bit 0 a bottom-up buffer; 16-bit colours 5-5-5 or 5-6-5.
#define WEND_TARGET_BOTTOMUP 0x1u
#define WEND_TARGET_555 0x80000000u
#define WEND_TARGET_565 0xC0000000u

// Where the decoder writes pictures: pixels (null: no target, video is not
// decoded), the picture's place x, y in the buffer, pitch in bytes and the
// buffer's height in lines. 1 on success.
int32_t WendSetTarget(Wend* w, int32_t x, int32_t y, int32_t pitch, int32_t bufferHeight,
                      void* pixels, uint32_t format);
// The next update rectangle of the last decoded frame into rectX .. rectH;
// 0 when none is left. mode 0 several rectangles, 1 one bounding rectangle,
// 2 none.
int32_t WendNextRect(Wend* w, int32_t mode);
// Maps the file's current palette onto a display palette of `count`
// entries in the given layout (WEND_PAL_*): from then on 8-bit pictures are
// written in the display's indices (until a remap that maps every colour
// the file can produce to itself).
void WendRemapPalette(const void* palette, int32_t count, uint32_t layout, Wend* w);
// 0 forbids the SIMD routines, 1 allows them, other values only ask.
// Returns 1 when they are in use.
int32_t WendSetMMX(int32_t allow);

// Palette layouts of palettes handed in by a display.
enum {
  WEND_PAL_WIDE = 0x1,     // each component two bytes, the first used
  WEND_PAL_BGR = 0x2,      // blue first
  WEND_PAL_4BYTE = 0x4,    // 4-byte entries (else 3)
  WEND_PAL_OFFSET1 = 0x8,  // with 4-byte entries: the colour starts at byte 1
};

// ---------------------------------------------------------------- blitter
// Conversion of 8-bit pictures into a display buffer.
enum {
  WEND_BLIT_DOUBLE = 0x2,
  WEND_BLIT_SMOOTH = 0x4,     // doubled with smoothing
  WEND_BLIT_INTERLACE = 0x8,  // doubled, every other output line
};
#define WEND_BLIT_555 0x80000000u
#define WEND_BLIT_565 0xC0000000u
#define WEND_BLIT_16MASK 0xC0000000u

typedef struct WendBlitter {
  uint32_t flags;             // as created or last changed
  uint8_t* palette;           // 768 bytes: red, green, blue
  uint8_t* blend;             // 65536 entries (smoothing only)
  uint16_t* colours16;        // 256 entries (16-bit only)
  uint16_t* blend16;          // 65536 entries (16-bit smoothing only)
  int32_t mode;               // 0-3, 6-9
  uint32_t paletteVersion, coloursVersion, blendVersion;
  uint32_t builtFor;          // flags the tables were built for
  int32_t firstPalette;
  uint32_t createdFlags;
} WendBlitter;

WendBlitter* WendBlitterCreate(uint32_t flags);
void WendBlitterSetPalette(WendBlitter* b, const void* palette, uint32_t layout);
int32_t WendBlitterSetMode(WendBlitter* b, uint32_t flags);
// Converts a width x height rectangle of an 8-bit picture; destination x, y
// in output pixels.
void WendBlitterConvert(WendBlitter* b, void* dst, int32_t dstPitch, int32_t dx, int32_t dy,
                        const void* src, int32_t srcPitch, int32_t sx, int32_t sy, int32_t width,
                        int32_t height);
// The mode's description ("8-bit 2x Smoothing", ...) into text (64 bytes).
void WendBlitterDescribe(const WendBlitter* b, char* text);
void WendBlitterDestroy(WendBlitter* b);

#ifdef __cplusplus
}
#endif
