// Shared pieces of the Wender tests: the vectors and their expected frames,
// and decoding a whole file through the library.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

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
