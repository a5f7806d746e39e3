// SFile: WAV, raw and Vorn sources, rate, channel and sample-size
// conversion, ranges, rewinding, the switches and hostile WAV files.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "test_util.h"

namespace {

// Each callback message is stored as "level text", so tests can check the level and the wording
// together; Collect always returns 0.
std::vector<std::string> g_messages;
int32_t Collect(const char* text, int32_t level) {
  g_messages.push_back(std::to_string(level) + " " + text);
  return 0;
}

// Little-endian, low byte first, as WAV fields are stored.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
// Two 16-bit halves, low half first, give a little-endian 32-bit field.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// A WAV file; fmtSize / dataSize override the stated chunk sizes.
std::vector<uint8_t> Wav(uint32_t rate, uint32_t channels, uint32_t bits, const std::vector<uint8_t>& data,
                         uint32_t tag = 1, uint32_t align = 0, int64_t dataSize = -1) {
  // The RIFF size at bytes 4 to 7 is a placeholder until the whole file is built.
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // The LIST chunk states 3 bytes but carries 4, so the reader must round odd chunk sizes up to
  // even to find the "fmt " chunk after it.
  w.insert(w.end(), {'L', 'I', 'S', 'T'});  // a chunk to walk over (odd size, padded)
  Put32(w, 3);
  w.insert(w.end(), {'a', 'b', 'c', 0});
  w.insert(w.end(), {'f', 'm', 't', ' '});
  Put32(w, 16);
  Put16(w, tag);
  Put16(w, channels);
  Put32(w, rate);
  // Byte rate, e.g. 22050 Hz stereo 16-bit gives 22050 * 2 * 2 = 88200.
  Put32(w, rate * channels * bits / 8);
  // An align of 0 means the consistent value channels * bits / 8.
  Put16(w, align ? align : channels * bits / 8);
  Put16(w, bits);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  // A non-negative dataSize makes the stated size disagree with the bytes that follow.
  Put32(w, dataSize < 0 ? (uint32_t)data.size() : (uint32_t)dataSize);
  w.insert(w.end(), data.begin(), data.end());
  // The RIFF size counts everything after its own 8 bytes of tag and size.
  const uint32_t riff = (uint32_t)w.size() - 8;
  memcpy(&w[4], &riff, 4);
  return w;
}

// The extensible form of the format chunk; `mark` replaces the sub-format's
// fixed tail.
std::vector<uint8_t> Extensible(uint32_t tag, uint32_t bits, const std::vector<uint8_t>& data, uint8_t mark = 0) {
  // Unlike Wav, there is no LIST chunk; "fmt " follows "WAVE" directly and states 40 bytes.
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(w, 40);
  // The extensible tag, one channel, 8000 Hz.
  Put16(w, 0xFFFE);
  Put16(w, 1);
  Put32(w, 8000);
  Put32(w, 8000 * bits / 8);
  Put16(w, bits / 8);
  Put16(w, bits);
  // 22 bytes of extension follow: valid bits, channel mask, and the 16-byte sub-format.
  Put16(w, 22);
  Put16(w, bits);  // valid bits
  Put32(w, 4);     // front centre
  // The sub-format starts with the tag; a non-zero mark overwrites all 14 fixed bytes, which the
  // reader then rejects as an unknown sub-format.
  Put16(w, tag);
  const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  for (uint8_t b : tail) w.push_back(mark ? mark : b);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Put32(w, (uint32_t)data.size());
  w.insert(w.end(), data.begin(), data.end());
  const uint32_t riff = (uint32_t)w.size() - 8;
  memcpy(&w[4], &riff, 4);
  return w;
}

// Pseudo-random samples from a linear congruential step, so the same seed always reproduces the
// same data; the top 16 bits minus 32768 span the whole signed range.
std::vector<uint8_t> Ramp16(uint32_t samples, uint32_t seed = 1) {
  std::vector<uint8_t> d;
  uint32_t x = seed;
  for (uint32_t i = 0; i < samples; i++) {
    x = x * 1103515245u + 12345u;
    Put16(d, (uint32_t)(int16_t)((x >> 16) - 32768));
  }
  return d;
}

// The i-th little-endian signed 16-bit sample of a byte vector.
int16_t S16(const std::vector<uint8_t>& d, size_t i) { return (int16_t)(d[2 * i] | d[2 * i + 1] << 8); }

// Reads through SFileGet until a short read and returns everything delivered.
std::vector<uint8_t> ReadAll(SFile* s, int32_t chunk = 1000) {
  std::vector<uint8_t> out, buf((size_t)chunk);
  for (;;) {
    int32_t n = SFileGet(s, buf.data(), chunk);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    // A full read can be below chunk when chunk is not a whole number of output blocks: with chunk
    // 999 and 2-byte blocks a full read is 998, so only fewer bytes than that end the loop. An
    // outBlock of 0 counts as 1 to avoid division by zero.
    if (n < chunk - (int32_t)(chunk % (s->outBlock ? s->outBlock : 1))) break;
  }
  return out;
}

class SFileTest : public testing::Test {
 protected:
  // Each test gets its own temporary directory and starts with no recorded messages.
  void SetUp() override {
    dir = TestTempDir();
    g_messages.clear();
  }
  // A failed write is recorded as a test failure, but the path is still returned.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = dir + "/" + name;
    EXPECT_TRUE(TestWriteFile(p, bytes.data(), bytes.size()));
    return p;
  }
  std::string dir;
};

}  // namespace

