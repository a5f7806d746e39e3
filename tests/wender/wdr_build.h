// Hand-made Wender data for the tests: an LSB-first bit writer, trees of
// chosen leaves in a balanced shape, and whole files.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "wender/wender.h"

struct TestBits {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  uint32_t count = 0;
  void Put(uint32_t v, uint32_t bits);
  // Pads to a whole byte (and `extra` zero bytes) and returns the bytes.
  std::vector<uint8_t> Done(uint32_t extra = 4);
};

struct TestCode {
  uint32_t bits = 0, len = 0;
};

// A byte tree of distinct leaves, balanced.
struct TestByteTree {
  std::vector<uint8_t> leaves;
  std::map<uint8_t, TestCode> codes;
  void Write(TestBits* b);  // pre-order form and the closing 0 bit
  void Put(TestBits* b, uint8_t v) const;
};

// A big tree: leaves of 16-bit values in a balanced shape, escapes, and the
// byte trees of its leaves' low and high bytes. Leaves equal to an escape
// decode as that register. A tree without leaves is written absent.
struct TestBigTree {
  bool present = true;
  std::vector<uint16_t> leaves;
  uint16_t escape[3] = {0xFFF0, 0xFFF1, 0xFFF2};
  TestByteTree low, high;
  void Write(TestBits* b);
  // The code of the first leaf holding v.
  void Put(TestBits* b, uint16_t v) const;
  // The code of leaf number i.
  void PutLeaf(TestBits* b, size_t i) const;
  // Bytes of node memory the header should claim.
  uint32_t SizeBytes() const {
    return present && !leaves.empty() ? (uint32_t)(2 * leaves.size() - 1) * 4 + 12 : 12;
  }
};

// The four trees: mono map, mono colour, full, type.
struct TestTrees {
  TestBigTree t[4];
  std::vector<uint8_t> Block();
};

struct TestFrame {
  uint8_t type = 0;
  std::vector<uint8_t> data;
};

// Frame data from parts: palette commands, sound chunk bodies per track
// (without their length word) and video bytes.
TestFrame TestMakeFrame(const std::vector<uint8_t>& paletteCommands,
                        const std::map<int, std::vector<uint8_t>>& sound,
                        const std::vector<uint8_t>& video);

struct TestWdr {
  char magic[5] = "WDR2";
  uint32_t width = 16, height = 8;
  int32_t rate = 100;
  uint32_t flags = 0;
  uint32_t soundMax[7] = {};
  uint32_t track[7] = {};
  TestTrees trees;
  std::vector<TestFrame> frames;  // with a ring frame last when flags bit 0
  std::vector<uint8_t> Build();
};

// A palette command list that sets entry i to (r, g, b) 6-bit and keeps
// the rest.
std::vector<uint8_t> TestPaletteSet(const std::map<int, std::vector<uint8_t>>& entries);
