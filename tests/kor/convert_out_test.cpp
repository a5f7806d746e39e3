// kor convert to the output writer's kinds: AVI (with the source's sound),
// FLC and numbered still images from picture sources; the overwrite rule,
// outputs that are inputs, and Ctrl-C leaving nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "kor_run.h"
#include "test_util.h"

namespace {

// Detached: no terminal answers the overwrite question.
int RunKor(const std::string& args, std::string* said = nullptr) { return KorRun(args, said, true); }

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

class KorConvertOut : public testing::Test {
 protected:
  void SetUp() override {
    dir = TestTempDir();
    const std::string y4m = FixY4m(32, 24, 5, "420jpeg");
    source = dir + "/in.y4m";
    ASSERT_TRUE(TestWriteFile(source, y4m.data(), y4m.size()));
  }
  std::string dir, source;
};

TEST_F(KorConvertOut, EveryKindFromAPictureSource) {
  struct Case {
    const char* out;
    const char* files;  // what the folder holds besides the source
  } cases[] = {
      {"m.avi", "m.avi"},       {"a.flc", "a.flc"},    {"plain", "plain.flc"},
      {"p.png --depth 8", "p0.png p1.png p2.png p3.png p4.png"},
      {"g.gif --to 2", "g0.gif g1.gif"}, {"t.tga --from 5", "t.tga"},
      {"j.jpg --fps 50", "j00.jpg j09.jpg"},
  };
  for (const Case& c : cases) {
    std::string said;
    EXPECT_EQ(RunKor("convert " + source + " " + dir + "/" + c.out, &said), 0) << c.out << ": " << said;
    const std::vector<std::string> all = TestListDir(dir);
    for (const char* p = c.files; *p;) {
      const char* e = strchr(p, ' ');
      const std::string f(p, e ? (size_t)(e - p) : strlen(p));
      EXPECT_NE(std::find(all.begin(), all.end(), f), all.end()) << c.out << ": " << f;
      p = e ? e + 1 : p + f.size();
    }
  }
  // The AVI and the FLC hold all five frames.
  const std::vector<uint8_t> avi = TestReadFile(dir + "/m.avi"), flc = TestReadFile(dir + "/a.flc");
  ASSERT_GT(avi.size(), 64u);
  EXPECT_EQ(Le32(avi, 48), 5u) << "avih total frames";
  EXPECT_EQ(Le32(avi, 64), 32u) << "avih width";
  ASSERT_GT(flc.size(), 16u);
  EXPECT_EQ(flc[6] | flc[7] << 8, 5) << "FLC frame count";
  EXPECT_EQ(flc[4] | flc[5] << 8, 0xAF12);
  for (const std::string& f : TestListDir(dir)) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

// A source with sound gives an AVI with a PCM sound stream.
TEST_F(KorConvertOut, AviCarriesTheSound) {
  const std::string v = TestVectorsDir();
  if (v.empty()) GTEST_SKIP() << "no conformance vectors";
  const std::string out = dir + "/s.avi";
  std::string said;
  ASSERT_EQ(RunKor("convert " + v + "/vorn/audio-i-39.vrn " + out + " --jpeg-quality 80", &said), 0) << said;
  const std::vector<uint8_t> avi = TestReadFile(out);
  ASSERT_GT(avi.size(), 200u);
  EXPECT_EQ(Le32(avi, 56), 2u) << "two streams";
  const std::string text(avi.begin(), avi.end());
  EXPECT_NE(text.find("strh" + std::string("\x38\0\0\0", 4) + "auds"), std::string::npos);
  EXPECT_NE(text.find("MJPG"), std::string::npos);
  EXPECT_NE(text.find("01wb"), std::string::npos) << "sound chunks";
  EXPECT_EQ(RunKor("convert " + v + "/vorn/audio-i-39.vrn " + dir + "/q.avi --no-sound --yes --quiet"), 0);
  EXPECT_EQ(Le32(TestReadFile(dir + "/q.avi"), 56), 1u);
}

TEST_F(KorConvertOut, OverwriteRuleAndInputs) {
  const std::string out = dir + "/o.avi";
  ASSERT_TRUE(TestWriteFile(out, "old", 3));
  std::string said;
  // No terminal to answer: the file is kept.
  EXPECT_EQ(RunKor("convert " + source + " " + out, &said), 1);
  EXPECT_NE(said.find("o.avi exists and was not replaced"), std::string::npos) << said;
  EXPECT_EQ(TestReadFile(out).size(), 3u);
  EXPECT_EQ(RunKor("convert " + source + " " + out + " --yes --quiet", &said), 0) << said;
  EXPECT_GT(TestReadFile(out).size(), 3u);
  // The output is the input (here through a link).
  ASSERT_EQ(symlink(out.c_str(), (dir + "/link.avi").c_str()), 0);
  EXPECT_EQ(RunKor("convert " + out + " " + dir + "/link.avi --yes", &said), 1);
  EXPECT_NE(said.find("will not write over an input"), std::string::npos) << said;
  // An unwritable place: the reason, and nothing left.
  EXPECT_EQ(RunKor("convert " + source + " " + dir + "/no/such/x.avi", &said), 1);
  EXPECT_NE(said.find("no/such/x.avi"), std::string::npos) << said;
  EXPECT_EQ(RunKor("convert " + source + " " + dir + "/x.doc"), 1) << "not a kind the writer has";
}

// Ctrl-C without a terminal cancels at once: exit 130 and no file, under
// the output's name or a temporary one; a second press ends the program
// and leaves nothing either.
TEST_F(KorConvertOut, CtrlCLeavesNothing) {
  const FixPicture pic = FixMakePicture(320, 240, false, 3);
  const Bytes bmp = FixBmp(pic);
  ASSERT_TRUE(TestWriteFile(dir + "/pic.bmp", bmp.data(), bmp.size()));
  const std::string list = dir + "/pic.bmp /L20000\n";
  ASSERT_TRUE(TestWriteFile(dir + "/long.lst", list.data(), list.size()));
  for (const char* name : {"long.avi", "long.flc", "long.png", "long2.avi", "long2.flc", "long2.png"}) {
    // The second set gets two presses: the program ends at once, removing
    // the writer's temporaries.
    const bool twice = strchr(name, '2') != nullptr;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      const std::string out = dir + "/" + name;
      execl(KorPath().c_str(), "kor", "convert", (dir + "/long.lst").c_str(), out.c_str(), "--quiet", (char*)nullptr);
      _exit(127);
    }
    // Interrupted while writing: once something beside the inputs shows.
    const std::vector<std::string> inputs = {"in.y4m", "long.lst", "pic.bmp"};
    for (int ms = 0; ms < 10000 && TestListDir(dir) == inputs; ms += 5) usleep(5000);
    kill(pid, SIGINT);
    if (twice) kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    if (twice && WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGINT) << name;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << name;
      EXPECT_EQ(WEXITSTATUS(status), 130) << name;
    }
    EXPECT_EQ(TestListDir(dir), inputs) << name;
  }
}

}  // namespace
