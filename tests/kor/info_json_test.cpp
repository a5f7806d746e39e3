// kor info --json read back by an independent parser (jq): the fields of the
// source and of a Vorn file's header, track table and index agree with the
// file; --frames adds up to the data; bad files carry their reason.
#include <gtest/gtest.h>

#include <string>

#include "kor_run.h"
#include "test_util.h"

namespace {

// jq's answer to a filter over kor's JSON; empty when jq is missing.
std::string Jq(const std::string& json, const std::string& filter) {
  const std::string dir = TestTempDir(), in = dir + "/info.json", out = dir + "/jq.out";
  EXPECT_TRUE(TestWriteFile(in, json.data(), json.size()));
  system(("jq -c '" + filter + "' " + in + " >" + out + " 2>&1").c_str());
  std::vector<unsigned char> text = TestReadFile(out);
  return std::string(text.begin(), text.end());
}

// kor info --json --frames of the (shell-quoted) names.
std::string InfoJson(const std::string& names) {
  const std::string json = TestTempDir() + "/out.json";
  std::string errors;
  EXPECT_EQ(KorRun("info --json --frames " + names + " > " + json, &errors), 0) << errors;
  std::vector<unsigned char> bytes = TestReadFile(json);
  return std::string(bytes.begin(), bytes.end());
}

// Each jq filter over text gives its answer.
struct JqCase {
  const char* filter;
  std::string want;
};
void ExpectJq(const std::string& text, const std::vector<JqCase>& cases) {
  for (const JqCase& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(Jq(text, c.filter), c.want + "\n") << text;
  }
}

TEST(InfoJson, FieldsAgreeWithTheFiles) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  const std::string dir = TestTempDir();
  const std::string y4m = dir + "/in.y4m", vrn = dir + "/a \"b\".vrn", wav = dir + "/t.wav";
  const std::string s = KorTestY4m(48, 32, 6, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string errors;
  ASSERT_EQ(KorRun("tune " + wav + " --seconds 1 --rate 11025 --mono", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + y4m + " '" + vrn + "' --sound " + wav + ",7 --key 3 --quiet", &errors), 0) << errors;
  const std::string text = InfoJson(y4m + " '" + vrn + "'");
  ExpectJq(text, {
      {"length", "2"},
      {".[0] | [.kind, .width, .height, .frames, .rate, .sound]", "[\"YUV4MPEG2\",48,32,6,[25,1],false]"},
      {".[0].vorn", "null"},
      {".[1].file", "\"" + dir + "/a \\\"b\\\".vrn\""},
      {".[1].vorn | [.decodeWidth, .decodeHeight, .frames, .rate, .keyFrames, .truncated]",
       "[48,32,6,[25,1],2,false]"},
      {".[1].vorn.tracks | map([.id, .rate, .channels, .sound])", "[[7,11025,1,true]]"},
      // The frames lie end to end and fill the frame data; keys every 3.
      {".[1].vorn | (.frameList | map(.size) | add) == .frameBytes", "true"},
      {".[1].vorn.frameList | [range(1; length) as $i | .[$i].offset == .[$i-1].offset + .[$i-1].size] | all",
       "true"},
      {".[1].vorn.frameList | map(.key)", "[true,false,false,true,false,false]"},
  });
  // Largest frame and file size from the file itself.
  EXPECT_EQ(Jq(text, ".[1].vorn.largestFrame == (.[1].vorn.frameList | map(.size) | max)"), "true\n");
  EXPECT_EQ(Jq(text, ".[1].fileSize"), std::to_string(TestReadFile(vrn).size()) + "\n");
}

TEST(InfoJson, WenderFields) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m", wdr = dir + "/a.wdr", wav = dir + "/t.wav";
  const std::string s = KorTestY4m(32, 16, 5, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string errors;
  ASSERT_EQ(KorRun("tune " + wav + " --seconds 1 --rate 8000 --mono", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + wdr + " --sound " + wav + ",2,raw --ring --interlace --quiet", &errors), 0)
      << errors;
  ExpectJq(InfoJson(wdr), {
      {".[0] | [.kind, .width, .height, .frames]", "[\"Wender\",32,16,5]"},
      {".[0].wender | [.format, .storedHeight, .ring, .interlaced, .entries]", "[\"WDR4\",8,true,true,6]"},
      {".[0].wender.tracks | map([.index, .coding, .rate, .channels, .bits])", "[[2,\"raw\",8000,1,16]]"},
      // The frames (the ring frame last) run end to end up to the end of the
      // file.
      {".[0] | (.wender.frameList | last | .offset + .size) == .fileSize", "true"},
      {".[0].wender | (.frameList | map(.size) | add) == .frameBytes", "true"},
  });
}

TEST(InfoJson, DamagedAndMissingFilesCarryTheirReason) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m", vrn = dir + "/a.vrn", cut = dir + "/cut.vrn";
  const std::string s = KorTestY4m(32, 16, 4, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + vrn + " --quiet", &errors), 0) << errors;
  std::vector<unsigned char> whole = TestReadFile(vrn);
  ASSERT_TRUE(TestWriteFile(cut, whole.data(), whole.size() - 5));
  const std::string json = dir + "/out.json";
  EXPECT_EQ(KorRun("info --json " + dir + "/none.vrn " + cut + " > " + json, &errors), 1);
  std::vector<unsigned char> bytes = TestReadFile(json);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(Jq(text, ".[0].error").find(dir + "/none.vrn"), std::string::npos) << text;
  EXPECT_EQ(Jq(text, ".[1].vorn | [.truncated, .completeFrames, .frames]"), "[true,3,4]\n") << text;
}

