// Update rectangles: runs of changed groups cut at row ends, merged while
// little is wasted, aligned, scaled and offset; the palette-only rectangle;
// the modes.
#include <gtest/gtest.h>

#include "wdr_build.h"
#include "wender_util.h"

namespace {

uint16_t Desc(uint32_t kind, uint32_t blocks, uint32_t colour = 1) {
  return (uint16_t)(colour << 8 | (blocks - 1) << 2 | kind);
}

using Rect = std::vector<int32_t>;

// One frame of runs (kind, blocks) on a picture `width` x `height`; the
// rectangles WendNextRect gives in `mode`.
std::vector<Rect> Rects(uint32_t width, uint32_t height, const std::vector<std::pair<int, int>>& runs, int32_t mode,
                        uint32_t openFlags = 0, int32_t tx = 0, int32_t ty = 0, bool palette = false) {
  TestWdr f;
  f.width = width;
  f.height = height;
  std::vector<uint16_t> descs;
  for (auto [kind, n] : runs) descs.push_back(Desc(kind, n));
  f.trees.t[3].leaves = descs;
  TestBits b;
  for (size_t i = 0; i < descs.size(); i++) f.trees.t[3].PutLeaf(&b, i);
  f.frames.push_back(TestMakeFrame(palette ? TestPaletteSet({{1, {1, 2, 3}}}) : std::vector<uint8_t>{}, {}, b.Done()));
  std::vector<uint8_t> file = f.Build();
  WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY | openFlags, (int32_t)file.size()));
  EXPECT_TRUE(w);
  int32_t pitch = (int32_t)width + 2 * tx + 8;
  std::vector<uint8_t> buf((size_t)pitch * (w->header.height + ty), 0);
  WendSetTarget(w.get(), tx, ty, pitch, (int32_t)(w->header.height + ty), buf.data(), 0);
  WendDecodeFrame(w.get());
  std::vector<Rect> out;
  while (WendNextRect(w.get(), mode)) out.push_back({w->rectX, w->rectY, w->rectW, w->rectH});
  return out;
}

TEST(WendRects, Runs) {
  struct Case {
    const char* name;
    uint32_t width, height;
    std::vector<std::pair<int, int>> runs;
    int32_t mode;
    std::vector<Rect> want;
  };
  const Case cases[] = {
      {"nothing changed", 64, 12, {{2, 48}}, 0, {}},
      {"two rows one below the other", 64, 12, {{3, 32}, {2, 16}}, 0, {{0, 0, 64, 8}}},
      {"rows apart waste too much to merge", 64, 12, {{3, 16}, {2, 16}, {3, 16}}, 0, {{0, 0, 64, 4}, {0, 8, 64, 4}}},
      {"mode 1 bounds them all", 64, 12, {{3, 16}, {2, 16}, {3, 16}}, 1, {{0, 0, 64, 12}}},
      {"mode 2 gives none", 64, 12, {{3, 48}}, 2, {}},
      // 20 blocks a row: group 1 is the end of row 0 and most of row 1.
      {"a group across a row end", 80, 8, {{2, 16}, {3, 16}, {2, 8}}, 0, {{64, 0, 16, 4}, {0, 4, 48, 4}}},
      {"a group's own blocks only", 128, 4, {{2, 20}, {3, 1}, {2, 11}}, 0, {{64, 0, 64, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rects(c.width, c.height, c.runs, c.mode), c.want);
  }
}

TEST(WendRects, PlacedInTheBuffer) {
  // Offsets: the left edge goes down to a multiple of 8 while it stays on
  // the picture; lines double for scaled display.
  EXPECT_EQ(Rects(128, 4, {{2, 16}, {3, 16}}, 0, 0, 3, 5), (std::vector<Rect>{{64, 5, 67, 4}}));
  EXPECT_EQ(Rects(128, 4, {{3, 16}, {2, 16}}, 0, 0, 3, 5), (std::vector<Rect>{{3, 5, 64, 4}}));
  EXPECT_EQ(Rects(64, 8, {{2, 16}, {3, 16}}, 0, WEND_OPEN_DOUBLE, 0, 1), (std::vector<Rect>{{0, 9, 64, 8}}));
  EXPECT_EQ(Rects(64, 8, {{3, 16}, {2, 16}}, 0, WEND_OPEN_INTERLACE), (std::vector<Rect>{{0, 0, 64, 8}}));
}

TEST(WendRects, PaletteOnly) {
  EXPECT_EQ(Rects(64, 8, {{2, 32}}, 0, 0, 0, 0, true), (std::vector<Rect>{{0, 0, 0, 0}}));
  EXPECT_EQ(Rects(64, 8, {{3, 32}}, 0, 0, 0, 0, true), (std::vector<Rect>{{0, 0, 64, 8}}));
}

TEST(WendRects, BottomUpBuffer) {
  TestWdr f;
  f.width = 4;
  f.height = 8;
  f.trees.t[3].leaves = {Desc(3, 1, 7), Desc(3, 1, 9)};
  TestBits b;
  f.trees.t[3].PutLeaf(&b, 0);
  f.trees.t[3].PutLeaf(&b, 1);
  f.frames.push_back(TestMakeFrame({}, {}, b.Done()));
  std::vector<uint8_t> file = f.Build();
  WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size()));
  ASSERT_TRUE(w);
  std::vector<uint8_t> buf(4 * 8, 0);
  WendSetTarget(w.get(), 0, 0, 4, 8, buf.data(), WEND_TARGET_BOTTOMUP);
  WendDecodeFrame(w.get());
  // The picture's first line is the buffer's last.
  EXPECT_EQ(buf[7 * 4], 7);
  EXPECT_EQ(buf[0], 9);
}

}  // namespace
