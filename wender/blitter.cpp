// WendBlitter: 8-bit pictures into 8-bit or 16-bit display buffers, 1:1,
// doubled, doubled interlaced or doubled with smoothing, with the colour
// and blend tables rebuilt when the palette or the mode changes.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "wender/blit.h"
#include "wender/colour.h"
#include "wender/internal.h"

// Blend tables are read 32 bits at a time by the gathering routines.
enum { kBlendBytes = 65536 + 4, kBlend16Bytes = 65536 * 2 + 4, kColoursBytes = 512 + 4 };

// Modes 0..3 are 8-bit output and 6..9 are 16-bit. Smoothing takes precedence over interlacing,
// and interlacing over doubling: 565 with the double flag gives 6 + 1 = 7.
static int32_t ModeOf(uint32_t flags) {
  int32_t mode = (flags & WEND_BLIT_16MASK) ? 6 : 0;
  if (flags & WEND_BLIT_SMOOTH) return mode + 3;
  if (flags & WEND_BLIT_INTERLACE) return mode + 2;
  if (flags & WEND_BLIT_DOUBLE) return mode + 1;
  return mode;
}

// Only the 555 and 565 values of the 16-bit field count; any other non-zero value is rejected by
// the callers.
static int32_t Is16(uint32_t flags) {
  uint32_t top = flags & WEND_BLIT_16MASK;
  return top == WEND_BLIT_555 || top == WEND_BLIT_565;
}

namespace {
// The byte count sits beside the blitter so that Destroy can clear the whole block. The palette
// and tables follow in the same allocation.
struct Block {
  WendBlitter b;
  uint32_t bytes;
};
}  // namespace

WendBlitter* WendBlitterCreate(uint32_t flags) {
  if ((flags & WEND_BLIT_16MASK) && !Is16(flags)) return nullptr;
  int32_t wide = Is16(flags), smooth = (flags & WEND_BLIT_SMOOTH) != 0;
  // The creation flags fix which tables exist. For example, a 16-bit smoothing blitter gets the
  // block, a 768-byte palette, 516 bytes of colours, 65540 bytes of 8-bit blends and 131076 bytes
  // of 16-bit blends.
  size_t bytes = sizeof(Block) + 768 + (wide ? kColoursBytes : 0) + (smooth ? kBlendBytes : 0) +
                 (wide && smooth ? kBlend16Bytes : 0);
  Block* k = (Block*)WendAlloc(nullptr, bytes);
  if (!k) return nullptr;
  k->bytes = (uint32_t)bytes;
  WendBlitter* b = &k->b;
  uint8_t* p = (uint8_t*)(k + 1);
  // The 16-bit tables first: they want 2-byte alignment.
  if (wide) b->colours16 = (uint16_t*)p, p += kColoursBytes;
  if (wide && smooth) b->blend16 = (uint16_t*)p, p += kBlend16Bytes;
  if (smooth) b->blend = p, p += kBlendBytes;
  b->palette = p;
  b->flags = b->createdFlags = flags;
  b->mode = ModeOf(flags);
  // firstPalette makes the first SetPalette store the palette and build the tables even when its
  // bytes equal what the memory already holds.
  b->firstPalette = 1;
  return b;
}

void WendBlitterDestroy(WendBlitter* b) {
  if (!b) return;
  // The blitter is the block's first member, so the same pointer addresses the block and its byte
  // count.
  Block* k = (Block*)b;
  uint32_t bytes = k->bytes;
  memset(k, 0, bytes);
  WendFree(nullptr, k);
}

// Nearest palette entry (squared distance) to r, g, b: entries sorted by
// red are searched outward from the red value, each way until the red
// distance alone is no better; ties go to the earlier entry of the order.
static uint8_t Nearest(const uint8_t* pal, const uint8_t* order, const uint8_t* firstAtRed,
                       int32_t r, int32_t g, int32_t b) {
  // 0x40000 exceeds the largest possible squared distance (3 * 255 * 255 = 195075), so the first
  // entry tried always becomes the best.
  int32_t best = 0x40000, bestPos = 0;
  auto Try = [&](int32_t pos) {
    const uint8_t* e = pal + 3 * order[pos];
    int32_t dr = e[0] - r, dg = e[1] - g, db = e[2] - b;
    int32_t d = dr * dr + dg * dg + db * db;
    if (d < best || (d == best && pos < bestPos)) best = d, bestPos = pos;
  };
  // The search starts at the first entry whose red is at least r. It goes forward through rising
  // reds and then backward through falling reds.
  int32_t start = firstAtRed[r];
  for (int32_t pos = start; pos < 256; pos++) {
    int32_t dr = pal[3 * order[pos]] - r;
    // Once the red difference alone exceeds the best distance, every entry further in this
    // direction is at least as far. The test is strict, so equal-distance entries are still tried
    // for the tie rule.
    if (dr * dr > best) break;
    Try(pos);
  }
  for (int32_t pos = start - 1; pos >= 0; pos--) {
    int32_t dr = pal[3 * order[pos]] - r;
    if (dr * dr > best) break;
    Try(pos);
  }
  return order[bestPos];
}

