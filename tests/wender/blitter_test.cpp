// WendBlitter: every mode against its definition, the blend tables against
// their rules, mode changes, palette layouts and descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "wender/colour.h"
#include "wender/wender.h"

namespace {

// Deleter for BlitterPtr, so a blitter is destroyed through WendBlitterDestroy when its pointer
// leaves scope, including when an ASSERT returns early from a test.
struct BlitterCloser {
  void operator()(WendBlitter* b) const { WendBlitterDestroy(b); }
};
using BlitterPtr = std::unique_ptr<WendBlitter, BlitterCloser>;

// Keeps only the low 8 bits of each 32-bit draw; a fixed seed gives the same bytes on every run,
// so a failure can be reproduced.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& x : v) x = (uint8_t)rng();
  return v;
}

// The nearest entry to the average of a and b, searched plainly: ties go to
// the entry with the lower red, then the lower index.
uint8_t NearestBrute(const std::vector<uint8_t>& pal, int a, int b) {
  // Equal indices return the index itself without searching. BlendTableRules copies entries 0..39
  // to 200..239, so blend(205, 205) must be 205, although a search would stop first at entry 5,
  // which holds the same colour.
  if (a == b) return (uint8_t)a;
  // Each component average rounds down: reds 200 and 101 give 150.
  int r = (pal[3 * a] + pal[3 * b]) >> 1, g = (pal[3 * a + 1] + pal[3 * b + 1]) >> 1,
      bl = (pal[3 * a + 2] + pal[3 * b + 2]) >> 1;
  int best = -1, bestD = 0;
  for (int i = 0; i < 256; i++) {
    int dr = pal[3 * i] - r, dg = pal[3 * i + 1] - g, db = pal[3 * i + 2] - bl;
    int d = dr * dr + dg * dg + db * db;
    // The strict d < bestD keeps the earliest index among entries at equal distance with equal
    // red; at equal distance a lower red always wins, whatever its index.
    if (best < 0 || d < bestD || (d == bestD && pal[3 * i] < pal[3 * best])) best = i, bestD = d;
  }
  return (uint8_t)best;
}

// Reference palette (768 bytes, RGB) and 16-bit format, used to predict what the blitter should
// write in 16-bit modes.
struct Model {
  std::vector<uint8_t> pal;
  bool is565;
  uint16_t Colour(int i) const { return WendColour16(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2], is565); }
  uint16_t Blend16(int a, int b) const {
    // After the shift, each field's top bit holds the low bit of the next field up, and the mask
    // clears it: 0x7BEF for 5-6-5, 0x3DEF for 5-5-5. Each halved field is at most half its range,
    // so the sum of two never carries into the next field.
    uint16_t half = is565 ? 0x7BEF : 0x3DEF;
    return (uint16_t)(((Colour(a) >> 1) & half) + ((Colour(b) >> 1) & half));
  }
};

// Output pixel (x, y) of the picture pic (w x h) converted whole in mode m;
// -1 for a pixel the mode leaves alone.
int32_t Expected(const Model& md, int m, const std::vector<uint8_t>& pic, int w, int x, int y) {
  // Modes 0..3 write 8-bit indices and modes 6..9 use the same four layouts with 16-bit colours,
  // so m % 6 picks the layout.
  bool wide = m >= 6;
  int mode = m % 6;
  auto P = [&](int px, int py) { return pic[(size_t)py * w + px]; };
  if (mode == 0) return wide ? md.Colour(P(x, y)) : P(x, y);
  int sx = x / 2, sy = y / 2;
  // Interlaced doubling fills only the even rows of the doubled picture; -1 marks odd rows as left
  // alone.
  if (mode == 2 && (y & 1)) return -1;
  // Plain doubling repeats each source pixel over a 2x2 block.
  if (mode == 1 || mode == 2) return wide ? md.Colour(P(sx, sy)) : P(sx, sy);
  // Left and up neighbours fall back to the pixel itself only at the edge of the whole picture,
  // not at the edge of the converted rectangle.
  int c = P(sx, sy), l = sx ? P(sx - 1, sy) : c, u = sy ? P(sx, sy - 1) : c;
  int a = c, b = c;
  // For each 2x2 block: top-left blends left and up, top-right blends centre and up, bottom-left
  // blends centre and left. For example, output (4, 2) reads source (2, 1) and blends P(1, 1) with
  // P(2, 0).
  if (!(y & 1)) a = (x & 1) ? c : l, b = u;
  else if (!(x & 1)) a = c, b = l;
  // The bottom-right pixel of each block is the source colour, unblended.
  if ((y & 1) && (x & 1)) return wide ? md.Colour(c) : c;
  return wide ? md.Blend16(a, b) : NearestBrute(md.pal, a, b);
}

