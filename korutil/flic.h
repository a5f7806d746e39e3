// FLIC internals: the frame decoder over bytes in memory (also the fuzz
// target's entry point) and the writer's chunk encoders.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "korutil/korutil.h"

// Largest width or height the reader and writer take: bounds the frame
// buffers a hostile header could ask for.
enum { KOR_FLIC_MAX_SIDE = 4096 };

// Decodes the chunks of one frame (the bytes after its 16-byte header) into
// frame (pitch x rows bytes) and palette. Returns 2 when the palette
// changed, 1 otherwise; sets *damaged when a chunk or packet did not fit
// (what fitted is drawn).
int KORFlicDecodeFrame(const uint8_t* data, size_t size, uint32_t chunks, uint8_t* frame,
                       uint32_t width, uint32_t height, uint32_t pitch, uint8_t* palette,
                       int* damaged);

// Chunk encoders of the writer. Each writes the chunk's data (without the
// 6-byte chunk header) to out and returns its size, or 0 when it would
// reach limit bytes (the caller then falls back to a plainer chunk). out
// must hold limit bytes.
size_t KORFlicByteRun(const uint8_t* frame, uint32_t width, uint32_t height, uint8_t* out,
                      size_t limit);
size_t KORFlicWordDelta(const uint8_t* prev, const uint8_t* frame, uint32_t width, uint32_t height,
                        uint8_t* out, size_t limit);
size_t KORFlicByteDelta(const uint8_t* prev, const uint8_t* frame, uint32_t width, uint32_t height,
                        uint8_t* out, size_t limit);
// Chunk types.
enum {
  FLIC_COLOR_256 = 4,
  FLIC_WORD_DELTA = 7,
  FLIC_COLOR_64 = 11,
  FLIC_BYTE_DELTA = 12,
  FLIC_BLACK = 13,
  FLIC_BYTE_RUN = 15,
  FLIC_COPY = 16,
  FLIC_FRAME = 0xF1FA,
  FLIC_MAGIC_FLI = 0xAF11,
  FLIC_MAGIC_FLC = 0xAF12,
};
// 6-bit to 8-bit palette values: v << 2 | v >> 4.
extern const uint8_t KORSix2Eight[64];
