// SFile on AVI sound streams and QuickTime sound tracks: the whole sound,
// ranges in video frames, track numbers and the type names.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "korutil/bytes.h"
#include "movie_files.h"
#include "test_util.h"

namespace {

std::vector<std::string> g_messages;
int32_t Collect(const char* text, int32_t level) {
  g_messages.push_back(std::to_string(level) + " " + text);
  return 0;
}

TEST(SFileMovie, AviAndQuickTimeSound) {
  const std::string dir = TestTempDir();
  std::vector<TestPicture> frames;
  for (uint32_t n = 0; n < 10; n++) frames.push_back(TestPattern(8, 8, n));
  // 10 frames at 10 per second, 800 sample frames of 16-bit stereo each.
  TestAviSpec avi;
  avi.rate = 10;
  avi.soundRate = 8000;
  avi.soundPerFrame = 800;
  std::vector<uint8_t> sound;
  ASSERT_TRUE(TestWriteAvi(dir + "/clip.avi", frames, avi, &sound));
  TestMovSpec mov;
  mov.video = FourCC("raw ");
  mov.frameDuration = 100;
  mov.sound = FourCC("sowt");
  mov.soundData = sound;
  ASSERT_TRUE(TestWriteMov(dir + "/clip.mov", frames, mov));
  for (const char* name : {"clip.avi", "clip.mov"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    SFile* s = SFileOpen(path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, Collect);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->type, strstr(name, "avi") ? "AVI" : "QuickTime");
    EXPECT_EQ(s->inRate, 8000u);
    EXPECT_EQ(s->framePeriod10us, 10000u);
    EXPECT_EQ(TestSFileReadAll(s), sound);
    SFileReset(s);
    EXPECT_EQ(TestSFileReadAll(s), sound);
    SFileClose(s);
    // Frames 3 to 4: from 0.2 s for 0.2 s.
    s = SFileOpen(path.c_str(), 0, 0, 0, -3, -4, 1, 0, 0, Collect);
    ASSERT_TRUE(s);
    const std::vector<uint8_t> part = TestSFileReadAll(s);
    EXPECT_EQ(part, std::vector<uint8_t>(sound.begin() + 1600 * 4, sound.begin() + 3200 * 4));
    SFileClose(s);
    g_messages.clear();
    EXPECT_FALSE(SFileOpen(path.c_str(), 0, 0, 0, 0, 0, 2, 0, 0, Collect));
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), "2 Error opening the audio input file.");
  }
}

}  // namespace