// Movies and sound files: one object a track with what the readers know.
TEST(InfoJson, TracksOfMoviesAndSoundFiles) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  const std::string dir = TestTempDir(), seeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds/";
  const std::string y4m = dir + "/in.y4m", s = KorTestY4m(32, 24, 5, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string errors;
  ASSERT_EQ(KorRun("tune " + dir + "/t.wav --seconds 1 --rate 8000 --mono", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + dir + "/m.vrn --quiet --sound " + dir + "/t.wav", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + dir + "/m.vrn " + dir + "/m.avi --quiet", &errors), 0) << errors;
  const std::string fields = ".[0].tracks | map([.type, .codec, .width, .height, .frames, .rate, .channels, .bits])";
  struct Case {
    std::string name, want;
  } cases[] = {
      {seeds + "korutil_qt/vp09_opus.mp4",
       R"j([["video","VP9 (profile 0, 8-bit)",64,48,12,null,null,null],["sound","Opus",null,null,null,48000,2,16]])j"},
      {seeds + "korutil_webm/vp9_opus.webm",
       R"j([["video","VP9 (profile 0, 8-bit)",64,48,12,null,null,null],["sound","Opus",null,null,null,48000,2,16]])j"},
      {dir + "/m.avi", R"j([["video","DIB",32,24,5,null,null,null],["sound","PCM",null,null,null,8000,1,16]])j"},
      {dir + "/t.wav", R"j([["sound","WAV (Microsoft), Signed 16 bit PCM",null,null,null,8000,1,16]])j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Jq(InfoJson(c.name), fields), c.want + "\n");
  }
  // The AVI's sound lasts as long as its pictures: 5 frames at 25 a second.
  EXPECT_EQ(Jq(InfoJson(dir + "/m.avi"), ".[0].tracks[1] | [.sampleFrames, .seconds]"), "[1600,0.2]\n");
  // The text form lists the same tracks; a sound file shows no stand-in pictures.
  std::string text = KorToolOutput(KorPath() + " info " + dir + "/m.avi");
  EXPECT_NE(text.find("Track 1:         sound PCM, 8000 Hz, 1 channel, 0.200 s\n"), std::string::npos) << text;
  text = KorToolOutput(KorPath() + " info " + dir + "/t.wav");
  EXPECT_EQ(text.find("Picture:"), std::string::npos) << text;
  EXPECT_NE(text.find("Duration:        1.000 s\n"), std::string::npos) << text;
}

}  // namespace
