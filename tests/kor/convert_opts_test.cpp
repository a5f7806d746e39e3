// One option vocabulary across kor convert's outputs: the range, window and
// size on every picture output (checked by kor info and ImageMagick), the
// range on WAV outputs (checked by sox), windows of YUV4MPEG2 planes, and
// options an output cannot honour refused as usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kor_run.h"
#include "test_util.h"

namespace {

// The source picture is 64 x 48 pixels over 6 frames.
const uint32_t kW = 64, kH = 48, kFrames = 6;

class ConvertOptions : public testing::Test {
 protected:
  // Each test gets its own temporary directory holding a 4:2:0 YUV4MPEG2 source.
  void SetUp() override {
    dir = TestTempDir();
    y4m = dir + "/in.y4m";
    const std::string s = KorTestY4m(kW, kH, kFrames, "420jpeg");
    ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  }
  std::string Path(const std::string& n) const { return dir + "/" + n; }
  std::string dir, y4m;
};

TEST_F(ConvertOptions, RangeWindowAndSizeOnEveryPictureOutput) {
  // Skipped when jq or ImageMagick is missing, since the check reads their output.
  if (system("jq --version >/dev/null 2>&1") != 0 || system("identify -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "jq or ImageMagick is not installed";
  std::string errors;
  // A Vorn copy of the source, so every case below runs from a YUV4MPEG2 and from a Vorn input.
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("in.vrn") + " --quiet", &errors), 0) << errors;
  struct Case {
    std::string out, args;
    std::string want;  // [frames, width, height]
  } cases[] = {
      {"o.vrn", "--start 2 --end 4 --crop 32x16+8+4 --size 20x12", "[3,20,12]"},
      {"o.wdr", "--start 2 --end 4 --crop 32x16+8+4 --size 20x12", "[3,20,12]"},
      {"o.avi", "--start 2 --end 4 --crop 32x16+8+4 --size 20x12", "[3,20,12]"},
      {"o.flc", "--start 2 --end 4 --crop 32x16+8+4 --size 20x12", "[3,20,12]"},
      {"o.y4m", "--start 2 --end 4 --crop 32x16+8+4 --size 20x12", "[3,20,12]"},
      {"o.avi", "--end 1 --size 128x96 --depth 8", "[1,128,96]"},
      {"o.y4m", "--crop 40x24-8-8", "[6,40,24]"},
      {"o.y4m", "--from 5 --size 33x17", "[2,33,17]"},
  };
  // With --start 2 --end 4 frames 2 to 4 are kept, 3 of them; --crop cuts a 32 x 16 window, then
  // --size scales it to 20 x 12; --from 5 keeps frames 5 and 6 of the 6.
  for (const char* in : {"in.y4m", "in.vrn"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(in) + " -> " + c.out + " " + c.args);
      ASSERT_EQ(KorRun("convert " + Path(in) + " " + Path(c.out) + " --quiet --yes " + c.args, &errors), 0) << errors;
      // jq prints the first entry's frame count, width and height as a compact array, compared
      // with the case's want plus a newline.
      EXPECT_EQ(KorToolOutput(KorPath() + " info --json " + Path(c.out) + " | jq -c '.[0] | [.frames, .width, .height]'"),
                c.want + "\n");
      // The output is removed so the next case starts without it.
      remove(Path(c.out).c_str());
    }
  // Still images, read back by ImageMagick.
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("s.png") + " --quiet --start 3 --end 4 --crop 16x16 --size 30x20",
                   &errors),
            0)
      << errors;
  // Frames 3 and 4 become two images numbered from 0, each scaled to 30 x 20.
  EXPECT_EQ(KorIdentify(dir, "s*.png"), "30x20\n30x20\n");
  EXPECT_EQ(KorToolOutput("ls " + dir + " | grep '^s.*png'"), "s0.png\ns1.png\n");
}

