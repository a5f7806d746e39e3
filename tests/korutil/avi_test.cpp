// The AVI reader: plain, run-length and JPEG frames through every index
// form, PCM sound by position, frame rates, and damaged files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "korutil/avi.h"
#include "korutil/aviwrite.h"
#include "korutil/jpegframe.h"
#include "korutil/korutil.h"
#include "movie_files.h"
#include "test_util.h"

namespace {

// This deleter lets unique_ptr close the file when an ASSERT returns early from the test.
struct AviCloser {
  void operator()(AviFile* a) const { AviClose(a); }
};

std::vector<uint8_t> Get32(AviVideo* v, uint32_t n) {
  // The 0xEE fill makes any byte the reader leaves unwritten show up as a difference. A failed get
  // is only recorded by EXPECT, and the buffer is still returned.
  std::vector<uint8_t> out((size_t)v->width * v->height * 4, 0xEE);
  char why[MOVIE_WHY_SIZE] = "";
  EXPECT_TRUE(AviVideoGet(v, n, out.data(), (int32_t)v->width * 4, 32, why)) << why;
  return out;
}

// Largest difference of the colour bytes.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // A size mismatch returns 999, which is above any byte difference (at most 255), so every
  // comparison with it fails.
  if (a.size() != b.size()) return 999;
  int most = 0;
  for (size_t i = 0; i < a.size(); i++) {
    // Every fourth byte, the X or alpha byte of a 4-byte pixel, is left out of the comparison.
    if (i % 4 == 3) continue;
    const int d = abs((int)a[i] - (int)b[i]);
    if (d > most) most = d;
  }
  return most;
}

std::vector<uint8_t> Reference(const std::vector<uint8_t>& jpeg) { return TestJpegDecode(jpeg); }

// The JPEG without its Huffman table segments.
std::vector<uint8_t> StripDht(const std::vector<uint8_t>& j) {
  // The 2-byte start-of-image marker is always kept.
  std::vector<uint8_t> o(j.begin(), j.begin() + 2);
  size_t p = 2;
  // The loop walks the marker segments up to SOS (0xDA) or a non-0xFF byte. The big-endian length
  // counts its own two bytes, so FF C4 00 1F spans 2+31 = 33 bytes.
  while (p + 4 <= j.size() && j[p] == 0xFF && j[p + 1] != 0xDA) {
    const size_t len = (size_t)j[p + 2] << 8 | j[p + 3];
    // Only 0xC4 segments, the Huffman tables, are dropped; every other segment is copied with its
    // marker.
    if (j[p + 1] != 0xC4) o.insert(o.end(), j.begin() + p, j.begin() + p + 2 + len);
    p += 2 + len;
  }
  // Everything from SOS on, including the entropy-coded data, is copied unchanged.
  o.insert(o.end(), j.begin() + p, j.end());
  return o;
}

class AviTest : public testing::Test {
 protected:
  void SetUp() override { dir = TestTempDir(); }
  std::string dir;
};

struct PlainCase {
  const char* name;
  uint32_t bits;
  bool topDown;
  uint32_t flags;
  uint32_t partBytes;
  // This is the value expected in AviFile::indexKind: 1 for the idx1 cases, 0 without an index and
  // 2 for OpenDML.
  uint32_t indexKind;
};

