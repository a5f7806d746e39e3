// The MOV / MP4 reader through QTFile and QTSFile: pictures of each video
// coding, the frame rate and time stepping, PCM codings, silence at the
// end, independent PCM from sox, and damaged files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "korutil/qt.h"
#include "movie_files.h"
#include "test_util.h"

namespace {

class QtTest : public testing::Test {
 protected:
  // Each test gets a fresh scratch directory before it runs.
  void SetUp() override { dir = TestTempDir(); }
  std::string dir;
};

std::vector<TestPicture> Frames(uint32_t n, uint32_t w = 20, uint32_t h = 10) {
  std::vector<TestPicture> f;
  // Pictures are w by h (20 by 10 by default), each made by TestPattern from its frame index.
  for (uint32_t i = 0; i < n; i++) f.push_back(TestPattern(w, h, i));
  return f;
}

// The picture of a QTFile as 32-bit rows (8-bit through its palette).
std::vector<uint8_t> Shown(const QTFile* q) {
  // Rows are stepped by q->pitch and packed into width * 4 bytes each. An 8-bit picture looks each
  // index up in 4-byte palette entries, keeps the first three bytes and adds 255; any other depth
  // copies its 4 bytes unchanged.
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < q->height; y++)
    for (int32_t x = 0; x < q->width; x++) {
      const uint8_t* p = q->picture + (size_t)y * q->pitch;
      if (q->depth == 8) {
        const uint8_t* c = q->palette + 4 * p[x];
        out.insert(out.end(), {c[0], c[1], c[2], 255});
      } else {
        out.insert(out.end(), p + 4 * x, p + 4 * x + 4);
      }
    }
  return out;
}

TEST_F(QtTest, PicturesOfEachCoding) {
  struct Case {
    const char* name;
    uint32_t video, depth;
    bool moovFirst, co64, large;
  };
  const Case cases[] = {
      {"raw 24-bit, movie box last", FourCC("raw "), 24, false, false, false},
      {"raw 8-bit with a colour table, movie box first", FourCC("raw "), 8, true, false, false},
      {"raw, 64-bit offsets and box sizes", FourCC("raw "), 24, false, true, true},
      {"raw 16-bit", FourCC("raw "), 16, false, false, false},
      {"raw 32-bit with alpha", FourCC("raw "), 32, false, false, false},
      {"photo-JPEG", FourCC("jpeg"), 24, false, false, false},
  };
  const std::vector<TestPicture> frames = Frames(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMovSpec spec;
    spec.video = c.video;
    spec.videoDepth = c.depth;
    spec.moovFirst = c.moovFirst;
    spec.co64 = c.co64;
    spec.largeSizes = c.large;
    const std::string name = dir + "/v.mov";
    // Four 20 by 10 frames are written with the case's coding, depth and box layout, then read
    // back through the open, the header fields and each picture.
    ASSERT_TRUE(TestWriteMov(name, frames, spec));
    char why[MOVIE_WHY_SIZE] = "";
    QTFile* q = QTFileOpenWhy(name.c_str(), why);
    ASSERT_TRUE(q) << why;
    EXPECT_EQ(q->width, 20);
    EXPECT_EQ(q->height, 10);
    // Every depth other than 8 is shown at 32 bits a pixel, so the pitch is 20 * 4 = 80. 8-bit
    // stays at one byte a pixel with a pitch of 20.
    EXPECT_EQ(q->depth, c.depth == 8 ? 8 : 32);
    EXPECT_EQ(q->pitch, c.depth == 8 ? 20 : 80);
    EXPECT_EQ(q->frames, 4);
    // With no timing set by the case, the movie reads back as 25/1 frames a second.
    EXPECT_EQ(q->rateNum, 25);
    EXPECT_EQ(q->rateDen, 1);
    EXPECT_EQ(q->hasSound, 0);
    for (int n = 0; n < 4; n++) {
      // Each QTFileGet returns 0 and moves on by one picture.
      EXPECT_EQ(QTFileGet(q), 0);
      // JPEG output is compared with a decode of the same stored JPEG, because the coding is
      // lossy. Raw codings are compared with TestQuantise's picture for the stored depth.
      const std::vector<uint8_t> want = c.video == FourCC("jpeg") ? TestJpegDecode(TestJpeg(frames[n]))
                                                                  : TestQuantise(frames[n], c.depth).bgrx;
      EXPECT_EQ(Shown(q), want) << n;
    }
    // After QTFileGoto to 1, the next QTFileGet delivers frame 1 rather than the frame after the
    // last one read.
    QTFileGoto(q, 1);
    QTFileGet(q);
    EXPECT_EQ(Shown(q), c.video == FourCC("jpeg") ? TestJpegDecode(TestJpeg(frames[1])) : TestQuantise(frames[1], c.depth).bgrx);
    QTFileClose(q);
  }
}

