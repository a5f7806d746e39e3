// WebM and Matroska input: the file's tracks and an index of every frame,
// parsed once at open (frames are skipped, not read); pictures of VP8, VP9
// and AV1 video through the video stepper, sound of Vorbis and Opus tracks
// through the packet reader. Failures give null or false with the reason
// in `why` (MOVIE_WHY_SIZE bytes, may be null).
#pragma once

#include <stdint.h>

#include "korutil/adec.h"
#include "korutil/movie.h"
#include "korutil/vdec.h"

enum {
  WEBM_MAX_TRACKS = 64,
  WEBM_MAX_FRAMES = 1 << 24,    // frames of all tracks together
  WEBM_MAX_PRIVATE = 1 << 20,   // bytes of a track's codec private data
  WEBM_MAX_SIDE = 16384,
};

struct WebmTrack {
  uint64_t number;
  uint32_t type;                // 1 video, 2 sound (others are left out)
  char codec[32];               // "V_VP9", "A_OPUS", ...
  uint8_t* priv;                // codec private data
  uint32_t privSize;
  uint32_t width, height;       // video
  int32_t matrixCode, fullRange;  // video colour as stated; -1 when not
  double rate;                  // sound sample rate
  uint32_t channels;
  uint64_t codecDelay;          // nanoseconds
  int32_t encoded;              // frames are compressed or encrypted
  // Frames in stored order.
  uint64_t* offset;
  uint32_t* size;
  int64_t* time;                // nanoseconds
  uint8_t* key;
  uint32_t count;
};

struct WebmMovie {
  MovieFile file;
  uint64_t timecodeScale;       // nanoseconds per tick
  double duration;              // nanoseconds; 0 when not stated
  WebmTrack tracks[WEBM_MAX_TRACKS];
  uint32_t trackCount;
};

WebmMovie* WebmOpen(const char* name, char* why);
void WebmClose(WebmMovie* m);
// The n-th (0-based) track of a type; -1 when none.
int WebmFindTrack(const WebmMovie* m, uint32_t type, uint32_t n);
// The decoder of a track's codec, null when there is none.
const VdecCodec* WebmVideoCodec(const WebmTrack* t);
const AdecCodec* WebmSoundCodec(const WebmTrack* t);
// Nanoseconds from the first frame of the track to the end of its last.
int64_t WebmTrackLength(const WebmMovie* m, const WebmTrack* t);

// Pictures of the first video track, in the shape of QTFile: frame i
// shows at i x duration / frames.
struct WebmFile {
  int32_t width, height;
  int32_t pitch;
  int32_t depth;               // 32: blue, green, red, 255
  int32_t frames;
  int32_t rateNum, rateDen;    // frames per second, reduced
  int32_t dataSize;            // stored bytes of the current frame
  int32_t hasSound;
  uint8_t* picture;
  char codecText[96];          // "VP9 (profile 0, 8-bit)"
  // Private.
  WebmMovie* movie;
  int32_t track;
  VdecStepper step;
  uint32_t* shown;             // frames by presentation time
  int64_t start, length;       // nanoseconds: first frame, whole track
  int32_t next;
};

WebmFile* WebmFileOpen(const char* name, char* why);
// Shows the next frame; false (why set) when it cannot be decoded (the
// picture before stays).
bool WebmFileGet(WebmFile* w, char* why);
void WebmFileGoto(WebmFile* w, int32_t frame);
void WebmFileClose(WebmFile* w);

// Sound of a track as 16-bit PCM, channels interleaved.
struct WebmSound {
  uint32_t rate, channels, blockBytes;
  uint32_t totalBytes;
  uint32_t framePeriod10us;    // of the video track; 0 without one
  char codecText[64];
  // Private.
  WebmMovie* movie;
  AdecReader reader;
  uint64_t* first;             // first sample frame of each packet
  uint64_t start;              // sample frame the sound starts at
  uint64_t position;           // next sample frame
  uint64_t end;
};

// Sound track `track` (1-based; 0 means 1).
WebmSound* WebmSoundOpen(const char* name, int32_t track, char* why);
// Up to `bytes` (whole blocks) into dst; returns the count, 0 at the end.
uint32_t WebmSoundRead(WebmSound* s, uint8_t* dst, uint32_t bytes);
// Moves to a sample frame counted from the start.
void WebmSoundSeek(WebmSound* s, uint64_t frame);
void WebmSoundClose(WebmSound* s);
