// Frame copy: converts a decoded picture (luma plane, two chroma planes, an
// optional alpha plane) into a caller's pixel buffer of one of fifteen pixel
// formats, at 1x or doubled width and height, in colour or grayscale.
//
// Picture buffer layout (one block): the luma plane, pitch P bytes, R rows;
// then the first chroma plane (P / 2 by R / 2), then the second. The first
// holds the red difference (V) and the second the blue difference (U); files
// of the oldest revisions store them the other way round and set
// VORN_COPY_EXCHANGE. Each chroma sample serves the 2 x 2 luma pixels above
// it. The alpha plane, when there is one, is a separate buffer of pitch P and
// R rows.
//
// Block map: one byte per 16 x 16 luma area, rows of P / 16 bytes, R / 16
// rows, then a terminating 0. A non-zero byte marks an area that changed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vorn/yuv.h"

// Bytes per pixel of a format code (0 for 0 and 15).
int32_t VornFormatBytes(uint32_t format);

// Converts a decoded picture into dest; this is the whole of the conversion
// step of VornCopyFrame, which passes its own arguments and the handle's
// newest picture through unchanged:
//
//   VornConvertFrame(dest, pitch, height, x, y, newestPicture,
//                    alphaDecoded ? newestAlpha : NULL, blockMap,
//                    decodeWidth, decodeHeight, lumaPitch, lumaRows,
//                    flags | (handleFlags & VORN_COPY_FROM_HANDLE));
//
// dest, pitch, destHeight: the caller's buffer (pitch in bytes; negative for
// a bottom-up buffer, whose first line in memory is its last line on screen).
// x, y: where the picture's top-left output pixel lands (output pixels and
// lines). Output lines at or past destHeight are not written.
// alpha: the alpha plane or null; formats 5-8 use their alpha forms only with
// one. blockMap: null, or the decoder's map; only the marked 16 x 16 areas
// are converted (plus the columns and rows right and below the last whole
// areas), unless flags has VORN_COPY_WHOLE or every area is marked.
// width, height: picture size; pitch and rows of the luma plane (even, at
// least width and height).
// Format 15 lays the planes out in dest as luma (|pitch| x destHeight), then
// V and U (|pitch| / 2 x destHeight / 2 each); a negative pitch makes each of
// the three planes bottom-up. Its start is rounded up and its size down to
// even, and the scaling mode does not apply.
// Returns 1 when done (also for format 0), 0 for unusable arguments.
int32_t VornConvertFrame(uint8_t* dest, int32_t pitch, int32_t destHeight, int32_t x, int32_t y,
                         const uint8_t* picture, const uint8_t* alpha, const uint8_t* blockMap,
                         int32_t width, int32_t height, int32_t planePitch, int32_t planeRows,
                         uint32_t flags);

// Converts the source rectangle (sx, sy, width, height) of a picture to dest
// at output position (x, y): the rectangle's top-left pixel lands at byte
// x * bytes per pixel + y * pitch. pitch may be negative (rows then go up in
// memory). Nothing outside the rectangle's output area is written: the output
// covers width (doubled in modes 3-5) pixels and height lines (doubled in
// modes 1, 2, 4, 5; in modes 2 and 5 only every other one is written; in
// mode 6 only the lines of even source rows). destHeight: 0, or the number of
// lines from dest (counted the way pitch goes); lines at or past it are not
// written. Format 15 needs it: its chroma planes follow |pitch| x destHeight
// and |pitch| / 2 x destHeight / 2 bytes after dest, and a negative pitch
// makes each plane bottom-up as in VornConvertFrame.
// Returns 1, or 0 for unusable arguments.
int32_t VornConvertRect(uint8_t* dest, int32_t x, int32_t y, int32_t pitch, int32_t destHeight,
                        const uint8_t* picture, const uint8_t* alpha, int32_t sx, int32_t sy,
                        int32_t width, int32_t height, int32_t planePitch, int32_t planeRows,
                        uint32_t flags);
