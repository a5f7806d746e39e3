// Sound chunks of one track: raw PCM, Huffman-coded deltas, or transform
// blocks, decoded into a ring of the track's PCM.
#pragma once

#include <stdint.h>

struct VornAudio;

// Decoding state of one track, carried from chunk to chunk.
struct WendChunkDecoder {
  uint32_t descriptor;          // the track descriptor (WEND_TRACK_*)
  struct VornAudio* transform;  // transform-coded tracks
};

// Bytes of one sample frame of the track (1, 2 or 4).
uint32_t WendTrackFrameBytes(uint32_t descriptor);

// Sets up d for a track; 0 when the transform decoder cannot be opened.
int32_t WendChunkDecoderOpen(struct WendChunkDecoder* d, uint32_t descriptor);
void WendChunkDecoderClose(struct WendChunkDecoder* d);

// Decoded bytes a chunk body (after its length word, `bytes` long) stands
// for: raw bodies their length, coded ones their size field.
uint32_t WendChunkDecodedSize(uint32_t descriptor, const uint8_t* body, uint32_t bytes);

// Decodes a chunk body into a ring of ringSize bytes, starting at
// ring + writePos and wrapping at its end, writing at most `room` bytes.
// Returns the bytes written (the decoded size, or less when cut by room
// or when the coded data ended early: then *damaged is set).
uint32_t WendChunkDecode(struct WendChunkDecoder* d, const uint8_t* body, uint32_t bytes,
                         uint8_t* ring, uint32_t ringSize, uint32_t writePos, uint32_t room,
                         int32_t* damaged);
