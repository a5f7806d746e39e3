// Fixtures of today's codings, made at test time: YUV4MPEG2 clips from the
// test pattern, streams from Debian's encoders (vpxenc, aomenc), IVF frame
// lists, and reference pictures from their decoders' raw output.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "movie_files.h"

// True when `tool` runs (its --help exits 0 or 1); else false.
bool TestHaveTool(const char* tool);
// Runs a shell command quietly; true when it exits 0.
bool TestRun(const std::string& command);
// The picture as 4:2:0 planes, studio-range BT.601 (the top-left sample of
// each 2 x 2 block gives the chroma).
void TestYuvOf(const TestPicture& p, std::vector<uint8_t>* y, std::vector<uint8_t>* u, std::vector<uint8_t>* v);
// A 4:2:0 YUV4MPEG2 clip of the test pattern (studio-range BT.601).
bool TestWriteY4m(const std::string& name, uint32_t width, uint32_t height, uint32_t frames, uint32_t fps);
// Frames of an IVF file; the FourCC in *codec.
bool TestReadIvf(const std::string& name, std::vector<std::vector<uint8_t>>* frames, uint32_t* codec);
// Raw I420 frames (vpxdec/aomdec --rawvideo) as 32-bit pictures, converted
// here in floating point: matrix 601 or 709, limited range; samples of more
// than 8 bits (16-bit little-endian) rounded to 8 first.
std::vector<TestPicture> TestI420ToPictures(const std::string& raw, uint32_t width, uint32_t height, int matrix,
                                            uint32_t bits = 8);
// The largest difference of any colour channel between two pictures.
int TestMaxDiff(const uint8_t* a, int32_t pitchA, const TestPicture& b);

struct TestWebmTrack {
  const char* codec;                 // "V_VP9", "A_OPUS", ...
  uint32_t type = 1;                 // 1 video, 2 sound
  uint32_t width = 0, height = 0;
  double rate = 0;
  uint32_t channels = 0;
  std::vector<uint8_t> priv;         // codec private data
  uint64_t codecDelay = 0;           // nanoseconds
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int64_t> times;        // milliseconds
  std::vector<bool> keys;
};
// A WebM file of simple blocks in one cluster, in time order.
bool TestWriteWebm(const std::string& name, const std::vector<TestWebmTrack>& tracks, double durationMs);
// Opus packets (20 ms, 48000 Hz stereo) of a two-tone signal from libopus;
// the OpusHead record in *head and the signal in *pcm.
std::vector<std::vector<uint8_t>> TestOpusPackets(uint32_t packets, std::vector<uint8_t>* head,
                                                  std::vector<int16_t>* pcm);
// H.264 of the test pattern from OpenH264's encoder (Baseline): the avcC
// box for the sample entry and one length-prefixed sample per frame; the
// sync samples (1-based) in *sync.
bool TestH264(uint32_t width, uint32_t height, uint32_t frames, std::vector<uint8_t>* avcc,
              std::vector<std::vector<uint8_t>>* samples, std::vector<uint32_t>* sync);
