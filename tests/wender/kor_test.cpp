// kor info and kor convert on Wender files: every vector's pictures as
// PNG and every track as WAV, the picture names, and the errors.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "wdr_build.h"
#include "wender_util.h"

namespace {

// Kor runs the kor binary from KOR_BIN_DIR through the shell, with env placed in front as variable
// assignments. Its standard output and errors go to the files out and err in the temp dir, which
// every call overwrites, and are copied into out and errors when those are given. The result is
// the exit status when the process ended normally, else -1, for example when a signal killed it.
int Kor(const std::string& args, std::string* out = nullptr, std::string* errors = nullptr,
        const std::string& env = "") {
  std::string dir = TestTempDir();
  std::string cmd = env + " " + std::string(KOR_BIN_DIR) + "/kor " + args + " >" + dir + "/out 2>" + dir + "/err";
  int rc = system(cmd.c_str());
  std::vector<unsigned char> o = TestReadFile(dir + "/out"), e = TestReadFile(dir + "/err");
  if (out) out->assign(o.begin(), o.end());
  if (errors) errors->assign(e.begin(), e.end());
  // system() returns a wait status; WIFEXITED and WEXITSTATUS decode it into the program's own
  // exit code.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// An 8-bit indexed PNG: its palette (768 bytes) and pixels.
bool ReadPng(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* palette,
             std::vector<uint8_t>* pixels) {
  // libpng's simplified API needs a zeroed png_image with its version set before begin_read.
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  bool indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  // Only a colour-mapped image of exactly 256 entries is accepted, so the palette read back is
  // always 768 bytes. Anything else is freed and reported as false.
  if (!indexed || image.colormap_entries != 256) {
    png_image_free(&image);
    return false;
  }
  // PNG_FORMAT_RGB_COLORMAP keeps one index byte per pixel and writes the colormap as 3-byte RGB
  // entries, matching the 768-byte palette buffer.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  *width = image.width;
  *height = image.height;
  // For this format PNG_IMAGE_SIZE is width * height bytes. The row stride of 0 passed below means
  // tightly packed rows.
  pixels->assign(PNG_IMAGE_SIZE(image), 0);
  palette->assign(768, 0);
  bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, palette->data()) != 0;
  return ok;
}

// With no '/' in the path, rfind gives npos, npos + 1 wraps to 0, and the whole path is returned.
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The name kor is expected to give picture i of n. A single picture keeps the plain stem;
// otherwise i is zero-padded to the digit count of n - 1. For n = 12 and i = 9, last is "11" and
// number is "9", so one '0' is added, giving stem + "09.png".
std::string Numbered(const std::string& stem, size_t i, size_t n) {
  if (n == 1) return stem + ".png";
  std::string last = std::to_string(n - 1), number = std::to_string(i);
  return stem + std::string(last.size() - number.size(), '0') + number + ".png";
}

// For each vector, kor convert must write one PNG per frame whose size, palette and indices all
// equal the reference .wfr decode.
TEST(WendKor, EveryVectorToPngs) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestWfr want;
    ASSERT_TRUE(TestWfrRead(TestReadFile(name + ".wfr"), &want));
    // The output argument is stem.png, and kor derives the numbered picture names from it.
    std::string stem = TestTempDir() + "/" + Base(name);
    std::string errors;
    ASSERT_EQ(Kor("convert " + name + ".wdr " + stem + ".png", nullptr, &errors), 0) << errors;
    size_t n = want.pictures.size();
    for (size_t i = 0; i < n; i++) {
      uint32_t width, height;
      std::vector<uint8_t> palette, pixels;
      ASSERT_TRUE(ReadPng(Numbered(stem, i, n), &width, &height, &palette, &pixels)) << "frame " << i;
      EXPECT_EQ(width, want.width);
      EXPECT_EQ(height, want.height);
      EXPECT_EQ(palette, want.palettes[i]) << "frame " << i;
      EXPECT_EQ(pixels, want.pictures[i]) << "frame " << i;
    }
    // Nothing but the pictures.
    EXPECT_FALSE(PlatFileExists((stem + ".png").c_str()) && n > 1);
  }
}