TEST_F(SFileTest, StereoSixteenBitReadAsHalfRateEightBitMono) {
  // 44100 samples are one second of stereo at 22050 frames per second.
  const std::vector<uint8_t> data = Ramp16(2 * 22050);
  const std::string p = Write("a.wav", Wav(22050, 2, 16, data));
  SFile* s = SFileOpen(p.c_str(), 11025, 8, 1, 0, 0, 0, 0, 0, Collect);
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->type, "Wave");
  std::vector<uint8_t> out = ReadAll(s, 999);
  // One second at 11025 Hz, one byte per mono sample.
  ASSERT_EQ(out.size(), 11025u);
  for (size_t i = 0; i < out.size(); i++) {
    // Halving the rate averages each pair of input frames per channel, the channels are then
    // averaged, and 16 bits become unsigned 8 bits by m / 256 + 128, all with C++ truncating
    // division.
    const int32_t l = (S16(data, 4 * i) + S16(data, 4 * i + 2)) / 2;
    const int32_t r = (S16(data, 4 * i + 1) + S16(data, 4 * i + 3)) / 2;
    const int32_t m = (l + r) / 2;
    ASSERT_EQ(out[i], (uint8_t)(m / 256 + 128)) << i;
  }
  // Progress starts with a level-1 "0%" message, followed by a level-0 message.
  ASSERT_GE(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "1 Processing sound data (0%)...");
  EXPECT_EQ(g_messages[1].substr(0, 2), "0 ");
  SFileClose(s);
}

