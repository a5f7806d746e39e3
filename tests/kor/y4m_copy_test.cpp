// kor convert IN.y4m OUT.y4m copies the planes exactly in every chroma form,
// with the header's fields, the range and the window; hostile streams fail
// with a reason and leave no output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kor_run.h"
#include "test_util.h"

namespace {

// One Y4M chroma form: the tag written after C in the header, the subsampling shifts applied to
// planes 1 and 2 only, and how many planes each frame holds.
struct Form {
  const char* tag;
  uint32_t sx, sy;  // chroma subsampling shifts
  int planes;
};
// All three 4:2:0 variants share shifts 1,1 and differ only in their tag. 444alpha's fourth plane
// stays full size, because PlaneW and PlaneH shrink only planes 1 and 2.
const Form kForms[] = {{"420jpeg", 1, 1, 3}, {"420mpeg2", 1, 1, 3}, {"420paldv", 1, 1, 3}, {"422", 1, 0, 3},
                       {"444", 0, 0, 3},     {"mono", 0, 0, 1},     {"444alpha", 0, 0, 4}};
// The odd sizes make subsampled planes round up: 13x9 in 4:2:0 gives 7x5 chroma planes.
const uint32_t kW = 13, kH = 9, kFrames = 4;

// Plane p of frame f, w x h: values over the whole 0-255 range, the extremes
// of chroma included.
std::string Plane(uint32_t w, uint32_t h, int p, uint32_t f) {
  std::string s;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) s += (char)((x * 37 + y * 91 + p * 53 + f * 17) % 256);
  return s;
}

// The size rounds up, so a shift of 1 gives (13+1)>>1 = 7 and a shift of 0 leaves w as it is;
// plane 0 and plane 3 always keep the full size.
uint32_t PlaneW(const Form& c, int p, uint32_t w) { return p == 1 || p == 2 ? (w + c.sx) >> c.sx : w; }
uint32_t PlaneH(const Form& c, int p, uint32_t h) { return p == 1 || p == 2 ? (h + c.sy) >> c.sy : h; }

std::string Header(const Form& c, uint32_t w, uint32_t h) {
  // The rate, interlace, aspect and range fields are fixed. Outputs are compared whole, so the
  // tool must carry each of them over unchanged.
  return "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F30000:1001 It A4:3 C" + c.tag +
         " XCOLORRANGE=FULL\n";
}

// The stream, or with a window (x, y, w, h inside the picture) of frames
// first..last (1-based) its expected copy.
std::string Stream(const Form& c, uint32_t first = 1, uint32_t last = kFrames, uint32_t x = 0, uint32_t y = 0,
                   uint32_t w = kW, uint32_t h = kH) {
  // The header takes the window's size, so a cropped copy is expected to announce the smaller
  // picture.
  std::string s = Header(c, w, h);
  for (uint32_t f = first; f <= last; f++) {
    // Odd frames get a bare FRAME line and even ones carry an Ib parameter, so the copy must keep
    // each frame line as it was.
    s += f % 2 ? "FRAME\n" : "FRAME Ib\n";
    for (int p = 0; p < c.planes; p++) {
      // Each plane is built at full picture size and then cut, so a window holds exactly the
      // source bytes at those positions.
      const std::string all = Plane(PlaneW(c, p, kW), PlaneH(c, p, kH), p, f);
      // Subsampled planes take shifted offsets: x=2, y=4 in 4:2:0 gives a chroma offset of 1,2.
      const uint32_t px = p == 1 || p == 2 ? x >> c.sx : x, py = p == 1 || p == 2 ? y >> c.sy : y;
      // For 7x5+2+4 in 4:2:0, each chroma row is 4 bytes from column 1 of a 7-wide plane, rows 2
      // to 4 of 5, so it stays inside the plane.
      for (uint32_t r = 0; r < PlaneH(c, p, h); r++) s += all.substr((py + r) * PlaneW(c, p, kW) + px, PlaneW(c, p, w));
    }
  }
  return s;
}

std::string Read(const std::string& path) {
  const std::vector<unsigned char> b = TestReadFile(path);
  return std::string(b.begin(), b.end());
}

class Y4mCopy : public testing::Test {
 protected:
  void SetUp() override { dir = TestTempDir(); }
  std::string Path(const std::string& n) const { return dir + "/" + n; }
  // An ASSERT inside a helper only returns from the helper, so the test goes on after a failed
  // write, with the failure recorded.
  void Write(const std::string& n, const std::string& s) { ASSERT_TRUE(TestWriteFile(Path(n), s.data(), s.size())); }
  std::string dir;
};

