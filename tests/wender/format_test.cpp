// The container: header checks, periods, table sums and the peak second,
// frame parts, and what WendOpen makes of the header (buffering, scaling).
#include <gtest/gtest.h>
#include <string.h>

#include "test_util.h"
#include "wdr_build.h"
#include "wender/format.h"
#include "wender_util.h"

namespace {

// A small valid file: solid frames of the given sizes' worth of padding.
TestWdr Solid(uint32_t frames, uint32_t flags = 0) {
  // All trees but the fourth are absent, and that one has a single leaf.
  TestWdr f;
  f.flags = flags;
  f.trees.t[0].present = f.trees.t[1].present = f.trees.t[2].present = false;
  f.trees.t[3].leaves = {(uint16_t)(7 << 8 | 59 << 2 | 3)};
  // With file flag bit 0 set, one extra frame is stored, so the table has frames + 1 entries.
  for (uint32_t i = 0; i < frames + (flags & 1); i++) f.frames.push_back(TestMakeFrame({}, {}, {0, 0, 0, 0}));
  return f;
}

TEST(WendFormat, MagicDecides) {
  struct Case {
    const char* magic;
    bool ok;
  };
  // Only WDR2 and WDR4 are accepted; a rejected magic sets the error text checked below.
  for (Case c : {Case{"WDR2", true}, Case{"WDR4", true}, Case{"WDR3", false}, Case{"WDRX", false}}) {
    TestWdr f = Solid(1);
    memcpy(f.magic, c.magic, 4);
    std::vector<uint8_t> file = f.Build();
    WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size()));
    EXPECT_EQ(w != nullptr, c.ok) << c.magic;
    if (!c.ok) {
      EXPECT_STREQ(WendLastError(), "not a Wender file");
    }
  }
}

TEST(WendFormat, PeriodsAndFramesPerSecond) {
  struct Case {
    int32_t rate;
    uint32_t period, fps;
  };
  // Rate 100 gives period 10000 and 10 fps; a negative rate is the period negated (-6667 gives
  // 6667 and 14 fps); period 0 gives 100000 fps; and period 200000 gives 1 fps, not 0.
  for (Case c : {Case{100, 10000, 10}, Case{-6667, 6667, 14}, Case{0, 0, 100000}, Case{-200000, 200000, 1}}) {
    EXPECT_EQ(WendPeriodOf(c.rate), c.period) << c.rate;
    EXPECT_EQ(WendFramesPerSecond(c.period), c.fps) << c.rate;
  }
}

TEST(WendFormat, PeakSecond) {
  struct Case {
    std::vector<uint32_t> sizes;
    uint32_t fps, peak, start;
  };
  const Case cases[] = {
      // Fewer entries than a second: the whole file from frame 1.
      {{40, 44, 48, 52, 56, 60, 64, 68, 72, 76}, 15, 580, 1},
      // Windows start at 1 .. entries - 1 - fps; the low bits are flags;
      // ties keep the earlier window.
      {{8, 4, 4 | 3, 8, 0, 0}, 2, 12, 3},
      {{100, 4, 4, 4, 4}, 2, 8, 2},
  };
  for (const Case& c : cases) {
    WendSizeStats s;
    WendSizeStatsOf(c.sizes.data(), (uint32_t)c.sizes.size(), c.fps, &s);
    EXPECT_EQ(s.peak, c.peak);
    EXPECT_EQ(s.peakFrame, c.start);
  }
}

TEST(WendFormat, TablesAndFrameZero) {
  for (uint32_t flags : {0u, 1u}) {
    TestWdr f = Solid(25, flags);
    std::vector<uint8_t> file = f.Build();
    WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size()));
    ASSERT_TRUE(w);
    uint32_t entries = 25 + flags;
    EXPECT_EQ(w->entries, entries);
    // Frame 0 follows a 104-byte header, 5 bytes per table entry and the tree block: 25 entries
    // put it at 229 plus treeBytes.
    EXPECT_EQ(w->frame0Offset, 104 + 5 * entries + w->header.treeBytes);
  }
}

TEST(WendFormat, HeaderLimits) {
  WendHeader h = {};
  memcpy(h.magic, "WDR2", 4);
  h.width = 16;
  h.height = 16;
  h.frames = 2;
  // The base header passes, and each case changes one field. A null result is compared as "", so a
  // header that passes fails the expected message.
  EXPECT_EQ(WendHeaderCheck(&h, 1000), nullptr);
  struct Case {
    void (*change)(WendHeader*);
    uint64_t available;
    const char* why;
  };
  const Case cases[] = {
      {[](WendHeader* x) { x->width = 18; }, 1000, "picture width is not a multiple of 4"},
      {[](WendHeader* x) { x->width = 0; }, 1000, "the picture has no pixels"},
      {[](WendHeader* x) { x->height = 1u << 20; }, 1000, "picture size is too large"},
      {[](WendHeader* x) { x->frames = 0x80000000u; }, 1000, "frame tables run past the end of the file"},
      {[](WendHeader* x) { x->frames = 0xFFFFFFFFu; x->flags = 1; }, UINT64_MAX, "frame count is too large"},
      {[](WendHeader* x) { x->frames = 0x10000000u; }, 1ull << 40, "frame count is too large"},
      {[](WendHeader* x) { x->treeBytes = 991; }, 1000, "tree block runs past the end of the file"},
  };
  for (const Case& c : cases) {
    WendHeader x = h;
    c.change(&x);
    const char* why = WendHeaderCheck(&x, c.available);
    EXPECT_STREQ(why ? why : "", c.why);
  }
}