TEST_F(SFileTest, HalfRateReadAtDoubleRateInterpolates) {
  const std::vector<uint8_t> data = Ramp16(11025);
  const std::string p = Write("b.wav", Wav(11025, 1, 16, data));
  // Bits and channels of 0 keep the input's 16-bit mono, so only the rate doubles: 2 bytes * 2 *
  // 11025.
  SFile* s = SFileOpen(p.c_str(), 22050, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  std::vector<uint8_t> out = ReadAll(s);
  ASSERT_EQ(out.size(), 2u * 2 * 11025);
  for (size_t i = 0; i + 1 < 11025; i++) {
    // Even outputs repeat the input samples and odd ones lie within 1 of the midpoint; the last
    // input sample has no neighbour, so the loop stops before it.
    ASSERT_EQ(S16(out, 2 * i), S16(data, i)) << i;
    const int32_t half = (S16(data, i) + S16(data, i + 1)) / 2;
    ASSERT_NEAR(S16(out, 2 * i + 1), half, 1) << i;
  }
  // Eight-bit input widened to 16 bits and stereo.
  const std::string q = Write("c.wav", Wav(8000, 1, 8, {0, 128, 255, 64}));
  // Unsigned 8-bit samples widen as (x - 128) * 256: 0, 128, 255 and 64 become -32768, 0, 32512
  // and -16384. Each is copied to both channels, giving 4 * 2 * 2 = 16 bytes.
  SFile* t = SFileOpen(q.c_str(), 0, 16, 2, 0, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(t);
  std::vector<uint8_t> wide = ReadAll(t);
  ASSERT_EQ(wide.size(), 16u);
  const int16_t want[4] = {-32768, 0, 32512, -16384};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(S16(wide, 2 * i), want[i]);
    EXPECT_EQ(S16(wide, 2 * i + 1), want[i]);
  }
  SFileClose(t);
  SFileClose(s);
}

TEST_F(SFileTest, RangeAndResetDeliverTheSameBytes) {
  // Four seconds of 44100 Hz mono, 352800 bytes.
  const std::vector<uint8_t> data = Ramp16(44100 * 4, 5);
  const std::string p = Write("r.wav", Wav(44100, 1, 16, data));
  // Negative values are milliseconds too for a WAV file.
  for (int32_t sign : {1, -1}) {
    // From 1 s to 3 s: 88200 samples, i.e. 176400 bytes starting at byte 88200, for either sign.
    SFile* s = SFileOpen(p.c_str(), 0, 0, 0, 1000 * sign, 3000 * sign, 0, 0, 0, nullptr);
    ASSERT_TRUE(s);
    for (int pass = 0; pass < 2; pass++) {
      std::vector<uint8_t> out = ReadAll(s, 4096);
      ASSERT_EQ(out.size(), 176400u);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 88200)) << pass;
      // The second pass proves that SFileReset returns to the start of the range, not of the file.
      SFileReset(s);
    }
    SFileClose(s);
  }
  // A start past the end delivers nothing; an end before the start is no end.
  SFile* s = SFileOpen(p.c_str(), 0, 0, 0, 9000, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s).size(), 0u);
  SFileClose(s);
  // With the end ignored, reading runs from 3 s (byte 264600) to the end of the file.
  s = SFileOpen(p.c_str(), 0, 0, 0, 3000, 1000, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s).size(), data.size() - 264600);
  SFileClose(s);
}

TEST_F(SFileTest, RawSoundFromTheSwitches) {
  char line[] = "in.raw /Y4 /K3 /R22050 /S0";
  // Every output starts at -1, so one left unwritten shows up.
  int32_t rate = -1, bits = -1, channels = -1, start = -1, end = -1, track = -1, flags = -1, offset = -1;
  // The switches are parsed out of line; Trim then leaves only the file name.
  SFileCommandLine(line, &rate, &bits, &channels, &start, &end, &track, &flags, &offset);
  // /K3 gives offset 3, which matches the three leading bytes skipped later.
  EXPECT_EQ(flags, 88203);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(end, 0);
  EXPECT_STREQ(Trim(line), "in.raw");
  char none[] = "x /Y6 /D8000";
  // Null pointers are accepted for outputs not wanted; without the /Y4 switch, flags and offset
  // both come back 0.
  SFileCommandLine(none, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &flags, &offset);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(offset, 0);

  // Three header bytes for the offset, 2000 samples, then one stray byte.
  std::vector<uint8_t> bytes = {9, 9, 9};
  const std::vector<uint8_t> data = Ramp16(2000);
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.push_back(7);  // a partial block at the end is left out
  const std::string p = Write("in.raw", bytes);
  // The rate argument is 0, so the 11025 Hz stereo input format and the empty type name come from
  // the flags and offset alone.
  SFile* s = SFileOpen(p.c_str(), 0, 0, 0, 0, 0, 0, 88203, 3, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->inRate, 11025u);
  EXPECT_EQ(s->inChannels, 2u);
  EXPECT_STREQ(s->type, "");
  // 4000 bytes are 1000 stereo frames; the stray trailing byte is not a whole 4-byte frame and is
  // dropped.
  EXPECT_EQ(ReadAll(s), data);
  SFileClose(s);
}

