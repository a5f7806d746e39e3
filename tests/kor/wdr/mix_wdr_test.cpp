// kor mix with a Wender input, run as a program: the pictures decode as
// before, the track table and the sound follow the options, and mistakes
// end with a message, the right exit code and nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kor/kor_run.h"
#include "test_util.h"

namespace {

uint32_t Word(const std::vector<unsigned char>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24;
}

// Tracks with a descriptor, bit t for track t.
uint32_t Tracks(const std::string& path) {
  const std::vector<unsigned char> f = TestReadFile(path);
  uint32_t mask = 0;
  for (uint32_t t = 0; t < 7 && f.size() >= 104; t++) mask |= (Word(f, 72 + 4 * t) ? 1u : 0u) << t;
  return mask;
}

struct MixWdr : ::testing::Test {
  std::string dir = TestTempDir();
  std::string in = dir + "/in.wdr";
  std::vector<unsigned char> pcm[3];  // a.wav, b.wav, c.wav

  void SetUp() override {
    const std::string y4m = KorTestY4m(32, 16, 12, "mono");
    ASSERT_TRUE(TestWriteFile(dir + "/g.y4m", y4m.data(), y4m.size()));
    const uint32_t rates[3] = {8000, 11025, 6000};
    for (int i = 0; i < 3; i++) {
      for (uint32_t k = 0; k < rates[i] * 2; k++) pcm[i].push_back((unsigned char)(128 + (k * (i + 3)) % 90));
      const std::vector<unsigned char> wav = TestMakeWav(rates[i], 1, 8, pcm[i]);
      ASSERT_TRUE(TestWriteFile(dir + "/" + (char)('a' + i) + ".wav", wav.data(), wav.size()));
    }
    ASSERT_EQ(KorRun("convert " + dir + "/g.y4m " + in + " --quiet --sound " + dir + "/a.wav,0,raw --sound " +
                     dir + "/b.wav,2,delta"),
              0);
  }
  // Every decoded picture, as kor writes them.
  std::vector<std::vector<unsigned char>> Pictures(const std::string& wdr) {
    const std::string sub = dir + "/pics";
    EXPECT_EQ(system(("rm -rf " + sub + " && mkdir " + sub).c_str()), 0);
    EXPECT_EQ(KorRun("convert " + wdr + " " + sub + "/p.png"), 0);
    std::vector<std::vector<unsigned char>> pics;
    for (const std::string& name : TestListDir(sub)) pics.push_back(TestReadFile(sub + "/" + name));
    return pics;
  }
  // A track's sound as kor writes it.
  std::vector<unsigned char> Sound(const std::string& wdr, int track) {
    const std::string wav = dir + "/t.wav";
    EXPECT_EQ(KorRun("convert " + wdr + " " + wav + " --track " + std::to_string(track)), 0);
    TestWav w;
    EXPECT_TRUE(TestReadWav(TestReadFile(wav), &w));
    return w.data;
  }
};

TEST_F(MixWdr, ChangesTheTracksOnly) {
  const auto pictures = Pictures(in);
  ASSERT_EQ(pictures.size(), 12u);
  const std::string out = dir + "/out.wdr";
  struct Case {
    std::string args;
    std::string file;  // the output
    uint32_t tracks;
    int source, track;  // a track that holds a source's sound
    size_t silence;     // bytes of silence before it
  } cases[] = {
      {"--track 1=" + dir + "/c.wav --coding raw", out, 0x7, 2, 1, 0},
      {"--remove 0", out, 0x4, 1, 2, 0},
      {"--track 0=" + dir + "/b.wav --coding delta --remove 2", out, 0x1, 1, 0, 0},
      // In place: from here on IN has track 6 too.
      {"--track 6=" + dir + "/c.wav --coding 104", in, 0x45, 0, 0, 0},
      // Two frames of 25 a second late, then 100 ms late, at 6000 Hz.
      {"--track 3=" + dir + "/c.wav --coding raw --delay 3", out, 0x4D, 2, 3, 480},
      {"--track 3=" + dir + "/c.wav --coding delta --delay -100", out, 0x4D, 2, 3, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    ASSERT_EQ(KorRun("mix " + in + " " + c.file + " --quiet " + c.args, &errors), 0) << errors;
    EXPECT_EQ(Tracks(c.file), c.tracks);
    EXPECT_EQ(Pictures(c.file), pictures);
    const std::vector<unsigned char> got = Sound(c.file, c.track);
    std::vector<unsigned char> want(c.silence, 0x80);
    want.insert(want.end(), pcm[c.source].begin(), pcm[c.source].end());
    ASSERT_GE(got.size() * 10, pcm[c.source].size() * 2);  // the clip lasts a quarter of the sound
    const size_t n = std::min(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + (long)n, got.begin())) << "sound differs";
  }
}

TEST_F(MixWdr, MistakesWriteNothing) {
  const std::vector<unsigned char> whole = TestReadFile(in);
  const std::string cut = dir + "/cut.wdr";
  ASSERT_TRUE(TestWriteFile(cut, whole.data(), whole.size() - 100));
  const std::string out = dir + "/out.wdr", a = dir + "/a.wav";
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {in + " " + out + " --track 7=" + a, 1, in + ": a Wender file has seven sound tracks"},
      {in + " " + out + " --remove 3", 1, "has no track 3"},
      {in + " " + out + " --track 1=" + dir + "/none.wav", 1, dir + "/none.wav"},
      {cut + " " + out + " --track 1=" + a, 1, cut + ": is damaged"},
      {cut + " " + cut + " --remove 0", 1, cut + ": is damaged"},
      {in + " " + a + " --track 1=" + a, 1, "same file"},
      {in + " " + out + " --rate 30/1", 2, "applies to Vorn files"},
      {in + " " + out + " --track 1=" + a + " --remove 1", 2, "more than once"},
      {in + " " + out + " --track 1=" + a + " --coding 300", 2, "--coding"},
      {in + " " + out, 2, "nothing to do"},
  };
  const std::vector<std::string> before = TestListDir(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    EXPECT_EQ(KorRun("mix " + c.args, &errors), c.code);
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(TestListDir(dir), before);
    EXPECT_EQ(TestReadFile(in), whole);
  }
}

}  // namespace
