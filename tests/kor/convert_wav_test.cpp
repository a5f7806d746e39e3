// kor convert to WAV: the vectors' sound tracks, track choice and errors,
// and sound from the other sources (an AVI, a list, 24-bit WAV checked
// against sox).
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Runs kor with the arguments; returns its exit code and its error output.
int Kor(const std::string& args, std::string* errors) {
  std::string dir = TestTempDir();
  std::string cmd = std::string(KOR_BIN_DIR) + "/kor " + args + " 2>" + dir + "/err";
  int rc = system(cmd.c_str());
  std::vector<unsigned char> e = TestReadFile(dir + "/err");
  errors->assign(e.begin(), e.end());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int16_t Sample(const std::vector<unsigned char>& d, size_t i) {
  return (int16_t)(d[2 * i] | d[2 * i + 1] << 8);
}

class KorConvertWav : public ::testing::Test {
 protected:
  void SetUp() override {
    vectors_ = TestVectorsDir();
    ASSERT_FALSE(vectors_.empty()) << "no vectors";
    vectors_ += "/vorn/";
    out_ = TestTempDir() + "/out.wav";
  }
  std::string vectors_, out_;
};

TEST_F(KorConvertWav, TrackZeroMatchesTheVectors) {
  // 16- and 8-bit, mono and stereo, one and two tracks, every revision.
  for (const char* name : {"large-i-320x240", "all-i-03", "coef-h-30", "runs-f-12", "bundles-g-21"}) {
    SCOPED_TRACE(name);
    std::string errors;
    ASSERT_EQ(Kor("convert " + vectors_ + name + ".vrn " + out_, &errors), 0) << errors;
    TestWav got, want;
    ASSERT_TRUE(TestReadWav(TestReadFile(out_), &got));
    ASSERT_TRUE(TestReadWav(TestReadFile(vectors_ + name + ".wav"), &want));
    EXPECT_EQ(got.rate, want.rate);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.bits, 16u);
    ASSERT_EQ(got.data.size(), want.data.size());
    size_t bad = 0;
    for (size_t i = 0; i < got.data.size() / 2; i++)
      if (abs(Sample(got.data, i) - Sample(want.data, i)) > 2 && !bad++)
        ADD_FAILURE() << "sample " << i << ": " << Sample(got.data, i) << " vs " << Sample(want.data, i);
  }
}

TEST_F(KorConvertWav, ChosenTrackAndErrors) {
  std::string errors;
  // Track 1 of coef-h-30: 22050 Hz stereo.
  ASSERT_EQ(Kor("convert " + vectors_ + "coef-h-30.vrn " + out_ + " --track 1", &errors), 0) << errors;
  TestWav wav;
  ASSERT_TRUE(TestReadWav(TestReadFile(out_), &wav));
  EXPECT_EQ(wav.rate, 22050u);
  EXPECT_EQ(wav.channels, 2u);
  EXPECT_GT(wav.data.size(), 0u);

  struct Case {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {vectors_ + "all-h-02.vrn " + out_, 1, "has no sound track"},
      {vectors_ + "coef-h-30.vrn " + out_ + " --track 2", 1, "has no track 2 (it has 2 tracks"},
      {vectors_ + "coef-h-30.vrn " + out_ + " --track one", 2, "--track takes a track number"},
      {vectors_ + "coef-h-30.vrn x.y4m --track 1", 2, "--track cannot be used with a YUV4MPEG2 output"},
      {vectors_ + "missing.vrn " + out_, 1, "Error opening the audio input file."},
  };
  for (const Case& c : cases) {
    remove(out_.c_str());
    EXPECT_EQ(Kor("convert " + c.args, &errors), c.code) << c.args;
    EXPECT_NE(errors.find(c.says), std::string::npos) << c.args << ": " << errors;
    EXPECT_TRUE(TestReadFile(out_).empty()) << c.args;
  }
}

// The sound of an AVI that kor wrote from a Vorn file comes back as the
// vector's decoding of the track; a list plays its members one after the
// other; 24-bit samples arrive as 16-bit ones, as sox gives them.
TEST_F(KorConvertWav, OtherSoundSources) {
  const std::string dir = TestTempDir(), avi = dir + "/m.avi";
  std::string errors;
  ASSERT_EQ(Kor("convert " + vectors_ + "audio-i-39.vrn " + avi + " --quiet", &errors), 0) << errors;
  ASSERT_EQ(Kor("convert " + avi + " " + out_, &errors), 0) << errors;
  TestWav got, want;
  ASSERT_TRUE(TestReadWav(TestReadFile(out_), &got));
  ASSERT_TRUE(TestReadWav(TestReadFile(vectors_ + "audio-i-39.wav"), &want));
  EXPECT_EQ(got.rate, want.rate);
  EXPECT_EQ(got.channels, want.channels);
  // The AVI's sound lasts as long as its pictures.
  ASSERT_GT(got.data.size(), 1000u);
  ASSERT_LE(got.data.size(), want.data.size());
  for (size_t i = 0; i < got.data.size() / 2; i++)
    ASSERT_NEAR(Sample(got.data, i), Sample(want.data, i), 2) << i;

  // 24-bit samples, twice through a list.
  std::vector<unsigned char> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xC0, 0x5D, 0, 0, 3, 0, 24, 0, 'd', 'a', 't', 'a'};
  const uint32_t samples = 800;
  for (int i = 0; i < 4; i++) wav.push_back((unsigned char)((samples * 3) >> (8 * i)));
  for (uint32_t i = 0; i < samples; i++) {
    const int32_t v = (int32_t)(8000000.0 * __builtin_sin(i * 0.05)) + (int32_t)(i * 37 % 255);
    for (int k = 0; k < 3; k++) wav.push_back((unsigned char)(v >> (8 * k)));
  }
  const std::string w24 = dir + "/w24.wav", list = dir + "/two.lst";
  ASSERT_TRUE(TestWriteFile(w24, wav.data(), wav.size()));
  const std::string line = w24 + " /L2\n";
  ASSERT_TRUE(TestWriteFile(list, line.data(), line.size()));
  ASSERT_EQ(Kor("convert " + list + " " + out_, &errors), 0) << errors;
  ASSERT_TRUE(TestReadWav(TestReadFile(out_), &got));
  EXPECT_EQ(got.bits, 16u);
  EXPECT_EQ(got.rate, 8000u);
  ASSERT_EQ(got.data.size(), 2u * 2 * samples);
  for (uint32_t i = 0; i < samples; i++) {
    const int32_t v24 = (int32_t)(wav[44 + 3 * i] | wav[45 + 3 * i] << 8 | wav[46 + 3 * i] << 16) << 8 >> 8;
    ASSERT_EQ(Sample(got.data, i), (int16_t)(v24 >> 8)) << i;
    ASSERT_EQ(Sample(got.data, i + samples), Sample(got.data, i)) << i;
  }
  if (system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string ref = dir + "/sox.wav";
  ASSERT_EQ(system(("sox -D '" + w24 + "' -b 16 '" + ref + "'").c_str()), 0);
  ASSERT_TRUE(TestReadWav(TestReadFile(ref), &want));
  ASSERT_EQ(want.data.size(), 2u * samples);
  // sox rounds where the library keeps the top 16 bits: at most 1 apart.
  for (uint32_t i = 0; i < samples; i++) ASSERT_NEAR(Sample(got.data, i), Sample(want.data, i), 1) << i;
}

}  // namespace
