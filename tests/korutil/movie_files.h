// Small AVI and MOV files for tests: frames handed in as 32-bit pictures
// (blue, green, red, unused; rows top first) are stored at the depth and
// coding asked for, with optional PCM sound.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct TestPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgrx;  // width x height x 4
};

// A picture that changes with n: gradients, a moving square, fine detail.
TestPicture TestPattern(uint32_t width, uint32_t height, uint32_t n);

// A JPEG of the picture (quality 90, standard tables).
std::vector<uint8_t> TestJpeg(const TestPicture& p, int quality = 90);

struct TestAviSpec {
  uint32_t rate = 25, scale = 1;     // frames per second = rate / scale
  uint32_t bits = 24;                // 8 (grey palette), 16 (5-5-5), 24, 32 for plain frames
  uint32_t coding = 0;               // 0 plain, or FourCC("MJPG")
  bool topDown = false;
  uint32_t flags = 0;                // AVIW_*
  uint32_t partBytes = 0;
  // Sound: 16-bit or 8-bit PCM, `soundPerFrame` sample frames after each video frame.
  uint32_t soundRate = 0, soundChannels = 2, soundBits = 16, soundPerFrame = 0;
};

// Writes the file; false on failure. The picture at 8 bits uses the green
// channel as a grey index; 16 bits keeps the top five bits of each channel.
bool TestWriteAvi(const std::string& name, const std::vector<TestPicture>& frames, const TestAviSpec& spec,
                  std::vector<uint8_t>* soundOut = nullptr);

// The picture as the stored depth gives it back at 32 bits.
TestPicture TestQuantise(const TestPicture& p, uint32_t bits);

// Sound bytes of a test tone: frames x channels samples of `bits`.
std::vector<uint8_t> TestTone(uint32_t frames, uint32_t channels, uint32_t bits, uint32_t seed);
