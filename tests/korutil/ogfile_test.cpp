// OGFile: the output kinds and their depth rules, numbered names, the
// overwrite rule, pixels and palettes read back from FLC, still images and
// AVI (8-bit, 24-bit, Motion-JPEG; sound with its pre-roll), nothing left
// behind by a failed or cancelled output, and independent readers
// (ImageMagick, file) where they are installed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korutil/avi.h"
#include "korutil/image.h"
#include "korutil/korutil.h"
#include "movie_files.h"
#include "platform/plat.h"
#include "test_util.h"

namespace {

std::vector<std::string> g_messages;
int32_t Collect(const char* text, int32_t level) {
  g_messages.push_back(std::to_string(level) + " " + (text ? text : "(null)"));
  return 0;
}
int g_answer;
int Answer(const char*) { return g_answer; }

// A frame in the caller's form: 32-bit (blue, green, red, unused) or 8-bit
// indices with a palette, rows `pitch` pixels apart.
struct Frame {
  uint32_t width, height, pitch;
  bool trueColour;
  std::vector<uint8_t> pixels, palette;
};

Frame Make(uint32_t width, uint32_t height, bool trueColour, uint32_t n) {
  Frame f{width, height, width + 3, trueColour, {}, std::vector<uint8_t>(768)};
  f.pixels.assign((size_t)f.pitch * height * (trueColour ? 4 : 1), 0xEE);
  const TestPicture p = TestPattern(width, height, n);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      const uint8_t* s = &p.bgrx[4 * ((size_t)y * width + x)];
      if (trueColour)
        memcpy(&f.pixels[4 * ((size_t)y * f.pitch + x)], s, 4);
      else
        f.pixels[(size_t)y * f.pitch + x] = (uint8_t)((x * 7 + y * 3 + n) & 0xFF);
    }
  for (int i = 0; i < 256; i++) {
    f.palette[3 * i] = (uint8_t)(i * 5 + n);
    f.palette[3 * i + 1] = (uint8_t)(255 - i);
    f.palette[3 * i + 2] = (uint8_t)(i * 11);
  }
  return f;
}

// Blue, green, red of frame pixel (x, y).
void Bgr(const Frame& f, uint32_t x, uint32_t y, uint8_t out[3]) {
  if (f.trueColour) {
    memcpy(out, &f.pixels[4 * ((size_t)y * f.pitch + x)], 3);
  } else {
    const uint8_t* c = &f.palette[3 * f.pixels[(size_t)y * f.pitch + x]];
    out[0] = c[2], out[1] = c[1], out[2] = c[0];
  }
}

// The first video stream's format (strf) and the data of its first frame
// chunk ("00dc"), found by walking the RIFF lists as the published layout
// describes them.
bool FirstFrame(const std::vector<uint8_t>& f, std::vector<uint8_t>* format, std::vector<uint8_t>* frame) {
  auto le32 = [&](size_t at) { return (uint32_t)(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24); };
  std::vector<std::pair<size_t, size_t>> stack = {{12, f.size()}};  // inside RIFF 'AVI '
  while (!stack.empty()) {
    auto [at, end] = stack.back();
    stack.pop_back();
    while (at + 8 <= end) {
      const std::string id((const char*)&f[at], 4);
      const size_t size = le32(at + 4), body = at + 8;
      if (body + size > f.size()) return false;
      if (id == "LIST") {
        stack.push_back({at + 8 + ((size + 1) & ~(size_t)1), end});
        at = body + 4;
        end = body + size;
        continue;
      }
      if (id == "strf" && format->empty()) format->assign(f.begin() + body, f.begin() + body + size);
      if (id == "00dc") {
        frame->assign(f.begin() + body, f.begin() + body + size);
        return !format->empty();
      }
      at = body + ((size + 1) & ~(size_t)1);
    }
  }
  return false;
}

class OGFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = TestTempDir();
    g_messages.clear();
    oldAsk = PlatAskTerminalSetHook(Answer);
    g_answer = 0;
  }
  void TearDown() override { PlatAskTerminalSetHook(oldAsk); }
  OGFile* Create(const std::string& name, const Frame& f, uint32_t frames, uint32_t flags = 0) {
    return OGFileCreate(0, (dir + "/" + name).c_str(), f.trueColour, frames, 25, 1, f.width, f.height, f.pitch,
                        Collect, flags);
  }
  bool Exists(const std::string& name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }
  // The folder's names, each followed by a blank.
  std::string List() {
    std::string all;
    for (const std::string& f : TestListDir(dir)) all += f + " ";
    return all;
  }
  std::string dir;
  PlatAskHook oldAsk;
};

