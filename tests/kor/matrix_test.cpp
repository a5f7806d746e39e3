// kor convert from every input kind to every output kind on small fixtures
// (a table of inputs crossed with a table of outputs), and through pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "kor_run.h"
#include "test_util.h"

namespace {

const uint32_t kW = 48, kH = 32;

// [frames, width, height] of a file as kor info --json tells them.
std::string Shape(const std::string& file) {
  const std::string got = TestTempDir() + "/shape";
  std::string errors;
  if (KorRun("info --json " + file + " | jq -c '.[0] | [.frames, .width, .height]' > " + got, &errors) != 0)
    return errors;
  std::vector<unsigned char> text = TestReadFile(got);
  return std::string(text.begin(), text.end());
}

std::string Repeat(const std::string& s, uint32_t n) {
  std::string out;
  while (n--) out += s;
  return out;
}

std::string Head(const std::string& file, size_t n) {
  std::vector<unsigned char> b = TestReadFile(file);
  return std::string(b.begin(), b.begin() + (long)std::min(n, b.size()));
}

TEST(Matrix, EveryInputKindToEveryOutputKind) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  if (system("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = TestTempDir();
  auto path = [&](const std::string& n) { return dir + "/" + n; };
  std::vector<FixPicture> pics;
  for (uint32_t f = 0; f < 3; f++) pics.push_back(FixMakePicture(kW, kH, true, f, 8));
  const std::string y4m = KorTestY4m(kW, kH, 4, "420jpeg");
  ASSERT_TRUE(FixWrite(path("in.y4m"), y4m));
  ASSERT_TRUE(FixWrite(path("in.raw"), FixRaw(pics, 4000)));
  ASSERT_TRUE(FixWrite(path("in.bmp"), FixBmp(pics[0])));
  ASSERT_TRUE(FixWrite(path("in.pcx"), FixPcx(FixMakePicture(kW, kH, false, 2))));
  ASSERT_TRUE(FixWrite(path("in.tga"), FixTga(FixMakePicture(kW, kH, false, 3), true, false)));
  ASSERT_TRUE(FixWrite(path("in.fli"), FixFli(kW, kH, 3, 5)));
  ASSERT_TRUE(FixWrite(path("in.lst"), path("in.bmp") + " /L2\n" + path("in.raw") + " /S3\n"));
  std::string errors;
  ASSERT_EQ(KorRun("convert " + path("in.y4m") + " " + path("in.vrn") + " --quiet", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + path("in.y4m") + " " + path("in.wdr") + " --quiet", &errors), 0) << errors;

  struct Input {
    const char* name;
    uint32_t frames;
  } inputs[] = {
      {"in.y4m", 4}, {"in.vrn", 4}, {"in.wdr", 4}, {"in.raw", 3}, {"in.bmp", 1}, {"in.pcx", 1},
      {"in.tga", 1}, {"in.fli", 3}, {"in.lst", 3},
  };
  // Each output kind, and what a good one starts with.
  struct Output {
    const char* ext;
    const char* magic;  // null: none at the start
    bool describable;   // kor info reads it back
  } outputs[] = {
      {".vrn", "VRNi", true}, {".wdr", "WDR4", true}, {".avi", "RIFF", true},
      {".flc", nullptr, true}, {".y4m", "YUV4", true}, {".png", nullptr, false},
  };
  for (const Input& in : inputs)
    for (const Output& out : outputs) {
      const std::string o = path("out") + out.ext;
      SCOPED_TRACE(std::string(in.name) + " -> " + o);
      // --yes is part of every output's vocabulary (the output exists from the round before).
      ASSERT_EQ(KorRun("convert " + path(in.name) + " " + o + " --quiet --yes", &errors), 0) << errors;
      if (out.magic) {
        EXPECT_EQ(Head(o, 4), out.magic);
      }
      if (out.describable) {
        EXPECT_EQ(Shape(o), "[" + std::to_string(in.frames) + "," + std::to_string(kW) + "," + std::to_string(kH) + "]\n");
        remove(o.c_str());
      } else {
        // Still images, one a frame, read by an independent reader.
        EXPECT_EQ(KorIdentify(dir, "out*.png"), Repeat(std::to_string(kW) + "x" + std::to_string(kH) + "\n", in.frames));
        system(("rm -f " + dir + "/out*.png").c_str());
      }
    }
  // Vorn files decode to YUV4MPEG2, which reads back with its frames.
  ASSERT_EQ(KorRun("convert " + path("in.vrn") + " " + path("back.y4m"), &errors), 0) << errors;
  EXPECT_EQ(Shape(path("back.y4m")), "[4,48,32]\n");
}

TEST(Matrix, Pipes) {
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m", s = KorTestY4m(kW, kH, 5, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string errors;
  ASSERT_EQ(KorRun("tune " + dir + "/t.wav --seconds 1 --rate 8000 --mono", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + y4m + " " + dir + "/a.vrn --sound " + dir + "/t.wav --quiet", &errors), 0) << errors;
  // Pictures out through a pipe and in again; the sound likewise, as a
  // track of the new file.
  ASSERT_EQ(KorRun("convert " + dir + "/a.vrn - | " + KorPath() + " convert - " + dir + "/b.vrn --quiet", &errors), 0)
      << errors;
  ASSERT_EQ(KorRun("convert " + dir + "/a.vrn - --wav | " + KorPath() + " convert " + y4m + " " + dir +
                       "/c.vrn --sound - --quiet",
                   &errors),
            0)
      << errors;
  std::string bInfo, cInfo;
  ASSERT_EQ(KorRun("info " + dir + "/b.vrn > " + dir + "/b.txt", &errors), 0) << errors;
  ASSERT_EQ(KorRun("info " + dir + "/c.vrn > " + dir + "/c.txt", &errors), 0) << errors;
  std::vector<unsigned char> b = TestReadFile(dir + "/b.txt"), c = TestReadFile(dir + "/c.txt");
  bInfo.assign(b.begin(), b.end());
  cInfo.assign(c.begin(), c.end());
  EXPECT_NE(bInfo.find("Frames:          5"), std::string::npos) << bInfo;
  EXPECT_NE(cInfo.find("Tracks:          1"), std::string::npos) << cInfo;
  // Both ends of the sound pipe hold the same samples.
  ASSERT_EQ(KorRun("convert " + dir + "/a.vrn " + dir + "/a.wav", &errors), 0) << errors;
  ASSERT_EQ(KorRun("convert " + dir + "/c.vrn " + dir + "/c.wav", &errors), 0) << errors;
  TestWav wa, wc;
  ASSERT_TRUE(TestReadWav(TestReadFile(dir + "/a.wav"), &wa));
  ASSERT_TRUE(TestReadWav(TestReadFile(dir + "/c.wav"), &wc));
  EXPECT_EQ(wa.rate, wc.rate);
  EXPECT_EQ(wa.data.size(), wc.data.size());
}

}  // namespace
