// Predicted motion search: the true offset is found wherever the last
// frame's offsets point near it, offsets stay inside the plane and within
// +-15, and a block no prediction fits searches the whole window.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vornmake/dsp.h"
#include "vornmake/predict.h"

namespace {

TEST(Predict, FindsTheMoveAroundThePredictedOffsets) {
  enum { W = 96, H = 64, BPR = W / 8, ROWS = H / 8 };
  std::mt19937 rng(5);
  std::vector<uint8_t> ref(W * H + 64), src(W * H);
  for (auto& v : ref) v = (uint8_t)(rng() % 256);
  struct Case {
    uint32_t x0, y0;
    int dx, dy;      // true move: src(x, y) = ref(x + dx, y + dy)
    int px, py;      // offset the last frame predicts, at `where`
    int where;       // 0 the block, 1 left, 2 above, 3 right, 4 below, -1 nowhere
    int wantX, wantY;
  } cases[] = {
      {40, 24, 11, -9, 10, -8, 0, 11, -9},   // one step from the block's own
      {40, 24, 11, -9, 12, -10, 1, 11, -9},  // from the left neighbour's
      {40, 24, -13, 7, -12, 7, 2, -13, 7},   // from the one above
      {40, 24, -13, 7, -14, 8, 3, -13, 7},   // from the right
      {40, 24, 6, 14, 6, 13, 4, 6, 14},      // from the one below
      {40, 24, 1, -2, 0, 0, -1, 1, -2},      // nothing predicted: around 0
      {40, 24, -12, 10, 0, 0, -1, -12, 10},  // nothing fits: the whole window
      {0, 0, 2, 1, -9, -9, 0, 2, 1},         // predictions off the plane are clamped into it
      {88, 56, -2, -1, 15, 15, 0, -2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " move " << c.dx << "," << c.dy);
    for (uint32_t y = 0; y < H; y++)
      for (uint32_t x = 0; x < W; x++) {
        const int sx = std::clamp((int)x + c.dx, 0, W - 1), sy = std::clamp((int)y + c.dy, 0, H - 1);
        src[y * W + x] = ref[(size_t)sy * W + sx];
      }
    std::vector<int8_t> last(2 * BPR * ROWS, 0);
    const int bx = (int)c.x0 / 8, by = (int)c.y0 / 8;
    const int at[5][2] = {{bx, by}, {bx - 1, by}, {bx, by - 1}, {bx + 1, by}, {bx, by + 1}};
    if (c.where >= 0) {
      last[2 * (at[c.where][1] * BPR + at[c.where][0])] = (int8_t)c.px;
      last[2 * (at[c.where][1] * BPR + at[c.where][0]) + 1] = (int8_t)c.py;
    }
    VmkAnalysis a = {};
    a.src = src.data();
    a.ref = ref.data();
    a.width = W;
    a.height = H;
    a.dsp = VmkDspGet();
    a.speed = 3;
    a.lastMotion = last.data();
    int8_t mx, my;
    VmkPredictedSearch(&a, c.x0, c.y0, BPR, &mx, &my);
    EXPECT_EQ(mx, c.wantX);
    EXPECT_EQ(my, c.wantY);
  }
}

}  // namespace