TEST_F(AviTest, PlainFramesThroughEveryIndexForm) {
  const PlainCase cases[] = {
      {"8-bit idx1", 8, false, 0, 0, 1},
      {"16-bit idx1", 16, false, 0, 0, 1},
      {"24-bit top-down", 24, true, 0, 0, 1},
      {"32-bit absolute idx1", 32, false, AVIW_IDX1_ABSOLUTE, 0, 1},
      {"24-bit no index", 24, false, AVIW_NO_IDX1, 0, 0},
      {"24-bit OpenDML, AVIX parts", 24, false, AVIW_OPENDML, 4000, 2},
  };
  std::vector<TestPicture> frames;
  // At 24 bits, a 21-pixel row is 63 bytes and is padded to 64, so the reader must skip the
  // padding.
  for (uint32_t n = 0; n < 5; n++) frames.push_back(TestPattern(21, 13, n));  // odd width: row padding
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestAviSpec spec;
    spec.bits = c.bits;
    spec.topDown = c.topDown;
    spec.flags = c.flags;
    spec.partBytes = c.partBytes;
    const std::string name = dir + "/plain.avi";
    ASSERT_TRUE(TestWriteAvi(name, frames, spec));
    char why[MOVIE_WHY_SIZE] = "";
    std::unique_ptr<AviFile, AviCloser> a(AviOpen(name.c_str(), why));
    ASSERT_TRUE(a) << why;
    EXPECT_EQ(a->indexKind, c.indexKind);
    EXPECT_STREQ(a->warning, "");
    // A non-zero part size must split the file into more than one RIFF.
    if (c.partBytes) {
      EXPECT_GT(a->riffCount, 1u);
    }
    AviVideo* v = AviVideoOpen(a.get(), AviFindStream(a.get(), FourCC("vids"), 0), why);
    ASSERT_TRUE(v) << why;
    EXPECT_EQ(v->frames, 5u);
    EXPECT_EQ(v->depth, (int32_t)(c.bits == 8 ? 8 : c.bits));
    // Out of order, so that nothing relies on reading forward.
    for (uint32_t n : {3u, 0u, 4u, 1u, 2u}) {
      SCOPED_TRACE(n);
      // Every plain depth must match the pattern quantised to that depth exactly.
      EXPECT_EQ(MaxDiff(Get32(v, n), TestQuantise(frames[n], c.bits).bgrx), 0);
    }
    AviVideoClose(v);
  }
}

TEST_F(AviTest, NativeDepthAndFrameRate) {
  TestAviSpec spec;
  spec.bits = 16;
  spec.rate = 30000;
  spec.scale = 1001 * 10;  // reduces to 3000/1001
  const std::string name = dir + "/rate.avi";
  std::vector<TestPicture> frames = {TestPattern(8, 4, 0)};
  ASSERT_TRUE(TestWriteAvi(name, frames, spec));
  AviFile* a = AviOpen(name.c_str(), nullptr);
  ASSERT_TRUE(a);
  AviVideo* v = AviVideoOpen(a, 0, nullptr);
  ASSERT_TRUE(v);
  // 30000/10010 must come back reduced to 3000/1001.
  EXPECT_EQ(v->rateNum, 3000u);
  EXPECT_EQ(v->rateDen, 1001u);
  std::vector<uint8_t> native(8 * 4 * 2);
  // Depth 0 asks for the native 16-bit pixels, 8 pixels x 2 bytes = 16 bytes a row.
  ASSERT_TRUE(AviVideoGet(v, 0, native.data(), 16, 0, nullptr));
  // The low 5 bits of the first 16-bit pixel must equal the first (blue) byte of the pattern
  // shifted right by 3.
  EXPECT_EQ(KorLe16(&native[0]) & 0x1F, (uint32_t)frames[0].bgrx[0] >> 3);
  // Rows may run bottom first into the caller's buffer.
  std::vector<uint8_t> up(8 * 4 * 4), down(8 * 4 * 4);
  ASSERT_TRUE(AviVideoGet(v, 0, down.data(), 32, 32, nullptr));
  // A negative stride starting at the last row writes the rows upward, so each row comes out
  // mirrored against the forward copy.
  ASSERT_TRUE(AviVideoGet(v, 0, up.data() + 3 * 32, -32, 32, nullptr));
  for (int y = 0; y < 4; y++) EXPECT_EQ(memcmp(&up[(3 - y) * 32], &down[y * 32], 32), 0);
  char why[MOVIE_WHY_SIZE];
  // There is only one frame, so frame 1 must fail.
  EXPECT_FALSE(AviVideoGet(v, 1, down.data(), 32, 32, why));
  // Asking for 8-bit output from this 16-bit stream must fail.
  EXPECT_FALSE(AviVideoGet(v, 0, down.data(), 32, 8, why));
  AviVideoClose(v);
  AviClose(a);
}

