// The encoder session behind WendMake*: the frames kept for the passes,
// the sound tracks and their chunks, the passes over the video and the
// writing of the file.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "korutil/korutil.h"
#include "wenderenc/wmk.h"

enum { WMK_TRACKS = 7, WMK_HEADER_BYTES = 104 };

// One sound chunk in the sound spool.
struct WmkChunk {
  uint32_t offset, length, decoded;
};

// What the passes leave for the writing of one frame.
struct WmkFrameOut {
  uint64_t opsOffset;             // in the symbol spool
  uint32_t ops;                   // WmkOp entries
  uint64_t paletteOffset;         // commands, in the symbol spool
  uint32_t paletteBytes;          // 0: no change
  WmkChunk sound[WMK_TRACKS];     // length 0: none
};

struct WendMake {
  char name[KOR_PATH_SIZE];
  uint32_t inWidth, inHeight;     // frames as given
  uint32_t width, height;         // as stored
  int32_t rate;
  uint32_t period;                // 10-us units; 0 untimed
  uint32_t flags;
  int32_t dataRate, quality;
  uint32_t threads;
  KORCallback callback;
  CSFile* sound[WMK_TRACKS];
  FILE* store;                    // frames: 768 palette bytes, then the stored pixels
  uint32_t frames;
  std::vector<uint8_t> staging;   // one stored frame
  int failed;
  // Set up by the passes.
  std::vector<WmkFrameOut> out;   // frames, then the ring frame
  FILE* spool;                    // ops and palette commands of the last pass
  KORFile* soundSpool;
  char soundSpoolName[KOR_NAME_SIZE];
  HuffEncoder* trees[WMK_TREES];
};

// Closes the sound sources, trees and temporary files and frees the session.
void WmkFree(WendMake* m);
// A new file beside `name` under a name of its own (prefix and a number);
// its name in chosen (KOR_NAME_SIZE). Null when none can be created.
KORFile* WmkCreateBeside(const char* name, const char* prefix, char* chosen);
uint32_t WmkStoredBytes(const WendMake* m);
// Reads frame k from the store: palette (768 bytes) and pixels.
bool WmkReadFrame(WendMake* m, uint32_t k, uint8_t* palette, uint8_t* pixels);
void WmkError(WendMake* m, const char* text);
// Progress; true when the caller cancels.
bool WmkProgress(WendMake* m, const char* action, uint32_t done, uint32_t total);

// Sound chunks of every frame (and the ring frame) into the sound spool.
bool WmkMakeSound(WendMake* m);
// The passes over the video: statistics, trees and the symbols of the last
// pass in the spool.
bool WmkMakeVideo(WendMake* m);
// Builds a tree's codes from its statistics (made lighter first when it
// could come out deeper than its codes may be) and writes it to the
// encoder's output: HuffStartEncode's size figure, or -1.
int32_t WmkBuildTree(HuffEncoder* h);
// Writes the file to an open output.
bool WmkWriteFile(WendMake* m, KORFile* out);

// Runs fn(ctx, item) for items 0 .. count - 1 on up to `threads` threads.
void WmkParallel(uint32_t threads, uint32_t count, void (*fn)(void* ctx, uint32_t item), void* ctx);
