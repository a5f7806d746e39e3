#include "vornmake/predict.h"

#include <algorithm>

// Only the fastest speed: on panned and zoomed photographs the predicted
// windows cost speed 2 0.2-0.6 dB for a tenth of its time.
static const uint8_t kRadius[VORNMAKE_SPEED_MAX + 1] = {0, 0, 0, 2};

// Sum of absolute differences above which the predicted offsets are given
// up for the exhaustive search: 6 per sample.
enum { kFallback = 384 };

uint32_t VmkPredictRadius(uint32_t speed) { return speed <= VORNMAKE_SPEED_MAX ? kRadius[speed] : 0; }

void VmkPredictedSearch(const VmkAnalysis* a, uint32_t x0, uint32_t y0, uint32_t bpr, int8_t* mvx, int8_t* mvy) {
  const uint32_t w = a->width, rows = a->height / 8, bx = x0 / 8, by = y0 / 8;
  const int R = (int)VmkPredictRadius(a->speed);
  // The offsets keep the block inside the plane and within +-15.
  const int lox = -(int)std::min<uint32_t>(15, x0), hix = (int)std::min<uint32_t>(15, w - 8 - x0);
  const int loy = -(int)std::min<uint32_t>(15, y0), hiy = (int)std::min<uint32_t>(15, a->height - 8 - y0);
  int cand[6][2] = {{0, 0}};
  int n = 1;
  auto add = [&](uint32_t x, uint32_t y) {
    const int8_t* m = a->lastMotion + 2 * ((size_t)y * bpr + x);
    const int cx = std::clamp((int)m[0], lox, hix), cy = std::clamp((int)m[1], loy, hiy);
    for (int i = 0; i < n; i++)
      if (cand[i][0] == cx && cand[i][1] == cy) return;
    cand[n][0] = cx;
    cand[n][1] = cy;
    n++;
  };
  add(bx, by);
  if (bx) add(bx - 1, by);
  if (by) add(bx, by - 1);
  if (bx + 1 < bpr) add(bx + 1, by);
  if (by + 1 < rows) add(bx, by + 1);
  const uint8_t* s = a->src + (size_t)y0 * w + x0;
  const uint8_t* r = a->ref + (size_t)y0 * w + x0;
  uint32_t best = UINT32_MAX;
  int bestX = 0, bestY = 0;
  for (int i = 0; i < n && best; i++) {
    const int cx = cand[i][0], cy = cand[i][1];
    const uint8_t* c = r + (ptrdiff_t)cy * (ptrdiff_t)w + cx;
    int x, y;
    a->dsp->search(s, c, w, std::max(lox - cx, -R), std::min(hix - cx, R), std::max(loy - cy, -R),
                   std::min(hiy - cy, R), &x, &y);
    const uint32_t e = a->dsp->sad8(s, w, c + (ptrdiff_t)y * (ptrdiff_t)w + x, w, UINT32_MAX);
    if (e < best) {
      best = e;
      bestX = cx + x;
      bestY = cy + y;
    }
  }
  // A block the predictions do not fit searches the whole window.
  if (best > kFallback) {
    VmkMotionSearch(a, x0, y0, mvx, mvy);
    return;
  }
  *mvx = (int8_t)bestX;
  *mvy = (int8_t)bestY;
}
