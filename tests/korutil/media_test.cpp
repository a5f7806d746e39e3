// Today's codings as inputs: VP8, VP9 and AV1 in WebM and MP4 decoded to
// the encoders' own reconstruction, frame order after jumps, refusals that
// name the coding, and sound through libsndfile, WebM and MP4.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "korutil/qt.h"
#include "korutil/webm.h"
#include "media_files.h"
#include "test_util.h"

namespace {

// The clip's size and length, shared by every test below; 12 frames at 25 fps last 480 ms, which
// is the WebM duration given in OpusSoundBesidePictures.
enum { kW = 64, kH = 48, kFrames = 12 };

// Each test gets a fresh temporary directory holding the test-pattern clip; the ASSERT in SetUp
// ends the test before its body runs if the clip cannot be written.
class MediaTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = TestTempDir();
    y4m = dir + "/clip.y4m";
    ASSERT_TRUE(TestWriteY4m(y4m, kW, kH, kFrames, 25));
  }
  std::string dir, y4m;
};

// One encoder setup: the tools to run, the encoder's arguments, and whether it makes 10-bit
// output, which changes the file names and the sample depth read back.
struct Coding {
  const char* name;
  const char* encoder;   // tool
  const char* encode;    // arguments before the output and input names
  const char* decoder;
  int deep;              // 10-bit
};

// Index 1 must stay the 8-bit VP9 row, because OpusSoundBesidePictures takes it by position; the
// MP4 test skips the VP8 row and both 10-bit rows.
const Coding kCodings[] = {
    {"VP8", "vpxenc", "--codec=vp8 --good --cpu-used=5 --target-bitrate=400", "vpxdec", 0},
    {"VP9", "vpxenc", "--codec=vp9 --good --cpu-used=8 --target-bitrate=400", "vpxdec", 0},
    {"AV1", "aomenc", "--cpu-used=9 --target-bitrate=400 --lag-in-frames=0", "aomdec", 0},
    {"VP9", "vpxenc", "--codec=vp9 --profile=2 --bit-depth=10 --input-bit-depth=8 --good --cpu-used=8", "vpxdec", 1},
    {"AV1", "aomenc", "--bit-depth=10 --input-bit-depth=8 --cpu-used=9 --lag-in-frames=0", "aomdec", 1},
};

// Encodes the clip (".webm" or ".ivf" by `ext`) and decodes the encoder's
// reconstruction to raw I420; false when the tools are missing.
bool Make(const Coding& c, const std::string& dir, const std::string& y4m, const char* ext, std::string* out,
          std::string* raw) {
  // Missing tools make the caller skip this row rather than fail.
  if (!TestHaveTool(c.encoder) || !TestHaveTool(c.decoder)) return false;
  // The "-10" suffix keeps the 8-bit and 10-bit rows of one coding from overwriting each other's
  // files, e.g. dir/VP9.webm and dir/VP9-10.webm.
  const std::string base = dir + "/" + c.name + (c.deep ? "-10" : "");
  *out = base + ext;
  *raw = base + ".yuv";
  // Only IVF output needs a switch; for ".webm" the encoder's default container is used.
  const std::string ivf = !strcmp(ext, ".ivf") ? " --ivf" : "";
  // EXPECT rather than ASSERT because this helper returns a bool; a failed encode still returns
  // true, and the caller's later checks report it.
  EXPECT_TRUE(TestRun(std::string(c.encoder) + " " + c.encode + ivf + " --limit=" + std::to_string(kFrames) +
                      " -o " + *out + " " + y4m));
  // --rawvideo writes bare I420 planes with no headers, the layout TestI420ToPictures reads.
  EXPECT_TRUE(TestRun(std::string(c.decoder) + " --rawvideo -o " + *raw + " " + *out));
  return true;
}