// A window of a Vorn file's YUV4MPEG2 planes is that part of the whole
// picture's planes, black (and neutral chroma) outside it.
TEST_F(ConvertOptions, YuvWindowsAreCutFromThePlanes) {
  std::string errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("in.vrn") + " --quiet", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + Path("in.vrn") + " " + Path("all.y4m") + " --quiet", &errors), 0) << errors;
  const std::vector<unsigned char> all = TestReadFile(Path("all.y4m"));
  // The stream header is the first line; each frame is "FRAME\n" (6 bytes), the 64 x 48 luminance
  // and two 32 x 24 chroma planes: 6 + 3072 + 1536 = 4614 bytes.
  const size_t head = std::string(all.begin(), all.end()).find('\n') + 1;
  const size_t frame = 6 + kW * kH + 2 * (kW / 2) * (kH / 2);
  struct Case {
    int x, y, w, h, first;
  } cases[] = {{8, 4, 16, 12, 1}, {0, 0, 64, 48, 3}, {-4, 40, 20, 16, 2}, {60, -2, 8, 6, 6}};
  for (const Case& c : cases) {
    // A crop of w 20, h 16, x -4, y 40 is written as 20x16-4+40; positive offsets get a plus sign.
    const std::string crop = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.x < 0 ? "" : "+") +
                             std::to_string(c.x) + (c.y < 0 ? "" : "+") + std::to_string(c.y);
    SCOPED_TRACE(crop);
    ASSERT_EQ(KorRun("convert " + Path("in.vrn") + " " + Path("w.y4m") + " --quiet --crop " + crop + " --start " +
                         std::to_string(c.first),
                     &errors),
              0)
        << errors;
    const std::vector<unsigned char> got = TestReadFile(Path("w.y4m"));
    const size_t gotHead = std::string(got.begin(), got.end()).find('\n') + 1;
    // Chroma windows round up, so an odd width of 15 would give 8.
    const size_t cw = (size_t)(c.w + 1) / 2, ch = (size_t)(c.h + 1) / 2;
    const size_t gotFrame = 6 + (size_t)c.w * c.h + 2 * cw * ch;
    // The output must hold exactly the frames from first through 6.
    ASSERT_EQ(got.size(), gotHead + gotFrame * (kFrames - c.first + 1));
    for (int f = c.first; f <= (int)kFrames; f++) {
      // Skipping 6 bytes passes over the "FRAME\n" line to the plane data.
      const unsigned char* a = &all[head + frame * (f - 1) + 6];
      const unsigned char* g = &got[gotHead + gotFrame * (f - c.first) + 6];
      // Luminance, then the two chroma planes at half the offsets.
      for (int p = 0; p < 3; p++) {
        const int pw = p ? kW / 2 : kW, ph = p ? kH / 2 : kH;
        // The shift halves negative offsets toward minus infinity: -4 gives -2 and -2 gives -1.
        const int x0 = p ? c.x >> 1 : c.x, y0 = p ? c.y >> 1 : c.y;
        const int ww = p ? (int)cw : c.w, wh = p ? (int)ch : c.h;
        const unsigned char* ap = a + (p ? kW * kH + (p - 1) * pw * ph : 0);
        const unsigned char* gp = g + (p ? c.w * c.h + (p - 1) * ww * wh : 0);
        for (int y = 0; y < wh; y++)
          for (int x = 0; x < ww; x++) {
            const int sx = x0 + x, sy = y0 + y;
            // Outside the picture luminance must be 0 and chroma 128.
            const int want = sx < 0 || sy < 0 || sx >= pw || sy >= ph ? (p ? 128 : 0) : ap[sy * pw + sx];
            ASSERT_EQ(gp[y * ww + x], want) << "frame " << f << " plane " << p << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST_F(ConvertOptions, SoundRangesFollowThePictures) {
  if (system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  std::string errors;
  // 8000 Hz at 25 frames a second: 320 samples a frame.
  ASSERT_EQ(KorRun("tune " + Path("t.wav") + " --seconds 1 --rate 8000 --mono", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("s.vrn") + " --quiet --sound " + Path("t.wav"), &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("s.wdr") + " --quiet --sound " + Path("t.wav") + ",0,delta", &errors),
            0)
      << errors;
  ASSERT_EQ(KorRun("convert " + Path("s.vrn") + " " + Path("s.avi") + " --quiet", &errors), 0) << errors;
  struct Case {
    const char* args;
    const char* samples;  // as soxi -s tells
  } cases[] = {{"--start 2 --end 3", "640\n"}, {"--end 1", "320\n"}, {"--from 6 --to 6", "320\n"}};
  for (const char* in : {"s.vrn", "s.wdr", "s.avi"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(in) + " " + c.args);
      ASSERT_EQ(KorRun("convert " + Path(in) + " " + Path("o.wav") + " --quiet --yes " + c.args, &errors), 0)
          << errors;
      EXPECT_EQ(KorToolOutput("soxi -r " + Path("o.wav")), "8000\n");
      EXPECT_EQ(KorToolOutput("soxi -s " + Path("o.wav")), c.samples);
      remove(Path("o.wav").c_str());
    }
  // The encoders cut a source's own sound to its frame range likewise
  // (their codings may round to a few samples).
  for (const char* out : {"r.vrn", "r.wdr"}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(KorRun("convert " + Path("s.avi") + " " + Path(out) + " --quiet --start 2 --end 3", &errors), 0)
        << errors;
    ASSERT_EQ(KorRun("convert " + Path(out) + " " + Path("r.wav") + " --quiet --yes", &errors), 0) << errors;
    const long samples = atol(KorToolOutput("soxi -s " + Path("r.wav")).c_str());
    // Up to 4 samples either way are allowed.
    EXPECT_NEAR(samples, 640, 4);
  }
  // An AVI's sound from a file is cut to the pictures' length; a sound
  // that cannot be read fails the conversion, naming the file.
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("f.avi") + " --quiet --sound " + Path("t.wav"), &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + Path("f.avi") + " " + Path("f.wav") + " --quiet", &errors), 0) << errors;
  // The one-second sound is cut to the 6 frames: 6 * 320 = 1920 samples.
  EXPECT_EQ(KorToolOutput("soxi -s " + Path("f.wav")), std::to_string(kFrames * 320) + "\n");
  // A sound that cannot be read ends with status 1, and g.avi reads back empty.
  EXPECT_EQ(KorRun("convert " + y4m + " " + Path("g.avi") + " --quiet --sound " + Path("none.wav"), &errors), 1);
  EXPECT_NE(errors.find("none.wav"), std::string::npos) << errors;
  EXPECT_TRUE(TestReadFile(Path("g.avi")).empty());
  // A sound file has no frames to count.
  EXPECT_EQ(KorRun("convert " + Path("t.wav") + " " + Path("o.wav") + " --start 2", &errors), 2);
  EXPECT_NE(errors.find("has no pictures"), std::string::npos) << errors;
}

// --fps on YUV4MPEG2 outputs repeats or leaves out frames, for Vorn files
// and other sources alike; with --alpha it is refused.
TEST_F(ConvertOptions, YuvOutputsAtAnotherRate) {
  std::string errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + Path("in.vrn") + " --quiet", &errors), 0) << errors;
  struct Case {
    const char *in, *fps, *header;
    size_t frames;
  } cases[] = {{"in.vrn", "50", "F50:1", kFrames * 2},
               {"in.y4m", "25:2", "F25:2", kFrames / 2},
               {"in.vrn", "30000:1001", "F30000:1001", 7}};  // 0.24 s
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " --fps " + c.fps);
    ASSERT_EQ(KorRun("convert " + Path(c.in) + " " + Path("r.y4m") + " --quiet --yes --fps " + c.fps, &errors), 0)
        << errors;
    const std::vector<unsigned char> got = TestReadFile(Path("r.y4m"));
    const std::string text(got.begin(), got.end());
    EXPECT_NE(text.substr(0, text.find('\n')).find(c.header), std::string::npos) << text.substr(0, 60);
    size_t frames = 0;
    // Frames are counted by their "FRAME\n" markers.
    for (size_t at = text.find("FRAME\n"); at != std::string::npos; at = text.find("FRAME\n", at + 6)) frames++;
    EXPECT_EQ(frames, c.frames);
  }
  // --fps with --alpha must be refused as a usage error.
  EXPECT_EQ(KorRun("convert " + Path("in.vrn") + " " + Path("s.y4m") + " --fps 50 --alpha " + Path("a.y4m"), &errors),
            2);
}

