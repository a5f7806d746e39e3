// The RIFF AVI reader: streams, their indexes (AVI 1.0 idx1, OpenDML
// indx/ix## over RIFF-AVIX extensions, or a scan of the movi lists when
// neither is there), frame decoding of video streams and sample reads of
// PCM sound streams. Used by the graphics input (AVI movies) and the sound
// input (AVI sound streams).
//
// Every offset and size a file states is checked against its parent chunk
// and the file; failures give a null or false result with the reason in
// `why` (MOVIE_WHY_SIZE bytes, may be null).
#pragma once

#include <stdint.h>

#include "korutil/bytes.h"
#include "korutil/movie.h"

enum {
  AVI_MAX_STREAMS = 100,       // stream numbers are two decimal digits
  AVI_MAX_SIDE = 16384,        // pixels a picture may have across or down
  AVI_MAX_PIXELS = 64 << 20,   // pixels a picture may have in all
};

// One chunk of a stream: where its data lies and how long it is.
struct AviChunk {
  uint64_t offset;  // file offset of the data (behind the 8-byte chunk header)
  uint32_t size;    // data bytes; 0 for a dropped (repeated) video frame
  uint32_t key;     // 1 for a key frame
};

// A palette change of a video stream ('##pc'), taking effect from a frame.
struct AviPaletteChange {
  uint32_t frame;   // the first chunk it applies to
  uint64_t offset;  // its data in the file
  uint32_t size;
};

struct AviStream {
  uint32_t type;          // FourCC("vids"), FourCC("auds"), ...
  uint32_t handler;       // FourCC of the stream header's handler; 0 when none
  uint32_t scale, rate;   // rate / scale units per second
  uint32_t start, length; // stream header values, in units
  uint32_t sampleSize;    // 0 when each chunk is one unit (video)
  uint32_t suggestedBuffer;
  uint8_t* format;        // the stream format block (strf)
  uint32_t formatSize;
  AviChunk* chunks;       // in stream order
  uint32_t chunkCount;
  uint64_t bytes;         // data bytes of all chunks
  uint64_t* before;       // sound streams: data bytes before each chunk
  uint32_t capacity;      // chunks allocated
  uint32_t superIndex;    // 1 when an OpenDML index gave the chunks
  AviPaletteChange* changes;  // in file order
  uint32_t changeCount, changeCapacity;
};

struct AviFile {
  MovieFile file;
  uint32_t usPerFrame, flags, totalFrames, width, height;  // main header
  uint32_t odmlFrames;    // frames of all RIFF parts (OpenDML header); 0 when none
  uint32_t streamCount;
  uint32_t riffCount;     // RIFF parts: 1 + the AVIX extensions
  uint32_t indexKind;     // 0 scanned, 1 idx1, 2 OpenDML
  char warning[MOVIE_WHY_SIZE];  // trouble that did not stop the open; empty when none
  AviStream streams[AVI_MAX_STREAMS];
};

AviFile* AviOpen(const char* name, char* why);
void AviClose(AviFile* a);  // null is accepted
// The stream number of the n-th (0-based) stream of a type; -1 when none.
int AviFindStream(const AviFile* a, uint32_t type, uint32_t n);
// Reads a chunk's data (chunk->size bytes) into dst.
bool AviReadChunk(AviFile* a, const AviChunk* chunk, uint8_t* dst, char* why);

// ---------------------------------------------------------------- video
// Frames of one video stream. The native depth is the picture's own: 8 for
// palette pictures (1-, 4- and 8-bit DIBs, RLE4, RLE8), 16 for 5-5-5 DIBs,
// 24 for 24-bit DIBs and JPEG frames, 32 for 32-bit DIBs.
struct AviVideoCodec;
struct AviVideo {
  AviFile* avi;
  int stream;
  uint32_t width, height;
  int32_t depth;             // native depth: 8, 16, 24 or 32
  uint32_t frames;           // frames of the stream (its chunks)
  uint32_t rateNum, rateDen; // frames per second, reduced
  uint32_t start;            // the stream's start (in frames)
  uint32_t compression;      // FourCC of the coding; 0 for plain DIBs
  uint8_t palette[1024];     // 8-bit pictures: 256 entries of blue, green, red, 0
  uint32_t frameSize;        // stored bytes of the frame last read
  // Private: the coding, the decoded picture in native depth (top row
  // first) and which frame it holds.
  const AviVideoCodec* codec;
  uint8_t* picture;
  uint32_t picturePitch;
  int64_t pictureFrame;      // -1 when the picture holds none
  uint8_t* data;             // one chunk's bytes
  uint32_t dataSize;
  struct JpegFrame* jpeg;
  uint8_t basePalette[1024]; // the palette of the format block
  uint32_t changesApplied;   // palette changes in `palette` (over basePalette)
  uint32_t bitCount;         // bits per pixel of the stored rows
  int32_t topDown;           // stored rows run top first
};

// The coding's table entry: decodes one non-empty chunk into the picture
// (in native depth); `previous` says the picture holds the frame before.
struct AviVideoCodec {
  uint32_t compression;  // biCompression as FourCC
  const char* name;
  int32_t keyOnly;       // 1: every non-empty chunk stands alone
  bool (*decode)(AviVideo* v, const uint8_t* data, uint32_t size, char* why);
};

AviVideo* AviVideoOpen(AviFile* a, int stream, char* why);
void AviVideoClose(AviVideo* v);  // null is accepted
// Frame n (0-based, below v->frames: n counts the stream's chunks from its
// first; `start` is the stream's own offset, for information) into width x height pixels at dst,
// rows top first, pitch bytes apart (may be negative). depth: 0 or the
// native depth as it is, else 24 (blue, green, red) or 32 (blue, green, red,
// and 255 where the picture has no fourth byte of its own).
bool AviVideoGet(AviVideo* v, uint32_t n, uint8_t* dst, int32_t pitch, int32_t depth, char* why);

// ---------------------------------------------------------------- sound
// A PCM sound stream. Positions and counts are in blocks (sample frames).
struct AviSound {
  uint32_t tag;           // format tag (1 = PCM; the extensible form's sub-format)
  uint32_t channels, rate, bits, block;
  uint32_t length;        // blocks the stream holds
  uint32_t formatSize;    // bytes of the format block
};
// The format of a sound stream; false when the format block is too short.
bool AviSoundFormat(const AviFile* a, int stream, AviSound* s, char* why);
// Up to `blocks` blocks from block `first` into dst; returns the blocks
// read (fewer at the end of the stream or on a read failure).
uint32_t AviSoundRead(AviFile* a, int stream, const AviSound* s, uint32_t first, uint8_t* dst,
                      uint32_t blocks);
