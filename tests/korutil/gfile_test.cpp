// GFile: the input kinds, range, window, rates, lists and patterns, the
// switches, progress and errors, player programs, and 8-bit output through
// the palette reduction.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "korutil/image.h"
#include "korutil/korutil.h"
#include "test_util.h"

namespace {

// Every message the callback got, as its level, a space and its text.
std::vector<std::string> g_messages;
int32_t g_cancelOn = -1;          // answer 1 to the message with this many before it
const char* g_refuse = nullptr;   // answer 1 to messages starting with this
// The callback for every Open below: it records the message and returns 1 to cancel, either for a
// refused prefix or at message number g_cancelOn, counted from 0.
int32_t Collect(const char* text, int32_t level) {
  g_messages.push_back(std::to_string(level) + " " + text);
  if (g_refuse && !strncmp(text, g_refuse, strlen(g_refuse))) return 1;
  // For example, with g_cancelOn = 3 the fourth message is answered 1 and every other one 0.
  return (int32_t)g_messages.size() - 1 == g_cancelOn;
}

// Defaults for each GFileOpen argument: 256 palette entries, 2 for the system argument, and 0 or
// null elsewhere.
struct Args {
  int32_t mode = 0, playNum = 0, playDen = 0, outNum = 0, outDen = 0;
  int32_t x = 0, y = 0, width = 0, height = 0, first = 0, last = 0;
  int32_t paletteMode = 0, fpp = 0, paletteFirst = 0, paletteSize = 256, shift = 0, system = 2, staging = 0;
  const char* paletteFile = nullptr;
  const char* action = nullptr;
};

// Passes the fields in GFileOpen's order, always with Collect as the callback.
GFile* Open(const std::string& name, const Args& a = Args()) {
  return GFileOpen(name.c_str(), a.mode, a.playNum, a.playDen, a.outNum, a.outDen, a.x, a.y, a.width, a.height,
                   a.first, a.last, a.paletteMode, a.fpp, a.paletteFirst, a.paletteSize, a.shift, a.system,
                   a.staging, a.paletteFile, a.action, Collect);
}

// 32-bit output pixel (x, y) as 0x00RRGGBB.
uint32_t Px32(const GFile* g, int x, int y) {
  const uint8_t* p = g->frame + (size_t)y * g->pitch + (size_t)x * 4;
  // The fourth byte lands in the top 8 bits, so it shows when alpha is kept.
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Frames whose every pixel is their number: index f, palette entry f = (f, 2f, 3f).
std::vector<FixPicture> Numbered(uint32_t n, uint32_t w = 6, uint32_t h = 4) {
  // Every pixel of frame f is f, so 8-bit output shows the input frame's index in frame[0]; entry
  // 3, for example, is (3, 6, 9).
  std::vector<FixPicture> frames(n);
  for (uint32_t f = 0; f < n; f++) {
    frames[f].width = w;
    frames[f].height = h;
    frames[f].indexed = true;
    frames[f].pixels.assign((size_t)w * h, (uint8_t)f);
    for (uint32_t i = 0; i < 256; i++) {
      frames[f].palette[3 * i] = (uint8_t)i;
      frames[f].palette[3 * i + 1] = (uint8_t)(2 * i);
      frames[f].palette[3 * i + 2] = (uint8_t)(3 * i);
    }
  }
  return frames;
}

struct GFileTest : ::testing::Test {
  std::string dir = TestTempDir();
  // The globals outlive each test, so they are reset before every one.
  void SetUp() override {
    g_messages.clear();
    g_cancelOn = -1;
    g_refuse = nullptr;
  }
  std::string Path(const std::string& name) { return dir + "/" + name; }
  std::string Write(const std::string& name, const Bytes& data) {
    EXPECT_TRUE(FixWrite(Path(name), data));
    return Path(name);
  }
  std::string Write(const std::string& name, const std::string& data) {
    EXPECT_TRUE(FixWrite(Path(name), data));
    return Path(name);
  }
  // Saves p in the format its extension names, as 8-bit indexed or 24-bit, and returns its path.
  std::string Image(const std::string& name, const FixPicture& p) {
    KORImage im = {};
    EXPECT_TRUE(KORImageAlloc(&im, p.width, p.height, p.indexed ? 8 : 24));
    memcpy(im.palette, p.palette.data(), 768);
    for (uint32_t y = 0; y < p.height; y++)
      for (uint32_t x = 0; x < p.width; x++) {
        uint8_t c[3];
        p.Rgb(x, y, c);
        uint8_t* row = KORImageRow(&im, y);
        // 24-bit rows are stored in the reverse byte order of the colour p.Rgb gives.
        if (p.indexed)
          row[x] = p.pixels[(size_t)y * p.width + x];
        else
          row[3 * x] = c[2], row[3 * x + 1] = c[1], row[3 * x + 2] = c[0];
      }
    char err[200];
    EXPECT_TRUE(KORImageSave(KORImageFormatByExt(strrchr(name.c_str(), '.')), Path(name).c_str(), &im, err, sizeof err));
    KORImageFree(&im);
    return Path(name);
  }
  // True if any message so far contains text, level prefix included.
  bool Said(const std::string& text) {
    for (const std::string& m : g_messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(GFileTest, EveryKindOpensWithItsFields) {
  Write("a.y4m", FixY4m(10, 6, 3, "420jpeg", 30000, 1001));
  // A rate value of 5000 gives 20 frames per second.
  Write("r.raw", FixRaw(Numbered(4), 5000));
  Write("f.fli", FixFli(16, 8, 5, 7));
  Image("p.bmp", FixMakePicture(9, 7, true, 1));
  Image("noext.bmp", FixMakePicture(9, 7, false, 1));
  // A 16-bit mono WAV header at 8000 Hz with a data chunk of 40000 bytes.
  Bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
               0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0x40, 0x9C, 0, 0};
  wav.resize(wav.size() + 40000, 0);  // 20000 samples at 8000 Hz: 2.5 s
  Write("s.wav", wav);
  // A comment line, a blank line, the BMP, and the FLI limited to frames 2 to 3.
  Write("l.lst", "# two members\r\n" + Path("p.bmp") + "\n\n" + Path("f.fli") + " /S2 /E3\n");
  struct Case {
    std::string name, type;
    int32_t kind, w, h, depth, frames, rateNum, rateDen, sound;
  };
  // Names without extension find r.raw and noext.bmp; sound-only input gets 4 by 4 pictures at 15
  // per second, with 2.5 s x 15 = 37.5 rounded up to 38 frames; the list counts 1 + 2 frames and
  // reports the FLI's 16 by 8 rather than the BMP's 9 by 7.
  const Case cases[] = {
      {"a.y4m", "YUV4MPEG2", GFILE_Y4M, 10, 6, 32, 3, 30000, 1001, 0},
      {"r.raw", "", GFILE_RAW, 6, 4, 8, 4, 20, 1, 0},
      {"r", "", GFILE_RAW, 6, 4, 8, 4, 20, 1, 0},
      {"f.fli", "Flic", GFILE_FLIC, 16, 8, 8, 5, 10, 1, 0},
      {"p.bmp", "BMP still image", GFILE_BMP, 9, 7, 8, 1, 15, 1, 0},
      {"noext", "BMP still image", GFILE_BMP, 9, 7, 24, 1, 15, 1, 0},
      {"s.wav", "Sound-only", GFILE_SOUND, 4, 4, 8, 2 * 15 + 8, 15, 1, 1},
      {"l.lst", "List", GFILE_LIST, 16, 8, 8, 1 + 2, 15, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GFile* g = Open(Path(c.name));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, c.kind);
    EXPECT_EQ(g->type, c.type);
    EXPECT_EQ(g->inWidth, c.w);
    EXPECT_EQ(g->inHeight, c.h);
    EXPECT_EQ(g->inDepth, c.depth);
    EXPECT_EQ(g->totalFrames, c.frames);
    EXPECT_EQ(g->inRateNum, c.rateNum);
    EXPECT_EQ(g->inRateDen, c.rateDen);
    EXPECT_EQ(g->hasSound, c.sound);
    EXPECT_GT(g->fileSize, 0u);
    GFileClose(g);
  }
  // Opening by a name without extension finds noext.bmp, and that full name is kept in g->name.
  GFile* g = Open(Path("noext"));
  ASSERT_TRUE(g);
  EXPECT_EQ(std::string(g->name), Path("noext.bmp")) << "the default extension is kept";
  GFileClose(g);
}

TEST_F(GFileTest, Y4mPixelsInEveryChromaForm) {
  // Small, and tall and odd: frames are read in bands of rows.
  for (const auto& [W, H] : {std::pair<int, int>{7, 5}, {9, 71}})
  for (const char* chroma : {"420jpeg", "422", "444", "mono"}) {
    SCOPED_TRACE(std::string(chroma) + " " + std::to_string(W) + "x" + std::to_string(H));
    const std::string name = Write(std::string("c") + chroma + ".y4m", FixY4m(W, H, 2, chroma));
    Args a;
    a.mode = GFILE_TRUECOLOUR | GFILE_KEEPALPHA;
    GFile* g = Open(name, a);
    ASSERT_TRUE(g);
    ASSERT_TRUE(GFileGet(g));
    ASSERT_TRUE(GFileGet(g));
    const std::string c = chroma;
    // Chroma sample shifts: 4:2:0 halves both ways, 4:2:2 only across, 4:4:4 neither.
    const uint32_t xs = c == "444" ? 0 : 1, ys = c == "420jpeg" ? 1 : 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const int yy = FixY4mSample(0, x, y, 1);
        // Mono frames have no chroma, so both differences are 0 and the output is grey.
        const int d = c == "mono" ? 0 : FixY4mSample(1, x >> xs, y >> ys, 1) - 128;
        const int e = c == "mono" ? 0 : FixY4mSample(2, x >> xs, y >> ys, 1) - 128;
        // Studio-range BT.601 in 16-bit fractions.
        const int k = 76309 * (yy - 16) + 32768;
        auto clamp = [](int v) { return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
        // Adding 32768 into k makes each >> 16 round to nearest; blue from Cb goes in the low
        // byte, then green, then red from Cr, and with keep-alpha the luma sample goes in the top
        // byte.
        const uint32_t want = clamp((k + 132201 * d) >> 16) | clamp((k - 25675 * d - 53279 * e) >> 16) << 8 |
                              clamp((k + 104597 * e) >> 16) << 16 | (uint32_t)yy << 24;
        // Wider rows take the SIMD conversion: colour within 1.
        const uint32_t got = Px32(g, x, y);
        for (int b = 0; b < 32; b += 8) {
          const int gv = (int)(got >> b & 255), wv = (int)(want >> b & 255);
          // The fourth byte must match exactly; colour bytes may be off by 1.
          ASSERT_LE(std::abs(gv - wv), b == 24 ? 0 : 1) << x << "," << y << " byte " << b / 8;
        }
      }
    GFileClose(g);
  }
  // Without the keep-alpha flag the fourth byte is 0.
  Args a;
  a.mode = GFILE_TRUECOLOUR;
  // c444.y4m is the last, 9 by 71, file the loop wrote under that name.
  GFile* g = Open(Path("c444.y4m"), a);
  ASSERT_TRUE(g && GFileGet(g));
  EXPECT_EQ(Px32(g, 3, 3) >> 24, 0u);
  GFileClose(g);
}

TEST_F(GFileTest, RateConversionRangeAndWindow) {
  // 50 frames at 10 per second (rate value 10000: 100000 / 10000).
  Write("n.raw", FixRaw(Numbered(50, 100, 3), 10000));
  // The source is 50 frames of 100 by 3, each pixel its frame number.
  struct Case {
    const char* what;
    Args a;
    int32_t outFrames;
    std::vector<uint32_t> shows;  // input frame of the first output frames
  };
  Args slow, fast, range, all, beyond;
  slow.outNum = 5, slow.outDen = 1;
  fast.outNum = 20, fast.outDen = 1;
  range.first = 3, range.last = 5;
  beyond.first = 80;
  // 5 per second shows every second input frame and 20 per second shows each twice; frames 3 to 5
  // count from 1, so indexes 2 to 4; a first frame past the end gives one output frame, the last
  // input.
  const Case cases[] = {
      {"5 per second", slow, 25, {0, 2, 4, 6}},
      {"20 per second", fast, 100, {0, 0, 1, 1, 2}},
      {"frames 3 to 5", range, 3, {2, 3, 4}},
      {"all", all, 50, {0, 1, 2}},
      {"first beyond the end", beyond, 1, {49}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GFile* g = Open(Path("n.raw"), c.a);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->outFrames, c.outFrames);
    for (uint32_t want : c.shows) {
      ASSERT_TRUE(GFileGet(g));
      EXPECT_EQ(g->frame[0], want);
    }
    // After GFileReset the first output frame is again the one first read.
    GFileReset(g);
    ASSERT_TRUE(GFileGet(g));
    EXPECT_EQ(g->frame[0], c.shows[0]) << "after a reset";
    GFileClose(g);
  }
  // Window: 10 columns of margin on the left, the input shifted right.
  Args w;
  // x = -10 shifts the picture 10 columns right in a 100-wide window: dstX is 10 and 90 columns
  // are copied.
  w.x = -10;
  w.width = 100;
  w.mode = GFILE_TRUECOLOUR;
  w.first = 4;
  GFile* g = Open(Path("n.raw"), w);
  ASSERT_TRUE(g && GFileGet(g));
  EXPECT_EQ(g->dstX, 10);
  EXPECT_EQ(g->copyWidth, 90);
  // Column 9 is still margin and stays 0; column 10 shows frame 4, pixel value 3, through entry 3
  // = (3, 6, 9), packed as 0x030609.
  EXPECT_EQ(Px32(g, 9, 1), 0u);
  EXPECT_EQ(Px32(g, 10, 1), 3u << 16 | 6u << 8 | 9u);  // palette entry 3
  GFileClose(g);
  Args off;
  off.x = 200;
  g = Open(Path("n.raw"), off);
  ASSERT_TRUE(g && GFileGet(g));
  // With x = 200, past the 100-wide picture, nothing is copied.
  EXPECT_EQ(g->copyWidth, 0) << "a window beside the picture shows nothing";
  GFileClose(g);
}

TEST_F(GFileTest, ListsPatternsAndRepeats) {
  // pic0005.bmp to pic0010.bmp, each filled with its own number.
  for (int i = 5; i <= 10; i++) {
    FixPicture p = Numbered(1, 4, 2)[0];
    p.pixels.assign(8, (uint8_t)i);
    char name[32];
    snprintf(name, sizeof name, "pic%04d.bmp", i);
    Image(name, p);
  }
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> shows;
  };
  // /L3 repeats its member three times, so the list shows 5, 5, 5, 6.
  Write("rep.lst", Path("pic0005.bmp") + " /L3\n" + Path("pic0006.bmp") + "\n");
  Write("pat.lst", "# a sequence\n" + Path("pic????.bmp") + " *8-10\n");
  // The pattern can also be opened directly, with its range written straight after the name.
  const Case cases[] = {
      {"pattern", Path("pic????.bmp*7-9"), {7, 8, 9}},
      {"repeats", Path("rep.lst"), {5, 5, 5, 6}},
      {"pattern in a list", Path("pat.lst"), {8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GFile* g = Open(c.name);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, GFILE_LIST);
    EXPECT_EQ(g->outFrames, (int32_t)c.shows.size());
    for (uint8_t want : c.shows) {
      ASSERT_TRUE(GFileGet(g));
      EXPECT_EQ(g->frame[0], want);
    }
    GFileClose(g);
  }
  // Empty lists, missing members and a list naming itself fail cleanly.
  Write("empty.lst", "# nothing\n\n");
  Write("missing.lst", Path("pic0005.bmp") + "\n" + Path("nothere.bmp") + "\n");
  Write("self.lst", Path("self.lst") + "\n");
  // An empty list, a missing member and a list naming itself all make Open fail, the first two
  // with a level 2 message.
  EXPECT_FALSE(Open(Path("empty.lst")));
  EXPECT_TRUE(Said("2 No files in the list file."));
  EXPECT_FALSE(Open(Path("missing.lst")));
  EXPECT_TRUE(Said("2 Error opening: " + Path("nothere.bmp")));
  EXPECT_FALSE(Open(Path("self.lst")));
  // A member that cannot be opened any more when its turn comes (here
  // removed; an interrupted read does the same): the list ends, keeping
  // the last frame, without reading the closed member's pixels.
  Image("gone.bmp", Numbered(1, 4, 2)[0]);
  Write("gone.lst", Path("pic0007.bmp") + "\n" + Path("gone.bmp") + "\n");
  GFile* g = Open(Path("gone.lst"));
  ASSERT_TRUE(g);
  ASSERT_TRUE(GFileGet(g));
  EXPECT_EQ(g->frame[0], 7);
  // Removing the file after the first frame makes the next read find it gone.
  ASSERT_EQ(unlink(Path("gone.bmp").c_str()), 0);
  // The result of this read is not checked; only the frame and inputFinished are.
  GFileGet(g);
  EXPECT_EQ(g->frame[0], 7);
  EXPECT_TRUE(g->inputFinished);
  GFileClose(g);
}

TEST_F(GFileTest, SwitchesOfTheCommandLine) {
  struct Case {
    const char* line;
    int32_t playNum, playDen, fpp, first, size, x;
    const char* amp;
  };
  // Each line's switches go to the outputs, and fpp is -1 without /U; /U0 and /U70000 both give
  // 65536; /Q100 gives 100 entries, starting at 78 alone or at 156 beside /I200.
  const Case cases[] = {
      {"in.avi /F-40", 25, 1, -1, 0, 256, 0, ""},
      {"in.avi /F-100000 /U0", 1, 1, 65536, 0, 256, 0, ""},
      {"in.avi /F29.97 /Q100 /X-5", 2997, 100, -1, 78, 100, -5, ""},
      {"in.avi /I200 /Q100 /U70000 /&\"a b\"", 0, 1, 65536, 156, 100, 0, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char line[200];
    strcpy(line, c.line);
    // pn and pd start at 9 so that even the 0 from /I200 shows the call wrote them.
    int32_t pn = 9, pd = 9, fpp, first, size, x;
    char amp[KOR_NAME_SIZE];
    // Null pointers skip the outputs not checked here.
    GFileCommandLine(line, &pn, &pd, nullptr, nullptr, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &fpp, &first, &size, nullptr, nullptr, nullptr, amp);
    EXPECT_EQ(pn, c.playNum);
    EXPECT_EQ(pd, c.playDen);
    EXPECT_EQ(fpp, c.fpp);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(x, c.x);
    EXPECT_STREQ(amp, c.amp);
    // Only the file name remains once every switch and the quoted /& text are taken out.
    EXPECT_STREQ(Trim(line), "in.avi");
  }
}

TEST_F(GFileTest, ProgressErrorsAndCancelling) {
  // An input that cannot be opened gives a level 2 message naming it.
  EXPECT_FALSE(Open(Path("nothing.here")));
  EXPECT_EQ(g_messages.back(), "2 Error opening: " + Path("nothing.here"));
  Write("n.raw", FixRaw(Numbered(5), 5000));
  Args a;
  // The action word opens each progress message at level 0.
  a.action = "Converting";
  a.first = 2;
  GFile* g = Open(Path("n.raw"), a);
  ASSERT_TRUE(g);
  g_messages.clear();
  ASSERT_TRUE(GFileGet(g));
  // Frames count from 1, and the total is all 5 input frames, though output starts at frame 2.
  EXPECT_EQ(g_messages[0], "0 Converting frame 2 of 5...");
  // The frame before the first is skipped with a level 1 message.
  EXPECT_TRUE(Said("1 Skipping frame 1..."));
  // Answers 1 to the next message, which cancels the following GFileGet.
  g_cancelOn = (int32_t)g_messages.size();
  EXPECT_FALSE(GFileGet(g)) << "a non-zero answer cancels";
  GFileClose(g);
  // Damaged inputs report through the callback.
  Bytes raw = FixRaw(Numbered(3), 5000);
  // The last frame loses 10 bytes.
  raw.resize(raw.size() - 10);
  Write("cut.raw", raw);
  g = Open(Path("cut.raw"));
  ASSERT_TRUE(g);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(GFileGet(g));
  EXPECT_TRUE(Said("frame 3 is cut short"));
  // The cut frame is still counted, so the output stays at 3 frames.
  EXPECT_EQ(g->outFrames, 3) << "the frames there are";
  GFileClose(g);
  // A FLIC whose header claims more frames than the file holds ends with
  // its data, also for the palette analysis that reads ahead.
  Bytes fli = FixFli(16, 8, 4, 5);
  // The header's frame count now claims 200.
  fli[6] = 200;
  Write("cut.fli", fli);
  Args pal;
  // Palette mode 1 brings in the analysis that reads ahead.
  pal.paletteMode = 1;
  g = Open(Path("cut.fli"), pal);
  ASSERT_TRUE(g);
  int n = 0;
  while (g->outFramesDone < g->outFrames && GFileGet(g)) n++;
  // The loop stops at outFrames or at the first failed read; the reads and outFrames must both
  // come to 5.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(g->outFrames, 5);
  GFileClose(g);
  struct Bad {
    const char* name;
    std::string data;
  };
  // An unsupported chroma form, a header with no frame, and a width of 0 join the two raw headers.
  const Bad bad[] = {
      {"h.raw", std::string("RAWB\x05\0\0\0\0\x20\0\0\x10\0\0\0\x88\x13\0\0", 20)},  // 8192 wide
      {"z.raw", std::string("RAWB\x05\0\0\0\x04\0\0\0\x04\0\0\0\0\0\0\0", 20)},     // rate 0
      {"c.y4m", "YUV4MPEG2 W8 H8 C411\nFRAME\n"},
      {"e.y4m", "YUV4MPEG2 W8 H8\n"},
      {"s.y4m", "YUV4MPEG2 W0 H8\n"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    g_messages.clear();
    EXPECT_FALSE(Open(Write(b.name, b.data)));
    ASSERT_FALSE(g_messages.empty());
    // The last message of each failed open is at level 2.
    EXPECT_EQ(g_messages.back()[0], '2');
  }
}

TEST_F(GFileTest, VornInsideAPlayerProgram) {
  const std::string vectors = TestVectorsDir();
  // The test needs the test vectors and is skipped without them.
  if (vectors.empty()) GTEST_SKIP() << "no vectors";
  const Bytes vrn = TestReadFile(vectors + "/vorn/all-i-03.vrn");
  ASSERT_FALSE(vrn.empty());
  // A program: its header, the marker with a command area, then the movie.
  Bytes prog = {0x7F, 'E', 'L', 'F'};
  // 300 bytes of program header, then the marker ended by a NUL, a 512-byte command area padded
  // with '~', and the movie from byte 2048.
  prog.resize(300, 0);
  const std::string marker = "KOR:VORNPLAY:CMDLINE:01";
  prog.insert(prog.end(), marker.begin(), marker.end());
  prog.push_back(0);
  const uint32_t offset = 2048;
  // The command area names the movie's offset, the same 2048 the padding below reaches.
  std::string area = "/S :" + std::to_string(offset) + " /L2";
  area.resize(512, '~');
  prog.insert(prog.end(), area.begin(), area.end());
  // Zero bytes up to the offset, so the movie starts exactly where the area says.
  prog.resize(offset, 0);
  prog.insert(prog.end(), vrn.begin(), vrn.end());
  Write("player", prog);
  Args a;
  a.mode = GFILE_TRUECOLOUR;
  GFile* direct = Open(vectors + "/vorn/all-i-03.vrn", a);
  GFile* inside = Open(Path("player"), a);
  ASSERT_TRUE(direct && inside);
  EXPECT_EQ(inside->kind, GFILE_VORN);
  // Opened from inside the program, the movie must give the same frame count, and every frame byte
  // for byte, as when opened directly.
  EXPECT_EQ(inside->totalFrames, direct->totalFrames);
  const size_t bytes = (size_t)direct->pitch * direct->height;
  for (int f = 0; f < direct->outFrames; f++) {
    ASSERT_TRUE(GFileGet(direct) && GFileGet(inside));
    ASSERT_EQ(memcmp(direct->frame, inside->frame, bytes), 0) << "frame " << f;
  }
  GFileClose(direct);
  GFileClose(inside);
}

// Distinct colours of the output frame's pixels (through its palette).
std::set<uint32_t> Colours(const GFile* g) {
  // Each pixel's palette triple packed as red, green, blue into one value; the set holds each
  // colour once.
  std::set<uint32_t> s;
  for (int y = 0; y < g->height; y++)
    for (int x = 0; x < g->width; x++) {
      const uint8_t* c = g->palette + 3 * g->frame[(size_t)y * g->pitch + x];
      s.insert((uint32_t)c[0] << 16 | c[1] << 8 | c[2]);
    }
  return s;
}

TEST_F(GFileTest, EightBitOutputOfEveryDepth) {
  // 8-bit sources keep their palette and pixels.
  Write("n.raw", FixRaw(Numbered(3), 5000));
  GFile* g = Open(Path("n.raw"));
  // Frame 2 of the numbered frames, so pixel value 1, with the source palette kept.
  ASSERT_TRUE(g && GFileGet(g) && GFileGet(g));
  EXPECT_EQ(g->frame[0], 1);
  EXPECT_EQ(memcmp(g->palette, Numbered(1)[0].palette.data(), 768), 0);
  GFileClose(g);
  // True-colour sources of 200 colours (6-bit exact) come out exactly.
  FixPicture p;
  p.width = 40;
  p.height = 20;
  p.pixels.resize(40 * 20 * 3);
  for (uint32_t i = 0; i < 800; i++) {
    // k = i mod 200 gives 200 colours, distinct since k mod 8 sets red and k / 8 sets green; each
    // channel is 6-bit (0 to 63) widened by v << 2 | v >> 4, so a 6-bit reduction loses nothing.
    const uint32_t k = i % 200, r = k % 8 * 9, gr = k / 8 * 2, b = 63 - k % 13;
    p.pixels[3 * i] = (uint8_t)(r << 2 | r >> 4);
    p.pixels[3 * i + 1] = (uint8_t)(gr << 2 | gr >> 4);
    p.pixels[3 * i + 2] = (uint8_t)(b << 2 | b >> 4);
  }
  Image("tc.png", p);
  g = Open(Path("tc.png"));
  ASSERT_TRUE(g && GFileGet(g));
  // Exactly 200 palette colours, and every pixel's entry matches its source colour.
  EXPECT_EQ(Colours(g).size(), 200u);
  for (uint32_t y = 0; y < 20; y++)
    for (uint32_t x = 0; x < 40; x++) {
      uint8_t want[3];
      p.Rgb(x, y, want);
      ASSERT_EQ(memcmp(g->palette + 3 * g->frame[y * g->pitch + x], want, 3), 0) << x << "," << y;
    }
  // Both steps of the palette reduction report at level 1.
  EXPECT_TRUE(Said("1 Analyzing colors in"));
  EXPECT_TRUE(Said("1 Minimizing palette changes..."));
  GFileClose(g);
  // System colours at both ends; 236 entries in between for the picture.
  Args s;
  // System argument 0 puts system colours at the ends: entry 7 is C0C0C0 and entry 255 is white.
  s.system = 0;
  g = Open(Path("tc.png"), s);
  ASSERT_TRUE(g && GFileGet(g));
  EXPECT_EQ(memcmp(g->palette + 3 * 7, "\xC0\xC0\xC0", 3), 0);
  EXPECT_EQ(memcmp(g->palette + 3 * 255, "\xFF\xFF\xFF", 3), 0);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) {
      const uint8_t i = g->frame[(size_t)y * g->pitch + x];
      // Picture pixels use only entries 10 to 245, the 236 left between the ends.
      ASSERT_TRUE(i >= 10 && i < 246) << (int)i;
    }
  GFileClose(g);
  // Cancelling the reduction keeps the boxes made so far: one colour.
  g_refuse = "Reducing";
  // Refusing messages that start with "Reducing" cancels the reduction, and the one box made so
  // far gives one colour.
  g = Open(Path("tc.png"));
  ASSERT_TRUE(g && GFileGet(g));
  EXPECT_EQ(Colours(g).size(), 1u);
  GFileClose(g);
}

TEST_F(GFileTest, PalettesEveryTenFramesAndFromAPaletteFile) {
  std::string y4m = FixY4m(8, 8, 25, "420jpeg");
  Write("v.y4m", y4m);
  Args a;
  // A new palette every 10 frames: analysis comes at frames 1, 11 and 21 of 25.
  a.fpp = 10;
  GFile* g = Open(Path("v.y4m"), a);
  ASSERT_TRUE(g);
  std::vector<int> analysed;
  for (int f = 1; f <= 25; f++) {
    g_messages.clear();
    ASSERT_TRUE(GFileGet(g));
    if (Said("1 Analyzing colors in frame")) analysed.push_back(f);
  }
  EXPECT_EQ(analysed, (std::vector<int>{1, 11, 21}));
  GFileClose(g);
  // A palette file's colours serve every frame.
  FixPicture p = FixMakePicture(16, 16, false, 7);
  // A 16 by 16 true-colour picture whose colours serve as the palette.
  Image("pal.png", p);
  a.fpp = 0;
  a.paletteFile = Path("pal.png").c_str();
  const std::string palName = Path("pal.png");
  a.paletteFile = palName.c_str();
  g = Open(Path("v.y4m"), a);
  ASSERT_TRUE(g && GFileGet(g));
  std::set<uint32_t> fromFile;
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++) {
      uint8_t c[3];
      p.Rgb(x, y, c);
      // Compared on the top 6 bits of each channel, so output colours may differ from the file's
      // only in the low 2 bits.
      fromFile.insert((uint32_t)(c[0] & 0xFC) << 16 | (c[1] & 0xFC) << 8 | (c[2] & 0xFC));
    }
  for (uint32_t c : Colours(g)) EXPECT_TRUE(fromFile.count(c & 0xFCFCFC)) << std::hex << c;
  GFileClose(g);
  const std::string missing = Path("none.png");
  // A missing palette file does not stop Open; the first GFileGet fails with a level 2 message.
  a.paletteFile = missing.c_str();
  g = Open(Path("v.y4m"), a);
  ASSERT_TRUE(g);
  EXPECT_FALSE(GFileGet(g));
  EXPECT_TRUE(Said("2 Error opening palette graphics file."));
  GFileClose(g);
}

}  // namespace
