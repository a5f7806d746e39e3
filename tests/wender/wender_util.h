// Shared pieces of the Wender tests: the vectors and their expected frames,
// and decoding a whole file through the library.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "test_util.h"
#include "wender/wender.h"

// Base names (without extension) of the Wender vectors, sorted.
std::vector<std::string> WendVectors();

// An expected-frames file: palette and picture of each frame.
struct TestWfr {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> palettes, pictures;
};
bool TestWfrRead(const std::vector<unsigned char>& bytes, TestWfr* wfr);

struct WendCloser {
  void operator()(Wend* w) const { WendClose(w); }
};
using WendPtr = std::unique_ptr<Wend, WendCloser>;

// Decodes `count` frames from the current one into 8-bit pictures at the
// stored size (top-down), with each frame's palette. Advances after each
// frame but the last.
void TestDecodeFrames(Wend* w, uint32_t count, TestWfr* out);

// A sound track of a vector with its expected sound (NAME.tN.wav).
struct WendTrackCase {
  std::string name;  // the vector's path without extension
  int track;         // 0-6
  uint32_t descriptor;
  TestWav wav;
};
std::vector<WendTrackCase> WendTrackCases();
// Units a decoded sample may be off its expected value: 2 for
// transform-coded tracks, else 0.
int WendTolerance(uint32_t descriptor);
// Sound samples within `tolerance` (16-bit samples when wide, else bytes),
// of equal length.
::testing::AssertionResult TestSameSound(const std::vector<uint8_t>& got, const std::vector<unsigned char>& want,
                                         bool wide, int tolerance);
