// Display styles on the headless window: what a shown frame looks like on
// screen, the copy formats of pixel layouts, the end card's picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "vorn/convert.h"
#include "vorn/internal.h"
#include "player/display.h"
#include "vornplay/endcard.h"

namespace {

// Each test gets a headless platform window. SetUp forces the headless and dummy-video settings,
// then initialises video and creates the window. TearDown closes a decoder only if Show left one
// open, then destroys the window before shutting video down.
class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are set before PlatVideoInit so they are already in the environment when video starts.
    setenv("KOR_HEADLESS", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(PlatVideoInit());
    w_ = PlatWindowCreate("test", 0);
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    // h_ is non-null only when Show returned early, after VornOpen and before its own VornClose.
    if (h_) VornClose(h_);
    PlatWindowDestroy(w_);
    PlatVideoQuit();
  }
  // Decodes frame 1 of a memory file and shows it with a style; returns
  // the screen's pixels and the reference conversion in *want.
  std::vector<uint32_t> Show(const std::vector<unsigned char>& file, uint32_t style,
                             std::vector<uint32_t>* want, std::string* name) {
    // VornOpen gets only a pointer for a memory file, so the byte count is given beforehand.
    VornPresetMemorySize(file.size());
    h_ = VornDec(VornOpen((const char*)file.data(), VORN_OPEN_MEMORY));
    EXPECT_NE(h_, nullptr);
    if (!h_) return {};
    // The picture size is kept in the fixture because the caller's comparison loop indexes rows by
    // the full width.
    int32_t w = (int32_t)h_->width, ht = (int32_t)h_->height;
    width_ = w;
    height_ = ht;
    // The window is placed at exactly the picture size, so the read-back rectangle maps one screen
    // pixel to one picture pixel.
    PlatWindowPlace(w_, 0, 0, w, ht);
    PlatWindowShow(w_, 1);
    PlayerDisplay* d = PlayerDisplayOpen(w_, w, ht, style);
    EXPECT_NE(d, nullptr) << style << " " << PlayerDisplayError();
    if (!d) return {};
    *name = PlayerDisplayStyleName(d);
    VornDecodeFrame(h_);
    EXPECT_TRUE(PlayerDisplayLock(d));
    // The decoder writes straight into the locked display memory, using the display's own copy
    // format plus the whole-picture flag, and is bounded by lockHeight rows.
    VornCopyFrame(h_, d->pixels, d->pitch, d->lockHeight, 0, 0, d->copyFlags | VORN_COPY_WHOLE);
    PlayerDisplayUnlock(d);
    PlayerDisplayShow(d, nullptr, 1);
    std::vector<uint32_t> got((size_t)w * ht);
    PlatRect r = {0, 0, w, ht};
    EXPECT_TRUE(PlatWindowRead(w_, &r, got.data()));
    // The reference buffer is zero-filled BGR32, one uint32_t per pixel and w * 4 bytes per row,
    // matching what PlatWindowRead returns.
    want->assign((size_t)w * ht, 0);
    // The reference is converted from the same decoded planes and carries over only the handle's
    // bits selected by VORN_COPY_FROM_HANDLE, so both paths see the same copy options.
    VornConvertFrame((uint8_t*)want->data(), w * 4, ht, 0, 0, VornCurrentPlanes(h_), nullptr, nullptr,
                     (int32_t)h_->decodeWidth, (int32_t)h_->decodeHeight, (int32_t)h_->pitch,
                     (int32_t)h_->rows, VORN_FMT_BGR32 | (h_->flags & VORN_COPY_FROM_HANDLE));
    // The display is closed, and h_ is cleared after VornClose so TearDown does not close the
    // decoder a second time.
    PlayerDisplayClose(d);
    VornClose(h_);
    h_ = nullptr;
    return got;
  }
  PlatWindow* w_ = nullptr;
  VornDecoder* h_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

TEST_F(Display, StylesShowTheFrame) {
  std::string v = TestVectorsDir();
  ASSERT_FALSE(v.empty()) << "no vectors";
  struct Case {
    uint32_t style;
    const char* name;
    // meanDiff is the allowed average absolute difference per colour byte between the screen and
    // the reference.
    double meanDiff;  // YUV surfaces go through the renderer's own conversion,
                      // which clips out-of-range colours its own way
  };
  // Each style is forced by number, and the display must report the given style name.
  static const Case kCases[] = {
      {0, "window surface", 0},
      {1, "window surface", 0},
      {2, "memory surface copied to the window", 0},
      {3, "YV12 streaming texture", 6},
      {4, "YUY2 streaming texture", 6},
      {5, "UYVY streaming texture", 6},
      {10, "RGB texture of the software renderer", 0},
  };
  // Odd sizes: YUV surfaces are rounded up to even, the copy writes the
  // picture's part.
  for (const char* clip : {"large-h-176x144.vrn", "residue-h-34.vrn"})
  for (const Case& c : kCases) {
    std::vector<unsigned char> file = TestReadFile(v + "/vorn/" + clip);
    std::vector<uint32_t> want;
    std::string name;
    std::vector<uint32_t> got = Show(file, c.style, &want, &name);
    ASSERT_EQ(got.size(), want.size()) << c.style << " " << clip;
    EXPECT_EQ(name, c.name);
    // YV12 copies cover the even part of the picture.
    int32_t w = width_ & ~1, h = height_ & ~1;
    double sum = 0;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        for (int sh = 0; sh < 24; sh += 8) {
          // got and want are both laid out with rows of width_ pixels, so the index uses width_
          // and not the trimmed w.
          size_t i = (size_t)y * width_ + x;
          // This sums the blue, green and red bytes (shifts 0, 8 and 16); the top byte is left
          // out.
          sum += abs((int)(got[i] >> sh & 255) - (int)(want[i] >> sh & 255));
        }
    // Three bytes per pixel are compared, so the sum is divided by 3 * w * h.
    EXPECT_LE(sum / (3.0 * w * h), c.meanDiff) << c.name << " " << clip;
  }
}

// These styles cannot be opened on the headless window; each one must return null and set the
// shared error text.
TEST_F(Display, Failures) {
  struct Case {
    uint32_t flags;
    const char* error;
  };
  static const Case kCases[] = {
      {6, "No capable blitting style available."},  // no accelerated renderer headless
      {9, "No capable blitting style available."},
      {1 | PLAYER_W_INT_ENLARGE, "No capable blitting style available."},  // the primary cannot stretch
      {17, "No capable blitting style available."},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PlayerDisplayOpen(w_, 64, 64, c.flags), nullptr) << c.flags;
    EXPECT_STREQ(PlayerDisplayError(), c.error);
  }
  // A zero width is refused; the error text is not checked here.
  EXPECT_EQ(PlayerDisplayOpen(w_, 0, 64, 0), nullptr);
  // The automatic walk skips the primary when stretching.
  PlayerDisplay* d = PlayerDisplayOpen(w_, 64, 64, PLAYER_W_INT_ENLARGE);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->style, 2);
  EXPECT_NE(d->copyFlags & PLAYER_COPY_STRETCHED, 0u);
  // A stretched display accepts a new output size and reports it in outputWidth.
  EXPECT_EQ(PlayerDisplaySetStretch(d, 128, 64), 1);
  EXPECT_EQ(d->outputWidth, 128);
  PlayerDisplayClose(d);
  d = PlayerDisplayOpen(w_, 64, 64, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(PlayerDisplaySetStretch(d, 128, 64), 0);  // the primary keeps its size
  EXPECT_EQ(d->outputWidth, 64);
  EXPECT_NE(d->copyFlags & PLAYER_COPY_VISIBLE, 0u);
  PlayerDisplayClose(d);
}