// Turns a test mode number back into creation flags; 16-bit modes add the 5-5-5 or 5-6-5 flag.
uint32_t FlagsOf(int m, bool is565) {
  static const uint32_t kMode[4] = {0, WEND_BLIT_DOUBLE, WEND_BLIT_DOUBLE | WEND_BLIT_INTERLACE,
                                    WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH};
  return kMode[m % 6] | (m >= 6 ? (is565 ? WEND_BLIT_565 : WEND_BLIT_555) : 0);
}

// Runs each mode with SIMD off and then on. A rectangle of a random picture is converted into a
// buffer filled with 0xA5, and every byte, inside and outside the rectangle, is checked against
// Expected.
TEST(WendBlitter, EveryModeByItsDefinition) {
  std::mt19937 rng(7);
  for (int simd : {0, 1}) {
    WendSetMMX(simd);
    for (int m : {0, 1, 2, 3, 6, 7, 8, 9}) {
      for (bool is565 : {false, true}) {
        // The 5-6-5 choice only matters for 16-bit output, so 8-bit modes run once.
        if (m < 6 && is565) continue;
        SCOPED_TRACE("mode " + std::to_string(m) + (is565 ? " 5-6-5" : "") + (simd ? " SIMD" : ""));
        const int w = 37, h = 9, scale = m % 6 ? 2 : 1, bpp = m >= 6 ? 2 : 1;
        Model md{RandomBytes(rng, 768), is565};
        // Few colours, so that blends have neighbours to find.
        std::vector<uint8_t> pic = RandomBytes(rng, (size_t)w * h);
        BlitterPtr b(WendBlitterCreate(FlagsOf(m, is565)));
        ASSERT_TRUE(b);
        // The blitter's mode number follows the same numbering as Expected and FlagsOf.
        EXPECT_EQ(b->mode, m);
        WendBlitterSetPalette(b.get(), md.pal.data(), 0);
        // A rectangle inside the picture: its edges take their neighbours
        // from the rest of the picture.
        const int rx = 3, ry = 2, rw = 30, rh = 6, ox = 5, oy = 1;
        // The buffer has ox pixels of margin on each side and oy rows above and below, so a write
        // outside the rectangle shows up as a changed 0xA5 byte.
        int pitch = (w * scale + 2 * ox) * bpp;
        std::vector<uint8_t> out((size_t)pitch * (h * scale + 2 * oy), 0xA5);
        // The destination corner is the margin plus the rectangle's scaled corner; the source is
        // rectangle (rx, ry, rw, rh) of a picture w pixels wide.
        WendBlitterConvert(b.get(), out.data(), pitch, ox + rx * scale, oy + ry * scale, pic.data(), w, rx, ry, rw,
                           rh);
        for (int y = 0; y < h * scale + 2 * oy; y++) {
          for (int x = 0; x < w * scale + 2 * ox; x++) {
            const uint8_t* p = out.data() + (size_t)y * pitch + x * bpp;
            // 16-bit pixels are read little-endian.
            int32_t got = bpp == 2 ? p[0] | p[1] << 8 : p[0];
            int px = x - ox, py = y - oy;
            bool in = px >= rx * scale && px < (rx + rw) * scale && py >= ry * scale && py < (ry + rh) * scale;
            int32_t want = in ? Expected(md, m, pic, w, px, py) : -1;
            // A pixel left alone must still hold the fill: 0xA5, or 0xA5A5 for two bytes.
            if (want < 0) want = bpp == 2 ? 0xA5A5 : 0xA5;
            ASSERT_EQ(got, want) << "at " << x << ", " << y;
          }
        }
      }
    }
  }
  // Leaves SIMD switched on for the tests that follow.
  WendSetMMX(1);
}

