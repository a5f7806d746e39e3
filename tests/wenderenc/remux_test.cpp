// Re-muxing Wender files: the pictures stay bit-exact, the track table and
// the sound follow the request, the chunks are scheduled as a new file's,
// and a failure leaves nothing behind.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "clips.h"
#include "korutil/korutil.h"
#include "test_util.h"
#include "wdr_walk.h"
#include "wenderenc/remux.h"

namespace {

std::vector<std::string> g_errors;
int32_t Collect(const char* text, int32_t level) {
  if (level == 2) g_errors.push_back(text);
  return 0;
}

constexpr uint32_t kW = 32, kH = 32, kFrames = 20;
constexpr int32_t kRate = -6667;  // 15 frames per second
constexpr int32_t kMs = kFrames * 1000 / 15;

// A source: a WAV file made for the test and the coding to store it with.
struct Source {
  uint32_t rate, channels, bits;
  int32_t compression;
};
const Source kSources[] = {
    {8000, 1, 8, -1},      // raw
    {11025, 2, 16, 0},     // delta, exact
    {22050, 1, 16, 104},   // transform
    {16000, 2, 16, -1},    // raw 16-bit stereo
};

class RemuxTest : public ::testing::Test {
 protected:
  std::string dir = TestTempDir();
  std::vector<TestFrame> clip = TestCartoon(kW, kH, kFrames);
  std::vector<std::vector<uint8_t>> pcm;

  void SetUp() override {
    for (size_t i = 0; i < std::size(kSources); i++)
      pcm.push_back(TestSoundFile(Wav(i), kSources[i].rate, kSources[i].channels, kSources[i].bits,
                                  kSources[i].rate * 2, (uint32_t)i + 1));
  }
  std::string Wav(size_t i) const { return dir + "/s" + std::to_string(i) + ".wav"; }
  CSFile* Open(size_t i) const {
    return CSFileOpen(Wav(i).c_str(), kSources[i].compression, 0, 0, 0, kMs, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  }
  // Encodes the clip with source tracks[t] (or none: -1) on track t.
  std::string Encode(const std::string& name, const std::vector<int>& tracks, uint32_t flags = 0,
                     int32_t rate = kRate) {
    const std::string path = dir + "/" + name;
    WendMake* m = WendMakeOpen(path.c_str(), kW, kH, rate, flags, 0, 0, 1, Collect);
    EXPECT_TRUE(m);
    for (size_t t = 0; t < tracks.size(); t++)
      if (tracks[t] >= 0) {
        EXPECT_EQ(WendMakeSound(m, (int32_t)t, Open((size_t)tracks[t])), 1);
      }
    for (const TestFrame& f : clip) WendMakePutFrame(m, f.pixels.data(), kW, f.palette.data());
    EXPECT_GT(WendMakeClose(m, 0), 0u);
    return path;
  }
  // Re-muxes in as out with source add[t] (-1: none) on track t.
  uint32_t Remux(const std::string& in, const std::string& out, const std::vector<int>& add, uint32_t remove) {
    CSFile* sound[WENDREMUX_TRACKS] = {};
    for (size_t t = 0; t < add.size(); t++)
      if (add[t] >= 0) sound[t] = Open((size_t)add[t]);
    g_errors.clear();
    return WendMakeRemux(in.c_str(), out.c_str(), sound, remove, Collect);
  }
  static WdrWalk Walk(const std::string& path) {
    WdrWalk w;
    EXPECT_TRUE(WdrWalkFile(TestReadFile(path), &w)) << path << ": " << w.error;
    return w;
  }
};

// A track's sound without the ring frame's repeat of frame 0's chunk.
std::vector<uint8_t> Body(const WdrWalk& w, uint32_t t) {
  std::vector<uint8_t> s = w.sound[t];
  if (w.flags & 1) s.resize(s.size() - w.chunkDecoded.back()[t]);
  return s;
}

// Signal to noise of b against a, 16-bit samples over a's length, in dB.
double Snr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
    const double x = (int16_t)(a[i] | a[i + 1] << 8), y = (int16_t)(b[i] | b[i + 1] << 8);
    signal += x * x;
    noise += (x - y) * (x - y);
  }
  return noise ? 10 * log10(signal / noise) : 200;
}