// PlayerCopyFormat maps a platform pixel layout to a copy code. FOURCC formats are matched by code
// alone and RGB layouts by depth and channel masks, while an unknown layout gives -1.
TEST(DisplayFormat, CopyFormats) {
  struct Case {
    PlatPixelFormat f;
    int32_t code;
  };
  static const Case kCases[] = {
      {{PLAT_FOURCC('U', 'Y', 'V', 'Y'), 0, 0, 0, 0, 0}, 14},
      {{PLAT_FOURCC('Y', 'V', '1', '2'), 0, 0, 0, 0, 0}, 15},
      {{PLAT_FOURCC('Y', 'U', 'Y', '2'), 0, 0, 0, 0, 0}, 13},
      {{PLAT_FOURCC('N', 'V', '1', '2'), 0, 0, 0, 0, 0}, -1},
      {{0, 8, 0, 0, 0, 0}, 0},
      {{0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, 1},
      {{0, 24, 0xFF, 0xFF00, 0xFF0000, 0}, 2},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 3},
      {{0, 32, 0xFF, 0xFF00, 0xFF0000, 0}, 4},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 5},
      {{0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u}, 6},
      {{0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, 7},
      {{0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, 8},
      {{0, 16, 0x7C00, 0x03E0, 0x001F, 0}, 9},
      {{0, 16, 0xF800, 0x07E0, 0x001F, 0}, 10},
      {{0, 16, 0xFC00, 0x03E0, 0x001F, 0}, -1},  // refused rather than misconverted
  };
  // The red mask is printed so that a failing case can be told apart from the other 16-bit
  // layouts.
  for (const Case& c : kCases) EXPECT_EQ(PlayerCopyFormat(&c.f), c.code) << c.f.bits << " " << c.f.red;
}

TEST(EndCard, OneKeyFrameTitleCard) {
  // The size is checked first, so the four-byte memcmp and the memory open stay within the array.
  ASSERT_EQ(kVornEndCardBytes, 14848u);
  EXPECT_EQ(memcmp(kVornEndCard, "VRNi", 4), 0);
  VornPresetMemorySize(kVornEndCardBytes);
  VornDecoder* h = VornDec(VornOpen((const char*)kVornEndCard, VORN_OPEN_MEMORY));
  ASSERT_NE(h, nullptr) << VornErrorText();
  EXPECT_EQ(h->width, 224u);
  EXPECT_EQ(h->height, 252u);
  EXPECT_EQ(h->frames, 1u);
  EXPECT_EQ(h->rate, 10u);
  EXPECT_EQ(h->rateDivisor, 1u);
  EXPECT_EQ(h->trackCount, 0u);
  // Bit 0 of index entry 0 is set, marking the card's only frame as a key frame.
  EXPECT_EQ(VornIndexEntry(h, 0) & 1, 1u);
  EXPECT_EQ(VornDecodeFrame(h), 0u);
  std::vector<uint32_t> px(224 * 252);
  // No handle flags are passed, so this is a plain BGR32 conversion of the 224 x 252 frame.
  ASSERT_TRUE(VornConvertFrame((uint8_t*)px.data(), 224 * 4, 252, 0, 0, VornCurrentPlanes(h), nullptr, nullptr,
                               224, 252, (int32_t)h->pitch, (int32_t)h->rows, VORN_FMT_BGR32));
  // Navy at the top corner, an orange play button with a white triangle,
  // an orange bar, white title strokes.
  auto orange = [](uint32_t c) { return (c >> 16 & 255) > 200 && (c & 255) < 80; };
  // Low red with some blue reads as navy.
  uint32_t corner = px[0];
  EXPECT_LT(corner >> 16 & 255, 40u);
  EXPECT_GT(corner & 255, 50u);
  // Column 112 is the centre of the 224-pixel width; row 24 falls on the play button.
  EXPECT_TRUE(orange(px[24 * 224 + 112]));
  EXPECT_GT(px[46 * 224 + 112] & 0xFFFFFF, 0xE0E0E0u);
  EXPECT_TRUE(orange(px[131 * 224 + 112]));
  int white = 0;
  // Rows 86 to 121 are counted in full, and more than 500 near-white pixels are taken as the title
  // strokes.
  for (int i = 86 * 224; i < 122 * 224; i++) white += (px[i] & 0xFFFFFF) > 0xE0E0E0;
  EXPECT_GT(white, 500);
  VornClose(h);
}

}  // namespace
