// Block decoding: runs across rows and past the picture's end, the block
// codings of both revisions, the changed-group map, damaged data, and the
// 16-bit and line-doubled writers against the 8-bit picture.
#include <gtest/gtest.h>
#include <string.h>

#include "test_util.h"
#include "wdr_build.h"
#include "wender/video.h"
#include "wender_util.h"

namespace {

uint16_t Desc(uint32_t kind, uint32_t index, uint32_t colour = 0) {
  return (uint16_t)(colour << 8 | index << 2 | kind);
}

// Trees and a picture of blocksPerRow x blockRows blocks.
struct Frame {
  TestTrees trees;
  WendTrees read;
  std::vector<uint32_t> nodes, lookup, pool;
  WendTreeScratch scratch;
  std::vector<uint8_t> picture, groups;
  uint32_t B, R;
  Frame(uint32_t blocksPerRow, uint32_t blockRows) : B(blocksPerRow), R(blockRows) {
    picture.assign(16 * B * R, 0xEE);
    groups.assign(WendGroupMapBytes(B, R) + 4, 0xAA);
  }
  void Build() {
    std::vector<uint8_t> block = trees.Block();
    uint32_t cap[4];
    size_t total = 0;
    for (int i = 0; i < 4; i++) total += cap[i] = WendTreeCapacity(trees.t[i].SizeBytes());
    nodes.resize(total + 1);
    lookup.resize(WendTreesLookupWords());
    for (int i = 0; i < 4; i++) pool.resize(pool.size() + WendTreePoolWords(cap[i]));
    ASSERT_EQ(WendTreesRead(&read, block.data(), (uint32_t)block.size(), cap, nodes.data(), lookup.data(), pool.data(), &scratch),
              nullptr);
  }
  int32_t Decode(const std::vector<uint8_t>& data, bool wdr4 = false) {
    WendVideoOut o = {};
    o.first = picture.data();
    o.lineStep = 4 * B;
    o.blocksPerRow = B;
    o.blockRows = R;
    o.bytesPerPixel = 1;
    o.wdr4 = wdr4;
    o.groups = groups.data();
    return WendDecodeVideo(&read, data.data(), (uint32_t)data.size(), &o);
  }
  // Pixel (x, y) of the picture.
  uint8_t At(uint32_t x, uint32_t y) const { return picture[y * 4 * B + x]; }
  // The 16 pixels of block n, row by row.
  std::vector<uint8_t> BlockAt(uint32_t n) const {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < 4; y++)
      for (uint32_t x = 0; x < 4; x++) out.push_back(At(4 * (n % B) + x, 4 * (n / B) + y));
    return out;
  }
};

TEST(WendVideo, RunLengthTable) {
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(kWendRunLength[i], i < 59 ? i + 1 : 128u << (i - 59)) << i;
}

