// The Wender encoder through its library interface: files read back with a
// plain reading of the format, lossless round trips, sound tracks of every
// coding, the data rate control, and the output's safety.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "clips.h"
#include "korutil/korutil.h"
#include "test_util.h"
#include "wdr_walk.h"

namespace {

std::vector<std::string> g_errors;
int32_t Collect(const char* text, int32_t level) {
  if (level == 2) g_errors.push_back(text);
  return 0;
}

struct Options {
  uint32_t flags = 0;
  int32_t dataRate = 0, quality = 0, threads = 1;
  int32_t rate = -6667;  // 15 frames per second
  std::vector<std::pair<int32_t, CSFile*>> sound;
};

uint32_t Encode(const std::string& path, uint32_t w, uint32_t h, const std::vector<TestFrame>& frames,
                const Options& o) {
  g_errors.clear();
  WendMake* m = WendMakeOpen(path.c_str(), (int32_t)w, (int32_t)h, o.rate, o.flags, o.dataRate, o.quality,
                             o.threads, Collect);
  if (!m) return 0;
  for (auto [t, c] : o.sound) EXPECT_EQ(WendMakeSound(m, t, c), 1);
  for (const TestFrame& f : frames)
    EXPECT_EQ(WendMakePutFrame(m, f.pixels.data(), (int32_t)w, f.palette.data()), 1);
  return WendMakeClose(m, 0);
}

// Checks the container rules every file keeps.
void CheckContainer(const std::vector<uint8_t>& file, const WdrWalk& w) {
  EXPECT_EQ(w.frameStart % 4, 0u);
  uint64_t total = w.frameStart;
  for (uint32_t s : w.sizes) {
    EXPECT_EQ(s % 4, 0u);
    total += s;
  }
  EXPECT_EQ(total, file.size());
  for (int t = 0; t < 4; t++) {
    const uint32_t leaves = WdrWalkLeaves(w.trees[t]);
    const uint32_t want = !w.trees[t].present ? 12 : leaves == 1 ? 20 : 16 + 8 * (leaves - 1);
    EXPECT_EQ(w.treeSize[t], want) << "tree " << t;
  }
}

class EncoderTest : public ::testing::Test {
 protected:
  std::string dir = TestTempDir();
};

TEST_F(EncoderTest, LosslessRoundTrip) {
  struct Case {
    const char* what;
    uint32_t w, h, frames, flags;
    bool natural;
    int32_t threads;
  } cases[] = {
      {"4x4, one frame", 4, 4, 1, 0, false, 1},
      {"cartoon 64x48", 64, 48, 12, 0, false, 1},
      {"cartoon 36x20 WDR2", 36, 20, 8, WENDMAKE_WDR2, false, 2},
      {"natural 96x64 ring", 96, 64, 10, WENDMAKE_RING, true, 2},
      {"cartoon ring WDR2", 40, 32, 6, WENDMAKE_RING | WENDMAKE_WDR2, false, 1},
      {"natural one frame ring", 32, 16, 1, WENDMAKE_RING, true, 1},
      {"natural 160x120", 160, 120, 6, 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TestFrame> in = c.natural ? TestNatural(c.w, c.h, c.frames, 3, 1) : TestCartoon(c.w, c.h, c.frames);
    const std::string path = dir + "/l.wdr";
    Options o;
    o.flags = c.flags;
    o.threads = c.threads;
    const uint32_t size = Encode(path, c.w, c.h, in, o);
    ASSERT_GT(size, 0u) << (g_errors.empty() ? "" : g_errors[0]);
    const std::vector<uint8_t> file = TestReadFile(path);
    ASSERT_EQ(file.size(), size);
    WdrWalk w;
    ASSERT_TRUE(WdrWalkFile(file, &w)) << w.error;
    EXPECT_STREQ(w.magic, c.flags & WENDMAKE_WDR2 ? "WDR2" : "WDR4");
    EXPECT_EQ(w.width, c.w);
    EXPECT_EQ(w.height, c.h);
    EXPECT_EQ(w.frames, c.frames);
    EXPECT_EQ(w.rate, -6667);
    EXPECT_EQ(w.flags, c.flags & WENDMAKE_RING ? 1u : 0u);
    CheckContainer(file, w);
    for (uint32_t f = 0; f < c.frames; f++) {
      ASSERT_EQ(w.pictures[f], in[f].pixels) << "frame " << f;
      ASSERT_EQ(w.palettes[f], TestShown(in[f].palette)) << "frame " << f;
      EXPECT_EQ(w.types[f] & 1, f == 0 || in[f].palette != in[f - 1].palette ? 1 : 0) << "frame " << f;
    }
    if (c.flags & WENDMAKE_RING) {
      EXPECT_EQ(w.pictures[c.frames], in[0].pixels);
      EXPECT_EQ(w.palettes[c.frames], TestShown(in[0].palette));
    }
  }
}

// Sizes that are no multiple of 4 are stored whole blocks large, the last
// column and row repeated; line-doubled and interlaced files store every
// other line.
TEST_F(EncoderTest, StoredSize) {
  struct Case {
    uint32_t w, h, flags, storedW, storedH, lineStep;
  } cases[] = {
      {37, 21, 0, 40, 24, 1},
      {16, 40, WENDMAKE_INTERLACE, 16, 20, 2},
      {8, 10, WENDMAKE_DOUBLE, 8, 8, 2},
  };
  for (const Case& c : cases) {
    const std::vector<TestFrame> in = TestCartoon(c.w, c.h, 3);
    const std::string path = dir + "/s.wdr";
    Options o;
    o.flags = c.flags;
    ASSERT_GT(Encode(path, c.w, c.h, in, o), 0u);
    WdrWalk w;
    ASSERT_TRUE(WdrWalkFile(TestReadFile(path), &w)) << w.error;
    EXPECT_EQ(w.width, c.storedW);
    EXPECT_EQ(w.height, c.storedH);
    EXPECT_EQ(w.flags, (c.flags & WENDMAKE_INTERLACE ? 2u : 0u) | (c.flags & WENDMAKE_DOUBLE ? 4u : 0u));
    for (uint32_t f = 0; f < 3; f++)
      for (uint32_t y = 0; y < c.storedH; y++)
        for (uint32_t x = 0; x < c.storedW; x++) {
          uint32_t sy = y * c.lineStep;
          if (sy >= c.h) sy = (c.h - 1) / c.lineStep * c.lineStep;
          const uint32_t sx = x < c.w ? x : c.w - 1;
          ASSERT_EQ(w.pictures[f][(size_t)y * c.storedW + x], in[f].pixels[(size_t)sy * c.w + sx])
              << c.w << "x" << c.h << " frame " << f << " at " << x << "," << y;
        }
  }
}

// A still picture: every frame after the first is one skip run.
TEST_F(EncoderTest, StillFramesSkipEverything) {
  std::vector<TestFrame> in = TestNatural(64, 64, 1, 0, 0);
  in.resize(5, in[0]);
  const std::string path = dir + "/still.wdr";
  ASSERT_GT(Encode(path, 64, 64, in, Options()), 0u);
  WdrWalk w;
  ASSERT_TRUE(WdrWalkFile(TestReadFile(path), &w)) << w.error;
  for (uint32_t f = 1; f < 5; f++) {
    EXPECT_EQ(w.sizes[f], 4u) << f;
    EXPECT_EQ(w.pictures[f], in[0].pixels);
  }
}

// Seven tracks of every coding: raw and delta-coded sound comes back as it
// went in, transform-coded sound close to it; a frame carries a chunk of
// every track or of none; the header's largest chunks are exact.
TEST_F(EncoderTest, SevenSoundTracks) {
  struct Track {
    uint32_t rate, channels, bits;
    int32_t compression;
  } tracks[7] = {
      {8000, 1, 8, -1},     {11025, 2, 16, 0}, {22050, 1, 16, 104}, {11025, 2, 8, 0},
      {16000, 2, 16, -1}, {44100, 2, 16, 104}, {16000, 1, 16, 0},
  };
  const uint32_t frames = 20;  // 15 frames a second
  const std::vector<TestFrame> in = TestCartoon(32, 32, frames);
  Options o;
  std::vector<std::vector<uint8_t>> pcm(7);
  uint32_t pass[7];
  for (int t = 0; t < 7; t++) {
    const Track& k = tracks[t];
    const std::string wav = dir + "/t" + std::to_string(t) + ".wav";
    // Shorter than the video for track 3: silence follows.
    pcm[t] = TestSoundFile(wav, k.rate, k.channels, k.bits, t == 3 ? k.rate / 2 : k.rate * 2, (uint32_t)t);
    CSFile* c = CSFileOpen(wav.c_str(), k.compression, 0, 0, 0, frames * 1000 / 15, 0, 0, 0, 0, 0, 0, 0, 0,
                           nullptr);
    ASSERT_TRUE(c) << t;
    pass[t] = c->pass;
    o.sound.push_back({t, c});
  }
  const std::string path = dir + "/sound.wdr";
  ASSERT_GT(Encode(path, 32, 32, in, o), 0u) << (g_errors.empty() ? "" : g_errors[0]);
  const std::vector<uint8_t> file = TestReadFile(path);
  WdrWalk w;
  ASSERT_TRUE(WdrWalkFile(file, &w)) << w.error;
  CheckContainer(file, w);
  for (uint32_t f = 0; f < frames; f++) {
    EXPECT_EQ(w.pictures[f], in[f].pixels);
    const uint32_t sound = w.types[f] >> 1;
    EXPECT_TRUE(sound == 0 || sound == 0x7F) << "frame " << f << " has chunks " << sound;
  }
  for (int t = 0; t < 7; t++) {
    SCOPED_TRACE(t);
    const Track& k = tracks[t];
    uint32_t descriptor = k.rate | 1u << 30 | (k.channels == 2 ? 1u << 28 : 0) | (k.bits == 16 ? 1u << 29 : 0);
    if (k.compression >= 0) descriptor |= 1u << 31;
    if (k.compression >= 100) descriptor |= 1u << 27;
    EXPECT_EQ(w.track[t], descriptor);
    uint32_t largest = 0;
    for (const std::vector<uint32_t>& d : w.chunkDecoded) largest = std::max(largest, d[t]);
    EXPECT_EQ(w.soundMax[t], largest);
    // The sound of the video's length (as the compressor took it, in whole
    // milliseconds), the last raw chunk completed to 4 bytes.
    const size_t length = pass[t];
    const std::vector<uint8_t>& got = w.sound[t];
    ASSERT_GE(got.size(), length);
    if (k.compression < 0) {
      EXPECT_EQ(got.size(), (length + 3) & ~(size_t)3);
    }
    if (k.compression >= 100) {
      double signal = 0, noise = 0;
      const int16_t* a = (const int16_t*)pcm[t].data();
      const int16_t* b = (const int16_t*)got.data();
      for (size_t i = 0; i < length / 2; i++) {
        signal += (double)a[i] * a[i];
        noise += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
      }
      EXPECT_GT(10 * log10(signal / noise), 8.0);  // noise bursts at quality 4
      continue;
    }
    std::vector<uint8_t> want = pcm[t];
    want.resize(length, k.bits == 8 ? 0x80 : 0);  // the end of a short source is silence
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "sound differs";
  }
}

// Each second of a lossy file stays within 10 % of the data rate.
TEST_F(EncoderTest, DataRateHeldPerSecond) {
  const uint32_t w = 160, h = 120, frames = 60;
  const std::vector<TestFrame> in = TestNatural(w, h, frames, 2, 1);
  const std::string lossless = dir + "/full.wdr";
  const uint32_t full = Encode(lossless, w, h, in, Options());
  ASSERT_GT(full, 0u);
  for (int32_t rate : {(int32_t)(full / 4 / 4), (int32_t)(full / 4 / 10)}) {
    SCOPED_TRACE(rate);
    Options o;
    o.dataRate = rate;
    o.threads = 2;
    const std::string path = dir + "/rate.wdr";
    ASSERT_GT(Encode(path, w, h, in, o), 0u) << (g_errors.empty() ? "" : g_errors[0]);
    WdrWalk wk;
    ASSERT_TRUE(WdrWalkFile(TestReadFile(path), &wk)) << wk.error;
    for (uint32_t s = 0; s < frames / 15; s++) {
      uint64_t bytes = 0;
      for (uint32_t f = s * 15; f < s * 15 + 15; f++) bytes += wk.sizes[f];
      EXPECT_NEAR((double)bytes, (double)rate, rate * 0.1) << "second " << s;
    }
    // The pictures stay close to the input.
    double err = 0;
    for (uint32_t f = 0; f < frames; f++) {
      const std::vector<uint8_t> shown = TestShown(in[f].palette);
      for (size_t i = 0; i < in[f].pixels.size(); i++)
        for (int c = 0; c < 3; c++) {
          const double d = (double)wk.palettes[f][3 * wk.pictures[f][i] + c] - shown[3 * in[f].pixels[i] + c];
          err += d * d;
        }
    }
    const double psnr = 10 * log10(255.0 * 255.0 / (err / ((double)frames * w * h * 3)));
    printf("  %d bytes a second: PSNR %.1f dB\n", rate, psnr);
    EXPECT_GT(psnr, 20.0);
  }
}

TEST_F(EncoderTest, QualitySetsSize) {
  const std::vector<TestFrame> in = TestNatural(96, 64, 8, 1, 1);
  std::vector<uint32_t> sizes;
  for (int32_t q : {10, 50, 90}) {
    Options o;
    o.quality = q;
    sizes.push_back(Encode(dir + "/q.wdr", 96, 64, in, o));
  }
  const uint32_t lossless = Encode(dir + "/q.wdr", 96, 64, in, Options());
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LE(sizes[1], sizes[2]);
  EXPECT_LE(sizes[2], lossless);
  EXPECT_LT(sizes[0], lossless / 2);
}

// Failures leave no file behind, and an older file of the name stays as it
// was until a new one is complete.
TEST_F(EncoderTest, FailuresAndOutputSafety) {
  g_errors.clear();
  EXPECT_EQ(WendMakeOpen((dir + "/a.wdr").c_str(), 0, 10, -6667, 0, 0, 0, 1, Collect), nullptr);
  EXPECT_EQ(WendMakeOpen((dir + "/a.wdr").c_str(), 9000, 10, -6667, 0, 0, 0, 1, Collect), nullptr);
  EXPECT_EQ(WendMakeOpen((dir + "/a.wdr").c_str(), 8, 8, -6667, WENDMAKE_INTERLACE | WENDMAKE_DOUBLE, 0, 0, 1,
                         Collect),
            nullptr);
  EXPECT_EQ(g_errors.size(), 3u);

  const std::string path = dir + "/keep.wdr";
  TestWriteFile(path, "old", 3);
  // No frames; cancelled; a folder that does not exist.
  WendMake* m = WendMakeOpen(path.c_str(), 8, 8, -6667, 0, 0, 0, 1, Collect);
  ASSERT_TRUE(m);
  EXPECT_EQ(WendMakeClose(m, 0), 0u);
  const std::vector<TestFrame> in = TestCartoon(8, 8, 2);
  m = WendMakeOpen(path.c_str(), 8, 8, -6667, 0, 0, 0, 1, Collect);
  ASSERT_TRUE(m);
  WendMakePutFrame(m, in[0].pixels.data(), 8, in[0].palette.data());
  EXPECT_EQ(WendMakeClose(m, 1), 0u);
  EXPECT_EQ(TestReadFile(path), std::vector<uint8_t>({'o', 'l', 'd'}));
  g_errors.clear();
  EXPECT_EQ(Encode(dir + "/none/x.wdr", 8, 8, in, Options()), 0u);
  EXPECT_EQ(g_errors.size(), 1u);
  // Only the file itself is left in the folder.
  ASSERT_GT(Encode(path, 8, 8, in, Options()), 0u);
  EXPECT_EQ(system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);
}

}  // namespace