TEST_F(AviTest, MotionJpegMatchesLibjpegAndNeedsNoHuffmanTables) {
  std::vector<TestPicture> frames;
  for (uint32_t n = 0; n < 3; n++) frames.push_back(TestPattern(48, 32, n));
  const std::string name = dir + "/mjpg.avi";
  AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, nullptr);
  uint8_t format[64];
  const int video = AviWriterAddVideo(w, FourCC("MJPG"), 25, 1, format,
                                      AviBitmapInfo(format, 48, 32, 24, FourCC("MJPG"), nullptr, 0));
  std::vector<std::vector<uint8_t>> jpegs;
  for (uint32_t n = 0; n < 3; n++) {
    jpegs.push_back(TestJpeg(frames[n]));
    // The middle frame without Huffman tables, as Motion-JPEG stores them.
    const std::vector<uint8_t> stored = n == 1 ? StripDht(jpegs[n]) : jpegs[n];
    // For frame 1 this checks that the Huffman segments really were removed, so the reader must
    // supply standard tables.
    ASSERT_LT(stored.size(), jpegs[n].size() + (n == 1 ? 0 : 1));
    ASSERT_TRUE(AviWriterPut(w, video, stored.data(), (uint32_t)stored.size(), 1));
  }
  ASSERT_TRUE(AviWriterPut(w, video, "", 0, 0));  // a dropped frame repeats the one before
  ASSERT_TRUE(AviWriterClose(w, nullptr));
  AviFile* a = AviOpen(name.c_str(), nullptr);
  ASSERT_TRUE(a);
  AviVideo* v = AviVideoOpen(a, 0, nullptr);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->depth, 24);
  // There are four frames, because the empty dropped chunk counts as one.
  EXPECT_EQ(v->frames, 4u);
  for (uint32_t n = 0; n < 3; n++) EXPECT_EQ(MaxDiff(Get32(v, n), Reference(jpegs[n])), 0) << n;
  // The dropped frame must decode as frame 2.
  EXPECT_EQ(MaxDiff(Get32(v, 3), Reference(jpegs[2])), 0);
  EXPECT_EQ(v->frameSize, 0u);
  // 24-bit output is the same picture.
  std::vector<uint8_t> rgb(48 * 32 * 3);
  ASSERT_TRUE(AviVideoGet(v, 0, rgb.data(), 48 * 3, 24, nullptr));
  const std::vector<uint8_t> ref = Reference(jpegs[0]);
  // Each 3-byte output pixel must match the first three bytes of the reference's 4-byte pixel.
  for (size_t i = 0; i < 48 * 32; i++) ASSERT_EQ(memcmp(&rgb[3 * i], &ref[4 * i], 3), 0) << i;
  AviVideoClose(v);
  AviClose(a);
}

TEST(JpegTables, StandardTablesFollowTheirRule) {
  // Every table's code counts add up to its symbols, which are distinct; the
  // AC tables hold every run/size pair of size 1 to 10 plus 0x00 and 0xF0.
  for (int t = 0; t < 4; t++) {
    const JpegStdTable* s = JpegStandardTable(t);
    uint32_t sum = 0;
    for (int l = 1; l <= 16; l++) sum += s->bits[l];
    EXPECT_EQ(sum, s->count) << t;
    // Tables 0 and 1 (DC) hold 12 symbols, and tables 2 and 3 (AC) hold 10x16 run/size pairs plus
    // 0x00 and 0xF0, which is 162.
    EXPECT_EQ(s->count, t < 2 ? 12u : 162u) << t;
    bool seen[256] = {};
    for (uint32_t i = 0; i < s->count; i++) {
      EXPECT_FALSE(seen[s->values[i]]) << t;
      seen[s->values[i]] = true;
    }
    // Kraft: the code lengths fill the code space without overflowing it.
    uint64_t space = 0;
    // A code of length l takes 2^(16-l) of the 2^16 code space.
    for (int l = 1; l <= 16; l++) space += (uint64_t)s->bits[l] << (16 - l);
    // The sum must be strictly less than 2^16, because a JPEG Huffman table never uses the
    // all-ones code.
    EXPECT_LT(space, 1u << 16) << t;
  }
}