TEST_F(QtTest, EditListsMoveThePictures) {
  const std::vector<TestPicture> frames = Frames(3);
  TestMovSpec spec;
  spec.video = FourCC("raw ");
  spec.editStart = 40;  // the movie starts at the second sample
  const std::string name = dir + "/edit.mov";
  ASSERT_TRUE(TestWriteMov(name, frames, spec));
  QTFile* q = QTFileOpen(name.c_str());
  ASSERT_TRUE(q);
  // The edit skips sample 0, so the first QTFileGet shows frame 1, and only frames 1 and 2 remain
  // to be shown.
  QTFileGet(q);
  EXPECT_EQ(Shown(q), TestQuantise(frames[1], 24).bgrx);
  QTFileGet(q);
  QTFileGet(q);  // past the media: the last picture stays
  EXPECT_EQ(Shown(q), TestQuantise(frames[2], 24).bgrx);
  QTFileClose(q);
}

// Stored sound for a coding, from 16-bit little-endian samples.
std::vector<uint8_t> Store(const std::vector<uint8_t>& le16, uint32_t coding) {
  // Each little-endian pair becomes the stored form. twos swaps it to big-endian, in24 swaps it
  // and adds a low filler byte 0x5A, and other codings keep it. For example, 0x1234 stored as 34
  // 12 becomes 12 34 in twos and 12 34 5A in in24. A trailing odd byte is dropped.
  std::vector<uint8_t> o;
  for (size_t i = 0; i + 1 < le16.size(); i += 2) {
    const uint8_t lo = le16[i], hi = le16[i + 1];
    if (coding == FourCC("twos")) o.insert(o.end(), {hi, lo});
    else if (coding == FourCC("in24")) o.insert(o.end(), {hi, lo, 0x5A});
    else o.insert(o.end(), {lo, hi});
  }
  return o;
}

TEST_F(QtTest, SoundCodingsAndTheSilenceAtTheEnd) {
  const std::vector<uint8_t> le16 = TestTone(2500, 2, 16, 7);
  struct Case {
    uint32_t coding, bits;
  };
  // Every coding must read back as the same 16-bit little-endian stereo samples at 8000 Hz, so
  // in24 returns only its top two bytes and loses the filler.
  const Case cases[] = {{FourCC("twos"), 16}, {FourCC("sowt"), 16}, {FourCC("in24"), 24}, {FourCC("lpcm"), 16}};
  for (const Case& c : cases) {
    char code[5];
    SCOPED_TRACE(MovieFourCCText(c.coding, code));
    TestMovSpec spec;
    spec.video = FourCC("raw ");
    spec.sound = c.coding;
    spec.soundBits = c.bits;
    spec.soundData = Store(le16, c.coding);
    // 777-sample chunks and a 999-byte buffer, which is no multiple of the 4-byte stereo frame,
    // mean read ends need not line up with chunk ends.
    spec.samplesPerChunk = 777;
    const std::string name = dir + "/s.mov";
    ASSERT_TRUE(TestWriteMov(name, Frames(2), spec));
    char why[MOVIE_WHY_SIZE] = "";
    QTSFile* s = QTSFileOpenWhy(name.c_str(), 0, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->rate, 8000);
    EXPECT_EQ(s->bits, 16);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->totalBytes, le16.size());
    EXPECT_EQ(s->frameBasis, 2 * 600);
    std::vector<uint8_t> got;
    uint8_t buf[999];
    // The loop stops on a non-positive return or once every sample is in, because a read past the
    // end returns silence rather than 0.
    for (int32_t n; (n = QTSFileGet(s, buf, sizeof buf)) > 0 && got.size() < le16.size();) got.insert(got.end(), buf, buf + n);
    EXPECT_EQ(got, le16);
    // Past the end: 16 bytes of silence, never more than asked for.
    memset(buf, 0x77, sizeof buf);
    EXPECT_EQ(QTSFileGet(s, buf, sizeof buf), 16);
    // The 0x77 fill shows where writing stopped: byte 16 with a full buffer, and byte 6 for a
    // 6-byte request.
    EXPECT_EQ(buf[15], 0);
    EXPECT_EQ(buf[16], 0x77);
    memset(buf, 0x77, sizeof buf);
    EXPECT_EQ(QTSFileGet(s, buf, 6), 6);
    EXPECT_EQ(buf[6], 0x77);
    // From 100 ms on.
    QTSFileGoto(s, 100);
    ASSERT_EQ(QTSFileGet(s, buf, 40), 40);
    EXPECT_EQ(memcmp(buf, &le16[800 * 4], 40), 0);
    QTSFileClose(s);
  }
}