TEST(WendVideo, RunsCrossRowsAndStopAtTheEnd) {
  Frame f(4, 25);  // 100 blocks
  f.trees.t[3].leaves = {Desc(2, 2), Desc(3, 1, 9), Desc(3, 63, 5)};
  f.Build();
  TestBits b;
  f.trees.t[3].Put(&b, Desc(2, 2));     // skip blocks 0-2
  f.trees.t[3].Put(&b, Desc(3, 1, 9));  // blocks 3 and 4: across the row's end
  f.trees.t[3].Put(&b, Desc(3, 63, 5)); // 2048 blocks: the rest, then the frame ends
  ASSERT_EQ(f.Decode(b.Done()), 0);
  EXPECT_EQ(f.BlockAt(2), std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(f.BlockAt(3), std::vector<uint8_t>(16, 9));
  EXPECT_EQ(f.BlockAt(4), std::vector<uint8_t>(16, 9));
  EXPECT_EQ(f.BlockAt(5), std::vector<uint8_t>(16, 5));
  EXPECT_EQ(f.BlockAt(99), std::vector<uint8_t>(16, 5));
}

TEST(WendVideo, MonoAndFullBlocks) {
  Frame f(3, 1);
  f.trees.t[0].leaves = {0x8421};                      // masks
  f.trees.t[1].leaves = {0x0B0A};                      // colours: low 0x0A, high 0x0B
  f.trees.t[2].leaves = {0x0201, 0x0403};              // pixel pairs
  f.trees.t[3].leaves = {Desc(0, 0), Desc(1, 0), Desc(2, 0)};
  f.Build();
  TestBits b;
  f.trees.t[3].Put(&b, Desc(0, 0));
  f.trees.t[3].Put(&b, Desc(1, 0));
  for (int r = 0; r < 4; r++) {
    f.trees.t[2].Put(&b, 0x0201);  // a
    f.trees.t[2].Put(&b, 0x0403);  // b
  }
  f.trees.t[3].Put(&b, Desc(2, 0));
  ASSERT_EQ(f.Decode(b.Done()), 0);
  // Mask bit 4r + k: row r, column k takes the high colour.
  std::vector<uint8_t> mono = {0xB, 0xA, 0xA, 0xA, 0xA, 0xB, 0xA, 0xA,
                               0xA, 0xA, 0xB, 0xA, 0xA, 0xA, 0xA, 0xB};
  EXPECT_EQ(f.BlockAt(0), mono);
  // Each row: low(b), high(b), low(a), high(a).
  for (uint32_t y = 0; y < 4; y++) {
    EXPECT_EQ(f.At(4, y), 3);
    EXPECT_EQ(f.At(5, y), 4);
    EXPECT_EQ(f.At(6, y), 1);
    EXPECT_EQ(f.At(7, y), 2);
  }
  EXPECT_EQ(f.BlockAt(2), std::vector<uint8_t>(16, 0xEE));
}

TEST(WendVideo, Wdr4FullBlockForms) {
  // Each form consumes its values: the next run must still decode right.
  struct Case {
    std::vector<uint32_t> prefix;  // bits
    int values;
    std::vector<uint8_t> block;
  };
  const Case cases[] = {
      {{1}, 2, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
      {{0, 1}, 4, {3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
      {{0, 0}, 8, {3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
  };
  for (const Case& c : cases) {
    Frame f(2, 1);
    f.trees.t[2].leaves = {0x0201, 0x0403};
    f.trees.t[3].leaves = {Desc(1, 0), Desc(3, 0, 7)};
    f.Build();
    TestBits b;
    f.trees.t[3].Put(&b, Desc(1, 0));
    for (uint32_t bit : c.prefix) b.Put(bit, 1);
    for (int i = 0; i < c.values; i++) f.trees.t[2].Put(&b, i % 2 ? 0x0403 : 0x0201);
    f.trees.t[3].Put(&b, Desc(3, 0, 7));
    ASSERT_EQ(f.Decode(b.Done(), true), 0);
    EXPECT_EQ(f.BlockAt(0), c.block) << c.values;
    EXPECT_EQ(f.BlockAt(1), std::vector<uint8_t>(16, 7)) << c.values;
  }
}

TEST(WendVideo, ChangedGroupMap) {
  // 40 blocks: groups 0-15, 16-31, 32-39, then the closing 0.
  struct Case {
    std::vector<uint16_t> runs;
    std::vector<uint8_t> map;
  };
  const Case cases[] = {
      {{Desc(2, 63)}, {0, 0, 0, 0xAA}},                          // all skipped
      {{Desc(3, 39)}, {1, 1, 1, 0}},                             // all drawn
      {{Desc(2, 19), Desc(3, 0), Desc(2, 63)}, {0, 1, 0, 0xAA}},   // block 20 drawn
      {{Desc(3, 0), Desc(2, 35), Desc(3, 0), Desc(2, 63)}, {1, 0, 1, 0}},
      {{Desc(2, 14), Desc(3, 1), Desc(2, 63)}, {1, 1, 0, 0xAA}},   // blocks 15, 16
  };
  for (const Case& c : cases) {
    Frame f(8, 5);
    f.trees.t[3].leaves = {Desc(2, 63), Desc(3, 39), Desc(2, 19), Desc(3, 0), Desc(2, 35), Desc(2, 14), Desc(3, 1)};
    f.Build();
    TestBits b;
    for (uint16_t r : c.runs) f.trees.t[3].Put(&b, r);
    std::vector<uint8_t> before = f.picture;
    ASSERT_EQ(f.Decode(b.Done()), 0);
    EXPECT_EQ(std::vector<uint8_t>(f.groups.begin(), f.groups.begin() + 4), c.map);
    if (c.runs.size() == 1 && c.runs[0] == Desc(2, 63)) {
      EXPECT_EQ(f.picture, before);
    }
  }
}

TEST(WendVideo, DamagedData) {
  Frame f(4, 4);
  f.trees.t[2].leaves = {1, 2, 3};
  f.trees.t[3].leaves = {Desc(1, 0), Desc(0, 0), Desc(3, 63)};
  f.Build();
  // Data that ends inside a full block.
  TestBits b;
  f.trees.t[3].Put(&b, Desc(1, 0));
  f.trees.t[2].Put(&b, 1);
  EXPECT_EQ(f.Decode(b.Done(0)), 1);
  EXPECT_EQ(f.groups[0], 1);
  // A mono block with no mono trees in the file.
  TestBits m;
  f.trees.t[3].Put(&m, Desc(0, 0));
  EXPECT_EQ(f.Decode(m.Done()), 1);
}

// The 16-bit, line-doubled and interlaced writers give the 8-bit picture in
// their form, on every vector. A pixel not drawn in a frame keeps what the
// buffer held (in 16 bits: its colour under an earlier palette); the drawn
// pixels are those an 8-bit decode gives alike over two different fills.
TEST(WendVideo, EveryOutputVariantMatchesThe8BitPicture) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  struct Variant {
    uint32_t open, format;
  };
  const Variant variants[] = {{WEND_OPEN_NOSCALE, WEND_TARGET_555}, {WEND_OPEN_NOSCALE, WEND_TARGET_565},
                              {WEND_OPEN_DOUBLE, 0},                {WEND_OPEN_DOUBLE, WEND_TARGET_565},
                              {WEND_OPEN_INTERLACE, WEND_TARGET_555}, {WEND_OPEN_NOSCALE, WEND_TARGET_BOTTOMUP}};
  for (const std::string& name : names) {
    TestWfr want;
    ASSERT_TRUE(TestWfrRead(TestReadFile(name + ".wfr"), &want));
    for (const Variant& v : variants) {
      SCOPED_TRACE(name + " variant " + std::to_string(&v - variants));
      WendPtr w(WendOpen((name + ".wdr").c_str(), v.open, -1));
      ASSERT_TRUE(w);
      WendPtr plain[2];
      std::vector<uint8_t> fills[2];
      for (int k = 0; k < 2; k++) {
        plain[k].reset(WendOpen((name + ".wdr").c_str(), WEND_OPEN_NOSCALE, -1));
        ASSERT_TRUE(plain[k]);
        fills[k].resize((size_t)want.width * want.height);
        WendSetTarget(plain[k].get(), 0, 0, (int32_t)want.width, (int32_t)want.height, fills[k].data(), 0);
      }
      bool wide = (v.format & 0xC0000000u) != 0, bottomUp = v.format & 1;
      bool is565 = (v.format & 0xC0000000u) == WEND_TARGET_565;
      uint32_t width = want.width, lines = w->header.height, bpp = wide ? 2 : 1;
      // One spare pixel each side and one spare line above and below.
      int32_t pitch = (int32_t)((width + 2) * bpp);
      std::vector<uint8_t> buf((size_t)pitch * (lines + 2), 0x5A);
      ASSERT_TRUE(WendSetTarget(w.get(), 1, 1, pitch, (int32_t)lines + 2, buf.data(), v.format));
      std::vector<uint32_t> expect((size_t)width * want.height, wide ? 0x5A5A : 0x5A);
      for (size_t i = 0; i < want.pictures.size(); i++) {
        if (i)
          for (Wend* x : {w.get(), plain[0].get(), plain[1].get()}) WendAdvance(x);
        WendDecodeFrame(w.get());
        for (int k = 0; k < 2; k++) {
          std::fill(fills[k].begin(), fills[k].end(), (uint8_t)(k ? 0x11 : 0xEE));
          WendDecodeFrame(plain[k].get());
        }
        const uint8_t* pal = want.palettes[i].data();
        for (size_t at = 0; at < expect.size(); at++) {
          if (fills[0][at] != fills[1][at]) continue;
          uint8_t c = want.pictures[i][at];
          const uint8_t* p = pal + 3 * c;
          expect[at] = !wide ? c
                       : is565 ? (uint32_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3))
                               : (uint32_t)((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
        for (uint32_t y = 0; y < lines + 2; y++) {
          for (uint32_t x = 0; x < width + 2; x++) {
            uint32_t got = wide ? buf[(size_t)y * pitch + 2 * x] | buf[(size_t)y * pitch + 2 * x + 1] << 8
                                : buf[(size_t)y * pitch + x];
            uint32_t e = wide ? 0x5A5A : 0x5A;
            uint32_t row = bottomUp ? lines + 1 - y : y;  // picture line + 1
            if (x >= 1 && x <= width && row >= 1 && row <= lines) {
              uint32_t py = row - 1;
              bool gap = v.open == WEND_OPEN_INTERLACE && (py & 1);
              uint32_t sy = v.open == WEND_OPEN_NOSCALE ? py : py / 2;
              if (!gap) e = expect[(size_t)sy * width + x - 1];
            }
            ASSERT_EQ(got, e) << "frame " << i << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

}  // namespace