TEST_F(RemuxTest, TracksKeptRemovedReplacedAdded) {
  struct Case {
    const char* what;
    uint32_t flags;
    std::vector<int> add;  // source on track t, -1 none
    uint32_t remove;
    // Per track after the re-mux: -1 none, -2 the input's own, else the source.
    std::vector<int> want;
  } cases[] = {
      {"keep all", 0, {}, 0, {-2, -1, -2, -2, -1, -1, -1}},
      {"remove the delta track", 0, {}, 1u << 2, {-2, -1, -1, -2, -1, -1, -1}},
      {"replace raw with raw stereo", 0, {3}, 0, {3, -1, -2, -2, -1, -1, -1}},
      {"add delta on 6, ring", WENDMAKE_RING, {-1, -1, -1, -1, -1, -1, 1}, 0, {-2, -1, -2, -2, -1, -1, 1}},
      {"remove all", WENDMAKE_RING, {}, 0x7F, {-1, -1, -1, -1, -1, -1, -1}},
      {"seven tracks", 0, {-1, 0, -1, -1, 1, 2, 3}, 0, {-2, 0, -2, -2, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tracks 0 raw, 2 delta, 3 transform.
    const std::string in = Encode("in.wdr", {0, -1, 1, 2}, c.flags);
    const std::vector<uint8_t> before = TestReadFile(in);
    const WdrWalk a = Walk(in);
    const std::string out = dir + "/out.wdr";
    const uint32_t size = Remux(in, out, c.add, c.remove);
    ASSERT_GT(size, 0u) << (g_errors.empty() ? "" : g_errors[0]);
    EXPECT_EQ(TestReadFile(in), before);
    const std::vector<uint8_t> file = TestReadFile(out);
    ASSERT_EQ(file.size(), size);
    const WdrWalk b = Walk(out);
    ASSERT_EQ(b.entries, a.entries);
    uint64_t total = b.frameStart;
    for (uint32_t s : b.sizes) total += s;
    EXPECT_EQ(total, file.size());
    uint32_t present = 0;
    for (uint32_t t = 0; t < 7; t++) present |= (c.want[t] != -1 ? 1u : 0u) << t;
    for (uint32_t f = 0; f < a.entries; f++) {
      ASSERT_EQ(b.pictures[f], a.pictures[f]) << "frame " << f;
      ASSERT_EQ(b.palettes[f], a.palettes[f]) << "frame " << f;
      ASSERT_EQ(b.types[f] & 1, a.types[f] & 1) << "frame " << f;
      const uint32_t chunks = b.types[f] >> 1;
      EXPECT_TRUE(chunks == 0 || chunks == present) << "frame " << f << " has chunks " << chunks;
    }
    for (uint32_t t = 0; t < 7; t++) {
      SCOPED_TRACE("track " + std::to_string(t));
      const int w = c.want[t];
      if (w == -1) {
        EXPECT_EQ(b.track[t], 0u);
        EXPECT_EQ(b.soundMax[t], 0u);
        continue;
      }
      ASSERT_NE(b.track[t], 0u);
      uint32_t largest = 0;
      for (const std::vector<uint32_t>& d : b.chunkDecoded) largest = std::max(largest, d[t]);
      EXPECT_EQ(b.soundMax[t], largest);
      if (w == -2) {
        EXPECT_EQ(b.track[t], a.track[t]);
        const std::vector<uint8_t> was = Body(a, t), now = Body(b, t);
        ASSERT_GE(now.size(), was.size() - 4);
        if (a.track[t] & 0x08000000u)
          EXPECT_GT(Snr(was, now), 20.0);  // coded again at the finest level
        else
          EXPECT_TRUE(std::equal(was.begin(), was.end() - 4, now.begin())) << "sound differs";
        continue;
      }
      const Source& s = kSources[w];
      EXPECT_EQ(b.track[t] & 0xFFFFFF, s.rate);
      const std::vector<uint8_t>& want = pcm[(size_t)w];
      const std::vector<uint8_t> now = Body(b, t);
      const size_t n = std::min(now.size(), want.size());
      ASSERT_GT(n, (size_t)s.rate * s.channels * s.bits / 8);  // more than a second
      if (s.compression >= 100)
        EXPECT_GT(Snr(want, now), 8.0);
      else
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + (long)n, now.begin())) << "sound differs";
    }
  }
}

// Sound added to a silent file is scheduled as the encoder schedules it: the
// result equals a file encoded with that sound from the start.
TEST_F(RemuxTest, SameAsFreshEncode) {
  for (uint32_t flags : {0u, (uint32_t)WENDMAKE_RING}) {
    SCOPED_TRACE(flags);
    const std::vector<int> tracks = {0, -1, 1, -1, 3};
    const std::string fresh = Encode("fresh.wdr", tracks, flags);
    const std::string silent = Encode("silent.wdr", {}, flags);
    ASSERT_GT(Remux(silent, silent, tracks, 0), 0u) << (g_errors.empty() ? "" : g_errors[0]);
    EXPECT_EQ(TestReadFile(silent), TestReadFile(fresh));
  }
}

// Damaged or unusable inputs: no output, no temporary left, the input as it
// was, and an error that names the file.
TEST_F(RemuxTest, FailuresLeaveNothing) {
  const std::string good = Encode("good.wdr", {0});
  const std::vector<uint8_t> bytes = TestReadFile(good);
  const std::string untimed = Encode("untimed.wdr", {}, 0, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // the input's bytes (empty: no file)
    std::string input;          // or an existing file
    std::vector<int> add;
    bool sameName;
  } cases[] = {
      {"missing input", {}, "", {}, false},
      {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + (long)bytes.size() / 2), "", {}, false},
      {"truncated in place", std::vector<uint8_t>(bytes.begin(), bytes.end() - 8), "", {}, true},
      {"not Wender", std::vector<uint8_t>(200, 'x'), "", {}, false},
      {"header only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 104), "", {}, false},
      {"sound on an untimed file", {}, untimed, {-1, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = dir + "/f";
    ASSERT_EQ(system(("rm -rf " + sub + " && mkdir " + sub).c_str()), 0);
    std::string in = c.input.empty() ? sub + "/in.wdr" : c.input;
    if (!c.file.empty()) TestWriteFile(in, c.file.data(), c.file.size());
    const std::vector<uint8_t> was = TestReadFile(in);
    const std::string out = c.sameName ? in : sub + "/out.wdr";
    EXPECT_EQ(Remux(in, out, c.add, 0), 0u);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find(in), std::string::npos) << g_errors[0];
    EXPECT_EQ(TestReadFile(in), was);
    std::vector<std::string> left = TestListDir(sub);
    EXPECT_EQ(left, c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{"in.wdr"});
  }
}

}  // namespace