// Tracks 0 to 6 are tried. A track with no reference .tN.wav is skipped; each present one is
// converted with --track and compared on rate, channels, bits and length.
TEST(WendKor, EveryTrackToWav) {
  for (const std::string& name : WendVectors()) {
    for (int t = 0; t < 7; t++) {
      TestWav want, got;
      if (!TestReadWav(TestReadFile(name + ".t" + std::to_string(t) + ".wav"), &want)) continue;
      SCOPED_TRACE(name + " track " + std::to_string(t));
      std::string out = TestTempDir() + "/t.wav", errors;
      ASSERT_EQ(Kor("convert " + name + ".wdr " + out + " --track " + std::to_string(t), nullptr, &errors), 0)
          << errors;
      ASSERT_TRUE(TestReadWav(TestReadFile(out), &got));
      EXPECT_EQ(got.rate, want.rate);
      EXPECT_EQ(got.channels, want.channels);
      EXPECT_EQ(got.bits, want.bits);
      ASSERT_EQ(got.data.size(), want.data.size());
      // Transform-coded tracks may differ by 2 in a sample.
      size_t far = 0;
      // Samples are read as little-endian signed 16-bit pairs, and those differing by more than 2
      // are counted. For 8-bit data the count is ignored, since those tracks must match byte for
      // byte.
      for (size_t i = 0; i + 1 < got.data.size(); i += 2) {
        int g = (int16_t)(got.data[i] | got.data[i + 1] << 8);
        int w = (int16_t)(want.data[i] | want.data[i + 1] << 8);
        far += abs(g - w) > 2;
      }
      if (want.bits == 8) {
        EXPECT_EQ(got.data, want.data);
      } else {
        EXPECT_EQ(far, 0u);
      }
    }
  }
}

// The output "-" with --wav sends the WAV to standard output, which Kor captures. Only the first
// vector with an 8-bit track 5 is checked, because that comparison is exact. The test returns
// there and fails if no vector qualifies.
TEST(WendKor, SoundToStandardOutput) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    TestWav want;
    if (!TestReadWav(TestReadFile(name + ".t5.wav"), &want) || want.bits != 8) continue;
    std::string out, errors;
    ASSERT_EQ(Kor("convert " + name + ".wdr - --wav --track 5", &out, &errors), 0) << errors;
    TestWav got;
    ASSERT_TRUE(TestReadWav(std::vector<unsigned char>(out.begin(), out.end()), &got)) << name;
    EXPECT_EQ(got.data, want.data) << name;
    return;
  }
  FAIL() << "no vector with an 8-bit track 5";
}

// A Wender file as the input of the encoders: re-encoded losslessly its
// pictures and palettes come back, its first track's sound leads the new
// file's track (silence after it up to the pictures' length); to Vorn, the
// frames and the sound come along.
TEST(WendKor, WenderAndVornFromAWenderFile) {
  const std::string name = TestVectorsDir() + "/wender/plain-3";
  TestWfr want;
  ASSERT_TRUE(TestWfrRead(TestReadFile(name + ".wfr"), &want));
  TestWav first;
  // Stops at the first track whose reference WAV reads with data; that is the sound the re-encoded
  // track 0 must begin with.
  for (int t = 0; t < WEND_TRACKS && first.data.empty(); t++)
    TestReadWav(TestReadFile(name + ".t" + std::to_string(t) + ".wav"), &first);
  ASSERT_FALSE(first.data.empty());
  const std::string dir = TestTempDir(), wdr = dir + "/again.wdr", wav = dir + "/again.wav";
  std::string errors, info;
  ASSERT_EQ(Kor("convert " + name + ".wdr " + wdr + " --lossless", nullptr, &errors), 0) << errors;
  WendPtr w(WendOpen(wdr.c_str(), WEND_OPEN_NOSCALE, -1));
  ASSERT_TRUE(w) << WendLastError();
  TestWfr got;
  TestDecodeFrames(w.get(), w->header.frames, &got);
  // The descriptor is saved before w.reset() closes the file, because WendTolerance needs it for
  // the sound comparison below.
  const uint32_t descriptor = w->header.track[0];
  w.reset();
  EXPECT_EQ(got.pictures, want.pictures);
  EXPECT_EQ(got.palettes, want.palettes);
  ASSERT_EQ(Kor("convert " + wdr + " " + wav + " --track 0", nullptr, &errors), 0) << errors;
  TestWav again;
  ASSERT_TRUE(TestReadWav(TestReadFile(wav), &again));
  EXPECT_EQ(again.rate, first.rate);
  // The new track may run longer, with silence up to the pictures' length, so only its first
  // first.data.size() bytes are compared.
  ASSERT_GE(again.data.size(), first.data.size());
  EXPECT_TRUE(TestSameSound(std::vector<uint8_t>(again.data.begin(), again.data.begin() + first.data.size()),
                            first.data, first.bits == 16, WendTolerance(descriptor)));

  // Converting the same input with a .vrn output gives a Vorn file. kor info on it must report the
  // frame count, followed by a space, and sound.
  const std::string vrn = dir + "/again.vrn";
  ASSERT_EQ(Kor("convert " + name + ".wdr " + vrn, nullptr, &errors), 0) << errors;
  ASSERT_EQ(Kor("info " + vrn, &info, &errors), 0) << errors;
  EXPECT_NE(info.find("Frames:          " + std::to_string(want.pictures.size()) + " "), std::string::npos) << info;
  EXPECT_NE(info.find("Sound:           yes"), std::string::npos) << info;
}