// Samples wider than 16 bits arrive as 16-bit values (the output's size
// unless told otherwise): integers by their top 16 bits, floats scaled by
// 32768, rounded and clamped.
TEST_F(SFileTest, SampleCodingsGiveSixteenBitValues) {
  // Encodes each value as a 4-byte float or an 8-byte double in host byte order.
  auto Floats = [](std::initializer_list<double> v, bool wide) {
    std::vector<uint8_t> d;
    for (double x : v) {
      uint8_t b[8];
      if (wide) {
        memcpy(b, &x, 8);
      } else {
        const float f = (float)x;
        memcpy(b, &f, 4);
      }
      d.insert(d.end(), b, b + (wide ? 8 : 4));
    }
    return d;
  };
  // 0.5 scales to 16384 and -1.0 to -32768; 1.5 and -7.0 clamp to the 16-bit limits, and NaN gives
  // 0.
  const std::vector<int16_t> floatWant = {0, 16384, -32768, 32767, -32768, -16384, 0};
  const std::initializer_list<double> floats = {0.0, 0.5, -1.0, 1.5, -7.0, -0.5, NAN};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<int16_t> want;
  } cases[] = {
      {"24-bit", Wav(8000, 1, 24, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80}), {0x3322, -1, -32768}},
      {"32-bit", Wav(8000, 1, 32, {0x11, 0x22, 0x33, 0x44, 0, 0, 0xFF, 0x7F}), {0x4433, 0x7FFF}},
      {"32-bit floats", Wav(8000, 1, 32, Floats(floats, false), 3), floatWant},
      {"64-bit floats", Wav(8000, 1, 64, Floats(floats, true), 3), floatWant},
      {"extensible 24-bit", Extensible(1, 24, {0, 0, 0x40, 0, 0, 0xC0}), {16384, -16384}},
      {"extensible floats", Extensible(3, 32, Floats({0.25}, false)), {8192}},
  };
  for (const Case& c : cases) {
    // Every case reuses w.wav and overwrites the previous case's file.
    const std::string p = Write("w.wav", c.file);
    SFile* s = SFileOpen(p.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect);
    ASSERT_TRUE(s) << c.what;
    // An output size of 0 asks for the input's size, yet wider inputs still come out as 16 bits.
    EXPECT_EQ(s->outBits, 16u) << c.what;
    const std::vector<uint8_t> out = ReadAll(s);
    ASSERT_EQ(out.size(), 2 * c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(S16(out, i), c.want[i]) << c.what << " " << i;
    SFileClose(s);
  }
}

// "-" reads a WAV file from standard input, which can still be rewound.
TEST_F(SFileTest, WavFromStandardInput) {
  const std::vector<uint8_t> data = Ramp16(5000, 9);
  const std::string p = Write("in.wav", Wav(22050, 1, 16, data));
  FILE* in = fopen(p.c_str(), "rb");
  ASSERT_TRUE(in);
  // The real standard input is kept aside and put back right after the open.
  const int saved = dup(0);
  dup2(fileno(in), 0);
  SFile* s = SFileOpen("-", 0, 0, 0, 0, 0, 0, 0, 0, Collect);
  dup2(saved, 0);
  close(saved);
  fclose(in);
  // Reading and rewinding happen after descriptor 0 has been restored and the file closed, so
  // SFileOpen must already hold what it needs.
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->name, "-");
  EXPECT_EQ(ReadAll(s), data);
  SFileReset(s);
  EXPECT_EQ(ReadAll(s), data);
  SFileClose(s);
}