TEST_F(MediaTest, WebmFramesMatchTheEncodersReconstruction) {
  int tried = 0;
  for (const Coding& c : kCodings) {
    SCOPED_TRACE(testing::Message() << c.name << (c.deep ? " 10-bit" : ""));
    std::string webm, raw;
    if (!Make(c, dir, y4m, ".webm", &webm, &raw)) continue;
    tried++;
    // The 10-bit rows decode to 16-bit little-endian samples, so the converter must be told 10
    // bits to read two bytes per sample and round them to 8.
    const std::vector<TestPicture> ref = TestI420ToPictures(raw, kW, kH, 601, c.deep ? 10 : 8);
    ASSERT_EQ(ref.size(), (size_t)kFrames);
    char why[MOVIE_WHY_SIZE] = "";
    WebmFile* w = WebmFileOpen(webm.c_str(), why);
    ASSERT_NE(w, nullptr) << why;
    EXPECT_EQ(w->width, kW);
    EXPECT_EQ(w->height, kH);
    EXPECT_EQ(w->frames, kFrames);
    // Integer division of the frame-rate fraction; 25/1 gives exactly 25.
    EXPECT_EQ(w->rateNum / w->rateDen, 25);
    EXPECT_EQ(w->hasSound, 0);
    EXPECT_NE(strstr(w->codecText, c.name), nullptr) << w->codecText;
    for (int i = 0; i < kFrames; i++) {
      ASSERT_TRUE(WebmFileGet(w, why)) << why;
      // A tolerance of 2 per channel absorbs rounding between the reader's colour conversion and
      // the floating-point reference.
      EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[i]), 2) << "frame " << i;
    }
    // Back to the start, and a jump forward: the decoder restarts from the
    // last key frame and steps on.
    WebmFileGoto(w, 0);
    ASSERT_TRUE(WebmFileGet(w, why)) << why;
    EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[0]), 2);
    // After reading all 12 frames, the next Get must give frame 9, not whatever follows the last
    // frame read.
    WebmFileGoto(w, 9);
    ASSERT_TRUE(WebmFileGet(w, why)) << why;
    EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[9]), 2);
    WebmFileClose(w);
  }
  // The test skips only when no row had its tools; one working row is enough.
  if (!tried) GTEST_SKIP() << "vpxenc/vpxdec and aomenc/aomdec are not installed";
}

// The MP4 sample entry of a coding around IVF frames.
std::vector<uint8_t> EntryBoxes(const char* name) {
  // Each box begins with its big-endian total length: 12 bytes for av1C here, 20 for vpcC below.
  if (!strcmp(name, "AV1"))  // av1C: Main profile, 8-bit 4:2:0
    return {0, 0, 0, 12, 'a', 'v', '1', 'C', 0x81, 0x00, 0x0C, 0x00};
  // vpcC version 1: profile 0, level 1.0, 8-bit 4:2:0, unstated colour.
  return {0, 0, 0, 20, 'v', 'p', 'c', 'C', 1, 0, 0, 0, 0, 10, 0x82, 2, 2, 2, 0, 0};
}

TEST_F(MediaTest, Mp4FramesMatchTheEncodersReconstruction) {
  int tried = 0;
  for (const Coding& c : kCodings) {
    // EntryBoxes describes only 8-bit VP9 and AV1, so VP8 and the 10-bit rows have no MP4 sample
    // entry here.
    if (!strcmp(c.name, "VP8") || c.deep) continue;
    SCOPED_TRACE(c.name);
    std::string ivf, raw;
    if (!Make(c, dir, y4m, ".ivf", &ivf, &raw)) continue;
    tried++;
    const std::vector<TestPicture> ref = TestI420ToPictures(raw, kW, kH, 601);
    std::vector<std::vector<uint8_t>> samples;
    uint32_t codec = 0;
    // One sample per IVF frame; the FourCC is read but not checked.
    ASSERT_TRUE(TestReadIvf(ivf, &samples, &codec));
    ASSERT_EQ(samples.size(), (size_t)kFrames);
    TestMovSpec spec;
    spec.video = !strcmp(c.name, "AV1") ? FourCC("av01") : FourCC("vp09");
    spec.videoSamples = samples;
    spec.videoConfig = EntryBoxes(c.name);
    // Only sample 1 is a sync sample, so a jump to any frame must decode again from the start.
    spec.syncSamples = {1};
    // These pictures only set the frame count and the sample entry's size; TestWriteMov takes each
    // sample from videoSamples because every index is below its size.
    std::vector<TestPicture> frames(kFrames, TestPattern(kW, kH, 0));
    const std::string mp4 = dir + "/" + c.name + ".mp4";
    ASSERT_TRUE(TestWriteMov(mp4, frames, spec));
    char why[MOVIE_WHY_SIZE] = "";
    QTFile* q = QTFileOpenWhy(mp4.c_str(), why);
    ASSERT_NE(q, nullptr) << why;
    EXPECT_EQ(q->depth, 32);
    EXPECT_EQ(q->frames, kFrames);
    // After the full run, a jump back to 3 and forward to 10; going back needs a fresh decode from
    // sample 1.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3, 10}) {
      QTFileGoto(q, i);
      // The result is not checked; a failed read shows up as a picture mismatch below.
      QTFileGet(q);
      EXPECT_LE(TestMaxDiff(q->picture, q->pitch, ref[i]), 2) << "frame " << i;
    }
    QTFileClose(q);
  }
  if (!tried) GTEST_SKIP() << "vpxenc/vpxdec and aomenc/aomdec are not installed";
}