// kor info's Frames and Peak data rate lines must agree with what the library reports for the same
// file. A "ring frame" mention must appear exactly when the header has WEND_FILE_RING.
TEST(WendKor, InfoOnEveryVector) {
  for (const std::string& name : WendVectors()) {
    SCOPED_TRACE(name);
    std::string out, errors;
    ASSERT_EQ(Kor("info " + name + ".wdr", &out, &errors), 0) << errors;
    WendPtr w(WendOpen((name + ".wdr").c_str(), 0, -1));
    ASSERT_TRUE(w);
    EXPECT_NE(out.find("Frames:          " + std::to_string(w->header.frames)), std::string::npos) << out;
    EXPECT_NE(out.find("Peak data rate:  " + std::to_string(w->peakRate)), std::string::npos) << out;
    EXPECT_EQ(out.find("ring frame") != std::string::npos, (w->header.flags & WEND_FILE_RING) != 0);
  }
}

// A file of `frames` one-colour frames (the colour is the frame number).
std::vector<uint8_t> Solids(uint32_t frames) {
  TestWdr f;
  // Only tree 3 is present. Leaf i carries colour i in its high byte, and frame i's bits are just
  // the code of leaf i.
  f.trees.t[0].present = f.trees.t[1].present = f.trees.t[2].present = false;
  for (uint32_t i = 0; i < frames; i++) f.trees.t[3].leaves.push_back((uint16_t)(i << 8 | 59 << 2 | 3));
  for (uint32_t i = 0; i < frames; i++) {
    TestBits b;
    f.trees.t[3].PutLeaf(&b, i);
    // Only frame 0 has a palette chunk, setting entry 1; later frames keep that palette.
    f.frames.push_back(TestMakeFrame(i == 0 ? TestPaletteSet({{1, {63, 0, 0}}}) : std::vector<uint8_t>{}, {},
                                     b.Done()));
  }
  return f.Build();
}

