// kor info on movies and sound of today's codings: each track's coding,
// size, rate and length.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// kor info's output and exit code.
int Info(const std::string& name, std::string* out) {
  const std::string dir = TestTempDir();
  const std::string cmd = std::string(KOR_BIN_DIR) + "/kor info " + name + " >" + dir + "/out 2>&1";
  const int rc = system(cmd.c_str());
  const std::vector<unsigned char> o = TestReadFile(dir + "/out");
  out->assign(o.begin(), o.end());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(KorInfoMedia, ListsTracksOfMoviesAndSound) {
  const std::string seeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds/";
  struct Case {
    std::string name;
    std::vector<const char*> lines;
  };
  std::vector<Case> cases = {
      {seeds + "korutil_qt/vp09_opus.mp4",
       {"MP4 / QuickTime movie", "video VP9 (profile 0, 8-bit), 64 x 48, 12 frames, 25.000 frames per second",
        "sound Opus, 48000 Hz, 2 channels"}},
      {seeds + "korutil_webm/vp9_opus.webm",
       {"WebM / Matroska", "video VP9 (profile 0, 8-bit), 64 x 48, 12 frames", "sound Opus, 48000 Hz, 2 channels"}},
  };
  const std::string dir = TestTempDir();
  if (system("command -v sox >/dev/null 2>&1") == 0 &&
      system(("sox -n -r 22050 -c 1 " + dir + "/a.flac synth 0.5 sine 300").c_str()) == 0)
    cases.push_back({dir + "/a.flac", {"FLAC", "22050 Hz, 1 channel, 11025 sample frames", "0.500 s"}});
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Info(c.name, &out), 0) << out;
    for (const char* l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << out << "\nlacks: " << l;
  }
  std::string out;
  EXPECT_EQ(Info(std::string(KOR_SOURCE_DIR) + "/README.md", &out), 1);
  EXPECT_NE(out.find("README.md"), std::string::npos) << out;
}

}  // namespace
