// Today's codings as inputs: VP8, VP9 and AV1 in WebM and MP4 decoded to
// the encoders' own reconstruction, frame order after jumps, refusals that
// name the coding, and sound through libsndfile, WebM and MP4.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "korutil/qt.h"
#include "korutil/webm.h"
#include "media_files.h"
#include "test_util.h"

namespace {

enum { kW = 64, kH = 48, kFrames = 12 };

class MediaTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = TestTempDir();
    y4m = dir + "/clip.y4m";
    ASSERT_TRUE(TestWriteY4m(y4m, kW, kH, kFrames, 25));
  }
  std::string dir, y4m;
};

struct Coding {
  const char* name;
  const char* encoder;   // tool
  const char* encode;    // arguments before the output and input names
  const char* decoder;
};

const Coding kCodings[] = {
    {"VP8", "vpxenc", "--codec=vp8 --good --cpu-used=5 --target-bitrate=400", "vpxdec"},
    {"VP9", "vpxenc", "--codec=vp9 --good --cpu-used=8 --target-bitrate=400", "vpxdec"},
    {"AV1", "aomenc", "--cpu-used=9 --target-bitrate=400 --lag-in-frames=0", "aomdec"},
};

// Encodes the clip (".webm" or ".ivf" by `ext`) and decodes the encoder's
// reconstruction to raw I420; false when the tools are missing.
bool Make(const Coding& c, const std::string& dir, const std::string& y4m, const char* ext, std::string* out,
          std::string* raw) {
  if (!TestHaveTool(c.encoder) || !TestHaveTool(c.decoder)) return false;
  *out = dir + "/" + c.name + ext;
  *raw = dir + "/" + c.name + ".yuv";
  const std::string ivf = !strcmp(ext, ".ivf") ? " --ivf" : "";
  EXPECT_TRUE(TestRun(std::string(c.encoder) + " " + c.encode + ivf + " --limit=" + std::to_string(kFrames) +
                      " -o " + *out + " " + y4m));
  EXPECT_TRUE(TestRun(std::string(c.decoder) + " --rawvideo -o " + *raw + " " + *out));
  return true;
}

TEST_F(MediaTest, WebmFramesMatchTheEncodersReconstruction) {
  int tried = 0;
  for (const Coding& c : kCodings) {
    SCOPED_TRACE(c.name);
    std::string webm, raw;
    if (!Make(c, dir, y4m, ".webm", &webm, &raw)) continue;
    tried++;
    const std::vector<TestPicture> ref = TestI420ToPictures(raw, kW, kH, 601);
    ASSERT_EQ(ref.size(), (size_t)kFrames);
    char why[MOVIE_WHY_SIZE] = "";
    WebmFile* w = WebmFileOpen(webm.c_str(), why);
    ASSERT_NE(w, nullptr) << why;
    EXPECT_EQ(w->width, kW);
    EXPECT_EQ(w->height, kH);
    EXPECT_EQ(w->frames, kFrames);
    EXPECT_EQ(w->rateNum / w->rateDen, 25);
    EXPECT_EQ(w->hasSound, 0);
    EXPECT_NE(strstr(w->codecText, c.name), nullptr) << w->codecText;
    for (int i = 0; i < kFrames; i++) {
      ASSERT_TRUE(WebmFileGet(w, why)) << why;
      EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[i]), 2) << "frame " << i;
    }
    // Back to the start, and a jump forward: the decoder restarts from the
    // last key frame and steps on.
    WebmFileGoto(w, 0);
    ASSERT_TRUE(WebmFileGet(w, why)) << why;
    EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[0]), 2);
    WebmFileGoto(w, 9);
    ASSERT_TRUE(WebmFileGet(w, why)) << why;
    EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[9]), 2);
    WebmFileClose(w);
  }
  if (!tried) GTEST_SKIP() << "vpxenc/vpxdec and aomenc/aomdec are not installed";
}