TEST_F(MediaTest, UnreadableCodingsAreNamed) {
  // Bytes of 0x55 are no valid stream in any coding, so only the sample entry decides the message.
  const std::vector<uint8_t> sample(100, 0x55);
  // Both words must appear in the refusal; an empty word matches any text through strstr, so the
  // AV1 case checks only "AV1".
  const struct {
    uint32_t format;
    std::vector<uint8_t> config;
    const char* words[2];
  } cases[] = {
      {FourCC("hvc1"), {}, {"HEVC", "convert"}},
      // avcC of High 10, High 4:2:2 and Extended.
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 110, 0, 40, 0xFF, 0xE0, 0}, {"High 10", "convert"}},
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 122, 0, 40, 0xFF, 0xE0, 0}, {"High 4:2:2", "convert"}},
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 88, 0, 40, 0xFF, 0xE0, 0}, {"Extended", "convert"}},
      // Baseline, but the sample is no H.264 at all: refused at open.
      {FourCC("avc1"), {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 66, 0xC0, 30, 0xFF, 0xE0, 0}, {"H.264", "Baseline"}},
      {FourCC("avc1"), {}, {"H.264", "no configuration"}},
      {FourCC("av01"), {}, {"AV1", ""}},
  };
  for (const auto& c : cases) {
    TestMovSpec spec;
    spec.video = c.format;
    // Two samples for two pictures of 16 x 16; every case rewrites the same bad.mp4.
    spec.videoSamples = {sample, sample};
    spec.videoConfig = c.config;
    const std::string name = dir + "/bad.mp4";
    ASSERT_TRUE(TestWriteMov(name, {TestPattern(16, 16, 0), TestPattern(16, 16, 1)}, spec));
    char why[MOVIE_WHY_SIZE] = "";
    QTFile* q = QTFileOpenWhy(name.c_str(), why);
    EXPECT_EQ(q, nullptr);
    QTFileClose(q);
    for (const char* w : c.words) EXPECT_NE(strstr(why, w), nullptr) << "'" << why << "' lacks '" << w << "'";
  }
}

}  // namespace

