// FLIC: rates, the writer's chunk choices and loop frame, frames and
// palettes read back, a file laid out byte by byte, and damaged files.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "korutil/flic.h"
#include "korutil/korutil.h"
#include "test_util.h"

namespace {

// Little-endian reads: Le16 from two bytes, Le32 from two Le16 halves.
uint32_t Le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

struct FrameInfo {
  size_t at;
  uint32_t chunks;
  std::vector<uint32_t> types;
};

// The frames of a file (the loop frame included), walked from frame 1.
std::vector<FrameInfo> Walk(const Bytes& f) {
  std::vector<FrameInfo> out;
  // The first frame's offset is the 32-bit value at byte 80; walking stops when fewer than 16
  // bytes, a frame header, remain.
  for (size_t at = Le32(f, 80); at + 16 <= f.size();) {
    // Bytes 6 and 7 of a frame header hold its chunk count; its chunks begin 16 bytes in.
    FrameInfo fi = {at, Le16(f, at + 6), {}};
    for (size_t c = at + 16, i = 0; i < fi.chunks; i++) {
      // Each chunk gives its size at its start and its type 4 bytes in; the next chunk follows
      // after size bytes.
      fi.types.push_back(Le16(f, c + 4));
      c += Le32(f, c);
    }
    out.push_back(fi);
    at += Le32(f, at);
  }
  return out;
}

// Frames that change a little each time: a moving block over noise.
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, uint32_t f) {
  // Rows where y mod 7 is 0 are noise from a linear congruential step, taking its top byte; other
  // rows step up every 8 columns.
  std::vector<uint8_t> px((size_t)w * h);
  uint32_t x = 12345;
  for (size_t i = 0; i < px.size(); i++) {
    x = x * 1103515245u + 12345u;
    px[i] = (uint8_t)((i / w) % 7 == 0 ? (x >> 24) : (i % w) / 8);
  }
  // A 10-column block of value 100 + f sits at column 3f in rows h/4 to h/2, so frame f + 1
  // differs from frame f only where the block moved 3 columns.
  for (uint32_t y = h / 4; y < h / 2; y++)
    for (uint32_t c = f * 3; c < f * 3 + 10 && c < w; c++) px[(size_t)y * w + c] = (uint8_t)(100 + f);
  return px;
}

std::vector<uint8_t> Palette(uint32_t seed) {
  // 256 RGB entries; entries with i mod 5 = 0 are the same for every seed, and the rest change
  // with it.
  std::vector<uint8_t> p(768);
  for (uint32_t i = 0; i < 768; i++) p[i] = (uint8_t)(i * 3 + seed * (i % 5));
  return p;
}

struct Flic : ::testing::Test {
  std::string dir = TestTempDir();

  // Writes frames (with palette seeds, -1 = none) and returns the file.
  Bytes Write(const std::string& name, uint32_t w, uint32_t h, int32_t rate,
              const std::vector<std::vector<uint8_t>>& frames, const std::vector<int>& palettes) {
    // The rate is passed through as given; a negative value is stored as an exact rate, as the
    // rate test reads back.
    KOROFlic* o = KOROFlicCreate((dir + "/" + name).c_str(), (int32_t)w, (int32_t)h, rate);
    EXPECT_TRUE(o);
    if (!o) return {};
    for (size_t i = 0; i < frames.size(); i++) {
      // A seed of -1 writes the frame with no palette; the Palette built for it goes unused.
      const std::vector<uint8_t> pal = Palette((uint32_t)palettes[i]);
      EXPECT_TRUE(KOROFlicPutNext(o, frames[i].data(), palettes[i] >= 0 ? pal.data() : nullptr));
    }
    // The size KOROFlicClose returns must equal the file's size on disk.
    const uint32_t size = KOROFlicClose(o);
    Bytes f = TestReadFile(dir + "/" + name);
    EXPECT_EQ(size, f.size());
    return f;
  }
};

TEST_F(Flic, RatesReadFromTheHeader) {
  // FLI speed 5 (1/70 s): -(5 x 100000 / 70).
  ASSERT_TRUE(FixWrite(dir + "/a.fli", FixFli(16, 8, 2, 5)));
  KORFlic* f = KORFlicOpen((dir + "/a").c_str());  // ".flc", then ".fli"
  ASSERT_TRUE(f);
  // 5 x 100000 / 70 = 7142.857..., kept as -7142.
  EXPECT_EQ(f->rate, -7142);
  KORFlicClose(f);
  // An exact rate stored by the writer; speed 0 in FLC means 200 ms.
  Bytes b = Write("r.flc", 16, 8, -4004, {Frame(16, 8, 0)}, {1});
  // Bytes 16 to 19 hold the rounded speed, 40 here, and bytes 26 to 29 hold the exact -4004.
  EXPECT_EQ(Le32(b, 16), 40u);
  EXPECT_EQ((int32_t)Le32(b, 26), -4004);
  f = KORFlicOpen((dir + "/r.flc").c_str());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rate, -4004);
  KORFlicClose(f);
  // With the speed and the exact rate both cleared, the reader falls back to the default for speed
  // 0.
  memset(&b[16], 0, 4);
  memset(&b[26], 0, 4);
  ASSERT_TRUE(FixWrite(dir + "/z.flc", b));
  f = KORFlicOpen((dir + "/z.flc").c_str());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rate, -20000);  // 5 frames per second
  KORFlicClose(f);
}

