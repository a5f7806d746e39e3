// A sound back end for the tests: the device takes everything in the ring
// at each service (or nothing while held), keeps what it took per track, and
// reports the bytes taken as its position.
#pragma once

#include <stdint.h>

#include <vector>

#include "wender/wender.h"

struct FakeSound {
  static FakeSound* current;
  bool accept = true;     // open succeeds
  bool drain = true;      // service takes the rings' sound
  bool startOk = true;
  std::vector<uint8_t> played[7];
  uint32_t position[7] = {};
  int opens = 0, closes = 0, flushes = 0, stops = 0, starts = 0;
  WendTrack* tracks[7] = {};
  const WendSoundDriver* before;
  FakeSound();
  ~FakeSound();
  // Marks every open track starved, as a device that ran dry.
  void Starve();
};