// In a 1x1 picture both neighbours fall back to the pixel itself, so every blended output is
// blend(c, c).
TEST(WendBlitter, OnePixelSmoothing) {
  std::vector<uint8_t> pal(768, 0);
  pal[3 * 5] = 200, pal[3 * 5 + 1] = 100, pal[3 * 5 + 2] = 50;
  uint8_t c = 5;
  BlitterPtr b(WendBlitterCreate(WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH));
  WendBlitterSetPalette(b.get(), pal.data(), 0);
  uint8_t out[4] = {};
  // Destination pitch 2 bytes: a 2x2 block of 8-bit indices.
  WendBlitterConvert(b.get(), out, 2, 0, 0, &c, 1, 0, 0, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 5));
  BlitterPtr b16(WendBlitterCreate(WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH | WEND_BLIT_565));
  WendBlitterSetPalette(b16.get(), pal.data(), 0);
  uint16_t out16[4] = {};
  // Pitch 4 bytes holds two 16-bit pixels per row.
  WendBlitterConvert(b16.get(), out16, 4, 0, 0, &c, 1, 0, 0, 1, 1);
  // blend(c, c) halves each component and adds: the low bits drop.
  uint16_t full = WendColour16(200, 100, 50, 1), half = (uint16_t)(((full >> 1) & 0x7BEF) * 2);
  EXPECT_EQ(out16[0], half);
  EXPECT_EQ(out16[1], half);
  EXPECT_EQ(out16[2], half);
  // Only the bottom-right pixel keeps the full colour, with its low bits intact.
  EXPECT_EQ(out16[3], full);
}

// The whole 256x256 blend table must be symmetric and must match NearestBrute's tie rules. The
// duplicated entries make ties between equal colours occur.
TEST(WendBlitter, BlendTableRules) {
  std::mt19937 rng(11);
  std::vector<uint8_t> pal = RandomBytes(rng, 768);
  for (int i = 0; i < 40; i++) memcpy(&pal[3 * (200 + i)], &pal[3 * i], 3);  // repeated colours
  BlitterPtr b(WendBlitterCreate(WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH));
  WendBlitterSetPalette(b.get(), pal.data(), 0);
  for (int a = 0; a < 256; a++) {
    for (int c = 0; c < 256; c++) {
      // Table index is a * 256 + c.
      ASSERT_EQ(b->blend[a * 256 + c], b->blend[c * 256 + a]);
      ASSERT_EQ(b->blend[a * 256 + c], NearestBrute(pal, a, c)) << a << " " << c;
    }
  }
}