static void BuildBlend8(WendBlitter* b) {
  const uint8_t* pal = b->palette;
  uint8_t order[256];
  for (int32_t i = 0; i < 256; i++) order[i] = (uint8_t)i;
  // A stable sort keeps entries of equal red in index order, which makes ties resolve to the lower
  // index.
  std::stable_sort(order, order + 256, [&](uint8_t x, uint8_t y) { return pal[3 * x] < pal[3 * y]; });
  // firstAtRed[v]: first position in the order whose red is at least v.
  uint8_t firstAtRed[256];
  // pos stops at 255, so reds above the palette's largest red map to the last position.
  for (int32_t v = 0, pos = 0; v < 256; v++) {
    while (pos < 255 && pal[3 * order[pos]] < v) pos++;
    firstAtRed[v] = (uint8_t)pos;
  }
  // The table is symmetric and each diagonal entry is the colour itself. Only pairs with c > a are
  // searched, 32640 in all, and each result is written to both halves.
  for (int32_t a = 0; a < 256; a++) {
    b->blend[a * 256 + a] = (uint8_t)a;
    const uint8_t* ca = pal + 3 * a;
    for (int32_t c = a + 1; c < 256; c++) {
      const uint8_t* cc = pal + 3 * c;
      // Midpoints round down: reds of 10 and 13 give 11.
      uint8_t n = Nearest(pal, order, firstAtRed, (ca[0] + cc[0]) >> 1, (ca[1] + cc[1]) >> 1,
                          (ca[2] + cc[2]) >> 1);
      b->blend[a * 256 + c] = b->blend[c * 256 + a] = n;
    }
  }
}

static uint16_t HalfMask(uint32_t flags) {
  // After each component is shifted right by one, the mask clears the bit that came down from the
  // next component: 0x7BEF for 565 and 0x3DEF for 555.
  return (flags & WEND_BLIT_16MASK) == WEND_BLIT_565 ? 0x7BEF : 0x3DEF;
}

// Brings the tables the mode uses up to the palette and format.
static void Refresh(WendBlitter* b) {
  int32_t is565 = (b->flags & WEND_BLIT_16MASK) == WEND_BLIT_565;
  uint32_t format = b->flags & WEND_BLIT_16MASK;
  // The 16-bit colours, and the 16-bit blends when they exist, are rebuilt when the palette
  // version or the 16-bit format has changed since they were last built.
  if (b->mode >= 6 && (b->coloursVersion != b->paletteVersion || b->builtFor != format)) {
    for (int32_t i = 0; i < 256; i++)
      b->colours16[i] = WendColour16(b->palette[3 * i], b->palette[3 * i + 1], b->palette[3 * i + 2], is565);
    if (b->blend16) {
      uint16_t half = HalfMask(b->flags);
      for (int32_t x = 0; x < 256; x++)
        for (int32_t y = 0; y < 256; y++)
          b->blend16[x * 256 + y] =
              (uint16_t)(((b->colours16[x] >> 1) & half) + ((b->colours16[y] >> 1) & half));
    }
    b->coloursVersion = b->paletteVersion;
    b->builtFor = format;
  }
  // The 8-bit blend table is built only for mode 3, so a blitter switched into mode 3 later gets
  // it on that Refresh.
  if (b->mode == 3 && b->blendVersion != b->paletteVersion) {
    BuildBlend8(b);
    b->blendVersion = b->paletteVersion;
  }
}

