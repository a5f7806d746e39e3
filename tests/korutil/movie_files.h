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

// A JPEG of the picture (quality 90, standard tables), and libjpeg's own
// decoding of a JPEG to 32 bits (blue, green, red, 255).
std::vector<uint8_t> TestJpeg(const TestPicture& p, int quality = 90);
std::vector<uint8_t> TestJpegDecode(const std::vector<uint8_t>& jpeg);
// A JPEG as a Motion-JPEG B field: a header of offsets, the segments without
// their markers, the entropy data without stuffed bytes.
std::vector<uint8_t> TestJpegB(const std::vector<uint8_t>& jpeg);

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
// All the sound an SFile delivers from where it stands.
std::vector<uint8_t> TestSFileReadAll(struct SFile* s);

struct TestMovSpec {
  uint32_t timeScale = 600;          // movie time scale
  uint32_t frameDuration = 40;       // video media units per frame (media scale 1000)
  uint32_t video = 0;                // FourCC("raw ") (24-bit), FourCC("jpeg"), 0: no video
  uint32_t videoDepth = 24;          // raw: 32, 24, 16, or 8 (grey index, with a colour table)
  uint32_t sound = 0;                // FourCC("twos"), "sowt", "in24", "raw ", "lpcm"; 0: none
  uint32_t soundRate = 8000, soundChannels = 2, soundBits = 16;
  std::vector<uint8_t> soundData;    // stored bytes (in the coding's own byte order)
  uint32_t samplesPerChunk = 1000;   // sound
  bool co64 = false;                 // 64-bit chunk offsets
  bool largeSizes = false;           // 64-bit box sizes for mdat and moov
  bool moovFirst = false;
  int32_t editStart = -2;            // video edit: media time of its start; -2 none, -1 an empty edit first
  bool fragmented = false;           // add an mvex box
  std::vector<std::vector<uint8_t>> videoSamples;  // stored as they are (coding `video`) when given
  std::vector<uint8_t> videoConfig;  // boxes added to the video sample entry (av1C, vpcC, colr, ...)
  std::vector<uint32_t> syncSamples; // 1-based; a sync sample table when not empty
  // Compressed sound: one packet per sample, each `packetFrames` long at
  // soundRate, and boxes added to the sound sample entry (dOps, ...).
  std::vector<std::vector<uint8_t>> soundPackets;
  uint32_t packetFrames = 960;
  std::vector<uint8_t> soundConfig;
};

// Writes a movie; false on failure.
bool TestWriteMov(const std::string& name, const std::vector<TestPicture>& frames, const TestMovSpec& spec);