TEST_F(SFileTest, HostileWavFilesGiveClearErrors) {
  // 100 samples, 200 bytes, shared by most cases.
  const std::vector<uint8_t> pcm = Ramp16(100);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;  // null: opens, with `bytes` of sound
    uint32_t bytes;
  };
  std::vector<uint8_t> noData = Wav(8000, 1, 16, {});
  // Dropping the last 8 bytes removes the "data" tag and size, while the RIFF size still states
  // the longer file.
  noData.resize(noData.size() - 8);
  std::vector<uint8_t> hugeFmt = Wav(8000, 1, 16, pcm);
  // Offsets 28 to 31 hold the format chunk's size: 12 bytes of RIFF header plus 12 of LIST chunk,
  // then the 4-byte "fmt " tag.
  hugeFmt[28] = hugeFmt[29] = hugeFmt[30] = hugeFmt[31] = 0xFF;  // fmt size
  // The size is reset to 16, but the file ends 8 bytes into the 16-byte format body.
  std::vector<uint8_t> shortFmt(hugeFmt.begin(), hugeFmt.begin() + 40);
  shortFmt[28] = 16;
  shortFmt[29] = shortFmt[30] = shortFmt[31] = 0;
  std::vector<uint8_t> listPastEnd = Wav(8000, 1, 16, pcm);
  // Bytes 16 to 19 hold the LIST chunk's size; 0x00FFFFFF sends the chunk walk past the end before
  // any format chunk.
  listPastEnd[16] = listPastEnd[17] = listPastEnd[18] = 0xFF;
  const Case cases[] = {
      {"data size past the end", Wav(8000, 1, 16, pcm, 1, 0, 0x7FFFFFF0), nullptr, 200},
      {"odd block alignment", Wav(8000, 1, 16, pcm, 1, 3), nullptr, 200},
      {"compressed samples", Wav(8000, 1, 4, pcm, 2), "is not PCM sound (format 2)", 0},
      {"16-bit floats", Wav(8000, 1, 16, pcm, 3), "has 16-bit floating-point samples", 0},
      {"zero channels", Wav(8000, 0, 16, pcm), "has 0 channels", 0},
      {"12-bit", Wav(8000, 1, 12, pcm), "has 12-bit integer samples", 0},
      {"extensible with an unknown sub-format", Extensible(1, 16, pcm, 0x55), "unknown extensible sound format", 0},
      // Wider samples arrive as 16-bit ones; of six channels libsndfile
      // gives the first two.
      {"float samples", Wav(8000, 1, 32, pcm, 3), nullptr, 100},
      {"six channels", Wav(8000, 6, 16, pcm), nullptr, 64},
      {"24-bit", Wav(8000, 1, 24, pcm), nullptr, 132},
      {"rate 0", Wav(0, 1, 16, pcm), "unusable sample rate (0)", 0},
      {"absurd rate", Wav(0xFFFFFFFF, 2, 16, pcm), "unusable sample rate (4294967295)", 0},
      {"no data chunk", noData, "has no sound data", 0},
      {"format chunk past the end", hugeFmt, "damaged format chunk", 0},
      {"cut in the format chunk", shortFmt, "damaged format chunk", 0},
      {"first chunk past the end", listPastEnd, "has no format chunk", 0},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    const std::string p = Write("h.wav", c.file);
    SFile* s = SFileOpen(p.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect);
    if (!c.message) {
      ASSERT_TRUE(s) << c.what;
      EXPECT_EQ(ReadAll(s).size(), c.bytes) << c.what;
      SFileClose(s);
      continue;
    }
    // The reason as information, then the error of a name no kind reads.
    EXPECT_FALSE(s) << c.what;
    // A rejected file gives exactly two messages: the level-1 reason, then the level-2 generic
    // error.
    ASSERT_EQ(g_messages.size(), 2u) << c.what;
    EXPECT_NE(g_messages[0].find(c.message), std::string::npos) << c.what << ": " << g_messages[0];
    EXPECT_EQ(g_messages[0][0], '1');
    EXPECT_EQ(g_messages[1], "2 Error opening the audio input file.");
  }
  g_messages.clear();
  // A file that cannot be opened at all gives only the generic error, with no reason before it.
  EXPECT_FALSE(SFileOpen((dir + "/missing").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "2 Error opening the audio input file.");
}

TEST_F(SFileTest, VornTrackMatchesTheDecodedVector) {
  const std::string v = TestVectorsDir();
  // Here missing vectors fail the test; the movie test further down skips instead.
  ASSERT_FALSE(v.empty()) << "no conformance vectors";
  TestWav w;
  ASSERT_TRUE(TestReadWav(TestReadFile(v + "/vorn/audio-i-39.wav"), &w));
  const std::string name = v + "/vorn/audio-i-39.vrn";
  SFile* s = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, SFILE_VORN);
  EXPECT_EQ(s->inRate, w.rate);
  EXPECT_EQ(s->inChannels, w.channels);
  std::vector<uint8_t> out = ReadAll(s, 4000);
  // Only the shorter of the two lengths is compared, samples within 2 of the reference, and at
  // least 1000 of them.
  const size_t n = std::min(out.size(), w.data.size()) / 2;
  ASSERT_GT(n, 1000u);
  for (size_t i = 0; i < n; i++) ASSERT_NEAR(S16(out, i), S16(w.data, i), 2) << i;
  // Rewound, the track starts again from a clean decoder: the same bytes.
  SFileReset(s);
  // A different chunk size after the reset must still give identical bytes.
  EXPECT_EQ(ReadAll(s, 3000), out);
  // From the second frame on: one frame period later in the same sound.
  // (whole milliseconds, whole sample frames).
  const uint32_t skip = (uint32_t)((uint64_t)w.rate * (s->framePeriod10us / 100) / 1000) * w.channels;
  SFileClose(s);
  s = SFileOpen(name.c_str(), 0, 0, 0, -2, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  std::vector<uint8_t> later = ReadAll(s, 4000);
  ASSERT_GT(later.size(), 200u);
  for (size_t i = 0; i < 100; i++) ASSERT_NEAR(S16(later, i), S16(w.data, skip + i), 2) << i;
  SFileClose(s);
  g_messages.clear();
  // Asking for track 9 gives one message, with no reason before it.
  EXPECT_FALSE(SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 9, 0, 0, Collect));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "2 No sound found in the Vorn file.");
}

