// kor info and kor convert on every picture source kind: the frames that
// come back from the Vorn file match the source, and damaged sources fail
// with their name and leave no output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "test_util.h"

namespace {

std::string Kor() { return std::string(KOR_BIN_DIR) + "/kor"; }

// popen with 2>&1 puts kor's messages and errors into one stream; out is optional, so a caller can
// check only the exit code.
int RunKor(const std::string& args, std::string* out = nullptr) {
  const std::string cmd = Kor() + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  std::string text;
  while (fgets(buf, sizeof buf, p)) text += buf;
  const int r = pclose(p);
  if (out) *out = text;
  // -1 when kor did not exit normally.
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Studio-range luminance of an RGB colour.
int Luma(const uint8_t c[3]) { return 16 + ((66 * c[0] + 129 * c[1] + 25 * c[2] + 128) >> 8); }

// Frames of a decoded YUV4MPEG2 file: their luminance planes.
std::vector<std::vector<uint8_t>> LumaPlanes(const std::vector<uint8_t>& y4m, uint32_t w, uint32_t h) {
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  while (at < y4m.size() && y4m[at] != '\n') at++;
  at++;
  // Size of one 4:2:0 frame: a full luma plane and two chroma planes of rounded-up half size; for
  // 48 x 32 that is 1536 + 2 * 24 * 16 = 2304 bytes.
  const size_t frame = (size_t)w * h + 2 * (size_t)((w + 1) / 2) * ((h + 1) / 2);
  // Only whole frames are taken; a trailing partial frame is ignored. Each frame is taken to start
  // with the 6-byte "FRAME\n" and no frame parameters.
  while (at + 6 + frame <= y4m.size()) {
    at += 6;  // "FRAME\n"
    // Only the luma plane is kept; the chroma bytes are stepped over.
    out.emplace_back(y4m.begin() + (long)at, y4m.begin() + (long)(at + (size_t)w * h));
    at += frame;
  }
  return out;
}

struct KorInputs : ::testing::Test {
  std::string dir = TestTempDir();
  std::string Path(const std::string& n) { return dir + "/" + n; }
};

TEST_F(KorInputs, EveryKindEncodesAndComesBack) {
  const uint32_t w = 48, h = 32;
  // Pictures with large flat areas, so that a generous rate keeps them.
  std::vector<FixPicture> pics;
  for (uint32_t f = 0; f < 3; f++) {
    FixPicture p = FixMakePicture(w, h, true, f, 8);
    pics.push_back(p);
  }
  ASSERT_TRUE(FixWrite(Path("a.raw"), FixRaw(pics, 4000)));
  ASSERT_TRUE(FixWrite(Path("b.bmp"), FixBmp(pics[1])));
  ASSERT_TRUE(FixWrite(Path("c.tga"), FixTga(FixMakePicture(w, h, false, 4), true, false)));
  // A list source names other sources one to a line, with options after the name; the frames it
  // should give are those in its case below.
  ASSERT_TRUE(FixWrite(Path("l.lst"), Path("b.bmp") + "\n" + Path("a.raw") + " /S2\n"));
  ASSERT_TRUE(FixWrite(Path("f.fli"), FixFli(w, h, 3, 5)));
  std::vector<FixPicture> fli(3);
  for (uint32_t f = 0; f < 3; f++) {
    fli[f].width = w;
    fli[f].height = h;
    fli[f].indexed = true;
    fli[f].pixels = FixFliFrame(w, h, f);
    // The expected palette: 64 levels, each 6-bit value widened to 8 bits by v << 2 | v >> 4, so
    // 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
    for (uint32_t i = 0; i < 64; i++) {
      const uint32_t v[3] = {i, 63 - i, i / 2};
      for (int k = 0; k < 3; k++) fli[f].palette[3 * i + k] = (uint8_t)(v[k] << 2 | v[k] >> 4);
    }
  }
  struct Case {
    const char* name;
    const char* kind;
    std::vector<FixPicture> frames;
  };
  const Case cases[] = {
      {"a.raw", "Raw frames", pics},
      {"b.bmp", "BMP still image", {pics[1]}},
      {"c.tga", "TGA still image", {FixMakePicture(w, h, false, 4)}},
      {"l.lst", "List", {pics[1], pics[1], pics[2]}},
      {"f.fli", "Flic", fli},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_EQ(RunKor("info " + Path(c.name), &text), 0) << text;
    EXPECT_NE(text.find(std::string("Kind:            ") + c.kind), std::string::npos) << text;
    // The generous rate keeps the lossy coding close enough to the source for the per-pixel bound
    // below.
    ASSERT_EQ(RunKor("convert " + Path(c.name) + " " + Path("o.vrn") + " --rate 3000000 --key 1 --quiet", &text), 0) << text;
    // Decoding the Vorn file back to YUV4MPEG2 gives planes that LumaPlanes can read.
    ASSERT_EQ(RunKor("convert " + Path("o.vrn") + " " + Path("o.y4m"), &text), 0) << text;
    const auto planes = LumaPlanes(TestReadFile(Path("o.y4m")), w, h);
    ASSERT_EQ(planes.size(), c.frames.size());
    for (size_t f = 0; f < planes.size(); f++) {
      double err = 0;
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
          uint8_t rgb[3];
          c.frames[f].Rgb(x, y, rgb);
          // Only luminance is compared, so losses in the chroma planes do not count against a
          // frame.
          err += abs(Luma(rgb) - planes[f][y * w + x]);
        }
      // The mean absolute luma difference per pixel must stay below 3 levels.
      EXPECT_LT(err / (w * h), 3.0) << "frame " << f;
    }
  }
}

TEST_F(KorInputs, DamagedSourcesFailWithoutOutput) {
  Bytes raw = FixRaw({FixMakePicture(16, 8, true, 1), FixMakePicture(16, 8, true, 2)}, 4000);
  // Cutting 20 bytes from the end leaves the last frame incomplete.
  raw.resize(raw.size() - 20);
  ASSERT_TRUE(FixWrite(Path("cut.raw"), raw));
  std::string text;
  // Every output kind fails the same way: exit 1, the file named, nothing left.
  for (const char* out : {"x.vrn", "x.wdr", "x.avi", "x.flc", "x.y4m"}) {
    EXPECT_EQ(RunKor("convert " + Path("cut.raw") + " " + Path(out) + " --quiet", &text), 1) << out;
    EXPECT_NE(text.find("cut.raw"), std::string::npos) << out << ": " << text;
    // An empty read stands for no output having been left.
    EXPECT_TRUE(TestReadFile(Path(out)).empty()) << out << ": no output is left";
  }
  EXPECT_EQ(RunKor("info " + Path("none.png"), &text), 1);
  EXPECT_NE(text.find("Error opening: " + Path("none.png")), std::string::npos) << text;
}

TEST_F(KorInputs, StandardInput) {
  ASSERT_TRUE(FixWrite(Path("s.y4m"), FixY4m(16, 8, 2, "444")));
  std::string text;
  // "-" as the source makes kor read the stream from standard input.
  ASSERT_EQ(RunKor("convert - " + Path("s.vrn") + " --quiet < " + Path("s.y4m"), &text), 0) << text;
  ASSERT_EQ(RunKor("info " + Path("s.vrn"), &text), 0);
  EXPECT_NE(text.find("Frames:          2"), std::string::npos) << text;
}

}  // namespace