TEST_F(Flic, WriterChoosesChunksPerFrame) {
  struct Case {
    uint32_t w, h;
    uint32_t delta;
  };
  // 320 by 200 frames are expected to change by byte delta chunks, 640 by 480 frames by word delta
  // chunks.
  for (const Case& c : {Case{320, 200, FLIC_BYTE_DELTA}, Case{640, 480, FLIC_WORD_DELTA}}) {
    SCOPED_TRACE(c.w);
    const auto a = Frame(c.w, c.h, 0), b = Frame(c.w, c.h, 1);
    // Frame 2 repeats frame 1 and its palette; frame 3 moves the block and changes the palette.
    const Bytes f = Write("c.flc", c.w, c.h, 50, {a, a, b}, {1, 1, 2});
    // Bytes 6 and 7 of the header hold the frame count, 3 here.
    EXPECT_EQ(Le16(f, 6), 3u) << "the loop frame is not counted";
    const auto frames = Walk(f);
    // Walk also reaches the loop frame written after the last one.
    ASSERT_EQ(frames.size(), 4u);
    // The first frame carries a whole palette and a byte-run picture.
    EXPECT_EQ(frames[0].types, (std::vector<uint32_t>{FLIC_COLOR_256, FLIC_BYTE_RUN}));
    EXPECT_EQ(frames[1].chunks, 0u) << "an identical frame has no chunk";
    EXPECT_EQ(frames[2].types, (std::vector<uint32_t>{FLIC_COLOR_256, c.delta}));
    // Bytes 84 to 87 of the header hold where frame 2 starts.
    EXPECT_EQ(Le32(f, 84), frames[1].at) << "frame 2 offset";
    // The loop frame restores frame 1, palette included.
    EXPECT_EQ(frames[3].types, (std::vector<uint32_t>{FLIC_COLOR_256, c.delta}));
  }
  // Noise that no run or delta can shrink is stored as a copy.
  std::vector<uint8_t> noise(64 * 16);
  // Bytes that barely repeat; with no palette given, the frame's only chunk must be a copy.
  for (size_t i = 0; i < noise.size(); i++) noise[i] = (uint8_t)(i * 151 + i / 7 * 89);
  const Bytes f = Write("n.flc", 64, 16, 50, {noise}, {-1});
  EXPECT_EQ(Walk(f)[0].types, (std::vector<uint32_t>{FLIC_COPY}));
  EXPECT_FALSE(KOROFlicCreate((dir + "/odd.flc").c_str(), 15, 8, 50)) << "odd widths are refused";
}

TEST_F(Flic, FramesAndPalettesReadBack) {
  for (uint32_t w : {320u, 96u}) {
    const uint32_t h = w == 320 ? 200 : 30;
    SCOPED_TRACE(w);
    std::vector<std::vector<uint8_t>> frames;
    // Frames cycle through block positions 0 to 3, and frame 5 (index 4) is replaced by position 9
    // so it is no repeat.
    for (uint32_t i = 0; i < 6; i++) frames.push_back(Frame(w, h, i % 4));
    frames[4] = Frame(w, h, 9);
    // The -1 on frame 4 keeps the previous palette.
    const std::vector<int> pals = {1, 1, 2, -1, 3, 3};
    Write("rb.flc", w, h, -6666, frames, pals);
    KORFlic* f = KORFlicOpen((dir + "/rb.flc").c_str());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frames, 6u);
    // The row pitch rounds the width up to a multiple of 4.
    EXPECT_EQ(f->pitch, (w + 3) & ~3u);
    // 0xEE fills the buffer, so any pixel the reader leaves unwritten fails the row compare.
    std::vector<uint8_t> buf((size_t)f->pitch * f->bufferHeight, 0xEE);
    std::vector<uint8_t> pal = Palette(1);
    for (uint32_t round = 0; round < 2; round++)  // after the last frame, frame 1 again
      for (uint32_t i = 0; i < 6; i++) {
        const int changed = KORFlicGetNext(f, buf.data());
        // 2 means the palette changed, 1 a picture only: frames 1, 3 and 5 give 2; frames 2, 4 (no
        // palette) and 6 give 1; and frame 1 gives 2 again on the second round, after the loop
        // frame.
        EXPECT_EQ(changed, i == 0 || (pals[i] != pals[i - 1] && pals[i] >= 0) ? 2 : 1) << i;
        // The expected palette follows the last frame that gave one.
        if (pals[i] >= 0) pal = Palette((uint32_t)pals[i]);
        for (uint32_t y = 0; y < h; y++)
          ASSERT_EQ(memcmp(&buf[(size_t)y * f->pitch], &frames[i][(size_t)y * w], w), 0) << "frame " << i << " row " << y;
        EXPECT_EQ(memcmp(KORFlicGetPalette(f), pal.data(), 768), 0);
      }
    // Going to frame 3 (index 2) decodes it and reports 2, since frame 3 brings its palette.
    EXPECT_EQ(KORFlicGoto(f, 3, buf.data()), 2);
    EXPECT_EQ(memcmp(&buf[0], &frames[2][0], w), 0);
    EXPECT_EQ(f->damaged, 0u);
    KORFlicClose(f);
  }
}

