// GFile over AVI and QuickTime movies: their frames, rates and sound flag
// as the movie readers give them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "korutil/bytes.h"
#include "korutil/korutil.h"
#include "movie_files.h"
#include "test_util.h"

namespace {

// The output frame against 32-bit pictures (blue, green, red; the fourth
// byte is 0 in the output).
int MaxDiff(const GFile* g, const TestPicture& want) {
  // Returns the largest difference of any blue, green or red byte; the fourth byte is never
  // compared.
  int most = 0;
  for (uint32_t y = 0; y < want.height; y++)
    for (uint32_t x = 0; x < want.width; x++)
      for (int c = 0; c < 3; c++) {
        // Output rows are g->pitch bytes apart; the wanted picture's rows are packed at 4 x width
        // bytes.
        const int a = g->frame[(size_t)y * g->pitch + 4 * x + c], b = want.bgrx[((size_t)y * want.width + x) * 4 + c];
        most = std::max(most, abs(a - b));
      }
  return most;
}

TEST(GFileMovies, AviAndMovFramesComeThrough) {
  const std::string dir = TestTempDir();
  std::vector<TestPicture> frames;
  // Four different 24 by 16 patterns, one per frame.
  for (uint32_t n = 0; n < 4; n++) frames.push_back(TestPattern(24, 16, n));
  struct Case {
    const char* name;
    uint32_t bits, coding;
    int32_t kind;
  };
  // Uncompressed AVI at 24 and 16 bits, MJPG AVI, and an uncompressed QuickTime movie.
  const Case cases[] = {{"d24.avi", 24, 0, GFILE_AVI},
                        {"d16.avi", 16, 0, GFILE_AVI},
                        {"mj.avi", 24, FourCC("MJPG"), GFILE_AVI},
                        {"r24.mov", 24, FourCC("raw "), GFILE_QT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir + "/" + c.name;
    if (c.kind == GFILE_AVI) {
      TestAviSpec s;
      s.bits = c.bits;
      s.coding = c.coding;
      s.rate = 15;
      s.soundRate = 8000;
      // Sound of 100 samples per frame at 8000 Hz makes the AVI report sound.
      s.soundPerFrame = 100;
      ASSERT_TRUE(TestWriteAvi(name, frames, s));
    } else {
      TestMovSpec s;
      s.video = c.coding;
      ASSERT_TRUE(TestWriteMov(name, frames, s));
    }
    // Opened true-colour from frame 2 on; the other options are 0 apart from 256 palette entries
    // and 2 for the system argument.
    GFile* g = GFileOpen(name.c_str(), GFILE_TRUECOLOUR, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 256, 0, 2, 0,
                         nullptr, nullptr, nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, c.kind);
    EXPECT_EQ(g->inWidth, 24);
    EXPECT_EQ(g->totalFrames, 4);
    EXPECT_EQ(g->outFrames, 3) << "frames 2 to 4";
    if (c.kind == GFILE_AVI) {
      EXPECT_EQ(g->inRateNum, 15);
      EXPECT_EQ(g->hasSound, 1);
    }
    // Index 1 is frame 2, the first frame taken.
    for (uint32_t f = 1; f < 4; f++) {
      ASSERT_TRUE(GFileGet(g));
      TestPicture want = frames[f];
      // For MJPG the expected picture is the decode of the same JPEG, so coding loss is not
      // counted.
      if (c.coding == FourCC("MJPG")) want.bgrx = TestJpegDecode(TestJpeg(frames[f]));
      // 5-bit channels widen by a shift of 3.
      if (c.bits == 16)
        for (uint8_t& v : want.bgrx) v &= 0xF8;
      // No compared byte may differ at all.
      EXPECT_LE(MaxDiff(g, want), 0) << "frame " << f;
    }
    GFileClose(g);
  }
}

}  // namespace
