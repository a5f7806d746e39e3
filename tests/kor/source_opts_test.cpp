// The source options every encoding output takes: --start/--end (and their
// other names --from/--to) choose frames, --crop a window; mistakes are
// usage errors or name the file, and leave no output.
#include <gtest/gtest.h>

#include <string>

#include "kor_run.h"
#include "test_util.h"

namespace {

// jq extracts the fields from info --json, so the test skips without it.
TEST(SourceOptions, ChooseFramesAndWindowForEveryEncoder) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m", s = KorTestY4m(64, 48, 10, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  struct Case {
    std::string args;
    std::string want;  // [frames, width, height] of the Vorn file
  } cases[] = {
      {"--start 3 --end 7", "[5,64,48]"},
      {"--from 9", "[2,64,48]"},
      {"--to 4", "[4,64,48]"},
      {"--start 10", "[1,64,48]"},
      {"--crop 32x16+8+4", "[10,32,16]"},
      {"--crop 40x24-8-8 --end 2", "[2,40,24]"},
      {"--crop 16x16", "[10,16,16]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    ASSERT_EQ(KorRun("convert " + y4m + " " + dir + "/o.vrn --quiet " + c.args, &errors), 0) << errors;
    // info --json prints an array; only its first element's frames, width and height are compared.
    ASSERT_EQ(KorRun("info --json " + dir + "/o.vrn | jq -c '.[0] | [.frames, .width, .height]' > " + dir + "/got",
                     &errors),
              0)
        << errors;
    std::vector<unsigned char> got = TestReadFile(dir + "/got");
    EXPECT_EQ(std::string(got.begin(), got.end()), c.want + "\n");
    // The Wender encoder takes the same options.
    EXPECT_EQ(KorRun("convert " + y4m + " " + dir + "/o.wdr --quiet " + c.args, &errors), 0) << errors;
  }
}

// Usage errors end with 2 before any frame is read. A --start past the input's last frame ends
// with 1 and names the input file.
TEST(SourceOptions, MistakesSayWhatAndLeaveNothing) {
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m", s = KorTestY4m(32, 16, 4, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"--start 0", 2, "bad value for --start: '0' (a frame number from 1)"},
      {"--end x", 2, "bad value for --end"},
      {"--crop 3y4", 2, "WIDTHxHEIGHT or WIDTHxHEIGHT+X+Y"},
      {"--crop 0x4", 2, "bad value for --crop"},
      {"--crop 8x8+1", 2, "bad value for --crop"},
      {"--start 3 --end 2", 2, "--start 3 comes after --end 2"},
      {"--start 5", 1, y4m + " has 4 frames: --start 5 lies past them"},
  };
  for (const char* ext : {".vrn", ".wdr"})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args + " " + ext);
      std::string errors;
      EXPECT_EQ(KorRun("convert " + y4m + " " + dir + "/o" + ext + " " + c.args, &errors), c.code) << errors;
      EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
  // Nothing from either encoder is left behind, not even a partial file.
  EXPECT_EQ(TestListDir(dir), (std::vector<std::string>{"in.y4m"}));
}

}  // namespace
