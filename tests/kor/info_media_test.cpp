// kor info on movies and sound of today's codings: each track's coding,
// size, rate and length.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// kor info's output and exit code.
int Info(const std::string& name, std::string* out) {
  const std::string dir = TestTempDir();
  // Standard output and standard error go to the same file, so out holds kor's report and its
  // error messages together; the name reaches the shell unquoted, so it must not contain spaces.
  const std::string cmd = std::string(KOR_BIN_DIR) + "/kor info " + name + " >" + dir + "/out 2>&1";
  const int rc = system(cmd.c_str());
  const std::vector<unsigned char> o = TestReadFile(dir + "/out");
  out->assign(o.begin(), o.end());
  // system gives a wait status, not an exit code; -1 stands for any run where kor did not exit
  // normally, such as one ended by a signal.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(KorInfoMedia, ListsTracksOfMoviesAndSound) {
  const std::string seeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds/";
  struct Case {
    std::string name;
    std::vector<const char*> lines;
  };
  // A vector rather than an array, so the FLAC case can be appended only when it can be made.
  std::vector<Case> cases = {
      {seeds + "korutil_qt/vp09_opus.mp4",
       {"Kind:            QuickTime", "video VP9 (profile 0, 8-bit), 64 x 48, 12 frames, 25.000 frames per second",
        "sound Opus, 48000 Hz, 2 channels"}},
      {seeds + "korutil_webm/vp9_opus.webm",
       {"Kind:            WebM", "video VP9 (profile 0, 8-bit), 64 x 48, 12 frames", "sound Opus, 48000 Hz, 2 channels"}},
  };
  const std::string dir = TestTempDir();
  // The FLAC case needs sox both present and able to write the file; 0.5 s at 22050 Hz is 11025
  // sample frames, the count the case looks for.
  if (system("command -v sox >/dev/null 2>&1") == 0 &&
      system(("sox -n -r 22050 -c 1 " + dir + "/a.flac synth 0.5 sine 300").c_str()) == 0)
    cases.push_back({dir + "/a.flac", {"FLAC", "22050 Hz, 1 channel, 11025 sample frames"}});
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Info(c.name, &out), 0) << out;
    // Each expected piece is found anywhere in the output; the order of the pieces is not checked.
    for (const char* l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << out << "\nlacks: " << l;
  }
  std::string out;
  // A file kor has no reader for exits 1 and still names the file in its output.
  EXPECT_EQ(Info(std::string(KOR_SOURCE_DIR) + "/README.md", &out), 1);
  EXPECT_NE(out.find("README.md"), std::string::npos) << out;
  // A movie whose pictures cannot be read: its tracks with the reason.
  std::vector<unsigned char> bytes = TestReadFile(seeds + "korutil_webm/vp9_opus.webm");
  // Every occurrence of the video codec ID is overwritten in place with one of the same length, so
  // no byte moves and only the video coding becomes one kor cannot read; the bound i + 5 <= size
  // keeps memcmp inside the buffer.
  for (size_t i = 0; i + 5 <= bytes.size(); i++)
    if (!memcmp(&bytes[i], "V_VP9", 5)) memcpy(&bytes[i], "V_XYZ", 5);
  const std::string bad = dir + "/bad.webm";
  ASSERT_TRUE(TestWriteFile(bad, bytes.data(), bytes.size()));
  // The run fails with exit 1, yet the report still gives the container kind and the readable
  // sound track.
  EXPECT_EQ(Info(bad, &out), 1);
  for (const char* l : {"WebM / Matroska", "Video coded as V_XYZ cannot be read", "sound Opus"})
    EXPECT_NE(out.find(l), std::string::npos) << out << "\nlacks: " << l;
}

}  // namespace

namespace {

TEST(KorConvertMedia, MoviesBecomeVornWithTheirSound) {
  const std::string seeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds/";
  for (const char* in : {"korutil_qt/vp09_opus.mp4", "korutil_webm/vp9_opus.webm"}) {
    SCOPED_TRACE(in);
    const std::string out = TestTempDir() + "/out.vrn";
    const std::string cmd = std::string(KOR_BIN_DIR) + "/kor convert " + seeds + in + " " + out + " --quiet";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string info;
    ASSERT_EQ(Info(out, &info), 0);
    // The last piece is a row of the sound track table: rate 48000, 2 channels, 16 bits.
    for (const char* l : {"64 x 48", "Frames:          12", "25/1", "48000         2    16"})
      EXPECT_NE(info.find(l), std::string::npos) << info << "\nlacks: " << l;
    // And to Wender, the sound along as track 0.
    const std::string wdr = TestTempDir() + "/out.wdr";
    ASSERT_EQ(system((std::string(KOR_BIN_DIR) + "/kor convert " + seeds + in + " " + wdr + " --quiet").c_str()), 0);
    // The Wender output is checked only by its size.
    EXPECT_GT(TestReadFile(wdr).size(), 1000u);
  }
  // A movie whose video cannot be read is refused, naming the file and why.
  const std::string bad = TestTempDir() + "/bad.webm";
  std::vector<unsigned char> head = TestReadFile(seeds + "korutil_webm/vp9_opus.webm");
  const std::string id = "V_VP9";
  // The same in-place patch as in the info test: an ID of equal length, so the file keeps its
  // layout.
  for (size_t i = 0; i + id.size() <= head.size(); i++)
    if (!memcmp(&head[i], id.data(), id.size())) memcpy(&head[i], "V_XYZ", 5);
  ASSERT_TRUE(TestWriteFile(bad, head.data(), head.size()));
  const std::string dir = TestTempDir();
  // Only standard error is kept, since the refusal reason is written there.
  const std::string cmd = std::string(KOR_BIN_DIR) + "/kor convert " + bad + " " + dir + "/x.vrn 2>" + dir + "/err";
  EXPECT_NE(system(cmd.c_str()), 0);
  const std::vector<unsigned char> e = TestReadFile(dir + "/err");
  const std::string err(e.begin(), e.end());
  EXPECT_NE(err.find("bad.webm: Video coded as V_XYZ cannot be read; convert it"), std::string::npos) << err;
  // An empty read stands for no output having been left under x.vrn.
  EXPECT_TRUE(TestReadFile(dir + "/x.vrn").empty());
}

}  // namespace