TEST_F(Y4mCopy, EveryChromaFormByteExact) {
  for (const Form& c : kForms) {
    SCOPED_TRACE(c.tag);
    // in.y4m is overwritten for each form, while the outputs are removed at the end of each pass.
    Write("in.y4m", Stream(c));
    std::string errors;
    ASSERT_EQ(KorRun("convert " + Path("in.y4m") + " " + Path("all.y4m") + " --quiet --yes", &errors), 0) << errors;
    EXPECT_EQ(Read(Path("all.y4m")), Stream(c));
    // Here the input is given as "-" and read from in.y4m through redirection, and the copy must
    // still be the same.
    ASSERT_EQ(KorRun("convert - " + Path("pipe.y4m") + " --quiet < " + Path("in.y4m"), &errors), 0) << errors;
    EXPECT_EQ(Read(Path("pipe.y4m")), Stream(c));
    // Even offsets, odd sizes: the chroma stays aligned.
    ASSERT_EQ(KorRun("convert " + Path("in.y4m") + " " + Path("win.y4m") + " --quiet --start 2 --end 3 --crop 7x5+2+4",
                     &errors), 0) << errors;
    EXPECT_EQ(Read(Path("win.y4m")), Stream(c, 2, 3, 2, 4, 7, 5));
    // An odd offset is refused where the chroma is subsampled that way.
    const bool refused = c.sx;
    EXPECT_EQ(KorRun("convert " + Path("in.y4m") + " " + Path("odd.y4m") + " --quiet --crop 7x5+1+2", &errors),
              refused ? 1 : 0) << errors;
    if (refused) {
      EXPECT_NE(errors.find("even X offset"), std::string::npos) << errors;
    }
    // A refused run must leave nothing readable under odd.y4m.
    EXPECT_EQ(TestReadFile(Path("odd.y4m")).empty(), refused);
    if (!refused) {
      EXPECT_EQ(Read(Path("odd.y4m")), Stream(c, 1, kFrames, 1, 2, 7, 5));
    }
    // The outputs are removed so that the next form's empty-output check cannot see a file left
    // from this one.
    for (const char* n : {"all.y4m", "pipe.y4m", "win.y4m", "odd.y4m"}) remove(Path(n).c_str());
  }
}

TEST_F(Y4mCopy, WindowPastTheEdgesIsBlack) {
  const Form& c = kForms[0];
  Write("in.y4m", Stream(c, 1, 1));
  std::string errors;
  ASSERT_EQ(KorRun("convert " + Path("in.y4m") + " " + Path("b.y4m") + " --quiet --crop 4x4-2-2", &errors), 0)
      << errors;
  const std::string got = Read(Path("b.y4m")), header = Header(c, 4, 4) + "FRAME\n";
  // A 4x4 window in 4:2:0 holds 16 luma bytes plus two 2x2 chroma planes of 4 bytes each.
  ASSERT_EQ(got.size(), header.size() + 16 + 2 * 4);
  const std::string y = Plane(kW, kH, 0, 1), u = Plane(7, 5, 1, 1);
  const std::string planes = got.substr(header.size());
  // The window starts 2 pixels left of and 2 above the picture, so luma rows 0 and 1 lie wholly
  // outside and are filled with 16.
  EXPECT_EQ(planes.substr(0, 4), std::string(4, 16)) << "the top rows lie above the picture";
  // Luma row 2 (bytes 8 to 11) covers columns -2 and -1 outside the picture, then columns 0 and 1
  // of picture row 0.
  EXPECT_EQ(planes.substr(8, 4), std::string(2, 16) + y.substr(0, 2));
  // U starts at byte 16, and its window offset is -1,-1, so U row 0 lies above the picture and is
  // filled with 128.
  EXPECT_EQ(planes.substr(16, 2), std::string(2, (char)128));
  // U row 1 has column -1 outside the picture, then column 0 of the 7x5 U plane of frame 1.
  EXPECT_EQ(planes.substr(18, 2), std::string(1, (char)128) + u.substr(0, 1));
}

TEST_F(Y4mCopy, HostileStreamsFailWithoutOutput) {
  const Form& c = kForms[0];
  const std::string good = Stream(c, 1, 2);
  struct Case {
    std::string stream, why;
  };
  const Case cases[] = {
      {"YUV4MPEG2 W0 H8 C420jpeg\nFRAME\n", "bad picture size"},
      {"YUV4MPEG2 W99999999 H8\nFRAME\n", "bad picture size"},
      {"YUV4MPEG2 W8 H8 F25:0\nFRAME\n", "bad frame rate"},
      {"YUV4MPEG2 W8\nFRAME\n", "no H field"},
      {"YUV4MPEG2 W8 H8 C411\nFRAME\n", "colour space not supported"},
      {Header(c, kW, kH), "no frames"},
      {good.substr(0, good.size() - 10), "frame 2 is cut short"},
      {good + "FRAMES\n", "frame 3 has no FRAME line"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    Write("bad.y4m", k.stream);
    std::string errors;
    EXPECT_EQ(KorRun("convert " + Path("bad.y4m") + " " + Path("out.y4m") + " --quiet", &errors), 1);
    // Each message must name the input file as well as the reason.
    EXPECT_NE(errors.find("bad.y4m"), std::string::npos) << errors;
    EXPECT_NE(errors.find(k.why), std::string::npos) << errors;
    EXPECT_TRUE(TestReadFile(Path("out.y4m")).empty());
    EXPECT_EQ(KorRun("convert - " + Path("out.y4m") + " --quiet < " + Path("bad.y4m"), &errors), 1);
    EXPECT_NE(errors.find(k.why), std::string::npos) << errors;
    EXPECT_TRUE(TestReadFile(Path("out.y4m")).empty());
  }
  // --keep-partial keeps the whole frames before a damaged one.
  Write("cut.y4m", good.substr(0, good.size() - 10));
  std::string errors;
  // The run still fails with 1, but the output keeps frame 1 and drops the damaged frame 2.
  EXPECT_EQ(KorRun("convert " + Path("cut.y4m") + " " + Path("kept.y4m") + " --quiet --keep-partial", &errors), 1);
  EXPECT_EQ(Read(Path("kept.y4m")), Stream(c, 1, 1));
}

}  // namespace
