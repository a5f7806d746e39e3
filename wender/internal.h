// Pieces of the decoder shared between its files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wender/trees.h"
#include "wender/video.h"
#include "wender/wender.h"

// ---------------------------------------------------------------- memory
// Zero-filled, 32-byte aligned blocks counted in the Wend's memory figures
// (w may be null: then nothing is counted).
void* WendAlloc(Wend* w, size_t bytes);
void WendFree(Wend* w, void* p);

// ---------------------------------------------------------------- log
// Debug lines go out when the ini's [Wender] Debug is 1 (read once, at the
// first open of the process).
void WendLogReadSetting(void);
int32_t WendLogOn(void);
void WendLog(const char* text);
// text, then n in decimal, then "\r\n".
void WendLogNumber(const char* text, long long n);
void WendLogText(const char* text, const char* value);

// ---------------------------------------------------------------- target
struct WendTarget {
  uint32_t bytes;           // size of this block
  uint8_t mode;             // 1: the decoder writes straight into the buffer
  uint8_t doubled;          // line-doubled display
  uint8_t format;           // 0 8-bit, 0x80 5-5-5, 0xC0 5-6-5; + 2 for WDR4
  uint8_t interlaced;
  uint8_t* first;           // top-left pixel of the picture
  uint32_t blocksPerRow, blockRows;
  intptr_t pitch;           // buffer line, negative for bottom-up buffers
  intptr_t lineStep;        // picture line to picture line
  uint32_t width, height;   // pixels, height as stored
  uint16_t colours[256];    // 16-bit colour of each index
  uint8_t groups[1];        // changed-group map (grows with the block)
};

// Fills the video output description from the target.
void WendTargetOutput(const Wend* w, WendVideoOut* out);
// Rebuilds the 16-bit colour table from the palette.
void WendTargetColours(Wend* w);

// ---------------------------------------------------------------- trees memory
struct WendTrees;
uint32_t WendTreesMemoryBytes(const uint32_t* capacity);

// ---------------------------------------------------------------- reading
// Foreground read of n bytes into dst (ring or file); a short read sets the
// read-error flag. Returns the bytes delivered.
uint32_t WendReadForeground(Wend* w, uint8_t* dst, uint32_t n);
// Positions the file at offset (from frame 0) and empties the ring, then
// reads up to the next 4096-byte boundary into it.
void WendReadSeek(Wend* w, uint64_t offset);
// Loads the current frame's data into the I/O buffer, or points at it in
// the preloaded data (at frameOffset); a frame past the data read sets the
// read-error flag.
void WendLoadFrame(Wend* w);
// Seeks to the current frame (after a wrap).
void WendSeekFrame(Wend* w);
// Sets up the current frame: wrapping, chunk pointers and palette.
void WendSetupFrame(Wend* w);
// Bytes of frame i as stored (low bits cleared).
static inline uint32_t WendFrameSize(const Wend* w, uint32_t i) { return w->sizes[i] & ~3u; }

// ---------------------------------------------------------------- sound
const WendSoundDriver* WendDriver(void);
// Opens track t for playback; 0 when it cannot be (nothing is kept).
int32_t WendTrackOpen(Wend* w, int32_t t);
void WendTrackClose(Wend* w, int32_t t);
// Moves the current frame's sound into the rings.
void WendSoundStep(Wend* w);
// Calls the back end's service when any track is open.
void WendService(Wend* w);
// The late check after the sound step; 1 when late.
int32_t WendLateCheck(Wend* w);
// Restart at frame 0: tracks flushed and their counters reset.
void WendSoundRestart(Wend* w);
// Bytes played by the master track.
uint32_t WendMasterPosition(Wend* w);

// ---------------------------------------------------------------- timing
// Closes the current frame's timings (slowest frames, video and blit time).
void WendCloseFrameTimes(Wend* w);

// ---------------------------------------------------------------- rectangles
// Starts the update rectangles of the frame just decoded.
void WendRectsStart(Wend* w);
