// kor as people type it: version, help, --name=value, standard input and
// output, the closing line and the warnings of a conversion.
#include <gtest/gtest.h>

#include <string>

#include "kor_run.h"
#include "test_util.h"

namespace {

TEST(Front, VersionHelpAndEqualsForms) {
  const std::string dir = TestTempDir();
  const std::string y4m = dir + "/in.y4m", s = KorTestY4m(32, 16, 3, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  struct Case {
    std::string args;
    int code;
    std::string says;  // in standard output and error together
  } cases[] = {
      {"--version", 0, "kor 0."},
      {"help mix", 0, "usage: kor mix"},
      {"help info", 0, "usage: kor info"},
      {"help nothing", 2, "unknown command 'nothing'"},
      {"convert " + y4m + " " + dir + "/o.vrn --rate=90000 --key=2", 0, "wrote " + dir + "/o.vrn: 3 frames"},
      {"convert " + y4m + " " + dir + "/o.vrn --rate=nope", 2, "bad value for --rate: 'nope'"},
      {"mix " + dir + "/o.vrn " + dir + "/m.vrn --remove=5", 1, "has no track with id 0x00000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string all = dir + "/all";
    int r = system((KorPath() + " " + c.args + " >" + all + " 2>&1").c_str());
    std::vector<unsigned char> text = TestReadFile(all);
    const std::string got(text.begin(), text.end());
    EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, c.code) << got;
    EXPECT_NE(got.find(c.says), std::string::npos) << got;
  }
}

TEST(Front, StandardInputAndOutputAndWarnings) {
  const std::string dir = TestTempDir();
  const std::string s = KorTestY4m(32, 16, 4, "420jpeg");
  // A partial last frame is left out with a warning.
  const std::string y4m = dir + "/in.y4m", cut = s + "FRAME\n" + std::string(100, 'x');
  ASSERT_TRUE(TestWriteFile(y4m, cut.data(), cut.size()));
  std::string errors;
  ASSERT_EQ(KorRun("tune " + dir + "/t.wav --seconds 1 --rate 8000 --mono", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert - " + dir + "/o.vrn --sound " + dir + "/t.wav < " + y4m, &errors), 0) << errors;
  EXPECT_NE(errors.find("ends in a partial frame (100 bytes)"), std::string::npos) << errors;
  EXPECT_NE(errors.find("t.wav is longer than the video: its last 0.8"), std::string::npos) << errors;
  EXPECT_NE(errors.find("wrote " + dir + "/o.vrn: 4 frames"), std::string::npos) << errors;
  // Decoded to standard output: the same bytes as to a file.
  ASSERT_EQ(KorRun("convert " + dir + "/o.vrn " + dir + "/back.y4m", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + dir + "/o.vrn - > " + dir + "/piped.y4m", &errors), 0) << errors;
  EXPECT_EQ(TestReadFile(dir + "/piped.y4m"), TestReadFile(dir + "/back.y4m"));
  EXPECT_NE(errors.find("wrote standard output: 4 frames"), std::string::npos) << errors;
  // The sound to standard output: the same samples, in a header of
  // streamed sizes.
  ASSERT_EQ(KorRun("convert " + dir + "/o.vrn " + dir + "/back.wav", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + dir + "/o.vrn - --wav > " + dir + "/piped.wav", &errors), 0) << errors;
  std::vector<unsigned char> file = TestReadFile(dir + "/back.wav"), piped = TestReadFile(dir + "/piped.wav");
  ASSERT_EQ(file.size(), piped.size());
  EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), piped.begin() + 44));
}

}  // namespace
