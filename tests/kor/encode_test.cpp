// kor convert IN.y4m OUT.vrn, run as a program: encoding, decoding back,
// luminance-only and alpha input, and the errors it reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kor_run.h"
#include "test_util.h"

namespace {

std::string Kor() { return std::string(KOR_BIN_DIR) + "/kor"; }

int RunKor(const std::string& args) {
  int r = system((Kor() + " " + args + " 2>/dev/null").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::string Y4m(uint32_t w, uint32_t h, uint32_t frames, const char* colour) {
  return KorTestY4m(w, h, frames, colour);
}

uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24;
}

struct Encode : ::testing::Test {
  std::string dir = TestTempDir();
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir + "/" + name;
    EXPECT_TRUE(TestWriteFile(path, data.data(), data.size()));
    return path;
  }
};

TEST_F(Encode, EncodesAndDecodesBack) {
  const std::string src = Y4m(37, 21, 4, "420jpeg");
  const std::string in = Write("in.y4m", src), vrn = dir + "/out.vrn", back = dir + "/back.y4m";
  ASSERT_EQ(RunKor("convert " + in + " " + vrn + " --rate 200000 --key 2 --window 3 --quiet"), 0);
  auto f = TestReadFile(vrn);
  ASSERT_GT(f.size(), 44u);
  EXPECT_EQ(Le32(f, 8), 4u);
  EXPECT_EQ(Le32(f, 20), 37u);
  EXPECT_EQ(Le32(f, 24), 21u);
  ASSERT_EQ(RunKor("convert " + vrn + " " + back), 0);
  auto out = TestReadFile(back);
  ASSERT_EQ(out.size(), src.size());
  // A generous rate keeps the luminance close.
  const size_t header = src.find('\n') + 1 + 6;
  double err = 0;
  for (uint32_t i = 0; i < 37 * 21; i++) err += abs((int)(uint8_t)src[header + i] - (int)out[header + i]);
  EXPECT_LT(err / (37 * 21), 3.0);
}

TEST_F(Encode, MonoInputMakesAGreyFileAndAlphaComesFromASecondStream) {
  const std::string in = Write("m.y4m", Y4m(16, 16, 2, "mono")), vrn = dir + "/m.vrn";
  ASSERT_EQ(RunKor("convert " + in + " " + vrn + " --quiet --fps 30000:1001"), 0);
  auto f = TestReadFile(vrn);
  ASSERT_GT(f.size(), 44u);
  EXPECT_EQ(Le32(f, 36), 0x20000u);
  EXPECT_EQ(Le32(f, 28), 30000u);
  const std::string pic = Write("p.y4m", Y4m(16, 16, 3, "420")), va = dir + "/a.vrn";
  ASSERT_EQ(RunKor("convert " + pic + " " + va + " --alpha " + in + " --scale 4"), 0);
  f = TestReadFile(va);
  EXPECT_EQ(Le32(f, 8), 2u);  // the shorter stream's length
  EXPECT_EQ(Le32(f, 36), 0x40100000u);
}

TEST_F(Encode, ReportsBadInput) {
  EXPECT_EQ(RunKor("convert " + Write("c.y4m", Y4m(8, 8, 1, "444")) + " " + dir + "/x.vrn"), 1);
  EXPECT_EQ(RunKor("convert " + Write("t.y4m", Y4m(8, 8, 2, "420").substr(0, 60)) + " " + dir + "/x.vrn"), 1);
  EXPECT_EQ(RunKor("convert " + Write("n.y4m", "not a stream\n") + " " + dir + "/x.vrn"), 1);
  EXPECT_EQ(RunKor("convert " + dir + "/missing.y4m " + dir + "/x.vrn"), 1);
  EXPECT_EQ(RunKor("convert " + Write("r.y4m", Y4m(8, 8, 1, "420")) + " " + dir + "/x.vrn --rate nope"), 2);
  EXPECT_TRUE(TestReadFile(dir + "/x.vrn").empty());
}

// A source damaged part way: the next frame is read while the one before is
// encoded, yet the error is told once, naming the file, after the frames
// before it; nothing is left unless asked, and then exactly those frames.
TEST_F(Encode, ASourceDamagedPartWayStopsAfterTheFramesBeforeIt) {
  const std::string in = Write("in.y4m", Y4m(48, 32, 8, "420jpeg")), whole = dir + "/whole.vrn";
  ASSERT_EQ(RunKor("convert " + in + " " + whole + " --rate 400000 --key 1 --quiet"), 0);
  auto f = TestReadFile(whole);
  ASSERT_GT(f.size(), 44u + 4 * 9);
  // Cut inside frame 5's record (the offsets follow the 44-byte header).
  const size_t cutAt = (Le32(f, 44 + 4 * 5) & ~1u) + 4;
  ASSERT_LT(cutAt, f.size());
  const std::string cut = Write("cut.vrn", std::string(f.begin(), f.begin() + (long)cutAt));
  const struct {
    const char* options;
    uint32_t kept;  // frames in the output, 0: none left
  } cases[] = {{"", 0}, {" --keep-partial", 5}, {" --keep-partial --threads 1", 5}};
  for (const auto& c : cases) {
    const std::string out = dir + "/o.vrn";
    remove(out.c_str());
    std::string errors;
    EXPECT_EQ(KorRun("convert " + cut + " " + out + " --quiet" + c.options, &errors), 1) << c.options;
    const size_t at = errors.find("cut.vrn");
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find("cut.vrn", errors.find('\n', at)), std::string::npos) << "told twice: " << errors;
    auto o = TestReadFile(out);
    if (!c.kept) {
      EXPECT_TRUE(o.empty()) << c.options;
      continue;
    }
    ASSERT_GT(o.size(), 44u) << c.options;
    EXPECT_EQ(Le32(o, 8), c.kept) << c.options;
  }
}

}  // namespace