TEST_F(QtTest, EightBitSoundStaysEightBit) {
  // These are 1000 unsigned 8-bit mono samples in a movie with no video.
  const std::vector<uint8_t> u8 = TestTone(1000, 1, 8, 3);
  TestMovSpec spec;
  spec.sound = FourCC("raw ");
  spec.soundBits = 8;
  spec.soundChannels = 1;
  spec.soundData = u8;
  const std::string name = dir + "/u8.mov";
  ASSERT_TRUE(TestWriteMov(name, {}, spec));
  QTSFile* s = QTSFileOpen(name.c_str(), 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bits, 8);
  // frameBasis is 0 here with no video, whereas the stereo cases with video gave 1200.
  EXPECT_EQ(s->frameBasis, 0);
  std::vector<uint8_t> got(1000);
  EXPECT_EQ(QTSFileGet(s, got.data(), 1000), 1000);
  EXPECT_EQ(got, u8);
  // Silence for unsigned 8-bit samples is 0x80, again in 16 bytes.
  EXPECT_EQ(QTSFileGet(s, got.data(), 1000), 16);
  EXPECT_EQ(got[0], 0x80);
  EXPECT_FALSE(QTSFileOpen(name.c_str(), 2));  // no second track
  EXPECT_FALSE(QTFileOpen(name.c_str()));      // no video
  QTSFileClose(s);
}

