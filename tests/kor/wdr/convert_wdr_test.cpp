// kor convert IN OUT.wdr, run as a program: the options reach the file, and
// mistakes end with a message and no output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Runs kor with its output thrown away and returns the exit code, or -1 when it did not exit
// normally.
int Kor(const std::string& args) {
  const int r = system((std::string(KOR_BIN_DIR) + "/kor " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

uint32_t Word(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24;
}

struct ConvertWdr : ::testing::Test {
  std::string dir = TestTempDir();
  // A luminance-only stream: a diagonal ramp moving one step a frame.
  std::string Grey(uint32_t w, uint32_t h, uint32_t frames) {
    std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F15:1 Ip A1:1 Cmono\n";
    for (uint32_t f = 0; f < frames; f++) {
      s += "FRAME\n";
      // Luma values run from 16 to 215. Every call overwrites the same g.y4m, and a failed write
      // is not checked.
      for (uint32_t i = 0; i < w * h; i++) s += (char)(16 + (i % w + i / w + f) % 200);
    }
    const std::string path = dir + "/g.y4m";
    TestWriteFile(path, s.data(), s.size());
    return path;
  }
};

TEST_F(ConvertWdr, OptionsReachTheFile) {
  const std::string in = Grey(36, 20, 15);
  // 8000 bytes of 0x80 make one second of 8-bit mono silence at 8000 Hz.
  const std::vector<uint8_t> pcm(8000, 0x80);
  const std::vector<uint8_t> wav = TestMakeWav(8000, 1, 8, pcm);
  TestWriteFile(dir + "/s.wav", wav.data(), wav.size());
  struct Case {
    std::string args;
    const char* magic;
    uint32_t height, flags, track0;
  } cases[] = {
      {"", "WDR4", 20, 0, 0},
      {"--ring --wdr2", "WDR2", 20, 1, 0},
      {"--interlace --rate 20000", "WDR4", 12, 2, 0},
      {"--double --quality 40", "WDR4", 12, 4, 0},
      {"--sound " + dir + "/s.wav,0,raw", "WDR4", 20, 0, 8000u | 1u << 30},
  };
  for (const Case& c : cases) {
    const std::string out = dir + "/o.wdr";
    ASSERT_EQ(Kor("convert " + in + " " + out + " --quiet " + c.args), 0) << c.args;
    const std::vector<uint8_t> f = TestReadFile(out);
    // At least 104 bytes, so that the track word read at 72 lies inside the file.
    ASSERT_GE(f.size(), 104u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), c.magic) << c.args;
    EXPECT_EQ(Word(f, 4), 36u) << c.args;
    EXPECT_EQ(Word(f, 8), c.height) << c.args;
    EXPECT_EQ(Word(f, 12), 15u) << c.args;
    EXPECT_EQ(Word(f, 20), c.flags) << c.args;
    EXPECT_EQ(Word(f, 72), c.track0) << c.args;
  }
}

TEST_F(ConvertWdr, MistakesLeaveNoOutput) {
  const std::string in = Grey(8, 8, 2);
  const std::vector<uint8_t> before = TestReadFile(in);
  // Bad option values or clashing switches end with 2; a missing input ends with 1.
  EXPECT_EQ(Kor("convert " + in + " " + in + ".wdr --rate 10 --quality 5"), 2);
  EXPECT_EQ(Kor("convert " + in + " " + dir + "/x.wdr --colours 1"), 2);
  EXPECT_EQ(Kor("convert " + in + " " + dir + "/x.wdr --sound a.wav,9"), 2);
  EXPECT_EQ(Kor("convert " + in + " " + dir + "/x.wdr --interlace --double"), 2);
  EXPECT_EQ(Kor("convert " + dir + "/missing.y4m " + dir + "/x.wdr"), 1);
  EXPECT_EQ(Kor("convert " + in + " " + dir + "/x.wdr --sound " + dir + "/missing.wav"), 1);
  EXPECT_TRUE(TestReadFile(dir + "/x.wdr").empty());
  // The output may not be the input under another name.
  ASSERT_EQ(system(("ln '" + in + "' '" + dir + "/same.wdr'").c_str()), 0);
  EXPECT_EQ(Kor("convert " + in + " " + dir + "/same.wdr"), 1);
  EXPECT_EQ(TestReadFile(in), before);
  // Only g.y4m and its link same.wdr may remain, so neither x.wdr nor g.y4m.wdr was created.
  EXPECT_EQ(system(("test $(ls -A '" + dir + "' | wc -l) -eq 2").c_str()), 0);
}

}  // namespace
