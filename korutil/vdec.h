// Video decoders of the movie readers (AV1, VP8, VP9, H.264) behind one
// table shape, and the stepper that shows a track's samples by time:
// samples go to the decoder in decode order from the last sync sample, and
// the picture whose time is wanted is converted to 32-bit pixels.
#pragma once

#include <stdint.h>

#include "common/yuv.h"
#include "korutil/movie.h"

struct Vdec;

struct VdecCodec {
  const char* name;  // "AV1", "VP8", ...
  bool (*open)(Vdec* d, char* why);
  // One stored sample with its presentation time; null data drains the
  // pictures still held. False (why set) when the decoder refuses it.
  bool (*send)(Vdec* d, const uint8_t* data, uint32_t size, int64_t pts, char* why);
  // The next decoded picture, valid until the next call; false when the
  // decoder needs more input (or, draining, has nothing left).
  bool (*receive)(Vdec* d, KorYuvPicture* p, int64_t* pts);
  // Forgets every sample sent (before a jump).
  void (*flush)(Vdec* d);
  void (*close)(Vdec* d);
};

extern const VdecCodec VdecAv1, VdecVp8, VdecVp9, VdecH264;

struct Vdec {
  const VdecCodec* codec;
  void* ctx;
  // From the container: the codec configuration record (H.264: avcC) and
  // the colour it states (-1 where it states none: H.273 matrix code, full
  // range flag).
  const uint8_t* config;
  uint32_t configSize;
  int32_t matrixCode, fullRange;
  uint32_t width, height;  // of the track: bounds pictures, guesses an unstated matrix
  char profile[48]; // "Main", "High 4:2:2", ... when the codec says
};

// Fills in the matrix and range a picture leaves open from what the
// container states, else the defaults (limited range; BT.709 from 720 rows).
void VdecColour(const Vdec* d, int32_t matrixCode, int32_t fullRange, KorYuvPicture* p);

enum { VDEC_MAX_SAMPLE = 64 << 20 };  // bytes of one stored picture

// A track's samples in decode order (arrays owned by the reader).
struct VdecTrack {
  MovieFile* file;
  const uint64_t* offset;
  const uint32_t* size;   // 0: nothing stored (the picture before stays)
  const int64_t* pts;     // presentation times
  const uint8_t* key;     // sync samples; null when every sample is one
  uint32_t count;
};

struct VdecStepper {
  Vdec dec;
  VdecTrack track;
  uint8_t* picture;       // width x height, 32-bit, rows pitch bytes apart
  int32_t pitch;
  uint32_t width, height;
  uint32_t next;          // next sample to send, decode order
  int64_t shownPts;       // time of the picture held
  int32_t shown;          // a picture is held
  int32_t sent;           // samples sent since the last flush
  int32_t draining;
  int32_t failed;         // the decoder refused something: start again
  uint8_t* data;
  uint32_t dataSize;
};

// Opens the decoder; the caller has filled dec (codec, config, colour),
// track, picture, pitch, width and height.
bool VdecStepperOpen(VdecStepper* s, char* why);
void VdecStepperClose(VdecStepper* s);
// Leaves the picture of sample `sample` (decode order) in s->picture. On
// failure the picture before stays and why says what went wrong.
bool VdecStepperShow(VdecStepper* s, uint32_t sample, char* why);