// Lists: members in the list's format (the first member's unless asked),
// each cut by its own line, repeated lines, patterns, comments, the list's
// own range over member boundaries, and rewinding.
TEST_F(SFileTest, ListsChainTheirMembers) {
  // a is 800 mono samples at 8000 Hz and b is 1600 stereo frames at 16000 Hz: 100 ms each.
  const std::vector<uint8_t> a = Ramp16(800, 3), b = Ramp16(2 * 1600, 4);
  Write("a.wav", Wav(8000, 1, 16, a));
  Write("b.wav", Wav(16000, 2, 16, b));  // taken at 8000 Hz mono
  for (int i = 1; i <= 3; i++) Write("n0" + std::to_string(i) + ".wav", Wav(8000, 1, 16, Ramp16(80, i)));
  // b converted to the list's format, 800 samples (1600 bytes), is the reference for b's part of
  // the list.
  SFile* bs = SFileOpen((dir + "/b.wav").c_str(), 8000, 16, 1, 0, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(bs);
  const std::vector<uint8_t> bAsA = ReadAll(bs);
  SFileClose(bs);
  ASSERT_EQ(bAsA.size(), 1600u);

  // A comment line, a blank line, a with /L2 (a appears twice in want) and a CRLF ending, b with
  // /S50, and a pattern taking n02 and n03 of n01 to n03.
  const std::string list = "# sounds\n\n" + dir + "/a.wav /L2\r\n" + dir + "/b.wav /S50\n" + dir + "/n??.wav*2-3\n";
  const std::string p = Write("l.lst", std::vector<uint8_t>(list.begin(), list.end()));
  std::vector<uint8_t> want = a;
  want.insert(want.end(), a.begin(), a.end());
  // 50 ms at 8000 Hz mono 16-bit is 400 samples, 800 bytes.
  want.insert(want.end(), bAsA.begin() + 800, bAsA.end());  // from 50 ms
  for (int i : {2, 3}) {
    const std::vector<uint8_t> n = Ramp16(80, i);
    want.insert(want.end(), n.begin(), n.end());
  }
  SFile* s = SFileOpen(p.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, SFILE_LIST);
  EXPECT_STREQ(s->type, "List");
  EXPECT_EQ(s->outRate, 8000u);
  EXPECT_EQ(s->outChannels, 1u);
  // The total is known before any read.
  EXPECT_EQ(s->total, want.size());
  EXPECT_EQ(ReadAll(s, 1000), want);
  SFileReset(s);
  EXPECT_EQ(ReadAll(s, 998), want);
  SFileClose(s);

  // From 150 ms to 250 ms: past the first member and into the second.
  s = SFileOpen(p.c_str(), 0, 0, 0, 150, 250, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s), std::vector<uint8_t>(want.begin() + 2400, want.begin() + 4000));
  SFileClose(s);

  // A pattern given as the name is a list too; in the caller's format.
  s = SFileOpen((dir + "/n??.wav*1-3").c_str(), 0, 8, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, SFILE_LIST);
  EXPECT_EQ(ReadAll(s).size(), 240u);
  SFileClose(s);
}

