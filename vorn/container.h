/* The Vorn container as pure functions over its bytes: the 44-byte header,
   the track tables and frame index that follow it, the plane geometry a
   header implies and the layout of one frame's data. The decoder, the mixer,
   the front end, the benches and the fuzzers all read files through it. */
#pragma once

#include <stdint.h>

#include "vorn/vorn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three track tables, in file order. */
enum { VORN_TABLE_BUFFER = 0, VORN_TABLE_FORMAT = 1, VORN_TABLE_ID = 2 };

/* Fills hd from the 44 header bytes; returns the revision letter ('f' to
   'i'), or 0 when the magic is not a Vorn one. */
int VornHeaderRead(const uint8_t* bytes, VornHeader* hd);
/* The 44 header bytes of hd. */
void VornHeaderWrite(uint8_t* bytes, const VornHeader* hd);
/* The handle flags of a revision letter (VORN_FLAG_OLD_CODING,
   VORN_FLAG_CB_FIRST); 0 for revision 'i'. */
uint32_t VornRevisionFlags(int revision);

/* Offsets from the start of the Vorn data: entry t of a track table, the
   frame index, and the end of the index. */
uint64_t VornTableAt(const VornHeader* hd, uint32_t table, uint32_t track);
uint64_t VornIndexAt(const VornHeader* hd);
uint64_t VornIndexEnd(const VornHeader* hd);

/* Sizes a header promises that no file can keep; length is the number of
   bytes present (-1 unknown). Null when the header is usable, else the
   reason. */
const char* VornHeaderCheck(const VornHeader* hd, int64_t length);

/* Frame index entry i of an index in file order (offset of frame i + 1, bit
   0 the key-frame flag), and the offset without its key bit. */
uint32_t VornIndexEntryAt(const uint8_t* index, uint32_t i);
uint32_t VornFrameOffsetAt(const uint8_t* index, uint32_t i);
/* The played part of the index against the header: frames forwards, after
   the index, inside the data, none larger than the largest-frame size. Null
   when usable, else the reason. */
const char* VornIndexCheck(const uint8_t* index, const VornHeader* hd);
/* Most data in any oneSecond consecutive frames (from the entries as they
   stand, key bits included) and the 0-based frame where that run starts;
   whether every played frame is a key frame. */
void VornIndexScan(const uint8_t* index, uint32_t frames, uint32_t oneSecond, uint32_t* peakBytes,
                   uint32_t* peakFrame, uint32_t* allKey);

/* Frames in one second: the rate rounded to the nearest, at least 1. */
uint32_t VornOneSecond(uint32_t rate, uint32_t divisor);

/* Plane geometry of a picture: luminance pitch and rows (the picture
   rounded up to 16), chroma plane size (half the picture rounded up to 8),
   and the block map of 16 x 16 areas. */
typedef struct VornGeometry {
  uint32_t pitch, rows;
  uint32_t chromaWidth, chromaHeight;
  uint32_t blocksPerRow, blockCount;
} VornGeometry;
void VornGeometryOf(uint32_t width, uint32_t height, VornGeometry* g);

/* Finds the packet of track `track` in a frame's data: *packet (after its
   length word, null when empty) and *packetBytes. Returns the offset of the
   video data, or -1 when the packets do not fit the frame (a packet holds at
   least its 4-byte PCM count). */
int64_t VornFramePacket(const uint8_t* frame, uint32_t frameBytes, uint32_t trackCount,
                        uint32_t track, const uint8_t** packet, uint32_t* packetBytes);
/* The same walk, giving the offset of every track's length word in at[]
   (trackCount entries); returns the offset of the video data, or -1. */
int64_t VornFramePackets(const uint8_t* frame, uint32_t frameBytes, uint32_t trackCount, uint32_t* at);

#ifdef __cplusplus
}
#endif