namespace {

// The whole sound of an SFile at its own format.
std::vector<uint8_t> ReadAll(SFile* s) {
  // Reads in 4096-byte steps until SFileGet returns zero or less, so an error ends the sound just
  // as its end does.
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  for (int32_t n; (n = SFileGet(s, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

// A 16-bit stereo WAV of a tone from sox, 0.5 s at 44100 Hz.
bool MakeWav(const std::string& name) {
  // Two sines for 0.5 s at 44100 Hz give 22050 frames of 4 bytes (two 16-bit channels).
  return TestRun("sox -n -r 44100 -c 2 -b 16 " + name + " synth 0.5 sine 440 sine 660 gain -3");
}

TEST_F(MediaTest, LosslessSoundIsSampleExact) {
  if (!TestHaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string wav = dir + "/tone.wav";
  ASSERT_TRUE(MakeWav(wav));
  TestWav ref;
  // ref.data holds the WAV's interleaved 16-bit samples, the byte layout ReadAll is compared with.
  ASSERT_TRUE(TestReadWav(TestReadFile(wav), &ref));
  const struct {
    const char* ext;
    const char* type;
  } cases[] = {{"flac", "FLAC"}, {"aiff", "AIFF"}, {"w64", "W64"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string name = dir + "/tone." + c.ext;
    ASSERT_TRUE(TestRun("sox " + wav + " " + name));
    SFile* s = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->type, c.type);
    EXPECT_EQ(s->inRate, 44100u);
    EXPECT_EQ(s->inChannels, 2u);
    EXPECT_EQ(ReadAll(s), std::vector<uint8_t>(ref.data.begin(), ref.data.end()));
    // A range: from 100 ms, 200 ms long.
    SFileClose(s);
    // The fifth and sixth arguments are the range's start and end in milliseconds.
    s = SFileOpen(name.c_str(), 0, 0, 0, 100, 300, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    // 100 ms at 44100 Hz is 4410 frames and 200 ms is 8820, each frame 4 bytes.
    EXPECT_EQ(ReadAll(s), std::vector<uint8_t>(ref.data.begin() + 4410 * 4, ref.data.begin() + 4410 * 4 + 8820 * 4));
    SFileClose(s);
  }
}

// The RMS of 16-bit samples.
double Rms(const std::vector<uint8_t>& pcm) {
  double sum = 0;
  // n counts 16-bit samples, both channels together; bytes are little-endian and signed.
  const size_t n = pcm.size() / 2;
  for (size_t i = 0; i < n; i++) {
    const double v = (int16_t)(pcm[2 * i] | pcm[2 * i + 1] << 8);
    sum += v * v;
  }
  // An empty input gives 0 rather than a division by zero.
  return n ? sqrt(sum / n) : 0;
}

TEST_F(MediaTest, LossySoundKeepsItsLengthAndLoudness) {
  if (!TestHaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string wav = dir + "/tone.wav";
  ASSERT_TRUE(MakeWav(wav));
  TestWav ref;
  ASSERT_TRUE(TestReadWav(TestReadFile(wav), &ref));
  const double want = Rms(std::vector<uint8_t>(ref.data.begin(), ref.data.end()));
  const struct {
    const char* tool;
    const char* command;  // %s: input, then output
    const char* ext;
    uint32_t rate;
  } cases[] = {{"oggenc", "oggenc -Q -q 6 -o OUT IN", "ogg", 44100}, {"opusenc", "opusenc --quiet IN OUT", "opus", 48000}};
  int tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    if (!TestHaveTool(c.tool)) continue;
    tried++;
    const std::string name = dir + "/tone." + c.ext;
    std::string command = c.command;
    // The placeholders are replaced by the output path, then the input path.
    command.replace(command.find("OUT"), 3, name);
    command.replace(command.find("IN"), 2, wav);
    ASSERT_TRUE(TestRun(command));
    SFile* s = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->inRate, c.rate);
    EXPECT_EQ(s->inChannels, 2u);
    const std::vector<uint8_t> pcm = ReadAll(s);
    // Bytes / 4 gives stereo 16-bit frames; e.g. 96000 bytes at 48000 Hz is 0.5 s, which must be
    // within 10 ms.
    const double seconds = (double)pcm.size() / 4 / c.rate;
    EXPECT_NEAR(seconds, 0.5, 0.01);
    // The loudness must come within 10% of the source's.
    EXPECT_NEAR(Rms(pcm), want, want * 0.1);
    SFileClose(s);
  }
  if (!tried) GTEST_SKIP() << "oggenc and opusenc are not installed";
}

}  // namespace

namespace {

// How far decoded sound strays from the source it was made of, relative
// to the source's level, over the middle half.
double Stray(const std::vector<uint8_t>& got, const std::vector<int16_t>& want) {
  // n counts int16 samples, channels interleaved; only the middle half, indices n/4 to 3n/4, is
  // compared.
  const size_t n = std::min(got.size() / 2, want.size());
  double err = 0, sig = 0;
  for (size_t i = n / 4; i < 3 * n / 4; i++) {
    const double g = (int16_t)(got[2 * i] | got[2 * i + 1] << 8), w = want[i];
    err += (g - w) * (g - w);
    sig += w * w;
  }
  // Returns the RMS error over the RMS level; a silent source counts as full stray (1).
  return sig ? sqrt(err / sig) : 1;
}

TEST_F(MediaTest, OpusSoundBesidePictures) {
  if (!TestHaveTool("vpxenc") || !TestHaveTool("vpxdec")) GTEST_SKIP() << "vpxenc/vpxdec are not installed";
  std::string ivf, raw;
  // kCodings[1] is the 8-bit VP9 row.
  ASSERT_TRUE(Make(kCodings[1], dir, y4m, ".ivf", &ivf, &raw));
  std::vector<std::vector<uint8_t>> video;
  uint32_t codec = 0;
  ASSERT_TRUE(TestReadIvf(ivf, &video, &codec));
  const std::vector<TestPicture> ref = TestI420ToPictures(raw, kW, kH, 601);
  std::vector<uint8_t> head;
  std::vector<int16_t> pcm;
  // 24 packets of 20 ms make 480 ms, matching 12 video frames of 40 ms.
  const auto packets = TestOpusPackets(kFrames * 2, &head, &pcm);
  // Bytes 10 and 11 of OpusHead are the little-endian pre-skip, counted in 48 kHz samples.
  const uint32_t skip = head[10] | head[11] << 8;

  TestWebmTrack v, a;
  // Frames 40 ms apart (25 fps); only the first is a key frame.
  v.codec = "V_VP9", v.width = kW, v.height = kH, v.frames = video;
  for (int i = 0; i < kFrames; i++) v.times.push_back(40 * i), v.keys.push_back(i == 0);
  a.codec = "A_OPUS", a.type = 2, a.rate = 48000, a.channels = 2, a.priv = head, a.frames = packets;
  // The pre-skip as nanoseconds, e.g. 312 samples give 312 * 1e9 / 48000 = 6500000 ns.
  a.codecDelay = (uint64_t)skip * 1000000000 / 48000;
  for (size_t i = 0; i < packets.size(); i++) a.times.push_back(20 * (int64_t)i), a.keys.push_back(true);
  const std::string webm = dir + "/both.webm";
  ASSERT_TRUE(TestWriteWebm(webm, {v, a}, 480));

  TestMovSpec spec;
  spec.video = FourCC("vp09");
  spec.videoSamples = video;
  spec.videoConfig = EntryBoxes("VP9");
  spec.syncSamples = {1};
  // dOps below gives the pre-skip byte-swapped to big-endian and 0xBB80 (48000) as the input rate,
  // matching this track's rate and channels.
  spec.sound = FourCC("Opus"), spec.soundRate = 48000, spec.soundChannels = 2;
  spec.soundPackets = packets;
  // dOps: the OpusHead fields, big-endian.
  spec.soundConfig = {0, 0, 0, 19, 'd', 'O', 'p', 's', 0, 2, head[11], head[10], 0, 0, 0xBB, 0x80, 0, 0, 0};
  const std::string mp4 = dir + "/both.mp4";
  // The pictures only give the count and size; every sample comes from spec.videoSamples.
  ASSERT_TRUE(TestWriteMov(mp4, std::vector<TestPicture>(kFrames, TestPattern(kW, kH, 0)), spec));

  // KOR_WRITE_SEEDS=1 keeps both files as seeds of the readers' fuzzers.
  if (getenv("KOR_WRITE_SEEDS")) {
    const std::string seeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds/";
    TestRun("mkdir -p " + seeds + "korutil_webm && cp " + webm + " " + seeds + "korutil_webm/vp9_opus.webm");
    TestRun("cp " + mp4 + " " + seeds + "korutil_qt/vp09_opus.mp4");
  }
  char why[MOVIE_WHY_SIZE] = "";
  WebmFile* w = WebmFileOpen(webm.c_str(), why);
  ASSERT_NE(w, nullptr) << why;
  EXPECT_EQ(w->hasSound, 1);
  for (int i = 0; i < kFrames; i++) {
    ASSERT_TRUE(WebmFileGet(w, why)) << why;
    EXPECT_LE(TestMaxDiff(w->picture, w->pitch, ref[i]), 2) << "frame " << i;
  }
  WebmFileClose(w);
  QTFile* q = QTFileOpenWhy(mp4.c_str(), why);
  ASSERT_NE(q, nullptr) << why;
  EXPECT_EQ(q->hasSound, 1);
  QTFileClose(q);

  for (const std::string& name : {webm, mp4}) {
    SCOPED_TRACE(name);
    SFile* s = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->inRate, 48000u);
    EXPECT_EQ(s->inChannels, 2u);
    const std::vector<uint8_t> got = ReadAll(s);
    // Decoded frames must equal the source frames less the pre-skip, within 960 frames (one 20 ms
    // packet).
    EXPECT_NEAR((double)got.size() / 4, (double)pcm.size() / 2 - skip, 960);
    // The decoder's delay is left out: the sound lines up with its source.
    EXPECT_LT(Stray(got, pcm), 0.25);
    // A range from 200 ms lines up too.
    SFileClose(s);
    s = SFileOpen(name.c_str(), 0, 0, 0, 200, 0, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    // 200 ms at 48000 Hz is 9600 frames, or 9600 * 2 interleaved samples into pcm.
    EXPECT_LT(Stray(ReadAll(s), std::vector<int16_t>(pcm.begin() + 9600 * 2, pcm.end())), 0.25);
    SFileClose(s);
  }
}

}  // namespace

namespace {

// The mean difference of all colour channels.
double MeanDiff(const uint8_t* a, int32_t pitch, const TestPicture& b) {
  // Sums the absolute difference of B, G and R over every pixel, skipping the fourth byte, then
  // divides by 3 * width * height.
  double sum = 0;
  for (uint32_t y = 0; y < b.height; y++)
    for (uint32_t x = 0; x < b.width; x++)
      for (int c = 0; c < 3; c++) sum += abs((int)a[(size_t)y * pitch + 4 * x + c] - (int)b.bgrx[4 * ((size_t)y * b.width + x) + c]);
  return sum / (3.0 * b.width * b.height);
}

TEST_F(MediaTest, H264InMp4ShowsEachFrameAfterJumps) {
  std::vector<uint8_t> avcc;
  std::vector<std::vector<uint8_t>> samples;
  std::vector<uint32_t> sync;
  ASSERT_TRUE(TestH264(kW, kH, kFrames, &avcc, &samples, &sync));
  // At least two sync samples, so some jumps start from a later key frame.
  ASSERT_GE(sync.size(), 2u);
  TestMovSpec spec;
  spec.video = FourCC("avc1");
  spec.videoSamples = samples;
  spec.videoConfig = avcc;
  spec.syncSamples = sync;
  const std::string mp4 = dir + "/h264.mp4";
  ASSERT_TRUE(TestWriteMov(mp4, std::vector<TestPicture>(kFrames, TestPattern(kW, kH, 0)), spec));
  char why[MOVIE_WHY_SIZE] = "";
  QTFile* q = QTFileOpenWhy(mp4.c_str(), why);
  ASSERT_NE(q, nullptr) << why;
  // Each frame, in order and after jumps both ways, is its own source
  // picture (within the coding's loss), never its neighbour's.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 8, 7, 0}) {
    QTFileGoto(q, i);
    QTFileGet(q);
    // Pattern n has its square 3n pixels further right and its red raised by 16n, so neighbouring
    // frames differ.
    const TestPicture src = TestPattern(kW, kH, (uint32_t)i);
    const double own = MeanDiff(q->picture, q->pitch, src);
    EXPECT_LT(own, 6) << "frame " << i;
    // The neighbour is frame i - 1, or frame 1 for frame 0.
    const double other = MeanDiff(q->picture, q->pitch, TestPattern(kW, kH, (uint32_t)(i ? i - 1 : 1)));
    // Being closer to its own picture than to the neighbour's catches a reader showing the frame
    // before or after.
    EXPECT_LT(own, other) << "frame " << i;
  }
  QTFileClose(q);
}

}  // namespace

namespace {

TEST_F(MediaTest, UnreadableSoundIsNamed) {
  TestMovSpec spec;
  spec.sound = FourCC("mp4a"), spec.soundRate = 44100, spec.soundChannels = 2;
  // 4000 zero bytes; the content is never decoded, since the open must fail.
  spec.soundData.assign(4000, 0);
  // esds: AAC (object type 0x40), audio object type 2 (LC).
  spec.soundConfig = {0, 0, 0, 39, 'e', 's', 'd', 's', 0, 0, 0, 0,
                      3, 25, 0, 1, 0,
                      4, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 2, 0x12, 0x10,
                      6, 1, 2};
  const std::string name = dir + "/aac.mp4";
  // No pictures, so the file has only the sound track.
  ASSERT_TRUE(TestWriteMov(name, {}, spec));
  char why[MOVIE_WHY_SIZE] = "";
  QTSFile* q = QTSFileOpenWhy(name.c_str(), 0, why);
  EXPECT_EQ(q, nullptr);
  QTSFileClose(q);
  // The whole refusal text must appear, including the profile and the advice to convert.
  EXPECT_NE(strstr(why, "Sound coded as AAC (LC) cannot be read; convert it"), nullptr) << why;
}

}  // namespace
