// Decoding one frame's video data: runs of 4 x 4 blocks drawn in two
// colours, pixel by pixel, skipped or filled, into 8-bit or 16-bit pictures.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wender/trees.h"

// Run lengths in blocks by the descriptor's run index.
extern const uint16_t kWendRunLength[64];

// Where and how a picture is written. Picture line y of the block rows goes
// to first + y * lineStep (and, line-doubled, also one pitch further).
struct WendVideoOut {
  uint8_t* first;          // top-left pixel
  intptr_t lineStep;       // bytes from one picture line to the next
  intptr_t twin;           // line-doubled: bytes to the repeated line, else 0
  uint32_t blocksPerRow;   // width / 4
  uint32_t blockRows;      // stored height / 4
  uint32_t bytesPerPixel;  // 1, or 2 with colours
  const uint16_t* colours; // 16-bit colour of each index
  int32_t wdr4;            // full blocks in the WDR4 codings
  const uint8_t* map;      // 8-bit output: display index of each colour, or null
  uint8_t* groups;         // changed-group map: a byte per 16 blocks and one
                           // more, or null
};

// Bytes the changed-group map of a picture needs.
uint32_t WendGroupMapBytes(uint32_t blocksPerRow, uint32_t blockRows);

// A frame decoder for one output kind.
typedef int32_t (*WendFrameDecoder)(const WendTrees* trees, const uint8_t* data, uint32_t bytes,
                                    const WendVideoOut* out);
// The frame decoders of the output kinds: 8-bit (lines doubled; colours
// remapped) and 16-bit, filled with the plain writers' and overlaid level
// by level where SIMD writers exist.
struct WendVideoDsp {
  WendFrameDecoder frame8, frame8x2, frame8map, frame8mapx2, frame16, frame16x2;
};
void WendVideoDspInit(WendVideoDsp* t, uint32_t level);
uint32_t WendVideoDspLevels(void);
extern const WendVideoDsp kWendVideoSse2;
// The decoder of the table for an output.
WendFrameDecoder WendFrameDecoderFor(const WendVideoDsp* t, const WendVideoOut* out);
// The level in use: this processor's, or the plain one when WendSetMMX
// forbade SIMD.
uint32_t WendSimdLevel(void);

// Decodes the video data (bytes long) with the file's trees. Returns 0, or
// 1 when the data ran out or
// needed an absent tree: the picture is then partly written and the map
// marks every group.
int32_t WendDecodeVideo(const WendTrees* trees, const uint8_t* data, uint32_t bytes,
                        const WendVideoOut* out);