TEST_F(SFileTest, ListFailures) {
  // self.lst names itself, bad.lst names a missing file, empty.lst has only a comment and blank
  // lines, and none.lst is never written.
  const std::string self = dir + "/self.lst";
  const std::string selfText = self + "\n";
  Write("self.lst", std::vector<uint8_t>(selfText.begin(), selfText.end()));
  const std::string bad = dir + "/missing.wav\n";
  Write("bad.lst", std::vector<uint8_t>(bad.begin(), bad.end()));
  Write("empty.lst", {'#', '\n', '\n'});
  struct {
    std::string name;
    const char* last;  // the last message; null: none
  } cases[] = {
      {"empty.lst", "2 No files in the list file."},
      {"bad.lst", "2 Error opening the audio input file."},
      {"self.lst", "2 The list files are nested too deeply."},
      {"none.lst", nullptr},
  };
  for (const auto& c : cases) {
    g_messages.clear();
    EXPECT_FALSE(SFileOpen((dir + "/" + c.name).c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect)) << c.name;
    // A list that does not exist gives no message at all; the others are judged by their last
    // message.
    if (!c.last)
      EXPECT_TRUE(g_messages.empty()) << c.name;
    else
      EXPECT_EQ(g_messages.empty() ? "" : g_messages.back(), c.last) << c.name;
  }
}

// A Vorn file found by its default extension, and the same movie stored in
// a copy of the player whose stored command line names its offset.
// Vorn and Wender files by their default extensions, and stored in a
// player program.
TEST_F(SFileTest, MoviesByDefaultExtensionAndInsideAPlayer) {
  const std::string v = TestVectorsDir();
  if (v.empty()) GTEST_SKIP() << "no conformance vectors";
  // An empty vector means the player is not built; this is checked only after the
  // default-extension part.
  std::vector<uint8_t> exe = TestReadFile(std::string(KOR_BIN_DIR) + "/vornplay");
  const std::string marker = std::string("KOR:VORNPLAY:") + "CMDLINE:01";
  struct Case {
    const char* vector;
    const char* ext;
    int32_t kind;
  } cases[] = {{"vorn/audio-i-39.vrn", ".vrn", SFILE_VORN}, {"wender/plain-0.wdr", ".wdr", SFILE_WENDER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector);
    const std::vector<uint8_t> movie = TestReadFile(v + "/" + c.vector);
    ASSERT_FALSE(movie.empty());
    Write(std::string("clip") + c.ext, movie);
    // The name without an extension finds clip.vrn or clip.wdr, and s->name reports the full name
    // that was found.
    SFile* s = SFileOpen((dir + "/clip").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_EQ(std::string(s->name), dir + "/clip" + c.ext);
    const std::vector<uint8_t> want = ReadAll(s, 4000);
    EXPECT_FALSE(want.empty());
    SFileClose(s);
    // The clip is removed before the player copy is tried.
    std::remove((dir + "/clip" + c.ext).c_str());

    // GTEST_SKIP returns from the test body, ending every later case as well.
    if (exe.empty()) GTEST_SKIP() << "vornplay is not built";
    auto it = std::search(exe.begin(), exe.end(), marker.begin(), marker.end());
    ASSERT_NE(it, exe.end());
    std::vector<uint8_t> program = exe;
    const std::string line = "/S :" + std::to_string(exe.size()) + " /L";
    // The stored command line "/S :<size> /L", with its terminator, goes 24 bytes past the
    // marker's start; size is the unmodified program's length, where the appended movie begins.
    memcpy(&program[(size_t)(it - exe.begin()) + 24], line.c_str(), line.size() + 1);
    program.insert(program.end(), movie.begin(), movie.end());
    const std::string p = Write("player", program);
    // Opening the name with ".wav" added must fail.
    for (const std::string& name : {p, p + ".wav"}) {
      s = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
      if (name != p) {
        EXPECT_FALSE(s) << "the name as given only";
        continue;
      }
      ASSERT_TRUE(s);
      EXPECT_EQ(s->kind, c.kind);
      // The stored movie must match the standalone file's bytes, both before and after a reset
      // with another chunk size.
      EXPECT_EQ(ReadAll(s, 4000), want);
      SFileReset(s);
      EXPECT_EQ(ReadAll(s, 3000), want);
      SFileClose(s);
    }
  }
  // The program itself (nothing stored) is no sound source.
  Write("plain", exe);
  EXPECT_FALSE(SFileOpen((dir + "/plain").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr));
}
