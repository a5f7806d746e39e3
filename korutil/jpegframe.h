// JPEG pictures of movie frames through libjpeg-turbo: one reusable
// decompressor per video stream. Frames without Huffman tables (the usual
// Motion-JPEG form) get the standard tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct JpegFrame;

JpegFrame* JpegFrameCreate(void);
void JpegFrameFree(JpegFrame* j);  // null is accepted

// Decodes one JPEG picture into width x height pixels, rows top first, pitch
// bytes apart (may be negative), depth 24 (blue, green, red) or 32 (blue,
// green, red, 255). A picture of another size is cut, or padded with black.
// Two half-height pictures back to back (interlaced fields) are woven into
// one. False with why (MOVIE_WHY_SIZE bytes) set when the data is no JPEG
// picture libjpeg can decode; damaged data past a decodable start gives what
// could be decoded.
bool JpegFrameDecode(JpegFrame* j, const uint8_t* data, size_t size, uint8_t* dst, int32_t pitch,
                     int32_t depth, uint32_t width, uint32_t height, char* why);

// Codes width x height pixels (rows top first, pitch bytes apart, depth 24
// or 32 as above) as a baseline JPEG with the standard tables, into a block
// from kormalloc (*out, *size; free with korfree). False when memory runs out.
bool JpegFrameEncode(const uint8_t* src, int32_t pitch, int32_t depth, uint32_t width, uint32_t height,
                     int32_t quality, uint8_t** out, uint32_t* size);

// The standard Huffman tables as libjpeg holds them: code counts per length
// (bits[1..16]) and symbols. Index: 0 luminance DC, 1 chrominance DC,
// 2 luminance AC, 3 chrominance AC.
struct JpegStdTable {
  uint8_t bits[17];
  uint8_t values[256];
  uint32_t count;  // symbols
};
const JpegStdTable* JpegStandardTable(int which);
