// Writes AVI files: video and sound streams of chunks handed in one by
// one, in one RIFF part with an idx1 index, or in the OpenDML form (indx
// super indexes over ix## indexes, RIFF-AVIX parts once a part grows past a
// limit). The file is written under a temporary name beside the output and
// renamed at the close, so a failed write never leaves a partial file under
// the final name.
#pragma once

#include <stdint.h>

#include "korutil/movie.h"

enum {
  AVIW_OPENDML = 1,        // indx/ix## indexes and AVIX parts (idx1 for the first part too)
  AVIW_NO_IDX1 = 2,        // no idx1 (a reader must scan or use OpenDML indexes)
  AVIW_IDX1_ABSOLUTE = 4,  // idx1 offsets from the start of the file, not the movi list
};

struct AviWriter;

// partBytes: with AVIW_OPENDML, the movie data a RIFF part may hold before
// the next part starts (0: 1 GiB).
AviWriter* AviWriterCreate(const char* name, uint32_t flags, uint32_t partBytes, char* why);
// Streams, all before the first chunk; return the stream number or -1.
// format: the BITMAPINFOHEADER (with its palette) or WAVEFORMATEX bytes.
int AviWriterAddVideo(AviWriter* w, uint32_t handler, uint32_t rate, uint32_t scale, const uint8_t* format,
                      uint32_t formatSize);
int AviWriterAddSound(AviWriter* w, const uint8_t* format, uint32_t formatSize);
// One chunk: a video frame (size 0 repeats the frame before) or sound bytes
// (whole blocks). key: a key frame.
bool AviWriterPut(AviWriter* w, int stream, const void* data, uint32_t size, int key);
// A palette change of a video stream, taking effect from the next frame:
// entries first to first + count - 1 (count 1 to 256) of blue, green, red, 0.
bool AviWriterPutPalette(AviWriter* w, int stream, uint32_t first, uint32_t count, const uint8_t* bgr0);
// The stream header's initial frames: how far (in the stream's own units)
// its data runs ahead of the pictures, as a sound pre-roll does.
void AviWriterSetInitialFrames(AviWriter* w, int stream, uint32_t frames);
// Drops a sound stream's last chunks of the part being written while the
// rest still holds `units` (its own units); each one dropped becomes a JUNK
// chunk in place. For a movie cut short, so that its sound ends with its
// pictures (within a chunk).
void AviWriterTrim(AviWriter* w, int stream, uint64_t units);
// Finishes the indexes and headers and renames the file to its name; false
// (why set) when anything failed, and then nothing is left under the name.
bool AviWriterClose(AviWriter* w, char* why);
// Ends the writer and removes what it wrote (a cancelled output).
void AviWriterDiscard(AviWriter* w);

// A BITMAPINFOHEADER and palette (colors entries of blue, green, red, 0)
// into out (40 + 4 x colors bytes); returns its size. A negative height
// stores rows top first. compression: 0, 1 (RLE8), 2 (RLE4), 3 (bit fields)
// or a FourCC value.
uint32_t AviBitmapInfo(uint8_t* out, int32_t width, int32_t height, uint32_t bits, uint32_t compression,
                       const uint8_t* palette, uint32_t colors);
// A PCM WAVEFORMATEX (18 bytes) into out; returns its size.
uint32_t AviWaveFormat(uint8_t* out, uint32_t channels, uint32_t rate, uint32_t bits);