TEST_F(OGFileTest, KindsNamesAndDepthRules) {
  const Frame eight = Make(6, 4, false, 0), colour = Make(6, 4, true, 0);
  struct Case {
    const char* name;
    bool trueColour;
    uint32_t frames;
    int32_t kind;       // -1: refused
    int32_t depth;
    const char* files;  // what the folder holds afterwards
  } cases[] = {
      {"clip.bmp", false, 250, OGFILE_BMP, 8, "clip000.bmp clip001.bmp clip249.bmp"},
      {"one.bmp", true, 1, OGFILE_BMP, 24, "one.bmp"},
      {"ten.png", false, 10, OGFILE_PNG, 8, "ten00.png ten09.png"},
      {"few.PNG", true, 3, OGFILE_PNG, 24, "few0.PNG few2.PNG"},
      {"100%.jpg", true, 2, OGFILE_JPG, 24, "100%0.jpg 100%1.jpg"},
      {"t.tga", false, 1, OGFILE_TGA, 24, "t.tga"},
      {"t.tif", false, 1, OGFILE_TIF, 8, "t.tif"},
      {"p.pcx", false, 1, OGFILE_PCX, 8, "p.pcx"},
      {"g.gif", false, 1, OGFILE_GIF, 8, "g.gif"},
      {"clip", false, 2, OGFILE_FLIC, 8, "clip.flc"},
      {"m.FLC", false, 2, OGFILE_FLIC, 8, "m.FLC"},
      {"m.avi", true, 2, OGFILE_AVI, 24, "m.avi"},
      {"e.AVI", false, 2, OGFILE_AVI, 8, "e.AVI"},
      {"c", true, 1, -1, 0, ""},
      {"c.flc", true, 1, -1, 0, ""},
      {"g2.gif", true, 1, -1, 0, ""},
      {"p2.pcx", true, 1, -1, 0, ""},
      {"x.doc", false, 1, -1, 0, ""},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    const Frame& f = c.trueColour ? colour : eight;
    OGFile* og = Create(c.name, f, c.frames);
    if (c.kind < 0) {
      EXPECT_FALSE(og) << c.name;
      ASSERT_FALSE(g_messages.empty()) << c.name;
      EXPECT_EQ(g_messages.back(), "2 Unsupported output file type or color depth.") << c.name;
      g_messages.clear();
      EXPECT_FALSE(Create(c.name, f, c.frames, OGFILE_DIALOG)) << c.name;
      EXPECT_TRUE(g_messages.empty()) << c.name << ": flag bit 0 reports nothing";
      continue;
    }
    ASSERT_TRUE(og) << c.name;
    EXPECT_EQ(og->kind, c.kind) << c.name;
    EXPECT_EQ(og->depth, c.depth) << c.name;
    for (uint32_t n = 0; n < c.frames; n++) OGFilePut(og, f.pixels.data(), f.palette.data());
    EXPECT_EQ(og->error, 0) << c.name;
    const uint32_t bytes = og->bytes;
    EXPECT_GT(OGFileClose(og), 0u) << c.name;
    EXPECT_GT(bytes, 0u) << c.name;
    for (const char* p = c.files; *p;) {
      const char* e = strchr(p, ' ');
      const std::string file(p, e ? (size_t)(e - p) : strlen(p));
      EXPECT_TRUE(Exists(file)) << c.name << ": " << file << " in " << List();
      p = e ? e + 1 : p + file.size();
    }
  }
  // The description: the first name, then the first and the latest.
  OGFile* og = Create("d.bmp", eight, 12);
  ASSERT_TRUE(og);
  OGFilePut(og, eight.pixels.data(), eight.palette.data());
  EXPECT_STREQ(og->description, "d00.bmp");
  OGFilePut(og, eight.pixels.data(), eight.palette.data());
  EXPECT_STREQ(og->description, "d00.bmp to d01.bmp");
  OGFileClose(og);
  // No temporaries anywhere.
  EXPECT_EQ(List().find(".part"), std::string::npos) << List();
}



