// Synthetic 8-bit clips for the encoder's tests: a cartoon (flat colours,
// moving shapes, two-colour lettering, a palette change) and a natural-
// looking one (smooth texture of 256 colours, panned).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct TestFrame {
  std::vector<uint8_t> pixels;   // width x height
  std::vector<uint8_t> palette;  // 256 x red, green, blue
};

std::vector<TestFrame> TestCartoon(uint32_t width, uint32_t height, uint32_t frames, uint32_t seed = 1);
std::vector<TestFrame> TestNatural(uint32_t width, uint32_t height, uint32_t frames, int dx, int dy,
                                   uint32_t seed = 1);

// The 8-bit colours a decoder shows for an 8-bit palette stored in the
// file's 6-bit colours (each the nearest v * 4 + v / 16).
std::vector<uint8_t> TestShown(const std::vector<uint8_t>& palette);

// A mono 16-bit or 8-bit WAV file of generated sound; returns its samples
// as the file holds them.
std::vector<uint8_t> TestSoundFile(const std::string& path, uint32_t rate, uint32_t channels,
                                   uint32_t bits, uint32_t frames, uint32_t seed = 1);