// Run-length frames written by hand: a key frame, then a delta frame that
// moves over part of the picture and changes a few pixels.
TEST_F(AviTest, RunLengthKeyAndDeltaFrames) {
  struct Case {
    uint32_t bits, compression;
    std::vector<uint8_t> key, delta;
    std::vector<uint8_t> keyRows, deltaRows;  // expected indices, top row first (4 x 3)
  };
  // Compression 1 is the 8-bit run-length form and 2 the 4-bit one. In the 4-bit delta, 0,2,1,2
  // moves right 1 and up 2 to the top row, and the 1-pixel run of 0xAB writes its high nibble 10
  // there, giving 7,10,7,7.
  const Case cases[] = {
      {8, 1,
       // bottom row: 4 x 7; middle: literal 1 2 3, one run of 9; top: run 4 of 5; end
       {4, 7, 0, 0, 0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 4, 5, 0, 1},
       // move right 2 and up 1, run of 2 x 8; end
       {0, 2, 2, 1, 2, 8, 0, 1},
       {5, 5, 5, 5, 1, 2, 3, 9, 7, 7, 7, 7},
       {5, 5, 5, 5, 1, 2, 8, 8, 7, 7, 7, 7}},
      {4, 2,
       // bottom row: 4 pixels alternating 1,2; middle: literal 3 4 5 6; top: run of 4 of 7,7
       {4, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 4, 0x77, 0, 1},
       {0, 2, 1, 2, 1, 0xAB, 0, 1},
       {7, 7, 7, 7, 3, 4, 5, 6, 1, 2, 1, 2},
       {7, 10, 7, 7, 3, 4, 5, 6, 1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    uint8_t pal[64];
    // Palette entry i has i*16 in its first (blue) byte and 0 elsewhere, so the blue of a 32-bit
    // pixel gives back its index.
    for (int i = 0; i < 16; i++) pal[4 * i] = (uint8_t)(i * 16), pal[4 * i + 1] = pal[4 * i + 2] = pal[4 * i + 3] = 0;
    const std::string name = dir + "/rle.avi";
    AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, nullptr);
    uint8_t format[1100];
    const int video = AviWriterAddVideo(w, 0, 10, 1, format, AviBitmapInfo(format, 4, 3, c.bits, c.compression, pal, 16));
    ASSERT_TRUE(AviWriterPut(w, video, c.key.data(), (uint32_t)c.key.size(), 1));
    ASSERT_TRUE(AviWriterPut(w, video, c.delta.data(), (uint32_t)c.delta.size(), 0));
    ASSERT_TRUE(AviWriterClose(w, nullptr));
    AviFile* a = AviOpen(name.c_str(), nullptr);
    ASSERT_TRUE(a);
    char why[MOVIE_WHY_SIZE] = "";
    AviVideo* v = AviVideoOpen(a, 0, why);
    ASSERT_TRUE(v) << why;
    // Both 4-bit and 8-bit frames are delivered as 8-bit indices.
    EXPECT_EQ(v->depth, 8);
    uint8_t got[12];
    // The delta frame first: it is built on its key frame.
    ASSERT_TRUE(AviVideoGet(v, 1, got, 4, 8, why)) << why;
    EXPECT_EQ(std::vector<uint8_t>(got, got + 12), c.deltaRows);
    ASSERT_TRUE(AviVideoGet(v, 0, got, 4, 8, why)) << why;
    EXPECT_EQ(std::vector<uint8_t>(got, got + 12), c.keyRows);
    uint8_t rgb[48];
    ASSERT_TRUE(AviVideoGet(v, 0, rgb, 16, 32, why));
    EXPECT_EQ(rgb[0], c.keyRows[0] * 16);
    // The fourth byte of each 32-bit pixel is expected to be 255.
    EXPECT_EQ(rgb[3], 255);
    AviVideoClose(v);
    AviClose(a);
  }
}

TEST_F(AviTest, RunsPastTheRowAreErrors) {
  const std::vector<uint8_t> bad[] = {
      {5, 1, 0, 1},              // a run of 5 in a row of 4
      {0, 4, 1, 2, 3, 4, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0},  // a literal of 5
      {0, 2, 9, 0, 0, 1},        // a move past the right edge
      {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1},  // a run below the last row
      {0, 8, 1, 2},              // a literal cut short
  };
  for (const auto& frame : bad) {
    const std::string name = dir + "/bad.avi";
    AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, nullptr);
    uint8_t format[1100], pal[1024] = {};
    const int video = AviWriterAddVideo(w, 0, 10, 1, format, AviBitmapInfo(format, 4, 3, 8, 1, pal, 256));
    // The result is not checked: the damage only has to show when the frame is read.
    AviWriterPut(w, video, frame.data(), (uint32_t)frame.size(), 1);
    ASSERT_TRUE(AviWriterClose(w, nullptr));
    AviFile* a = AviOpen(name.c_str(), nullptr);
    ASSERT_TRUE(a);
    AviVideo* v = AviVideoOpen(a, 0, nullptr);
    ASSERT_TRUE(v);
    uint8_t got[12];
    char why[MOVIE_WHY_SIZE] = "";
    // Every bad frame must fail with a reason, not return a picture.
    EXPECT_FALSE(AviVideoGet(v, 0, got, 4, 8, why));
    EXPECT_NE(why[0], 0);
    AviVideoClose(v);
    AviClose(a);
  }
}