TEST_F(Flic, LaidOutFliDecodes) {
  // 50 by 9 pixels, 4 frames.
  ASSERT_TRUE(FixWrite(dir + "/l.fli", FixFli(50, 9, 4, 5)));
  KORFlic* f = KORFlicOpen((dir + "/l.fli").c_str());
  ASSERT_TRUE(f);
  // The pitch for a 50-wide file is 52 (50 rounded up to a multiple of 4), so each row ends in 2
  // padding bytes.
  std::vector<uint8_t> buf((size_t)f->pitch * f->bufferHeight);
  for (uint32_t i = 0; i < 4; i++) {
    KORFlicGetNext(f, buf.data());
    const auto want = FixFliFrame(50, 9, i);
    for (uint32_t y = 0; y < 9; y++) ASSERT_EQ(memcmp(&buf[y * f->pitch], &want[y * 50], 50), 0) << i;
    // Byte 50 is the first padding byte of row 0.
    EXPECT_EQ(buf[50], 0) << "padding stays 0";
  }
  // 6-bit palette values widen with v << 2 | v >> 4.
  const uint8_t* p = KORFlicGetPalette(f);
  // Entry 63 becomes 252 | 3 = 255, and 16 becomes 64 | 1 = 65.
  EXPECT_EQ(p[3 * 63], 255);
  EXPECT_EQ(p[3 * 16], 65);
  // The green of entry 16 comes from 47: 188 | 2 = 190.
  EXPECT_EQ(p[3 * 16 + 1], (47 << 2) | (47 >> 4));
  EXPECT_EQ(f->damaged, 0u);
  KORFlicClose(f);
}

TEST_F(Flic, DamagedFilesNeitherCrashNorHang) {
  const Bytes good = Write("g.flc", 32, 16, 50, {Frame(32, 16, 0), Frame(32, 16, 1)}, {1, 2});
  const auto frames = Walk(good);
  // c1 and c2 are the first chunks of frames 1 and 2, just past their 16-byte frame headers.
  const size_t c1 = frames[0].at + 16, c2 = frames[1].at + 16;
  auto patch32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    // Writes v little-endian over 4 bytes of a copy, leaving good unchanged for the other cases.
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
    return b;
  };
  auto patch16 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
    return b;
  };
  struct Case {
    const char* what;
    Bytes data;
    bool opens;
  };
  // Files that still open must count their damage after five reads, and the others must be refused
  // at open. For the word delta case, Le32(good, c2) steps past frame 2's first chunk, 6 more
  // bytes pass the next chunk's size and type, and 2 its line count, landing on its first line
  // word. Header bytes 8 and 9 hold the width, 6 and 7 the frame count, and 4 and 5 the magic
  // number.
  const Case cases[] = {
      {"chunk size 0", patch32(c1, 0), true},
      {"chunk past the frame", patch32(c1, 100000), true},
      {"frame past the file", patch32(frames[1].at, 0x7FFFFFF0), true},
      {"palette packet past 256 entries", patch16(c1 + 8, 0x00FF), true},  // skip 255, then 256 entries
      {"many chunks", patch16(frames[0].at + 6, 60000), true},
      {"word delta skipping past the end", patch16(c2 + Le32(good, c2) + 6 + 2, 0xC000 | 5), true},
      {"cut short", Bytes(good.begin(), good.begin() + (long)frames[1].at + 20), true},
      {"width 0", patch16(8, 0), false},
      {"width 5000", patch16(8, 5000), false},
      {"no frames", patch16(6, 0), false},
      {"other magic", patch16(4, 0x1234), false},
      {"header only", Bytes(good.begin(), good.begin() + 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(FixWrite(dir + "/d.flc", c.data));
    KORFlic* f = KORFlicOpen((dir + "/d.flc").c_str());
    EXPECT_EQ(f != nullptr, c.opens);
    if (!f) continue;
    std::vector<uint8_t> buf((size_t)f->pitch * f->bufferHeight);
    // Five reads pass beyond the two frames and the loop frame and wrap around.
    for (int i = 0; i < 5; i++) KORFlicGetNext(f, buf.data());
    EXPECT_GT(f->damaged, 0u) << "the damage is counted";
    KORFlicClose(f);
  }
}

}  // namespace