TEST(WendKor, PictureNamesFollowTheFrameCount) {
  struct Case {
    uint32_t frames;
    std::vector<std::string> expect;
  };
  // Two frames or more take as many digits as the last index: 3 frames give o0 to o2, and 12
  // frames give o00 to o11.
  const Case cases[] = {{1, {"o.png"}}, {3, {"o0.png", "o2.png"}}, {12, {"o00.png", "o09.png", "o11.png"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::string dir = TestTempDir();
    std::vector<uint8_t> file = Solids(c.frames);
    ASSERT_TRUE(TestWriteFile(dir + "/in.wdr", file.data(), file.size()));
    std::string errors;
    ASSERT_EQ(Kor("convert " + dir + "/in.wdr " + dir + "/o.png", nullptr, &errors), 0) << errors;
    for (const std::string& n : c.expect) EXPECT_TRUE(PlatFileExists((dir + "/" + n).c_str())) << n;
    uint32_t width, height;
    std::vector<uint8_t> palette, pixels;
    ASSERT_TRUE(ReadPng(dir + "/" + c.expect.back(), &width, &height, &palette, &pixels));
    // The last picture is frame frames - 1, filled entirely with colour index frames - 1.
    EXPECT_EQ(pixels, std::vector<uint8_t>(16 * 8, (uint8_t)(c.frames - 1)));
    // Byte 3 is entry 1's red: the 6-bit 63 expands to 255.
    EXPECT_EQ(palette[3], 255);
  }
}

// The decoder's log lines with the ini's [Wender] Debug=1.
TEST(WendKor, DebugLog) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  std::string dir = TestTempDir();
  // 17 is the byte length of the ini text, without a terminating NUL.
  ASSERT_TRUE(TestWriteFile(dir + "/win.ini", "[Wender]\nDebug=1\n", 17));
  std::string errors;
  // With KOR_DEBUG=1 and KOR_INI naming that ini, the decoder's open and close lines must appear
  // on standard error with CRLF endings. With KOR_DEBUG=1 alone, no WendOpen line may appear.
  ASSERT_EQ(Kor("info " + names[0] + ".wdr", nullptr, &errors, "KOR_DEBUG=1 KOR_INI=" + dir + "/win.ini"), 0);
  EXPECT_NE(errors.find("WendOpen - file: " + names[0] + ".wdr\r\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("WendOpen returned: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("WendClose: "), std::string::npos) << errors;
  ASSERT_EQ(Kor("info " + names[0] + ".wdr", nullptr, &errors, "KOR_DEBUG=1"), 0);
  EXPECT_EQ(errors.find("WendOpen"), std::string::npos) << errors;
}

// Each failing command must exit with its expected code, 1 for file errors and 2 for bad
// arguments, and print its message. No command may leave a picture or a WAV behind.
TEST(WendKor, ErrorsLeaveNoOutput) {
  std::string dir = TestTempDir();
  // A file cut inside its frame data: the pictures before the cut are not
  // left behind either.
  std::vector<uint8_t> cut = Solids(5);
  // Removing the last 4 bytes cuts into frame 4, the last of five. Frames 0 to 3 could still be
  // decoded, and the check below shows their pictures were not kept.
  cut.resize(cut.size() - 4);
  ASSERT_TRUE(TestWriteFile(dir + "/cut.wdr", cut.data(), cut.size()));
  // A four-byte file, far too short for a header.
  ASSERT_TRUE(TestWriteFile(dir + "/notwender.wdr", "WDR3", 4));
  struct Case {
    std::string args, message;
    int code;
  };
  const Case cases[] = {
      {"convert " + dir + "/cut.wdr " + dir + "/o.png", "frame 4 cannot be read", 1},
      {"convert " + dir + "/notwender.wdr " + dir + "/o.png", "not a Wender file", 1},
      {"convert " + dir + "/missing.wdr " + dir + "/o.png", "No such file", 1},
      {"convert " + dir + "/cut.wdr " + dir + "/o.wav --track 0", "no sound track 0", 1},
      {"convert " + dir + "/cut.wdr " + dir + "/o.png --track 0", "--track cannot be used with a still-image output", 2},
      {"convert " + dir + "/cut.wdr " + dir + "/o.wav --track 9", "from 0 to 6", 2},
      {"info " + dir + "/notwender.wdr", "not a Wender file", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    EXPECT_EQ(Kor(c.args, nullptr, &errors), c.code) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  // o0.png and o3.png would be pictures of the cut file written before its failure; o.png and
  // o.wav are the single outputs.
  std::vector<std::string> left;
  for (const char* n : {"o.png", "o0.png", "o3.png", "o.wav"})
    if (PlatFileExists((dir + "/" + n).c_str())) left.push_back(n);
  EXPECT_TRUE(left.empty()) << left[0];
}

}  // namespace
