// A plain reading of whole Wender files for the encoder's tests, written
// from the format's description: header, tables, the four trees, palette
// changes, every frame's picture and the sound of every track.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "korutil/chunk_walk.h"
#include "korutil/huff_walk.h"

struct WdrWalk {
  char magic[5] = {};
  uint32_t width = 0, height = 0, frames = 0, flags = 0, entries = 0;
  int32_t rate = 0;
  uint32_t soundMax[7] = {}, treeBytes = 0, treeSize[4] = {}, track[7] = {};
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> types;
  WalkTree trees[4];
  uint32_t frameStart = 0;  // file offset of frame 0
  // Per entry (frames, then the ring frame): the picture, the palette
  // (8-bit), the video bytes, and for each track the chunk's decoded bytes.
  std::vector<std::vector<uint8_t>> pictures, palettes;
  std::vector<uint32_t> videoBytes;
  std::vector<std::vector<uint32_t>> chunkDecoded;
  std::vector<uint8_t> sound[7];
  std::string error;
};

// Reads and decodes every entry; false with error set when the file is
// not readable.
bool WdrWalkFile(const std::vector<uint8_t>& file, WdrWalk* w);

// Leaves of a walked tree (0 when absent).
uint32_t WdrWalkLeaves(const WalkTree& t);
