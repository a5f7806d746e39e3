// The bench's clips as 8-bit frames with one palette: a natural one made
// from a generated photograph, panned and zoomed and reduced to 256
// colours, and a cartoon-like one of flat colours and moving shapes.
#pragma once

#include <stdint.h>

#include <vector>

struct BenchClip {
  uint32_t width, height;
  std::vector<uint8_t> palette;              // 256 x red, green, blue
  std::vector<std::vector<uint8_t>> frames;  // width x height indices
};

BenchClip BenchNatural(uint32_t width, uint32_t height, uint32_t frames);
BenchClip BenchCartoon(uint32_t width, uint32_t height, uint32_t frames);