TEST_F(OGFileTest, OverwriteRule) {
  // Refused: the level-3 report alone, the file kept. The FLC's name gets
  // its extension, and an image sequence asks about its first name.
  const Frame e = Make(8, 8, false, 0);
  for (const char* existing : {"o.avi", "a.flc", "s0.png"}) TestWriteFile(dir + "/" + existing, "old", 3);
  for (const char* name : {"o.avi", "a", "s.png"}) {
    g_messages.clear();
    g_answer = 0;
    EXPECT_FALSE(Create(name, e, std::string(name) == "s.png" ? 2 : 1)) << name;
    ASSERT_EQ(g_messages.size(), 1u) << name;
    EXPECT_EQ(g_messages[0], "3 (null)") << name;
  }
  EXPECT_EQ(TestReadFile(dir + "/o.avi").size(), 3u);
  const Frame f = Make(8, 8, true, 0);
  for (uint32_t flags : {0u, (uint32_t)OGFILE_OVERWRITE}) {
    g_answer = flags ? 0 : 1;  // no question with the overwrite flag
    OGFile* og = Create("o.avi", f, 1, flags);
    ASSERT_TRUE(og);
    OGFilePut(og, f.pixels.data(), nullptr);
    EXPECT_GT(OGFileClose(og), 3u);
  }
}

// Frames come back as they went in: FLC through the FLIC reader (its width
// rounded up to 4, black beyond), images through their readers, 8-bit
// images with their palettes.
TEST_F(OGFileTest, PixelsAndPalettesReadBack) {
  for (const char* name : {"a.flc", "a.bmp", "a.png", "a.tif", "a.tga", "a.pcx", "a.gif"}) {
    for (bool trueColour : {false, true}) {
      const Frame f0 = Make(7, 5, trueColour, 1), f1 = Make(7, 5, trueColour, 2);
      OGFile* og = Create(name, f0, 2, OGFILE_OVERWRITE);
      const bool eightOnly = !strcmp(name, "a.flc") || !strcmp(name, "a.pcx") || !strcmp(name, "a.gif");
      if (trueColour && eightOnly) {
        EXPECT_FALSE(og) << name;
        continue;
      }
      ASSERT_TRUE(og) << name;
      OGFilePut(og, f0.pixels.data(), f0.palette.data());
      OGFilePut(og, f1.pixels.data(), f1.palette.data());
      ASSERT_GT(OGFileClose(og), 0u) << name;
      if (!strcmp(name, "a.flc")) {
        KORFlic* r = KORFlicOpen((dir + "/" + name).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->width, 8u);
        std::vector<uint8_t> buf(8 * 8);
        for (const Frame* f : {&f0, &f1}) {
          KORFlicGetNext(r, buf.data());
          EXPECT_EQ(memcmp(KORFlicGetPalette(r), f->palette.data(), 768), 0);
          for (uint32_t y = 0; y < 5; y++) {
            for (uint32_t x = 0; x < 7; x++) ASSERT_EQ(buf[y * 8 + x], f->pixels[y * f->pitch + x]) << x << "," << y;
            EXPECT_EQ(buf[y * 8 + 7], 0);
          }
        }
        KORFlicClose(r);
        continue;
      }
      const KORImageFormat* fmt = KORImageFormatByExt(strrchr(name, '.'));
      const std::string base = dir + "/" + std::string(name, strrchr(name, '.'));
      for (int n = 0; n < 2; n++) {
        const Frame& f = n ? f1 : f0;
        KORImage im = {};
        char err[256];
        ASSERT_TRUE(KORImageLoad(fmt, (base + std::to_string(n) + strrchr(name, '.')).c_str(), &im, err, sizeof err))
            << name << " " << err;
        const bool eight = !trueColour && strcmp(name, "a.tga");
        EXPECT_EQ(im.depth, eight ? 8u : 24u) << name;
        for (uint32_t y = 0; y < 5; y++)
          for (uint32_t x = 0; x < 7; x++) {
            const uint8_t* row = KORImageRow(&im, y);
            uint8_t want[3], got[3];
            Bgr(f, x, y, want);
            if (im.depth == 8) {
              const uint8_t* c = &im.palette[3 * row[x]];
              got[0] = c[2], got[1] = c[1], got[2] = c[0];
              ASSERT_EQ(row[x], f.pixels[y * f.pitch + x]) << name << " index";
            } else {
              memcpy(got, row + 3 * x, 3);
            }
            ASSERT_EQ(memcmp(got, want, 3), 0) << name << " " << trueColour << " at " << x << "," << y;
          }
        KORImageFree(&im);
      }
    }
  }
}