// PCM written by sox, an independent writer: its big-endian 16-bit and
// 24-bit forms must read back as its little-endian 16-bit form.
TEST_F(QtTest, PcmFromSox) {
  // The test is skipped rather than failed where sox is absent.
  if (system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string wav = dir + "/tone.wav";
  // Makes 0.3 s of two sine tones at 11025 Hz, stereo, 24 bits, at volume 0.7; paths are
  // single-quoted for the shell.
  const std::string cmd = "sox -n -r 11025 -c 2 -b 24 '" + wav + "' synth 0.3 sine 440 sine 1234 vol 0.7";
  ASSERT_EQ(system(cmd.c_str()), 0);
  auto raw = [&](const char* opts) {
    const std::string out = dir + "/out.raw";
    // -D turns off sox's dither, so the three raw forms are plain conversions of the same 24-bit
    // samples. Each call overwrites out.raw.
    const std::string c = "sox -D '" + wav + "' -t raw -e signed " + opts + " '" + out + "'";
    EXPECT_EQ(system(c.c_str()), 0);
    return TestReadFile(out);
  };
  // Little-endian 16-bit is the reference; the big-endian 16-bit and 24-bit forms are stored as
  // twos and in24.
  const std::vector<uint8_t> le16 = raw("-b 16 -L"), be16 = raw("-b 16 -B"), be24 = raw("-b 24 -B");
  ASSERT_FALSE(le16.empty());
  struct Case {
    uint32_t coding, bits;
    const std::vector<uint8_t>* data;
    int tolerance;  // sox rounds where the reader keeps the top 16 bits
  };
  const Case cases[] = {{FourCC("twos"), 16, &be16, 0}, {FourCC("in24"), 24, &be24, 1}};
  for (const Case& c : cases) {
    TestMovSpec spec;
    spec.sound = c.coding;
    spec.soundBits = c.bits;
    spec.soundRate = 11025;
    spec.soundData = *c.data;
    const std::string name = dir + "/sox.mov";
    ASSERT_TRUE(TestWriteMov(name, {}, spec));
    QTSFile* s = QTSFileOpen(name.c_str(), 0);
    ASSERT_TRUE(s);
    std::vector<uint8_t> got(le16.size());
    // The whole stream is requested in one call and must come back in full.
    ASSERT_EQ(QTSFileGet(s, got.data(), (int32_t)got.size()), (int32_t)got.size());
    for (size_t i = 0; i < got.size(); i += 2) {
      // Both sides are compared as signed 16-bit values, so a one-step difference is measured
      // correctly even when it carries across the byte boundary.
      const int a = (int16_t)(got[i] | got[i + 1] << 8), b = (int16_t)(le16[i] | le16[i + 1] << 8);
      ASSERT_LE(abs(a - b), c.tolerance) << i;
    }
    QTSFileClose(s);
  }
}

TEST_F(QtTest, DamagedAndUnreadableMovies) {
  const std::vector<TestPicture> frames = Frames(3);
  TestMovSpec spec;
  spec.video = FourCC("raw ");
  const std::string good = dir + "/good.mov";
  ASSERT_TRUE(TestWriteMov(good, frames, spec));
  const std::vector<uint8_t> bytes = TestReadFile(good);
  // Returns the offset of the size field of the first box of this type, 4 bytes before the type. 0
  // means not found, which the loop treats as no patch.
  auto find = [&](const char* id) {
    for (size_t i = 4; i + 4 <= bytes.size(); i++)
      if (!memcmp(&bytes[i], id, 4)) return i - 4;  // the box's size field
    return (size_t)0;
  };
  struct Damage {
    const char* name;
    size_t at;
    uint32_t value;
    size_t cut;
    const char* reason;  // part of the reason; null: opens
  };
  // Offsets follow the box layouts. In stsd, 16 bytes in is the first sample entry, its coding is
  // 4 bytes later, and its 16-bit width and height sit 32 bytes in, both set to 65535 here. In
  // stsz, offset 16 is the sample count, and in stco, offset 16 is the first chunk offset.
  const Damage damage[] = {
      {"a box past its parent", find("mdia"), 0x7FFFFF, 0, "past"},
      {"a sample size table past its box", find("stsz") + 16, 0x10000000, 0, "past its box"},
      {"absurd picture size", find("stsd") + 16 + 32, 0xFFFFFFFF, 0, "size"},
      {"another coding", find("stsd") + 16 + 4, FourCC("hvc1"), 0, "HEVC"},
      {"an unknown coding", find("stsd") + 16 + 4, FourCC("abcd"), 0, "'abcd'"},
      {"movie box cut off", 0, 0, bytes.size() - 20, "movie box"},
      {"not a movie", 4, FourCC("RIFF"), 0, "not a QuickTime"},
      {"chunk offsets past the file", find("stco") + 16, 0x7FFFFFF0, 0, nullptr},
  };
  for (const Damage& d : damage) {
    SCOPED_TRACE(d.name);
    // A cut keeps all but the last 20 bytes, and a patch writes one big-endian 32-bit value.
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + (d.cut ? d.cut : bytes.size()));
    if (d.at) KorPutBe32(&b[d.at], d.value);
    const std::string name = dir + "/bad.mov";
    ASSERT_TRUE(TestWriteFile(name, b.data(), b.size()));
    char why[MOVIE_WHY_SIZE] = "";
    QTFile* q = QTFileOpenWhy(name.c_str(), why);
    // Each failure must name its cause in why. The one case that opens must survive a Get past its
    // 3 frames even with chunk offsets past the end of the file.
    if (d.reason) {
      EXPECT_FALSE(q);
      EXPECT_TRUE(strstr(why, d.reason)) << why;
    } else {
      ASSERT_TRUE(q) << why;
      for (int n = 0; n < 4; n++) QTFileGet(q);
    }
    QTFileClose(q);
  }
  // The same frames written as a fragmented movie are refused, and the reason mentions fragments.
  spec.fragmented = true;
  ASSERT_TRUE(TestWriteMov(good, frames, spec));
  char why[MOVIE_WHY_SIZE] = "";
  EXPECT_FALSE(QTFileOpenWhy(good.c_str(), why));
  EXPECT_TRUE(strstr(why, "Fragmented")) << why;
  EXPECT_FALSE(QTFileOpen((dir + "/missing.mov").c_str()));
  KORQTShutdown();
}

}  // namespace

