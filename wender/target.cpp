// WendSetTarget: where and in which form the decoder writes its pictures,
// and the 16-bit colour table.
#include <string.h>

#include "wender/colour.h"
#include "wender/format.h"
#include "wender/internal.h"

// Null pixels releases the target. The target grows only when the group map needs more room, and
// the colour table is carried over.
int32_t WendSetTarget(Wend* w, int32_t x, int32_t y, int32_t pitch, int32_t bufferHeight,
                      void* pixels, uint32_t format) {
  if (!w) return 0;
  if (!pixels) {
    WendFree(w, w->target);
    w->target = nullptr;
    w->colours16 = nullptr;
    return 1;
  }
  uint32_t top = format & 0xC0000000u;
  if (top == 0x40000000u) return 0;
  int32_t wide = top == WEND_TARGET_555 || top == WEND_TARGET_565;
  uint32_t scale = w->flags & WEND_OPEN_NOSCALE;
  uint32_t h = w->header.height;
  // With line doubling or interlacing, the picture is decoded at half height.
  if (scale == WEND_OPEN_INTERLACE || scale == WEND_OPEN_DOUBLE) h /= 2;
  uint32_t width = w->header.width;
  uint32_t B = width / 4, R = h / 4;
  uint32_t need = (uint32_t)sizeof(WendTarget) + WendGroupMapBytes(B, R);
  WendTarget* t = w->target;
  if (!t || t->bytes < need) {
    WendTarget* n = (WendTarget*)WendAlloc(w, need);
    if (!n) return 0;
    n->bytes = need;
    if (t) {
      memcpy(n->colours, t->colours, sizeof n->colours);
      WendFree(w, t);
    }
    t = w->target = n;
  }
  t->mode = 1;
  t->doubled = scale == WEND_OPEN_DOUBLE;
  t->interlaced = scale == WEND_OPEN_INTERLACE;
  // The shift places the two top format bits at 0x80 and 0xC0. WendTargetOutput reads 0x80 as 2
  // bytes per pixel, and WendTargetColours reads 0xC0 as 565. Bit 2 marks a WDR4 header.
  t->format = (uint8_t)((wide ? top >> 24 : 0) + (WendHeaderIsWdr4(&w->header) ? 2 : 0));
  t->blocksPerRow = B;
  t->blockRows = R;
  t->width = width;
  t->height = h;
  // For bottom-up buffers the row counts from the buffer's bottom and the pitch is negated, so
  // first is the picture's top line. For example, y 10 in a 480-line buffer gives row 469.
  int32_t row = (format & WEND_TARGET_BOTTOMUP) ? bufferHeight - y - 1 : y;
  t->first = (uint8_t*)pixels + (intptr_t)pitch * row + (intptr_t)(wide ? 2 : 1) * x;
  t->pitch = (format & WEND_TARGET_BOTTOMUP) ? -(intptr_t)pitch : pitch;
  t->lineStep = (t->doubled || t->interlaced) ? 2 * t->pitch : t->pitch;
  w->colours16 = wide ? t->colours : nullptr;
  w->targetX = x;
  w->targetY = y;
  return 1;
}

// Needs a target set. With doubling, twin tells the writer to repeat each line one pitch on. The
// remap is passed only for 8-bit output.
void WendTargetOutput(const Wend* w, WendVideoOut* out) {
  const WendTarget* t = w->target;
  memset(out, 0, sizeof *out);
  out->first = t->first;
  out->lineStep = t->lineStep;
  out->twin = t->doubled ? t->pitch : 0;
  out->blocksPerRow = t->blocksPerRow;
  out->blockRows = t->blockRows;
  out->bytesPerPixel = (t->format & 0x80) ? 2 : 1;
  out->colours = t->colours;
  out->wdr4 = (t->format & 2) != 0;
  out->groups = (uint8_t*)w->target->groups;
  out->map = w->remapFlags && out->bytesPerPixel == 1 ? w->remap : nullptr;
}

// Recompute after each palette change, since the table copies the current palette.
void WendTargetColours(Wend* w) {
  WendTarget* t = w->target;
  int32_t is565 = (t->format & 0xC0) == 0xC0;
  for (int32_t i = 0; i < 256; i++)
    t->colours[i] = WendColour16(w->palette[3 * i], w->palette[3 * i + 1], w->palette[3 * i + 2], is565);
}