TEST_F(AviTest, SoundByPositionAcrossChunks) {
  for (uint32_t flags : {0u, (uint32_t)AVIW_OPENDML}) {
    TestAviSpec spec;
    spec.soundRate = 8000;
    spec.soundPerFrame = 333;  // chunk edges fall inside reads
    spec.flags = flags;
    std::vector<TestPicture> frames;
    for (uint32_t n = 0; n < 6; n++) frames.push_back(TestPattern(4, 4, n));
    std::vector<uint8_t> sound;
    const std::string name = dir + "/sound.avi";
    ASSERT_TRUE(TestWriteAvi(name, frames, spec, &sound));
    AviFile* a = AviOpen(name.c_str(), nullptr);
    ASSERT_TRUE(a);
    const int s = AviFindStream(a, FourCC("auds"), 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(AviFindStream(a, FourCC("auds"), 1), -1);
    AviSound f;
    ASSERT_TRUE(AviSoundFormat(a, s, &f, nullptr));
    // Tag 1 is PCM. The block is 2 channels x 2 bytes = 4.
    EXPECT_EQ(f.tag, 1u);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.bits, 16u);
    EXPECT_EQ(f.block, 4u);
    // Six frames of 333 sample frames each give 1998.
    EXPECT_EQ(f.length, 6u * 333);
    std::vector<uint8_t> got(4 * 1000);
    for (uint32_t first : {0u, 300u, 1500u, 1990u}) {
      const uint32_t n = AviSoundRead(a, s, &f, first, got.data(), 1000);
      // Reads are cut at the end: from 1500 only 498 of 1000 come back, and from 1990 only 8.
      EXPECT_EQ(n, std::min(1000u, 1998u - first));
      // The bytes must equal the sound the writer stored at the same position, even across chunk
      // edges.
      EXPECT_EQ(memcmp(got.data(), &sound[4 * first], 4 * n), 0) << first;
    }
    // A read starting at the end returns nothing.
    EXPECT_EQ(AviSoundRead(a, s, &f, 1998, got.data(), 10), 0u);
    AviClose(a);
  }
}