// The MP4 sample entry of a coding around IVF frames.
std::vector<uint8_t> EntryBoxes(const char* name) {
  if (!strcmp(name, "AV1"))  // av1C: Main profile, 8-bit 4:2:0
    return {0, 0, 0, 12, 'a', 'v', '1', 'C', 0x81, 0x00, 0x0C, 0x00};
  // vpcC version 1: profile 0, level 1.0, 8-bit 4:2:0, unstated colour.
  return {0, 0, 0, 20, 'v', 'p', 'c', 'C', 1, 0, 0, 0, 0, 10, 0x82, 2, 2, 2, 0, 0};
}

TEST_F(MediaTest, Mp4FramesMatchTheEncodersReconstruction) {
  int tried = 0;
  for (const Coding& c : kCodings) {
    if (!strcmp(c.name, "VP8")) continue;
    SCOPED_TRACE(c.name);
    std::string ivf, raw;
    if (!Make(c, dir, y4m, ".ivf", &ivf, &raw)) continue;
    tried++;
    const std::vector<TestPicture> ref = TestI420ToPictures(raw, kW, kH, 601);
    std::vector<std::vector<uint8_t>> samples;
    uint32_t codec = 0;
    ASSERT_TRUE(TestReadIvf(ivf, &samples, &codec));
    ASSERT_EQ(samples.size(), (size_t)kFrames);
    TestMovSpec spec;
    spec.video = !strcmp(c.name, "AV1") ? FourCC("av01") : FourCC("vp09");
    spec.videoSamples = samples;
    spec.videoConfig = EntryBoxes(c.name);
    spec.syncSamples = {1};
    std::vector<TestPicture> frames(kFrames, TestPattern(kW, kH, 0));
    const std::string mp4 = dir + "/" + c.name + ".mp4";
    ASSERT_TRUE(TestWriteMov(mp4, frames, spec));
    char why[MOVIE_WHY_SIZE] = "";
    QTFile* q = QTFileOpenWhy(mp4.c_str(), why);
    ASSERT_NE(q, nullptr) << why;
    EXPECT_EQ(q->depth, 32);
    EXPECT_EQ(q->frames, kFrames);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3, 10}) {
      QTFileGoto(q, i);
      QTFileGet(q);
      EXPECT_LE(TestMaxDiff(q->picture, q->pitch, ref[i]), 2) << "frame " << i;
    }
    QTFileClose(q);
  }
  if (!tried) GTEST_SKIP() << "vpxenc/vpxdec and aomenc/aomdec are not installed";
}

TEST_F(MediaTest, UnreadableCodingsAreNamed) {
  const std::vector<uint8_t> sample(100, 0x55);
  const struct {
    uint32_t format;
    std::vector<uint8_t> config;
    const char* words[2];
  } cases[] = {
      {FourCC("hvc1"), {}, {"HEVC", "convert"}},
      // avcC of High 10, High 4:2:2 and Extended.
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 110, 0, 40, 0xFF, 0xE0, 0}, {"High 10", "convert"}},
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 122, 0, 40, 0xFF, 0xE0, 0}, {"High 4:2:2", "convert"}},
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 88, 0, 40, 0xFF, 0xE0, 0}, {"Extended", "convert"}},
      // Baseline, but the sample is no H.264 at all: refused at open.
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 66, 0xC0, 30, 0xFF, 0xE0, 0}, {"H.264", "Baseline"}},
      {FourCC("avc1"), {}, {"H.264", "no configuration"}},
      {FourCC("av01"), {}, {"AV1", ""}},
  };
  for (const auto& c : cases) {
    TestMovSpec spec;
    spec.video = c.format;
    spec.videoSamples = {sample, sample};
    spec.videoConfig = c.config;
    const std::string name = dir + "/bad.mp4";
    ASSERT_TRUE(TestWriteMov(name, {TestPattern(16, 16, 0), TestPattern(16, 16, 1)}, spec));
    char why[MOVIE_WHY_SIZE] = "";
    QTFile* q = QTFileOpenWhy(name.c_str(), why);
    EXPECT_EQ(q, nullptr);
    QTFileClose(q);
    for (const char* w : c.words) EXPECT_NE(strstr(why, w), nullptr) << "'" << why << "' lacks '" << w << "'";
  }
}

}  // namespace
