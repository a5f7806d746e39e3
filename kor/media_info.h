// The tracks of movies and sound files of today's codings (MP4/MOV,
// WebM/Matroska, AVI, what libsndfile reads), as records for kor info's
// text and JSON forms.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct KorMediaTrack {
  uint64_t id;           // the container's track number (AVI: the stream)
  bool video;            // else sound
  std::string codec;     // "" when unknown
  std::string label;     // the reader's own description, where it has one
  std::string error;     // why the track cannot be read; "" when it can
  uint32_t width, height, frames;  // video
  double fps, seconds;   // 0 when unknown
  uint32_t rate, channels, bits;   // sound; bits 0 when the coding has none
  uint64_t sampleFrames; // sound; 0 when unknown
};

struct KorMedia {
  const char* kind;      // "MP4 / QuickTime movie", "WebM / Matroska", "AVI", "Sound file"
  double seconds;        // the file's length; 0 when unknown
  std::vector<KorMediaTrack> tracks;
};

// The tracks of name; false when it is none of these kinds (or AVI
// with avi false).
bool KorMediaRead(const char* name, bool avi, KorMedia* m);