// Damaged files: each either opens with what can be read (and a warning)
// or fails with a reason; reading every frame never crashes.
TEST_F(AviTest, DamagedFiles) {
  std::vector<TestPicture> frames;
  for (uint32_t n = 0; n < 4; n++) frames.push_back(TestPattern(16, 8, n));
  TestAviSpec spec;
  const std::string good = dir + "/good.avi";
  ASSERT_TRUE(TestWriteAvi(good, frames, spec));
  const std::vector<uint8_t> bytes = TestReadFile(good);
  // This returns the first offset of the four bytes, or 0 when absent. None of the four ids lies
  // at offset 0, so 0 means not found.
  auto find = [&](const char* id) {
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
      if (!memcmp(&bytes[i], id, 4)) return i;
    return (size_t)0;
  };
  const size_t movi = find("movi"), idx1 = find("idx1"), strf = find("strf"), avih = find("avih");
  ASSERT_TRUE(movi && idx1 && strf && avih);
  struct Damage {
    const char* name;
    size_t cut;           // keep this many bytes (0: all)
    size_t at;            // then patch 4 bytes here
    uint32_t value;
    bool opens;
    uint32_t frames;      // readable frames when it opens
    bool warns;
  };
  const Damage damage[] = {
      {"cut inside the frames (index lost)", movi + 8 + 2 * (8 + 16 * 8 * 3), 0, 0, true, 2, true},
      {"cut inside the index", idx1 + 8 + 16 * 2 + 5, 0, 0, true, 2, true},
      {"index entry past the end", 0, idx1 + 8 + 16 * 3 + 8, 0x7FFFFFF0, true, 3, true},
      {"index size past the end (the frame repeats)", 0, idx1 + 8 + 16 * 1 + 12, 0x10000000, true, 4, true},
      {"header list past the end", 0, find("hdrl") - 4, 0x7FFFFFF0, false, 0, false},
      {"stream format past its list", 0, strf + 4, 0x00100000, false, 0, false},
      {"absurd width", 0, strf + 12, 0x7FFFFFFF, true, 0, false},
      {"no header", 0, find("LIST") + 8, FourCC("junk"), false, 0, false},
      {"not a RIFF", 0, 0, 0x12345678, false, 0, false},
      {"cut in the headers", avih + 20, 0, 0, false, 0, false},
  };
  for (const Damage& d : damage) {
    SCOPED_TRACE(d.name);
    // A cut of 0 keeps every byte.
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + (d.cut ? d.cut : bytes.size()));
    if (d.at) KorPutLe32(&b[d.at], d.value);
    // An offset of 0 cannot be given through `at`, so a case with neither a cut nor an offset
    // patches the first four bytes.
    if (!d.at && !d.cut) KorPutLe32(&b[0], d.value);
    const std::string name = dir + "/damaged.avi";
    ASSERT_TRUE(TestWriteFile(name, b.data(), b.size()));
    char why[MOVIE_WHY_SIZE] = "";
    AviFile* a = AviOpen(name.c_str(), why);
    EXPECT_EQ(a != nullptr, d.opens) << why;
    if (!a) {
      EXPECT_NE(why[0], 0);
      continue;
    }
    EXPECT_EQ(a->warning[0] != 0, d.warns) << a->warning;
    AviVideo* v = AviVideoOpen(a, 0, why);
    if (d.frames) {
      ASSERT_TRUE(v) << why;
      EXPECT_EQ(v->frames, d.frames);
      // Each frame is read, and Get32's EXPECT records any read that fails.
      for (uint32_t n = 0; n < v->frames; n++) Get32(v, n);
    } else {
      EXPECT_FALSE(v);
      EXPECT_NE(why[0], 0);
    }
    AviVideoClose(v);
    AviClose(a);
  }
}

TEST_F(AviTest, UnknownCodingIsNamed) {
  const std::string name = dir + "/h264.avi";
  AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, nullptr);
  uint8_t format[64];
  const int video = AviWriterAddVideo(w, FourCC("H264"), 25, 1, format, AviBitmapInfo(format, 16, 16, 24, FourCC("H264"), nullptr, 0));
  AviWriterPut(w, video, "abcd", 4, 1);
  ASSERT_TRUE(AviWriterClose(w, nullptr));
  AviFile* a = AviOpen(name.c_str(), nullptr);
  ASSERT_TRUE(a);
  char why[MOVIE_WHY_SIZE] = "";
  EXPECT_FALSE(AviVideoOpen(a, 0, why));
  // The message must name the unknown coding's FourCC in quotes.
  EXPECT_TRUE(strstr(why, "'H264'")) << why;
  AviClose(a);
}

TEST_F(AviTest, WriterLeavesNothingUnderTheNameOnFailure) {
  const std::string name = dir + "/never.avi";
  AviWriter* w = AviWriterCreate(name.c_str(), AVIW_OPENDML, 0, nullptr);
  ASSERT_TRUE(w);
  // No stream: the chunk is refused; closing still makes a valid empty file.
  EXPECT_FALSE(AviWriterPut(w, 0, "x", 1, 1));
  EXPECT_TRUE(AviWriterClose(w, nullptr));
  // After closing, no ".part" file may remain beside the name.
  EXPECT_FALSE(TestReadFile(name + ".part").size());
  // A folder that does not exist: nothing is created.
  EXPECT_FALSE(AviWriterCreate((dir + "/no/such.avi").c_str(), 0, 0, nullptr));
}

}  // namespace