namespace {

// Motion-JPEG B samples are made by TestJpegB from each frame's JPEG and must decode to that
// JPEG's own picture.
TEST_F(QtTest, MotionJpegBAndYuvSamples) {
  const std::vector<TestPicture> frames = Frames(2, 32, 16);
  TestMovSpec spec;
  spec.video = FourCC("mjpb");
  for (const TestPicture& p : frames) spec.videoSamples.push_back(TestJpegB(TestJpeg(p)));
  const std::string name = dir + "/b.mov";
  ASSERT_TRUE(TestWriteMov(name, frames, spec));
  char why[MOVIE_WHY_SIZE] = "";
  QTFile* q = QTFileOpenWhy(name.c_str(), why);
  ASSERT_TRUE(q) << why;
  for (int n = 0; n < 2; n++) {
    QTFileGet(q);
    EXPECT_EQ(Shown(q), TestJpegDecode(TestJpeg(frames[n]))) << n;
  }
  QTFileClose(q);
  // A segment offset near 2^32 leaves the picture as it was.
  TestMovSpec bad = spec;
  // Only the second sample is damaged, so frame 0 is what stays shown after the second Get.
  KorPutBe32(&bad.videoSamples[1][20], 0xFFFFFFFF);
  ASSERT_TRUE(TestWriteMov(name, frames, bad));
  q = QTFileOpenWhy(name.c_str(), why);
  ASSERT_TRUE(q) << why;
  QTFileGet(q);
  QTFileGet(q);
  EXPECT_EQ(Shown(q), TestJpegDecode(TestJpeg(frames[0])));
  QTFileClose(q);
  // 4:2:2 samples of two pixels each: black, white and pure colours in
  // video range, as both byte orders store them.
  struct Pixel {
    uint8_t y, u, v, b, g, r;
  };
  // Each entry is one YUV pixel pair together with the BGR it must produce.
  const Pixel pixels[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {81, 90, 240, 0, 0, 255},
                          {145, 54, 34, 0, 255, 0}, {41, 240, 110, 255, 0, 0}};
  for (uint32_t coding : {FourCC("2vuy"), FourCC("yuv2")}) {
    TestMovSpec yuv;
    yuv.video = coding;
    std::vector<uint8_t> sample;
    for (const Pixel& p : pixels) {
      // yuv2 stores chroma with the top bit flipped, hence the XOR with 0x80. 2vuy stores a pair
      // as U Y V Y and yuv2 as Y U Y V, and both pixels of a pair share one Y here.
      const uint8_t u = coding == FourCC("yuv2") ? p.u ^ 0x80 : p.u, v = coding == FourCC("yuv2") ? p.v ^ 0x80 : p.v;
      if (coding == FourCC("2vuy")) sample.insert(sample.end(), {u, p.y, v, p.y});
      else sample.insert(sample.end(), {p.y, u, p.y, v});
    }
    yuv.videoSamples = {sample};
    ASSERT_TRUE(TestWriteMov(name, {TestPattern(10, 1, 0)}, yuv));
    q = QTFileOpen(name.c_str());
    ASSERT_TRUE(q);
    QTFileGet(q);
    // The 10 by 1 picture holds the five pairs, so picture pixel i is checked against pixels[i /
    // 2]. Bytes 0 to 2 are B, G and R, each allowed within 2 for rounding.
    for (size_t i = 0; i < 10; i++) {
      const Pixel& p = pixels[i / 2];
      const uint8_t* o = q->picture + 4 * i;
      EXPECT_NEAR(o[0], p.b, 2) << i;
      EXPECT_NEAR(o[1], p.g, 2) << i;
      EXPECT_NEAR(o[2], p.r, 2) << i;
    }
    QTFileClose(q);
  }
}

}  // namespace