TEST_F(ConvertOptions, OptionsAnOutputCannotHonourAreUsageErrors) {
  struct Case {
    std::string out, args, says;
  } cases[] = {
      {"o.wav", "--crop 8x8", "--crop cannot be used with a WAV output"},
      {"o.wav", "--size 8x8", "--size cannot be used with a WAV output"},
      {"o.y4m", "--rate 1000", "--rate cannot be used with a YUV4MPEG2 output"},
      {"o.flc", "--sound x.wav", "--sound cannot be used with an FLC output"},
      {"o.png", "--track 1", "--track cannot be used with a still-image output"},
      {"o.flc", "--speed 1", "--speed cannot be used with an FLC output"},
      {"o.vrn", "--depth 8", "--depth cannot be used with a Vorn (.vrn) output"},
      {"o.wdr", "--mjpeg", "--mjpeg cannot be used with a Wender (.wdr) output"},
      {"o.wdr", "--bogus 1", "unknown option '--bogus'"},
      {"o.avi", "--size 0x8", "bad value for --size: '0x8' (each side from 1 to 16384 pixels)"},
      {"o.vrn", "--size 20000x8", "each side from 1 to 16384 pixels"},
      {"o.y4m", "--size 8x", "WIDTHxHEIGHT, such as 320x240"},
      {"o.png", "--size 16384x16384", "at most 67108864 pixels in all"},
      {"o.wdr", "--size 8", "WIDTHxHEIGHT"},
      {"o.flc", "--start 3 --end 2", "--start 3 comes after --end 2"},
      {"o.y4m", "--crop 3y4", "WIDTHxHEIGHT or WIDTHxHEIGHT+X+Y"},
      {"o.wav", "--end", "--end needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + " " + c.args);
    std::string errors;
    // Every case must end with status 2 and an error text containing its message.
    EXPECT_EQ(KorRun("convert " + y4m + " " + Path(c.out) + " " + c.args, &errors), 2);
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
  }
  // After all the refusals, the directory must hold only the source.
  EXPECT_EQ(TestListDir(dir), (std::vector<std::string>{"in.y4m"}));
}

}  // namespace