namespace {

// JPEG frames written by ImageMagick, an independent writer (baseline,
// progressive and grey), in a Motion-JPEG AVI: the reader's pictures match
// ImageMagick's own decoding of the same files.
TEST_F(AviTest, JpegFramesFromImageMagick) {
  // The test is skipped rather than failed when ImageMagick's convert cannot run.
  if (system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  // The options give baseline, progressive (Plane interlace), greyscale and 2x1 chroma sampling
  // frames.
  const char* const options[] = {"-quality 80", "-quality 90 -interlace Plane", "-quality 85 -colorspace Gray",
                                 "-quality 75 -sampling-factor 2x1"};
  const std::string name = dir + "/im.avi";
  AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, nullptr);
  uint8_t format[64];
  const int video = AviWriterAddVideo(w, FourCC("MJPG"), 25, 1, format, AviBitmapInfo(format, 64, 48, 24, FourCC("MJPG"), nullptr, 0));
  std::vector<std::vector<uint8_t>> expected;
  for (const char* opt : options) {
    const std::string jpg = dir + "/f.jpg", raw = dir + "/f.bgra";
    const std::string make = "convert -size 64x48 plasma:fractal -seed 5 " + std::string(opt) + " '" + jpg + "'";
    ASSERT_EQ(system(make.c_str()), 0) << make;
    // ImageMagick decodes its own JPEG to raw 8-bit BGRA, in the same byte order as Get32.
    const std::string back = "convert '" + jpg + "' -depth 8 'bgra:" + raw + "'";
    ASSERT_EQ(system(back.c_str()), 0);
    const std::vector<uint8_t> j = TestReadFile(jpg);
    ASSERT_TRUE(AviWriterPut(w, video, j.data(), (uint32_t)j.size(), 1));
    expected.push_back(TestReadFile(raw));
  }
  ASSERT_TRUE(AviWriterClose(w, nullptr));
  AviFile* a = AviOpen(name.c_str(), nullptr);
  ASSERT_TRUE(a);
  AviVideo* v = AviVideoOpen(a, 0, nullptr);
  ASSERT_TRUE(v);
  // Each colour byte may differ by at most 1 from ImageMagick's decoding; alpha is ignored by
  // MaxDiff.
  for (uint32_t n = 0; n < expected.size(); n++) EXPECT_LE(MaxDiff(Get32(v, n), expected[n]), 1) << options[n];
  AviVideoClose(v);
  AviClose(a);
}

}  // namespace

namespace {

// Two half-height pictures in one chunk are the two fields of the frame.
TEST_F(AviTest, InterlacedJpegFieldsAreWoven) {
  const TestPicture top = TestPattern(16, 8, 1), bottom = TestPattern(16, 8, 5);
  std::vector<uint8_t> chunk = TestJpeg(top);
  const std::vector<uint8_t> second = TestJpeg(bottom);
  chunk.insert(chunk.end(), {0, 0});  // padding between the fields
  chunk.insert(chunk.end(), second.begin(), second.end());
  const std::string name = dir + "/fields.avi";
  AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, nullptr);
  uint8_t format[64];
  // The frame is declared 16x16, while each JPEG in the chunk is 16x8.
  const int video = AviWriterAddVideo(w, FourCC("MJPG"), 25, 1, format, AviBitmapInfo(format, 16, 16, 24, FourCC("MJPG"), nullptr, 0));
  ASSERT_TRUE(AviWriterPut(w, video, chunk.data(), (uint32_t)chunk.size(), 1));
  ASSERT_TRUE(AviWriterClose(w, nullptr));
  AviFile* a = AviOpen(name.c_str(), nullptr);
  ASSERT_TRUE(a);
  AviVideo* v = AviVideoOpen(a, 0, nullptr);
  ASSERT_TRUE(v);
  const std::vector<uint8_t> got = Get32(v, 0), even = TestJpegDecode(TestJpeg(top)),
                             odd = TestJpegDecode(TestJpeg(bottom));
  for (int y = 0; y < 16; y++)
    EXPECT_EQ(memcmp(&got[y * 64], &(y & 1 ? odd : even)[(y / 2) * 64], 64), 0) << y;
  AviVideoClose(v);
  AviClose(a);
}

}  // namespace

