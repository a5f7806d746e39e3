// The QuickTime / ISO base media reader: the movie box (moov) parsed into
// tracks with their sample tables, and the codings of video and sound
// sample entries as tables, so that more codings drop in. Behind the QTFile
// and QTSFile families.
//
// Every box size is checked against its parent and the file; failures give
// a null or false result with the reason in `why` (MOVIE_WHY_SIZE bytes,
// may be null).
#pragma once

#include <stdint.h>

#include "korutil/bytes.h"
#include "korutil/korutil.h"
#include "korutil/movie.h"
#include "korutil/vdec.h"

enum {
  QT_MAX_TRACKS = 64,
  QT_MAX_SIDE = 16384,
  QT_MAX_PIXELS = 64 << 20,
  QT_MAX_VIDEO_SAMPLES = 1 << 24,
};

struct QtEdit {
  uint64_t duration;   // movie time scale units
  int64_t mediaTime;   // media time scale units; -1 for an empty edit
};

// A run of chunks with the same number of samples (stsc).
struct QtChunkRun {
  uint32_t firstChunk;  // 0-based
  uint32_t samples;
  uint32_t entry;       // sample description, 1-based
};

struct QtRun {
  uint32_t count;
  int64_t value;        // stts: duration; ctts: offset
};

struct QtTrack {
  uint32_t id;
  uint32_t handler;          // FourCC("vide"), FourCC("soun"), ...
  uint32_t timeScale;        // media time scale
  uint64_t mediaDuration;    // media time scale units
  uint64_t trackDuration;    // movie time scale units (tkhd)
  // The first sample description.
  uint32_t format;           // its FourCC
  const uint8_t* entry;      // its bytes after the 8-byte box header (inside QtMovie.moov)
  uint32_t entrySize;
  // Sample tables, pointing into the movie box.
  const uint8_t* stco; uint32_t chunkCount; int co64;
  const uint8_t* stsz; uint32_t sampleSize, sampleCount, fieldBits;  // fieldBits 32 (stsz) or 4/8/16 (stz2)
  QtChunkRun* runs; uint32_t runCount;
  QtRun* times; uint32_t timeCount;
  QtRun* offsets; uint32_t offsetCount;  // composition offsets (ctts)
  const uint8_t* stss; uint32_t syncCount;
  QtEdit* edits; uint32_t editCount;
};

struct QtMovie {
  MovieFile file;
  uint8_t* moov;             // the movie box body
  uint32_t moovSize;
  uint32_t timeScale;        // movie time scale
  uint64_t duration;         // movie time scale units
  QtTrack tracks[QT_MAX_TRACKS];
  uint32_t trackCount;
};

QtMovie* QtOpen(const char* name, char* why);
void QtClose(QtMovie* m);
// The n-th (0-based) track of a handler type; -1 when none.
int QtFindTrack(const QtMovie* m, uint32_t handler, uint32_t n);
// The size of sample i (0-based); 0 when out of range.
uint32_t QtSampleSize(const QtTrack* t, uint32_t i);
// The file offset of a chunk.
uint64_t QtChunkOffset(const QtTrack* t, uint32_t chunk);
// Samples of a track: the smaller of the size table's count and what the
// chunks hold.
uint64_t QtSampleCount(const QtTrack* t);
// File offsets and sizes of the first `count` samples; samples that lie
// past the end of the file (fileSize bytes) get offset and size 0.
void QtSampleOffsets(const QtTrack* t, uint64_t fileSize, uint64_t* offset, uint32_t* size, uint32_t count);
// Times of the first `count` samples (media units): presentation times
// (decode times plus composition offsets) into pts, and decode times into
// decode (count + 1 entries, the last the end); either may be null.
void QtSampleTimes(const QtTrack* t, uint32_t count, int64_t* pts, int64_t* decode);
// Media time of a movie time through the edit list; -1 in an empty edit or
// past the edits.
int64_t QtMediaTime(const QtMovie* m, const QtTrack* t, int64_t movieTime);

// ---------------------------------------------------------------- video
// One video sample as the decoder sees it.
struct QtVideo;
struct QtVideoCodec {
  uint32_t format;   // sample entry FourCC
  const char* name;
  int32_t depth;     // 8 (palette) or 32
  // Sets up from the sample entry; false (why set) when it cannot be read.
  bool (*open)(QtVideo* v, char* why);
  // One sample into the picture (rows top first).
  bool (*decode)(QtVideo* v, const uint8_t* data, uint32_t size, char* why);
  // Codings with pictures that refer to others: the decoder and the box of
  // the sample entry that configures it (0 for none).
  const VdecCodec* inter;
  uint32_t configBox;
};

struct QtVideo {
  QtMovie* movie;
  const QtTrack* track;
  const QtVideoCodec* codec;
  uint32_t width, height, entryDepth;
  uint8_t* picture;
  int32_t pitch;
  uint8_t palette[1024];    // blue, green, red, 0
  // Samples in decode order with their times, and the order they show in.
  uint64_t* offset;
  uint32_t* size;
  int64_t* start;           // presentation time (media units)
  uint32_t* shown;          // sample indices by presentation time
  uint32_t count;
  uint8_t* data;
  uint32_t dataSize;
  int64_t current;          // sample the picture holds; -1 for none
  struct JpegFrame* jpeg;
  uint8_t* scratch;         // rebuilt JPEG of a B-form sample
  uint32_t scratchSize;
  uint8_t* key;             // sync samples (inter codings)
  VdecStepper* step;        // inter codings: the decoder stepping in decode order
  char codecText[96];       // coding and profile, for messages and listings
};

QtVideo* QtVideoOpen(QtMovie* m, int track, char* why);
void QtVideoClose(QtVideo* v);
// The sample showing at a media time (the first before them all).
uint32_t QtVideoSampleAt(const QtVideo* v, int64_t mediaTime);
bool QtVideoDecode(QtVideo* v, uint32_t sample, char* why);

// ---------------------------------------------------------------- sound
struct QtSoundFormat {
  uint32_t rate, channels, bits;   // bits of the stored samples
  uint32_t frameBytes;             // stored bytes of one sample frame
  int32_t bigEndian, isSigned, isFloat;
};
// The PCM format of a sound track; false (why names the coding) otherwise.
bool QtSoundFormatOf(const QtTrack* t, QtSoundFormat* f, char* why);
// A child box of a sample entry (after `skip` bytes of fixed fields); its
// body and size, or null.
const uint8_t* QtEntryBox(const QtTrack* t, uint32_t skip, uint32_t type, uint32_t* size);
// What a sample entry's coding is, for messages: "AAC (LC)", "HEVC", ...;
// null when the reader has no name for it.
const char* QtCodingName(const QtTrack* t, char* out, uint32_t outSize);

QTFile* QTFileOpenWhy(const char* name, char* why);
QTSFile* QTSFileOpenWhy(const char* name, int32_t track, char* why);
