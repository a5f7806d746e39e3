// The encoder's reconstruction must equal what the decoder makes of the file,
// frame by frame, for every kind of picture and file, at every speed.
#include <gtest/gtest.h>
#include <string.h>

#include <tuple>

#include "clips.h"
#include "test_util.h"

namespace {

// A clip's size, frame count and per-frame move, the encoder settings, and the noise passed to
// TestClip (31 unless given).
struct Case {
  const char* name;
  uint32_t width, height, frames;
  int dx, dy;
  TestEncode e;
  uint32_t noise = 31;
};

// Speed is left for the test, which takes it from the second parameter.
TestEncode Enc(uint32_t mode, uint32_t key, uint32_t window, uint32_t target, uint32_t maximum) {
  TestEncode e;
  e.mode = mode;
  e.keyInterval = key;
  e.window = window;
  e.target = target;
  e.maximum = maximum;
  return e;
}

// Lets the case name appear in the test's parameter output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(RoundTrip, ReconstructionEqualsDecoder) {
  const Case& c = std::get<0>(GetParam());
  TestEncode e = c.e;
  e.speed = std::get<1>(GetParam());
  const std::string dir = TestTempDir(), path = dir + "/out.vrn";
  auto clip = TestClip(c.width, c.height, c.frames, c.dx, c.dy, 7, c.noise);
  // For the cut case, the second half comes from another clip (seed 99, moving the other way) with
  // its colour bytes inverted; every fourth byte, the alpha, is kept.
  if (!strcmp(c.name, "cut")) {
    // A second scene half way (another texture, its colours inverted): a
    // key frame where the speed finds cuts.
    auto other = TestClip(c.width, c.height, c.frames, -c.dx, c.dy, 99, c.noise);
    for (uint32_t f = c.frames / 2; f < c.frames; f++) {
      clip[f] = other[f];
      for (size_t i = 0; i < clip[f].bgra.size(); i++)
        if (i % 4 != 3) clip[f].bgra[i] = (uint8_t)(255 - clip[f].bgra[i]);
    }
  }
  auto recon = TestEncodeClip(path, clip, e);
  ASSERT_EQ(recon.size(), c.frames);
  TestDecoded d;
  ASSERT_TRUE(TestDecodeFile(path, &d));
  ASSERT_EQ(d.frames, c.frames);
  if (!strcmp(c.name, "cut")) {
    uint32_t keys = 0;
    // Bit 0 of an index entry marks a key frame. Above speed 0 there should be two keys, the first
    // frame and the cut.
    for (uint32_t f = 0; f < c.frames && f < d.index.size(); f++) keys += d.index[f] & 1;
    EXPECT_EQ(keys, e.speed ? 2u : 1u) << "the reference method places no key at cuts";
  }
  for (uint32_t f = 0; f < c.frames; f++)
    for (int p = 0; p < VMK_PLANES; p++) {
      // Planes the decoder leaves empty are not compared.
      if (d.planes[f].plane[p].empty()) continue;
      ASSERT_EQ(d.planes[f].plane[p], recon[f].plane[p]) << "frame " << f << " plane " << p;
    }
  // The kit's opener sees the same pictures.
  std::vector<TestPlanes> opened;
  // The opener's pictures must also match the decoder's, plane by plane.
  ASSERT_TRUE(TestOpenFile(path, &opened));
  ASSERT_EQ(opened.size(), c.frames);
  for (uint32_t f = 0; f < c.frames; f++)
    for (int p = 0; p < VMK_PLANES; p++) ASSERT_EQ(opened[f].plane[p], d.planes[f].plane[p]) << f << " " << p;
}

// The cases cover tiny, odd and narrow sizes, starved and rich rates, other modes, all-key files,
// noise 0 and 8, and a scene cut.
const Case kCases[] = {
    {"small", 48, 32, 6, 1, 0, Enc(0, 0, 3, 3000, 6000)},
    {"odd", 37, 21, 5, -2, 1, Enc(0, 3, 2, 1500, 3000)},
    {"one_pixel", 1, 1, 3, 0, 0, Enc(0, 0, 2, 100, 200)},
    {"narrow", 3, 40, 4, 0, 1, Enc(0, 2, 4, 400, 800)},
    {"starved", 64, 48, 5, 2, 1, Enc(0, 0, 4, 100, 150)},
    {"rich", 64, 48, 5, 3, -2, Enc(0, 0, 4, 60000, 90000)},
    {"grey", 40, 24, 4, 1, 1, Enc(100, 0, 2, 2000, 4000)},
    {"alpha", 40, 24, 4, 1, 1, Enc(1000, 0, 2, 4000, 8000)},
    {"grey_alpha_half", 50, 34, 4, 1, 1, Enc(1104, 2, 3, 2000, 4000)},
    {"all_key", 32, 24, 3, 1, 1, Enc(0, 1, 2, 3000, 6000)},
    {"smooth", 64, 48, 6, 2, 1, Enc(0, 0, 3, 1500, 3000), 0},
    {"smooth_rich", 64, 48, 6, 1, 2, Enc(0, 0, 3, 20000, 40000), 0},
    {"grainy", 64, 48, 6, 1, 1, Enc(0, 0, 3, 2500, 5000), 8},
    {"cut", 64, 48, 8, 2, 1, Enc(0, 0, 3, 3000, 6000)},
};

// Every case runs at every speed from 0 to VORNMAKE_SPEED_MAX, named as case_speedN.
INSTANTIATE_TEST_SUITE_P(Clips, RoundTrip, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Range(0, VORNMAKE_SPEED_MAX + 1)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, int>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_speed" + std::to_string(std::get<1>(i.param));
                         });

}  // namespace
