// Update rectangles of a decoded frame: runs of changed 16-block groups cut
// at block-row ends, merged while little area is wasted, aligned to 8
// pixels, collected four at a time with rectangles that share an edge
// joined.
#include <string.h>

#include "wender/internal.h"

namespace {
struct Box {
  int32_t x, y, w, h;
};
}  // namespace

static Box Union(const Box& a, const Box& b) {
  int32_t x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
  int32_t x1 = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
  int32_t y1 = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
  return {x0, y0, x1 - x0, y1 - y0};
}

static int64_t Area(const Box& b) { return (int64_t)b.w * b.h; }

// The next run of changed blocks within one block row, in picture pixels.
static int32_t NextRun(Wend* w, Box* run) {
  WendRectState* rs = &w->rectState;
  if (rs->held) {
    rs->held = 0;
    *run = {rs->heldRun[0], rs->heldRun[1], rs->heldRun[2], rs->heldRun[3]};
    return 1;
  }
  const WendTarget* t = w->target;
  if (!t || !w->decoded) return 0;
  uint32_t B = t->blocksPerRow, total = B * t->blockRows;
  if (rs->splitFrom >= rs->splitTo) {
    uint32_t groups = (total + 15) / 16;
    uint32_t g = rs->group;
    while (g < groups && !t->groups[g]) g++;
    if (g >= groups) {
      rs->group = groups;
      return 0;
    }
    uint32_t e = g;
    while (e + 1 < groups && t->groups[e + 1]) e++;
    rs->group = e + 1;
    rs->splitFrom = 16 * g;
    rs->splitTo = 16 * (e + 1) < total ? 16 * (e + 1) : total;
  }
  uint32_t row = rs->splitFrom / B;
  uint32_t end = (row + 1) * B < rs->splitTo ? (row + 1) * B : rs->splitTo;
  *run = {(int32_t)(rs->splitFrom % B) * 4, (int32_t)row * 4, (int32_t)(end - rs->splitFrom) * 4, 4};
  rs->splitFrom = end;
  return 1;
}

// The next rectangle of merged runs (mode 1: all of them), in picture
// pixels; 0 when no run is left.
static int32_t NextMerged(Wend* w, int32_t mode, Box* box) {
  Box r;
  if (!NextRun(w, &r)) return 0;
  *box = r;
  int64_t area = Area(r);
  while (NextRun(w, &r)) {
    Box u = Union(*box, r);
    if (mode == 1 || (area + Area(r)) * 5 / 4 >= Area(u)) {
      *box = u;
      area += Area(r);
    } else {
      WendRectState* rs = &w->rectState;
      rs->held = 1;
      rs->heldRun[0] = r.x, rs->heldRun[1] = r.y, rs->heldRun[2] = r.w, rs->heldRun[3] = r.h;
      break;
    }
  }
  return 1;
}

// Picture pixels to buffer pixels: the left edge down to a multiple of 8 and
// the width up to one, as long as the rectangle stays on the picture; lines
// doubled for scaled display.
static Box Place(const Wend* w, Box b) {
  const WendTarget* t = w->target;
  int32_t bx = w->targetX + b.x;
  int32_t down = bx - (bx & ~7);
  if (bx - down >= w->targetX) {
    b.x -= down;
    b.w += down;
  }
  int32_t rounded = (b.w + 7) & ~7;
  if (rounded <= (int32_t)t->width - b.x) b.w = rounded;
  int32_t s = (t->doubled || t->interlaced) ? 2 : 1;
  return {w->targetX + b.x, w->targetY + b.y * s, b.w, b.h * s};
}

static int32_t Joinable(const int32_t* a, const int32_t* b) {
  if (a[0] == b[0] && a[2] == b[2] && (a[1] + a[3] == b[1] || b[1] + b[3] == a[1])) return 1;
  if (a[1] == b[1] && a[3] == b[3] && (a[0] + a[2] == b[0] || b[0] + b[2] == a[0])) return 1;
  return 0;
}

static void Add(WendRectState* rs, const Box& b) {
  int32_t* r = rs->rects[rs->count++];
  r[0] = b.x, r[1] = b.y, r[2] = b.w, r[3] = b.h;
  for (uint32_t i = 0; i < rs->count; i++) {
    for (uint32_t j = i + 1; j < rs->count; j++) {
      if (!Joinable(rs->rects[i], rs->rects[j])) continue;
      int32_t* a = rs->rects[i];
      const int32_t* c = rs->rects[j];
      Box u = Union({a[0], a[1], a[2], a[3]}, {c[0], c[1], c[2], c[3]});
      a[0] = u.x, a[1] = u.y, a[2] = u.w, a[3] = u.h;
      memmove(rs->rects[j], rs->rects[j + 1], (rs->count - j - 1) * sizeof rs->rects[0]);
      rs->count--;
      i = (uint32_t)-1;  // look again from the start
      break;
    }
  }
}

void WendRectsStart(Wend* w) {
  WendRectState* rs = &w->rectState;
  memset(rs, 0, sizeof *rs);
  rs->pending = 1;
  rs->paletteOnly = w->paletteChanged;
}

int32_t WendNextRect(Wend* w, int32_t mode) {
  if (!w) return 0;
  WendRectState* rs = &w->rectState;
  if (!rs->pending) return 0;
  if (!rs->started) {
    rs->started = 1;
    uint32_t now = WendTimerMs();
    if (w->videoRunning) {
      w->videoMs += now - w->videoStart;
      w->videoRunning = 0;
    }
    w->blitStart = now;
    w->blitRunning = 1;
  }
  if (mode == 2) {
    rs->pending = 0;
    return 0;
  }
  if (rs->next >= rs->count) {
    rs->count = rs->next = 0;
    Box b;
    while (rs->count < WEND_RECTS_MAX && NextMerged(w, mode, &b)) {
      rs->paletteOnly = 0;
      Add(rs, Place(w, b));
    }
    if (!rs->count) {
      rs->pending = 0;
      if (!rs->paletteOnly) return 0;
      // Only the palette changed: one empty rectangle.
      rs->paletteOnly = 0;
      w->rectX = w->rectY = w->rectW = w->rectH = 0;
      return 1;
    }
  }
  const int32_t* r = rs->rects[rs->next++];
  w->rectX = r[0], w->rectY = r[1], w->rectW = r[2], w->rectH = r[3];
  return 1;
}