// The AVI read back through the AVI reader: 8-bit frames with their
// palettes (changed between frames), 24-bit frames exactly, Motion-JPEG
// frames as libjpeg codes them, and the sound with its pre-roll ahead of
// the first frame.
TEST_F(OGFileTest, AviFramesAndSound) {
  struct Case {
    const char* name;
    bool trueColour;
    uint32_t flags;
  } cases[] = {
      {"e.avi", false, 0},
      {"c.avi", true, 0},
      {"j.avi", true, OGFILE_MJPEG},
  };
  for (const Case& c : cases) {
    const uint32_t frames = 12;
    std::vector<Frame> in;
    for (uint32_t n = 0; n < frames; n++) in.push_back(Make(32, 24, c.trueColour, n * 9));
    OGFile* og = OGFileCreate(0, (dir + "/" + c.name).c_str(), c.trueColour, frames, 10, 1, 32, 24, in[0].pitch,
                              Collect, c.flags);
    ASSERT_TRUE(og) << c.name;
    // 22050 Hz 16-bit stereo: the pre-roll first.
    EXPECT_EQ(OGFilePutSoundAmount(og, 22050, 16, 2), 16540u * 4) << c.name;
    const std::vector<uint8_t> tone = TestTone(22050 * frames / 10, 2, 16, 3);
    size_t fed = 0;
    for (uint32_t n = 0; n < frames; n++) {
      for (uint32_t amount; (amount = OGFilePutSoundAmount(og, 22050, 16, 2)) > 0;) {
        ASSERT_LE(fed + amount, tone.size());
        OGFilePutSound(og, tone.data() + fed, amount);
        fed += amount;
      }
      OGFilePut(og, in[n].pixels.data(), in[n].palette.data());
    }
    EXPECT_EQ(fed, tone.size()) << c.name;
    EXPECT_EQ(og->soundLeft, 0u);
    ASSERT_GT(OGFileClose(og), 0u) << c.name;

    const std::string path = dir + "/" + c.name;
    char why[MOVIE_WHY_SIZE];
    AviFile* a = AviOpen(path.c_str(), why);
    ASSERT_TRUE(a) << why;
    const int v = AviFindStream(a, FourCC("vids"), 0);
    AviVideo* vid = AviVideoOpen(a, v, why);
    ASSERT_TRUE(vid) << why;
    EXPECT_EQ(vid->frames, frames);
    EXPECT_EQ(vid->rateNum, 10u);
    std::vector<uint8_t> got(32 * 24 * 4);
    for (uint32_t n = 0; n < frames; n++) {
      ASSERT_TRUE(AviVideoGet(vid, n, got.data(), 32 * 4, 32, why)) << why;
      if (c.flags & OGFILE_MJPEG) {
        // The picture as libjpeg codes and decodes it at the default quality.
        const std::vector<uint8_t> want = TestJpegDecode(TestJpeg(TestPattern(32, 24, n * 9), 90));
        EXPECT_EQ(got, want) << c.name << " frame " << n;
        continue;
      }
      int32_t worst = 0;
      for (uint32_t y = 0; y < 24; y++)
        for (uint32_t x = 0; x < 32; x++) {
          uint8_t want[3];
          Bgr(in[n], x, y, want);
          for (int k = 0; k < 3; k++) worst = std::max(worst, abs(got[4 * (y * 32 + x) + k] - want[k]));
        }
      EXPECT_EQ(worst, 0) << c.name << " frame " << n;
    }
    AviVideoClose(vid);
    AviClose(a);
    SFile* s = SFileOpen(path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(s) << c.name;
    std::vector<uint8_t> back(tone.size() + 100);
    EXPECT_EQ((size_t)SFileGet(s, back.data(), (int32_t)back.size()), tone.size());
    back.resize(tone.size());
    EXPECT_EQ(back, tone) << c.name;
    SFileClose(s);
  }
  // Sound asked for after the first frame is refused.
  const Frame f = Make(8, 8, true, 0);
  OGFile* og = Create("late.avi", f, 2);
  ASSERT_TRUE(og);
  OGFilePut(og, f.pixels.data(), nullptr);
  g_messages.clear();
  EXPECT_EQ(OGFilePutSoundAmount(og, 22050, 16, 2), 0u);
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), "2 Error creating the output sound track.");
  EXPECT_EQ(OGFilePutSoundAmount(og, 22050, 16, 2), 0u);
  OGFileClose(og);
}