TEST(WendFormat, FrameParts) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t type;
    const char* why;
  };
  // A palette's first byte counts three-byte entries. A sound chunk's 32-bit length includes its
  // own four bytes. Type bits 2, 4 and 8 select sound chunks 0, 1 and 2, and the rest of the frame
  // is video.
  const Case cases[] = {
      {{1, 0xFF, 0xFF, 0, 9, 9}, 1, nullptr},
      {{0, 0xFF, 0xFF, 0}, 1, "palette chunk has a length of 0"},
      {{3, 0xFF, 0xFF, 0}, 1, "palette chunk runs past the end of the frame"},
      {{3, 0, 0, 0}, 2, "sound chunk is shorter than its length word"},
      {{9, 0, 0, 0, 1}, 2, "sound chunk runs past the end of the frame"},
      {{4, 0, 0, 0}, 2 | 4, "sound chunk runs past the end of the frame"},
  };
  for (const Case& c : cases) {
    WendFrameParts p;
    const char* why = WendFrameSplit(c.bytes.data(), (uint32_t)c.bytes.size(), c.type, &p);
    EXPECT_STREQ(why ? why : "", c.why ? c.why : "");
  }
  // Palette, two sound chunks, video.
  std::vector<uint8_t> frame = {1, 0xFF, 0xFF, 0, 8, 0, 0, 0, 'a', 'b', 'c', 'd', 4, 0, 0, 0, 'v'};
  WendFrameParts p;
  // Palette 1 entry (3 bytes), sound 0 of length 8 ("abcd"), sound 2 of length 4 (empty, pointing
  // at byte 16), then one video byte.
  ASSERT_EQ(WendFrameSplit(frame.data(), (uint32_t)frame.size(), 1 | 2 | 8, &p), nullptr);
  EXPECT_EQ(p.paletteBytes, 3u);
  EXPECT_EQ(p.soundBytes[0], 4u);
  EXPECT_EQ(p.sound[0][0], 'a');
  EXPECT_EQ(p.soundBytes[2], 0u);
  EXPECT_EQ(p.sound[2], frame.data() + 16);
  EXPECT_EQ(p.videoBytes, 1u);
  EXPECT_EQ(p.video[0], 'v');
}

// Buffering and scaling chosen by WendOpen.
TEST(WendFormat, OpenChoices) {
  std::string dir = TestTempDir();
  TestWdr f = Solid(40);
  // Large frames: a one-second ring is well below the data.
  for (TestFrame& fr : f.frames) fr.data.resize(4096, 0);
  std::vector<uint8_t> big = f.Build();
  std::vector<uint8_t> small = Solid(3).Build();
  ASSERT_TRUE(TestWriteFile(dir + "/big.wdr", big.data(), big.size()));
  ASSERT_TRUE(TestWriteFile(dir + "/small.wdr", small.data(), small.size()));
  {
    // A small file is preloaded whole, so no file stays open and an idle read has nothing to do.
    WendPtr w(WendOpen((dir + "/small.wdr").c_str(), 0, -1));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->flags & WEND_OPEN_PRELOAD);
    EXPECT_EQ(w->file, PLAT_FILE_INVALID);
    EXPECT_EQ(WendIdleRead(w.get()), 0u);
  }
  {
    WendPtr w(WendOpen((dir + "/big.wdr").c_str(), 0, -1));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->flags & WEND_OPEN_PRELOAD);
    // Ten frames a second of 4096 bytes, rounded to blocks.
    EXPECT_EQ(w->ring.size, 40960u);
    // One idle read fetches one 4096-byte block.
    EXPECT_EQ(WendIdleRead(w.get()), 4096u);
  }
  struct Case {
    uint32_t fileFlags, openFlags, inForce, height;
  };
  // File flag 2 asks for interlacing and 4 for doubling, and open flags override them.
  // WEND_OPEN_NOSCALE, or both file bits together, leaves the 8-row picture unscaled.
  const Case cases[] = {
      {0, 0, 0, 8},
      {2, 0, WEND_OPEN_INTERLACE, 16},
      {4, 0, WEND_OPEN_DOUBLE, 16},
      {2, WEND_OPEN_DOUBLE, WEND_OPEN_DOUBLE, 16},
      {4, WEND_OPEN_INTERLACE, WEND_OPEN_INTERLACE, 16},
      {2, WEND_OPEN_NOSCALE, 0, 8},
      {6, 0, 0, 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = Solid(1, c.fileFlags).Build();
    WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY | c.openFlags, (int32_t)file.size()));
    ASSERT_TRUE(w);
    // The WEND_OPEN_NOSCALE mask isolates the scaling bits in force.
    EXPECT_EQ(w->flags & WEND_OPEN_NOSCALE, c.inForce) << c.fileFlags << " " << c.openFlags;
    EXPECT_EQ(w->header.height, c.height);
    if (c.inForce == WEND_OPEN_DOUBLE) {
      // When doubling is in force, the header's scaling bits read as doubling only, even if the
      // file asked for interlacing.
      EXPECT_EQ(w->header.flags & 6, 4u);
    }
  }
}

}  // namespace
