// Still images: every writer's files read back by the readers, files laid
// out from the published formats, ImageMagick as an independent reader
// and writer, and damaged files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "korutil/image.h"
#include "korutil/korutil.h"
#include "test_util.h"

namespace {

// A KORImage of a fixture picture (8 or 24 bits).
KORImage ToImage(const FixPicture& p) {
  KORImage im = {};
  EXPECT_TRUE(KORImageAlloc(&im, p.width, p.height, p.indexed ? 8 : 24));
  // Copies all 768 palette bytes, 256 entries of three bytes, and sets 256 colours whatever the
  // depth; only the 8-bit rows refer to the palette.
  memcpy(im.palette, p.palette.data(), 768);
  im.colours = 256;
  for (uint32_t y = 0; y < p.height; y++) {
    uint8_t* row = KORImageRow(&im, y);
    for (uint32_t x = 0; x < p.width; x++) {
      if (p.indexed) {
        row[x] = p.pixels[(size_t)y * p.width + x];
      } else {
        uint8_t c[3];
        p.Rgb(x, y, c);
        // 24-bit rows hold blue, green, red per pixel, so the fixture's R, G, B triple is stored
        // reversed; Rgb below undoes the swap.
        row[3 * x] = c[2];
        row[3 * x + 1] = c[1];
        row[3 * x + 2] = c[0];
      }
    }
  }
  return im;
}

// R, G, B of pixel (x, y) of a loaded image.
void Rgb(const KORImage& im, uint32_t x, uint32_t y, uint8_t out[3]) {
  const uint8_t* row = KORImageRow(&im, y);
  // 8-bit images map the index through the palette; otherwise the step is depth/8 bytes per pixel,
  // so a 32-bit row reads too, e.g. x = 5 starts at byte 20, taking blue, green, red and skipping
  // the fourth byte.
  if (im.depth == 8) {
    memcpy(out, im.palette + 3 * row[x], 3);
  } else {
    const uint8_t* q = row + x * (im.depth / 8);
    out[0] = q[2];
    out[1] = q[1];
    out[2] = q[0];
  }
}

// Largest channel difference between the picture and the image.
int MaxDiff(const FixPicture& p, const KORImage& im) {
  // A different size returns 999, above any channel difference of 0..255, so every tolerance check
  // fails.
  if (im.width != p.width || im.height != p.height) return 999;
  int most = 0;
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++) {
      uint8_t a[3], b[3];
      p.Rgb(x, y, a);
      Rgb(im, x, y, b);
      for (int c = 0; c < 3; c++) most = std::max(most, abs(a[c] - b[c]));
    }
  return most;
}

struct Images : ::testing::Test {
  std::string dir = TestTempDir();
};

TEST_F(Images, EveryWriterReadsBack) {
  struct Case {
    const char* ext;
    bool indexed;
    uint32_t depth;  // what the reader gives
    int tolerance;
  };
  // A JPEG keeps no palette, so an 8-bit source reads back as 24 bits; only the JPEG cases allow a
  // difference, up to 20 per channel.
  const Case cases[] = {
      {".bmp", true, 8, 0},  {".bmp", false, 24, 0}, {".pcx", true, 8, 0},  {".tga", false, 24, 0},
      {".png", true, 8, 0},  {".png", false, 24, 0}, {".tif", true, 8, 0},  {".tif", false, 24, 0},
      {".gif", true, 8, 0},  {".jpg", false, 24, 20}, {".jpg", true, 24, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.indexed ? " 8-bit" : " 24-bit"));
    const FixPicture p = FixMakePicture(37, 23, c.indexed, 3);
    KORImage im = ToImage(p);
    const KORImageFormat* f = KORImageFormatByExt(c.ext);
    ASSERT_TRUE(f);
    const std::string name = dir + "/w" + (c.indexed ? "8" : "24") + c.ext;
    char err[200] = "";
    ASSERT_TRUE(KORImageSave(f, name.c_str(), &im, err, sizeof err)) << err;
    KORImageFree(&im);
    // Readable as any new file is (0666 less the umask), not private.
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // umask can only be read by setting it, so 022 is set and the old mask put back at once; with
    // a mask of 022 the file must be 0644.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    KORImageInfo info = {};
    // The format's info hook must report the written size on its own, before the full load below.
    ASSERT_TRUE(f->info(name.c_str(), &info));
    EXPECT_EQ(info.width, 37u);
    EXPECT_EQ(info.height, 23u);
    KORImage back = {};
    ASSERT_TRUE(KORImageLoad(f, name.c_str(), &back, err, sizeof err)) << err;
    EXPECT_EQ(back.depth, c.depth);
    EXPECT_LE(MaxDiff(p, back), c.tolerance);
    KORImageFree(&back);
  }
}