// A movie kept after fewer frames than announced: its header and index
// hold those frames, and its sound (which ran ahead of them) ends with them
// within a frame's share.
TEST_F(OGFileTest, AviCutShortEndsItsSoundWithItsPictures) {
  const uint32_t announced = 30, written = 15;
  const Frame f = Make(32, 24, true, 0);
  const std::string path = dir + "/cut.avi";
  OGFile* og = OGFileCreate(0, path.c_str(), 1, announced, 10, 1, 32, 24, f.pitch, Collect, 0);
  ASSERT_TRUE(og);
  const std::vector<uint8_t> tone = TestTone(22050 * announced / 10, 2, 16, 3);
  size_t fed = 0;
  for (uint32_t n = 0; n < written; n++) {
    for (uint32_t amount; (amount = OGFilePutSoundAmount(og, 22050, 16, 2)) > 0; fed += amount)
      OGFilePutSound(og, tone.data() + fed, amount);
    OGFilePut(og, f.pixels.data(), nullptr);
  }
  ASSERT_GT(fed, (size_t)22050 * 4 * written / 10) << "the sound ran ahead";
  ASSERT_GT(OGFileClose(og), 0u);
  char why[MOVIE_WHY_SIZE];
  AviFile* a = AviOpen(path.c_str(), why);
  ASSERT_TRUE(a) << why;
  AviVideo* vid = AviVideoOpen(a, AviFindStream(a, FourCC("vids"), 0), why);
  ASSERT_TRUE(vid) << why;
  EXPECT_EQ(vid->frames, written);
  AviVideoClose(vid);
  AviClose(a);
  SFile* s = SFileOpen(path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(s);
  std::vector<uint8_t> back(tone.size());
  const size_t got = (size_t)SFileGet(s, back.data(), (int32_t)back.size());
  SFileClose(s);
  const size_t pictures = (size_t)22050 * 4 * written / 10;
  EXPECT_GE(got, pictures);
  EXPECT_LT(got, pictures + 22050 * 4 / 10);
  back.resize(got);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), tone.begin()));
}

// A cancelled or failed output leaves nothing under its name (and no
// temporary); an unwritable folder fails at the creation with the reason.
TEST_F(OGFileTest, NothingLeftBehind) {
  const Frame f = Make(8, 8, false, 0), c = Make(8, 8, true, 0);
  for (const char* name : {"x.flc", "x.avi", "x.png"}) {
    const bool colour = !strcmp(name, "x.png");
    OGFile* og = Create(name, colour ? c : f, 3);
    ASSERT_TRUE(og) << name;
    OGFilePut(og, (colour ? c : f).pixels.data(), f.palette.data());
    og->error = 1;
    EXPECT_EQ(OGFileClose(og), 0u) << name;
  }
  EXPECT_EQ(List(), "") << "cancelled outputs leave nothing";
  for (const char* name : {"no/such/x.flc", "no/such/x.avi", "no/such/x.png"}) {
    g_messages.clear();
    OGFile* og = Create(name, f, 3);
    if (og) {
      // Still images find out at the first frame.
      OGFilePut(og, f.pixels.data(), f.palette.data());
      EXPECT_EQ(og->error, 1) << name;
      EXPECT_EQ(OGFileClose(og), 0u) << name;
    }
    ASSERT_FALSE(g_messages.empty()) << name;
    EXPECT_NE(g_messages[0].find("no/such"), std::string::npos) << name << ": " << g_messages[0];
  }
}