namespace {

// The luminance planes of a stream KorTestY4m's way (4:2:0).
std::vector<std::vector<uint8_t>> Lumas(const std::vector<unsigned char>& d, uint32_t w, uint32_t h) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = std::find(d.begin(), d.end(), '\n') - d.begin() + 1;
  const size_t frame = (size_t)w * h + 2 * (size_t)((w + 1) / 2) * ((h + 1) / 2);
  for (i += 6; i + frame <= d.size(); i += frame + 6) out.emplace_back(d.begin() + i, d.begin() + i + (size_t)w * h);
  return out;
}

TEST_F(Encode, FlatLevelsAndMeanLuminanceSurviveARoundTrip) {
  // Every studio level once, steps of 3 between frames (larger than what
  // the encoder smooths away between frames).
  const uint32_t w = 32, h = 16;
  std::vector<int> levels;
  for (int start = 16; start < 19; start++)
    for (int v = start; v <= 235; v += 3) levels.push_back(v);
  std::string src = "YUV4MPEG2 W32 H16 F25:1 Ip A1:1 C420jpeg\n";
  for (int v : levels) src += "FRAME\n" + std::string(w * h, (char)v) + std::string(w * h / 2, (char)128);
  const std::string in = Write("flat.y4m", src), vrn = dir + "/flat.vrn", back = dir + "/flat_back.y4m";
  ASSERT_EQ(RunKor("convert " + in + " " + vrn + " --rate 2000000 --quiet"), 0);
  ASSERT_EQ(RunKor("convert " + vrn + " " + back), 0);
  auto got = Lumas(TestReadFile(back), w, h);
  ASSERT_EQ(got.size(), levels.size());
  for (size_t n = 0; n < levels.size(); n++)
    EXPECT_EQ(got[n], std::vector<uint8_t>(w * h, (uint8_t)levels[n])) << "level " << levels[n];

  // The demo's drawn scene, decoded to a stream, encoded again: the mean
  // luminance stays put.
  const std::string scene = dir + "/scene.vrn", source = dir + "/scene.y4m", again = dir + "/again.vrn",
                    result = dir + "/again.y4m";
  ASSERT_EQ(RunKor("demo --seconds 1 --size 320x192 --no-play --no-sound --quiet --rate 1000000 --out " + scene +
                   " >/dev/null"), 0);
  ASSERT_EQ(RunKor("convert " + scene + " " + source), 0);
  ASSERT_EQ(RunKor("convert " + source + " " + again + " --rate 500000 --quiet"), 0);
  ASSERT_EQ(RunKor("convert " + again + " " + result), 0);
  auto a = Lumas(TestReadFile(source), 320, 192), b = Lumas(TestReadFile(result), 320, 192);
  ASSERT_EQ(a.size(), b.size());
  double sa = 0, sb = 0;
  for (size_t n = 0; n < a.size(); n++)
    for (size_t i = 0; i < a[n].size(); i++) sa += a[n][i], sb += b[n][i];
  const double samples = (double)a.size() * a[0].size();
  EXPECT_NEAR(sb / samples, sa / samples, 0.2);
}

}  // namespace