TEST_F(Images, WritersRefuseDepthsTheirFormatCannotHold) {
  // Each writer must refuse the 24-bit image, and the test expects TestReadFile to give no bytes
  // for the name afterwards.
  const FixPicture p = FixMakePicture(8, 8, false, 1);
  KORImage im = ToImage(p);
  char err[200];
  for (const char* ext : {".pcx", ".gif"}) {
    const std::string name = dir + "/no" + ext;
    EXPECT_FALSE(KORImageSave(KORImageFormatByExt(ext), name.c_str(), &im, err, sizeof err));
    EXPECT_TRUE(TestReadFile(name).empty()) << "no file is left behind";
  }
  KORImageFree(&im);
}

TEST_F(Images, LaidOutFilesDecode) {
  struct Case {
    const char* what;
    Bytes data;
    bool (*decode)(const uint8_t*, size_t, KORImage*, char*, size_t);
    bool indexed;
  };
  // The files are built byte by byte by the fixture functions and decoded from memory, so each
  // reader is checked against the format's layout rather than against the writers.
  const FixPicture p8 = FixMakePicture(29, 17, true, 5, 12), p24 = FixMakePicture(29, 17, false, 5);
  const Case cases[] = {
      {"BMP 8", FixBmp(p8), KORBmpDecode, true},
      {"BMP RLE8", FixBmp(p8, true), KORBmpDecode, true},
      {"BMP 24", FixBmp(p24), KORBmpDecode, false},
      {"PCX 8", FixPcx(p8), KORPcxDecode, true},
      {"PCX 24", FixPcx(p24), KORPcxDecode, false},
      {"TGA mapped", FixTga(p8, false, false), KORTgaDecode, true},
      {"TGA mapped RLE top-down", FixTga(p8, true, true), KORTgaDecode, true},
      {"TGA 24 RLE", FixTga(p24, true, false), KORTgaDecode, false},
      {"TGA 24 top-down", FixTga(p24, false, true), KORTgaDecode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KORImage im = {};
    char err[200] = "";
    ASSERT_TRUE(c.decode(c.data.data(), c.data.size(), &im, err, sizeof err)) << err;
    EXPECT_EQ(im.depth, c.indexed ? 8u : 24u);
    EXPECT_EQ(MaxDiff(c.indexed ? p8 : p24, im), 0);
    if (c.indexed) {
      // Row 0 must hold the picture's first 29 indices unchanged, so a reader may not remap
      // palette entries, and bottom-up files must come out top row first.
      EXPECT_EQ(memcmp(KORImageRow(&im, 0), p8.pixels.data(), 29), 0) << "indices are kept";
    }
    KORImageFree(&im);
  }
}

// Damaged files: each gives its reason and no picture.
TEST_F(Images, DamagedFilesGiveAReason) {
  const FixPicture p8 = FixMakePicture(20, 10, true, 2);
  // patch takes its Bytes by value, so each case damages its own copy and the shared files stay
  // whole.
  auto patch = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
    size_t i = at;
    for (uint8_t x : v) b[i++] = x;
    return b;
  };
  const Bytes bmp = FixBmp(p8), rle = FixBmp(p8, true), pcx = FixPcx(p8), tga = FixTga(p8, true, false);
  struct Case {
    const char* what;
    Bytes data;
    bool (*decode)(const uint8_t*, size_t, KORImage*, char*, size_t);
    const char* reason;
  };
  // Offsets follow the published headers: BMP 18 is the width, 28 the bits per pixel and 46 the
  // colours used ({0x2C, 1} is 300 little-endian); 54 + 1024 lies past the headers and 1024
  // palette bytes, where a run of 200 overruns the 20-pixel row. PCX 4 and 8 are Xmin and Xmax, 66
  // the bytes per line; TGA 3 is the first map entry, so entries 1..256 pass 256, and 12 the
  // width.
  const Case cases[] = {
      {"BMP cut short", Bytes(bmp.begin(), bmp.end() - 50), KORBmpDecode, "cut short"},
      {"BMP header only", Bytes(bmp.begin(), bmp.begin() + 20), KORBmpDecode, "not a BMP"},
      {"BMP 300 colours", patch(bmp, 46, {0x2C, 1, 0, 0}), KORBmpDecode, "at most 256"},
      {"BMP huge", patch(bmp, 18, {0, 0, 1, 0}), KORBmpDecode, "at most 4096"},
      {"BMP negative width", patch(bmp, 18, {0xFF, 0xFF, 0xFF, 0xFF}), KORBmpDecode, "size"},
      {"BMP RLE run past the row", patch(rle, 54 + 1024, {200, 1}), KORBmpDecode, "past the end of the row"},
      {"BMP 7 bits", patch(bmp, 28, {7, 0}), KORBmpDecode, "depth"},
      {"PCX cut short", Bytes(pcx.begin(), pcx.begin() + 140), KORPcxDecode, "cut short"},
      {"PCX empty window", patch(pcx, 4, {0xFF, 0xFF}), KORPcxDecode, "is empty"},
      {"PCX huge", patch(pcx, 8, {0xFF, 0xFF}), KORPcxDecode, "4096"},
      {"PCX short lines", patch(pcx, 66, {4, 0}), KORPcxDecode, "too short"},
      {"TGA map past 256 entries", patch(tga, 3, {1, 0}), KORTgaDecode, "past 256"},
      {"TGA cut short", Bytes(tga.begin(), tga.begin() + 18 + 768 + 3), KORTgaDecode, "TGA"},
      {"TGA zero width", patch(tga, 12, {0, 0}), KORTgaDecode, "not a TGA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KORImage im = {};
    char err[200] = "";
    EXPECT_FALSE(c.decode(c.data.data(), c.data.size(), &im, err, sizeof err));
    // The reason only has to appear somewhere in err, so the wording around it may change.
    EXPECT_NE(strstr(err, c.reason), nullptr) << err;
    KORImageFree(&im);
  }
}

// ImageMagick as the independent reader and writer (skipped without it).
bool HaveMagick() {
  // Only a convert whose first version line names ImageMagick counts, so another program of that
  // name makes the test skip.
  FILE* p = popen("convert -version 2>/dev/null", "r");
  if (!p) return false;
  char line[200] = "";
  const bool found = fgets(line, sizeof line, p) && strstr(line, "ImageMagick");
  pclose(p);
  return found;
}

// The pixels ImageMagick sees in a file, as R, G, B bytes.
std::vector<uint8_t> MagickRgb(const std::string& name) {
  std::vector<uint8_t> out;
  // Orientation is applied (ImageMagick keeps a TGA's as metadata).
  FILE* p = popen(("convert '" + name + "' -auto-orient -depth 8 rgb:- 2>/dev/null").c_str(), "r");
  if (!p) return out;
  uint8_t buf[4096];
  // Reads until fread returns 0; a failed convert leaves out empty or short, which the callers'
  // comparisons then reject.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

TEST_F(Images, AgreeWithImageMagick) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (optional package imagemagick)";
  const FixPicture p8 = FixMakePicture(31, 19, true, 4), p24 = FixMakePicture(31, 19, false, 4);
  // Row-major R, G, B bytes, the same order as the rgb:- output.
  auto expected = [](const FixPicture& p) {
    std::vector<uint8_t> v;
    for (uint32_t y = 0; y < p.height; y++)
      for (uint32_t x = 0; x < p.width; x++) {
        uint8_t c[3];
        p.Rgb(x, y, c);
        v.insert(v.end(), c, c + 3);
      }
    return v;
  };
  // Our files in ImageMagick.
  const char* ours[][2] = {{".bmp", "8"}, {".bmp", "24"}, {".pcx", "8"}, {".tga", "24"},
                           {".png", "8"}, {".tif", "24"}, {".gif", "8"}};
  for (auto& c : ours) {
    SCOPED_TRACE(std::string("ours ") + c[0] + " " + c[1]);
    // The depth string's first character picks the picture: "8" the indexed one, "24" the
    // true-colour one.
    const FixPicture& p = c[1][0] == '8' ? p8 : p24;
    KORImage im = ToImage(p);
    const std::string name = dir + "/ours" + c[1] + c[0];
    char err[200];
    ASSERT_TRUE(KORImageSave(KORImageFormatByExt(c[0]), name.c_str(), &im, err, sizeof err)) << err;
    KORImageFree(&im);
    EXPECT_EQ(MagickRgb(name), expected(p));
  }
  // ImageMagick's files in our readers: written from our 24-bit BMP.
  const std::string src = dir + "/src.bmp";
  KORImage im = ToImage(p24);
  char err[200];
  // ImageMagick makes every input file from this one 24-bit BMP, with the options listed beside
  // each name.
  ASSERT_TRUE(KORImageSave(&KORImageBmp, src.c_str(), &im, err, sizeof err));
  KORImageFree(&im);
  const char* theirs[][2] = {{"t.bmp", ""},           {"t8.bmp", "-colors 200 -type Palette"},
                             {"r8.bmp", "-colors 60 -compress RLE"}, {"t.pcx", ""},
                             {"t8.pcx", "-colors 100"},  {"t.tga", ""},
                             {"r.tga", "-compress RLE"}, {"t.png", ""},
                             {"t8.png", "-colors 50"},   {"t.tif", "-compress none"},
                             {"z.tif", "-compress zip"}, {"t.gif", ""},
                             {"t.jpg", "-quality 95"}};
  for (auto& c : theirs) {
    SCOPED_TRACE(std::string("theirs ") + c[0] + " " + c[1]);
    const std::string name = dir + "/" + c[0];
    ASSERT_EQ(system(("convert '" + src + "' " + c[1] + " '" + name + "' 2>/dev/null").c_str()), 0);
    const KORImageFormat* f = KORImageFormatByExt(strrchr(c[0], '.'));
    KORImage back = {};
    ASSERT_TRUE(KORImageLoad(f, name.c_str(), &back, err, sizeof err)) << err;
    // Our reading is compared with ImageMagick's reading of the same file, not with p24, since
    // -colors reduces the colours and JPEG loses detail.
    const std::vector<uint8_t> want = MagickRgb(name);
    // 31 by 19 pixels of three bytes each: 1767 bytes.
    ASSERT_EQ(want.size(), (size_t)31 * 19 * 3);
    int most = 0;
    for (uint32_t y = 0; y < 19; y++)
      for (uint32_t x = 0; x < 31; x++) {
        uint8_t got[3];
        Rgb(back, x, y, got);
        for (int k = 0; k < 3; k++) most = std::max(most, abs(got[k] - want[(y * 31 + x) * 3 + k]));
      }
    // JPEG decoders may differ by a step or two in rounding.
    EXPECT_LE(most, strstr(c[0], ".jpg") ? 3 : 0);
    KORImageFree(&back);
  }
  // LZW-coded TIFF is refused as an input.
  const std::string lzw = dir + "/lzw.tif";
  ASSERT_EQ(system(("convert '" + src + "' -compress LZW '" + lzw + "' 2>/dev/null").c_str()), 0);
  // The LZW-coded TIFF must fail to open, while the zip-coded one written above opens with the
  // same arguments.
  EXPECT_FALSE(GFileOpen(lzw.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr, nullptr, nullptr));
  GFile* g = GFileOpen((dir + "/z.tif").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr,
                       nullptr, nullptr);
  EXPECT_TRUE(g) << "other codings are read";
  GFileClose(g);
}

}  // namespace