namespace {

// RIFF-AVIX parts without their OpenDML indexes: idx1 only covers the first
// part, so every part is scanned.
TEST_F(AviTest, ExtensionPartsWithoutTheirIndexesAreScanned) {
  std::vector<TestPicture> frames;
  for (uint32_t n = 0; n < 6; n++) frames.push_back(TestPattern(16, 8, n));
  TestAviSpec spec;
  spec.flags = AVIW_OPENDML;
  // Frames are 16*8*3 = 384 bytes each, so a 1200-byte part size spreads six frames over several
  // RIFF parts.
  spec.partBytes = 1200;
  const std::string name = dir + "/avix.avi";
  ASSERT_TRUE(TestWriteAvi(name, frames, spec));
  std::vector<uint8_t> b = TestReadFile(name);
  for (size_t i = 0; i + 4 <= b.size(); i++)
    if (!memcmp(&b[i], "indx", 4)) memcpy(&b[i], "JUNK", 4);
  ASSERT_TRUE(TestWriteFile(name, b.data(), b.size()));
  AviFile* a = AviOpen(name.c_str(), nullptr);
  ASSERT_TRUE(a);
  EXPECT_GT(a->riffCount, 2u);
  // The reader must report index kind 0, as it does for a file with no index.
  EXPECT_EQ(a->indexKind, 0u);
  AviVideo* v = AviVideoOpen(a, 0, nullptr);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->frames, 6u);
  for (uint32_t n = 0; n < 6; n++) EXPECT_EQ(MaxDiff(Get32(v, n), TestQuantise(frames[n], 24).bgrx), 0) << n;
  AviVideoClose(v);
  AviClose(a);
}

}  // namespace

namespace {

// A palette change between frames recolours the frames after it only,
// whichever order they are read in; a change past 256 entries is passed over.
TEST_F(AviTest, PaletteChangesBetweenFrames) {
  for (uint32_t flags : {0u, (uint32_t)AVIW_NO_IDX1}) {
    const std::string name = dir + "/pal.avi";
    AviWriter* w = AviWriterCreate(name.c_str(), flags, 0, nullptr);
    uint8_t format[1100], grey[1024] = {};
    // Entry i starts as grey (i,i,i) with a zero fourth byte.
    for (int i = 0; i < 256; i++) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = (uint8_t)i;
    const int video = AviWriterAddVideo(w, 0, 10, 1, format, AviBitmapInfo(format, 4, 1, 8, 0, grey, 256));
    const uint8_t pixels[4] = {0, 1, 2, 3};
    // Entries are stored blue, green, red: red is (0,0,255), and green holds two entries,
    // (0,255,0) and (0,250,0).
    const uint8_t red[4] = {0, 0, 255, 0}, green[8] = {0, 255, 0, 0, 0, 250, 0, 0};
    ASSERT_TRUE(AviWriterPut(w, video, pixels, 4, 1));
    // Entry 1 turns red between frames 0 and 1.
    ASSERT_TRUE(AviWriterPutPalette(w, video, 1, 1, red));
    ASSERT_TRUE(AviWriterPut(w, video, pixels, 4, 1));
    // Entries 2 and 3 turn green between frames 1 and 2.
    ASSERT_TRUE(AviWriterPutPalette(w, video, 2, 2, green));
    ASSERT_TRUE(AviWriterPut(w, video, pixels, 4, 1));
    // Entries 255 and 256 would pass the 256-entry table, so the change is refused.
    ASSERT_FALSE(AviWriterPutPalette(w, video, 255, 2, green));
    ASSERT_TRUE(AviWriterClose(w, nullptr));
    AviFile* a = AviOpen(name.c_str(), nullptr);
    ASSERT_TRUE(a);
    AviVideo* v = AviVideoOpen(a, 0, nullptr);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->frames, 3u);
    // Blue, green, red of pixel 1 and 2 in each frame.
    const uint8_t want[3][6] = {{1, 1, 1, 2, 2, 2}, {0, 0, 255, 2, 2, 2}, {0, 0, 255, 0, 255, 0}};
    // Frames are read out of order, so each frame's palette must be rebuilt whatever was read
    // before.
    for (uint32_t n : {2u, 0u, 1u}) {
      uint8_t rgb[12];
      ASSERT_TRUE(AviVideoGet(v, n, rgb, 12, 24, nullptr));
      EXPECT_EQ(memcmp(rgb + 3, want[n], 6), 0) << n;
      // The palette shown is the one for the frame just read: entry 3's green is 250 only after
      // frame 2.
      EXPECT_EQ(v->palette[4 * 3 + 1], n == 2 ? 250 : 3) << n;
    }
    AviVideoClose(v);
    AviClose(a);
  }
}

}  // namespace
