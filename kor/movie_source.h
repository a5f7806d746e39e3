// Movie inputs of kor convert: MP4/MOV and WebM/Matroska pictures as
// 32-bit frames at the movie's own rate.
#pragma once

#include <stdint.h>

struct KorMovie {
  void* qt;    // QTFile
  void* webm;  // WebmFile
  uint32_t width, height, frames, rateNum, rateDen;
  int hasSound;
};

// False (message in why, 256 bytes) when the file is no movie these
// readers take; *tried says whether it looked like one.
bool KorMovieOpen(KorMovie* m, const char* name, char* why, bool* tried);
// The next frame into bgra (width x height x 4); false with why set when it
// cannot be decoded.
bool KorMovieRead(KorMovie* m, uint8_t* bgra, char* why);
void KorMovieClose(KorMovie* m);