void WendBlitterSetPalette(WendBlitter* b, const void* palette, uint32_t layout) {
  if (!b || !palette) return;
  uint8_t rgb[768];
  WendPaletteFromLayout(palette, 256, layout, rgb);
  // An unchanged palette returns early, which skips the costly rebuild of the blend tables.
  if (!b->firstPalette && !memcmp(rgb, b->palette, sizeof rgb)) return;
  b->firstPalette = 0;
  memcpy(b->palette, rgb, sizeof rgb);
  // Version 0 means "never built".
  b->paletteVersion++;
  // The version wraps past zero to 1, so a built table is never taken for one never built.
  if (!b->paletteVersion) b->paletteVersion = 1;
  Refresh(b);
}

int32_t WendBlitterSetMode(WendBlitter* b, uint32_t flags) {
  if (!b) return 0;
  if ((flags & WEND_BLIT_16MASK) && !Is16(flags)) return 0;
  int32_t mode = ModeOf(flags);
  // A mode whose tables were not allocated at creation is refused and the blitter keeps its old
  // mode.
  if (mode >= 6 && !b->colours16) return 0;
  if (mode == 3 && !b->blend) return 0;
  if (mode == 9 && !b->blend16) return 0;
  b->flags = flags;
  b->mode = mode;
  // Before the first palette there is nothing to build from; SetPalette builds the tables when it
  // arrives.
  if (!b->firstPalette) Refresh(b);
  return 1;
}

void WendBlitterConvert(WendBlitter* b, void* dst, int32_t dstPitch, int32_t dx, int32_t dy,
                        const void* src, int32_t srcPitch, int32_t sx, int32_t sy, int32_t width,
                        int32_t height) {
  if (!b || !dst || !src || width <= 0 || height <= 0) return;
  const WendBlitRows* rows = WendBlitRowsInUse();
  // The 16-bit modes write two bytes per pixel, which also scales dx and the doubled row length.
  int32_t bpp = b->mode >= 6 ? 2 : 1;
  const uint8_t* s = (const uint8_t*)src + (intptr_t)sy * srcPitch + sx;
  uint8_t* d = (uint8_t*)dst + (intptr_t)dy * dstPitch + (intptr_t)dx * bpp;
  size_t doubledBytes = (size_t)width * 2 * bpp;
  for (int32_t j = 0; j < height; j++, s += srcPitch) {
    // The 1x modes write destination row j. The doubled modes write rows 2j and 2j + 1, so dst
    // needs twice the height.
    uint8_t* line = d + (intptr_t)(b->mode % 6 == 0 ? j : 2 * j) * dstPitch;
    switch (b->mode) {
      case 0: memcpy(line, s, (size_t)width); break;
      case 6: rows->to16((uint16_t*)line, s, width, b->colours16); break;
      case 1:
      case 2:
        rows->double8(line, s, width);
        // Mode 1 copies the doubled row into the row below. Interlaced mode 2 leaves the odd rows
        // as they were.
        if (b->mode == 1) memcpy(line + dstPitch, line, doubledBytes);
        break;
      case 7:
      case 8:
        rows->double16((uint16_t*)line, s, width, b->colours16);
        if (b->mode == 7) memcpy(line + dstPitch, line, doubledBytes);
        break;
      case 3:
      case 9: {
        // The picture's first row and column are their own neighbours.
        const uint8_t* above = sy + j > 0 ? s - srcPitch : s;
        uint32_t left = sx > 0 ? s[-1] : s[0];
        if (b->mode == 3)
          rows->smooth8(line, line + dstPitch, s, above, width, left, b->blend);
        else
          rows->smooth16((uint16_t*)line, (uint16_t*)(line + dstPitch), s, above, width, left,
                         b->colours16, b->blend16, HalfMask(b->flags));
        break;
      }
    }
  }
}

void WendBlitterDescribe(const WendBlitter* b, char* text) {
  static const char* const kNames[10] = {"8-bit 1x",  "8-bit 2x",  "8-bit 2x Interlaced",
                                         "8-bit 2x Smoothing", "", "", "16-bit 1x", "16-bit 2x",
                                         "16-bit 2x Interlaced", "16-bit 2x Smoothing"};
  if (!text) return;
  if (!b) {
    text[0] = 0;
    return;
  }
  // The smoothing modes are never described as using SIMD. WendSetMMX(2) only asks whether SIMD is
  // allowed and available.
  int32_t simd = b->mode != 3 && b->mode != 9 && WendSetMMX(2);
  // text must hold at least 64 bytes.
  snprintf(text, 64, "%s%s", kNames[b->mode], simd ? " using MMX" : "");
}
