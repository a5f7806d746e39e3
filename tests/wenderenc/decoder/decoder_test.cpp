// Files the encoder writes, decoded by the Wender decoder: pictures and
// palettes of every frame and of the ring frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wenderenc/clips.h"
#include "korutil/korutil.h"
#include "test_util.h"
#include "wender/wender.h"
#include "wender/wender_util.h"

namespace {

// Each case encodes a clip losslessly and decodes it through the library. Every picture must come
// back exactly, with palettes as 6-bit storage shows them.
TEST(EncoderDecoder, LosslessThroughTheDecoder) {
  struct Case {
    const char* what;
    uint32_t w, h, frames, flags;
    bool natural;
  } cases[] = {
      {"cartoon", 64, 48, 12, 0, false},
      {"natural ring", 96, 64, 10, WENDMAKE_RING, true},
      {"cartoon wdr2 ring", 40, 32, 6, WENDMAKE_RING | WENDMAKE_WDR2, false},
      {"4x4", 4, 4, 1, 0, true},
      {"natural 320x240", 320, 240, 8, 0, true},
  };
  const std::string dir = TestTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TestFrame> in = c.natural ? TestNatural(c.w, c.h, c.frames, 3, 1) : TestCartoon(c.w, c.h, c.frames);
    const std::string path = dir + "/d.wdr";
    WendMake* m = WendMakeOpen(path.c_str(), (int32_t)c.w, (int32_t)c.h, -6667, c.flags, 0, 0, 1, nullptr);
    ASSERT_TRUE(m);
    for (const TestFrame& f : in) WendMakePutFrame(m, f.pixels.data(), (int32_t)c.w, f.palette.data());
    // A zero size from close means the encode failed.
    ASSERT_GT(WendMakeClose(m, 0), 0u);
    Wend* w = WendOpen(path.c_str(), WEND_OPEN_PRELOAD, -1);
    ASSERT_TRUE(w) << WendLastError();
    // A ring file holds one extra frame, the ring frame, which must repeat frame 0: 10 frames give
    // 11 to decode.
    const uint32_t count = c.frames + (c.flags & WENDMAKE_RING ? 1 : 0);
    TestWfr out;
    // After the last frame playback loops to the ring frame.
    TestDecodeFrames(w, count, &out);
    WendClose(w);
    ASSERT_EQ(out.pictures.size(), count);
    for (uint32_t f = 0; f < count; f++) {
      // Indices past the clip's frames compare against frame 0.
      const TestFrame& want = in[f < c.frames ? f : 0];
      EXPECT_EQ(out.pictures[f], want.pixels) << "frame " << f;
      EXPECT_EQ(out.palettes[f], TestShown(want.palette)) << "frame " << f;
    }
  }
}

}  // namespace