// Independent readers: ImageMagick reads the images, and the frames of the
// AVI (each chunk wrapped as the BMP or JPEG it is); file(1) reads the
// AVI's headers.
TEST_F(OGFileTest, IndependentReaders) {
  if (system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const Frame f = Make(20, 10, true, 4), e = Make(20, 10, false, 5);
  // AVI: headers through file(1); the first frame of each coding through
  // ImageMagick (a DIB as a BMP file, a Motion-JPEG frame as a JPEG file).
  for (uint32_t flags : {0u, (uint32_t)OGFILE_MJPEG}) {
    OGFile* og = Create("v.avi", f, 2, flags | OGFILE_OVERWRITE);
    ASSERT_TRUE(og);
    EXPECT_GT(OGFilePutSoundAmount(og, 11025, 8, 1), 0u);
    std::vector<uint8_t> silence(11025, 0x80);
    OGFilePutSound(og, silence.data(), OGFilePutSoundAmount(og, 11025, 8, 1));
    OGFilePut(og, f.pixels.data(), nullptr);
    OGFilePut(og, f.pixels.data(), nullptr);
    ASSERT_GT(OGFileClose(og), 0u);
    const std::string path = dir + "/v.avi";
    if (system("file --version >/dev/null 2>&1") == 0) {
      const std::string says = TestCommandOutput("file -b '" + path + "'");
      EXPECT_NE(says.find(std::string("AVI, 20 x 10, 25.00 fps, video: ") + (flags ? "Motion JPEG" : "uncompressed")),
                std::string::npos) << says;
      EXPECT_NE(says.find("PCM (mono, 11025 Hz)"), std::string::npos) << says;
    }
    std::vector<uint8_t> format, frame;
    ASSERT_TRUE(FirstFrame(TestReadFile(path), &format, &frame));
    std::vector<uint8_t> file;
    const std::string ext = flags ? ".jpg" : ".bmp";
    if (!flags) {
      // BITMAPFILEHEADER: "BM", file size, 0, offset of the pixels.
      const uint32_t size = 14 + (uint32_t)(format.size() + frame.size()), offset = 14 + (uint32_t)format.size();
      file = {'B', 'M'};
      for (uint32_t v : {size, 0u, offset})
        for (int k = 0; k < 4; k++) file.push_back((uint8_t)(v >> (8 * k)));
      file.insert(file.end(), format.begin(), format.end());
    }
    file.insert(file.end(), frame.begin(), frame.end());
    ASSERT_TRUE(TestWriteFile(dir + "/frame" + ext, file.data(), file.size()));
    const std::string raw = dir + "/frame.bgr";
    ASSERT_EQ(system(("convert '" + dir + "/frame" + ext + "' -depth 8 'bgr:" + raw + "'").c_str()), 0);
    const std::vector<uint8_t> got = TestReadFile(raw);
    ASSERT_EQ(got.size(), 20u * 10 * 3);
    // DIBs exactly; a JPEG frame as libjpeg decodes it here.
    const std::vector<uint8_t> jpeg = flags ? TestJpegDecode(frame) : std::vector<uint8_t>();
    int32_t worst = 0;
    for (uint32_t y = 0; y < 10; y++)
      for (uint32_t x = 0; x < 20; x++) {
        uint8_t want[3];
        if (flags)
          memcpy(want, &jpeg[4 * (y * 20 + x)], 3);
        else
          Bgr(f, x, y, want);
        for (int k = 0; k < 3; k++) worst = std::max(worst, abs(got[3 * (y * 20 + x) + k] - want[k]));
      }
    EXPECT_LE(worst, flags ? 2 : 0) << ext;
  }
  for (const char* name : {"i.png", "i.bmp", "i.tif", "i.tga", "e.gif", "e.pcx", "e.bmp"}) {
    const bool eight = name[0] == 'e';
    const Frame& fr = eight ? e : f;
    OGFile* og = Create(name, fr, 1);
    ASSERT_TRUE(og) << name;
    OGFilePut(og, fr.pixels.data(), fr.palette.data());
    ASSERT_GT(OGFileClose(og), 0u);
    const std::string raw = dir + "/out.bgr";
    ASSERT_EQ(system(("convert '" + dir + "/" + name + "' -depth 8 'bgr:" + raw + "'").c_str()), 0) << name;
    const std::vector<uint8_t> got = TestReadFile(raw);
    ASSERT_EQ(got.size(), 20u * 10 * 3) << name;
    for (uint32_t y = 0; y < 10; y++)
      for (uint32_t x = 0; x < 20; x++) {
        uint8_t want[3];
        Bgr(fr, x, y, want);
        ASSERT_EQ(memcmp(&got[3 * (y * 20 + x)], want, 3), 0) << name << " at " << x << "," << y;
      }
  }
}

}  // namespace