// A blitter created as 8-bit doubled refuses 16-bit output and smoothing (SetMode returns 0 and
// mode stays 1), but accepts interlacing.
TEST(WendBlitter, ModeChangesNeedTheirTables) {
  BlitterPtr b(WendBlitterCreate(WEND_BLIT_DOUBLE));
  ASSERT_TRUE(b);
  EXPECT_EQ(WendBlitterSetMode(b.get(), WEND_BLIT_565), 0);
  EXPECT_EQ(b->mode, 1);
  EXPECT_EQ(WendBlitterSetMode(b.get(), WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH), 0);
  EXPECT_EQ(WendBlitterSetMode(b.get(), WEND_BLIT_DOUBLE | WEND_BLIT_INTERLACE), 1);
  EXPECT_EQ(b->mode, 2);
  // Created as 16-bit smoothing, the blitter accepts every change listed, down to 8-bit smoothing
  // (mode 3).
  BlitterPtr w(WendBlitterCreate(WEND_BLIT_555 | WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->mode, 9);
  for (uint32_t f : {0u, WEND_BLIT_565, WEND_BLIT_565 | WEND_BLIT_DOUBLE, (uint32_t)(WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH)})
    EXPECT_EQ(WendBlitterSetMode(w.get(), f), 1) << f;
  EXPECT_EQ(w->mode, 3);
  // 5-5-5 and 5-6-5 tables follow a mode change.
  std::vector<uint8_t> pal(768, 0);
  // Entry 0 is pure red, so colours16[0] is the full red field: 0x7C00 in 5-5-5, 0xF800 in 5-6-5.
  // It is rebuilt on each mode change without the palette being set again.
  pal[0] = 255;
  WendBlitterSetPalette(w.get(), pal.data(), 0);
  WendBlitterSetMode(w.get(), WEND_BLIT_555);
  EXPECT_EQ(w->colours16[0], 0x7C00);
  WendBlitterSetMode(w.get(), WEND_BLIT_565);
  EXPECT_EQ(w->colours16[0], 0xF800);
}

// Each layout stores the first entry differently, and the blitter must always end up with RGB 10,
// 20, 30 in its three-byte palette.
TEST(WendBlitter, PaletteLayouts) {
  struct Case {
    uint32_t layout;
    std::vector<uint8_t> entry0;  // the first entry as laid out
  };
  const Case cases[] = {
      {0, {10, 20, 30}},
      {WEND_PAL_BGR, {30, 20, 10}},
      {WEND_PAL_4BYTE, {10, 20, 30, 0}},
      {WEND_PAL_4BYTE | WEND_PAL_OFFSET1, {0, 10, 20, 30}},
      {WEND_PAL_4BYTE | WEND_PAL_BGR, {30, 20, 10, 0}},
      {WEND_PAL_WIDE, {10, 0, 20, 0, 30, 0}},
  };
  for (const Case& c : cases) {
    // 256 * 8 bytes is room for 256 entries of the widest layout tested (six bytes).
    std::vector<uint8_t> pal(256 * 8, 0);
    std::copy(c.entry0.begin(), c.entry0.end(), pal.begin());
    BlitterPtr b(WendBlitterCreate(0));
    WendBlitterSetPalette(b.get(), pal.data(), c.layout);
    EXPECT_EQ(std::vector<uint8_t>(b->palette, b->palette + 3), (std::vector<uint8_t>{10, 20, 30})) << c.layout;
  }
}

// The description names the depth, scale and scaling kind. " using MMX" is appended only for
// non-smoothing modes, and only checked when WendSetMMX(1) returns nonzero.
TEST(WendBlitter, Descriptions) {
  struct Case {
    uint32_t flags;
    const char* text;
    bool simd;
  };
  const Case cases[] = {
      {0, "8-bit 1x", true},
      {WEND_BLIT_DOUBLE, "8-bit 2x", true},
      {WEND_BLIT_DOUBLE | WEND_BLIT_INTERLACE, "8-bit 2x Interlaced", true},
      {WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH, "8-bit 2x Smoothing", false},
      {WEND_BLIT_555, "16-bit 1x", true},
      {WEND_BLIT_565 | WEND_BLIT_DOUBLE, "16-bit 2x", true},
      {WEND_BLIT_555 | WEND_BLIT_DOUBLE | WEND_BLIT_INTERLACE, "16-bit 2x Interlaced", true},
      {WEND_BLIT_565 | WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH, "16-bit 2x Smoothing", false},
  };
  for (const Case& c : cases) {
    BlitterPtr b(WendBlitterCreate(c.flags));
    char text[64];
    WendSetMMX(0);
    WendBlitterDescribe(b.get(), text);
    EXPECT_STREQ(text, c.text);
    if (WendSetMMX(1)) {
      WendBlitterDescribe(b.get(), text);
      EXPECT_EQ(std::string(text), std::string(c.text) + (c.simd ? " using MMX" : ""));
    }
  }
}

}  // namespace
