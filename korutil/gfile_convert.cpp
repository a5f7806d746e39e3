// GFile's row converters: staging to 24 bits, and the window's rows into
// the 32-bit or 8-bit output frame.
#include <string.h>

#include "korutil/gfile_internal.h"
#include "korutil/palette.h"

// Pixel x of a 4-bit row (two pixels a byte, low nibble first).
static inline uint8_t Nibble(const uint8_t* row, uint32_t x) {
  // For example, x = 3 reads the high nibble of byte 1.
  return x & 1 ? row[x / 2] >> 4 : row[x / 2] & 15;
}

bool GStage(GState* g) {
  GFile& p = g->pub;
  const uint32_t w = (uint32_t)p.inWidth, h = (uint32_t)p.inHeight;
  // Three bytes per pixel, rounded up to a multiple of 4. For example, width 10 gives 32.
  const int32_t pitch = (int32_t)((w * 3 + 3) & ~3u);
  if (!g->stage || g->stagePitch != pitch) {
    korfree(g->stage);
    g->stage = (uint8_t*)kormalloc(pitch * (int32_t)h);
    g->stagePitch = g->stage ? pitch : 0;
    if (!g->stage) return false;
  }
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* s = g->src + (int64_t)y * g->srcPitch;
    uint8_t* d = g->stage + (size_t)y * (size_t)pitch;
    switch (p.frameDepth) {
      case 4:
      case 8:
        for (uint32_t x = 0; x < w; x++) {
          // Palette entries are written in reverse byte order, the same order that RowTo32 reads
          // from a 24-bit row.
          const uint8_t* c = p.inPalette + 3 * (p.frameDepth == 8 ? s[x] : Nibble(s, x));
          d[3 * x] = c[2];
          d[3 * x + 1] = c[1];
          d[3 * x + 2] = c[0];
        }
        break;
      case 16:
        for (uint32_t x = 0; x < w; x++) {
          // Each pixel is a little-endian 16-bit value with three 5-bit fields, each scaled to 8
          // bits. For example, 0x7FFF gives 248, 248, 248.
          const uint32_t v = (uint32_t)s[2 * x] | (uint32_t)s[2 * x + 1] << 8;
          d[3 * x] = (uint8_t)((v & 31) << 3);
          d[3 * x + 1] = (uint8_t)((v >> 5 & 31) << 3);
          d[3 * x + 2] = (uint8_t)((v >> 10 & 31) << 3);
        }
        break;
      case 32:
        // The first three bytes of each pixel are kept and the fourth is dropped.
        for (uint32_t x = 0; x < w; x++) memcpy(d + 3 * x, s + 4 * x, 3);
        break;
      default: memcpy(d, s, (size_t)w * 3); break;
    }
  }
  // From here on, the frame is read from the staged copy, whose rows run top-down with a positive
  // pitch.
  g->src = g->stage;
  g->srcPitch = pitch;
  p.frameDepth = 24;
  return true;
}

// 32-bit pixels with their fourth byte cleared, two at a time.
static void ClearTop(uint32_t* o, const uint32_t* q, uint32_t n) {
  uint32_t x = 0;
  for (; x + 2 <= n; x += 2) {
    uint64_t v;
    memcpy(&v, q + x, 8);
    // The mask is the same in both halves, so the top byte of each 32-bit pixel is cleared in
    // either byte order.
    v &= 0x00FFFFFF00FFFFFFull;
    memcpy(o + x, &v, 8);
  }
  // An odd count leaves one last pixel, which is masked alone.
  if (x < n) o[x] = q[x] & 0xFFFFFF;
}

// True-colour output: blue, green, red, 0 (or the source's fourth byte).
static void RowTo32(GState* g, const uint8_t* s, uint32_t sx, uint8_t* d, uint32_t n) {
  const GFile& p = g->pub;
  uint32_t* o = (uint32_t*)d;
  switch (p.frameDepth) {
    case 4:
    case 8:
      for (uint32_t x = 0; x < n; x++) {
        const uint8_t* c = p.inPalette + 3 * (p.frameDepth == 8 ? s[sx + x] : Nibble(s, sx + x));
        // For example, palette entry (10, 20, 30) becomes 0x000A141E.
        o[x] = (uint32_t)c[2] | (uint32_t)c[1] << 8 | (uint32_t)c[0] << 16;
      }
      break;
    case 16:
      for (uint32_t x = 0; x < n; x++) {
        const uint32_t v = (uint32_t)s[2 * (sx + x)] | (uint32_t)s[2 * (sx + x) + 1] << 8;
        // Each 5-bit field is moved to the top of its own output byte.
        o[x] = (v & 31) << 3 | (v >> 5 & 31) << 11 | (v >> 10 & 31) << 19;
      }
      break;
    case 24:
      s += 3 * sx;
      for (uint32_t x = 0; x < n; x++, s += 3) o[x] = (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16;
      break;
    default:
      // When the alpha is kept, all four bytes are copied. Otherwise the fourth byte is cleared.
      if (p.keepAlpha) {
        memcpy(o, s + 4 * sx, (size_t)n * 4);
      } else {
        ClearTop(o, (const uint32_t*)(s + 4 * sx), n);
      }
  }
}

// 8-bit output from 8- or 4-bit sources: copied, or through the remap table.
static void RowIndexed(GState* g, const uint8_t* s, uint32_t sx, uint8_t* d, uint32_t n,
                       const uint8_t* remap) {
  if (g->pub.frameDepth == 8) {
    if (!remap) {
      memcpy(d, s + sx, n);
    } else {
      // The remap table is indexed by the source colour index.
      for (uint32_t x = 0; x < n; x++) d[x] = remap[s[sx + x]];
    }
  } else {
    for (uint32_t x = 0; x < n; x++) {
      const uint8_t v = Nibble(s, sx + x);
      d[x] = remap ? remap[v] : v;
    }
  }
}

// 8-bit output from deeper sources through the colour cache.
static void RowCached(GState* g, const uint8_t* s, uint32_t sx, uint8_t* d, uint32_t n) {
  const GFile& p = g->pub;
  const uint32_t depth = (uint32_t)p.frameDepth;
  for (uint32_t x = 0; x < n; x++) {
    uint32_t key;
    if (depth == 16) {
      const uint32_t v = (uint32_t)s[2 * (sx + x)] | (uint32_t)s[2 * (sx + x) + 1] << 8;
      // The colour cache maps each pixel's key to an entry in the current palette window, given by
      // curFirst and curSize.
      key = KORPaletteKey555(v);
    } else {
      const uint8_t* q = s + (sx + x) * (depth / 8);
      key = KORPaletteKey(q[2], q[1], q[0]);
    }
    d[x] = KORPaletteCacheLookup(g->cache, key, p.palette, g->curFirst, g->curSize);
  }
}

void GConvert(GState* g) {
  GFile& p = g->pub;
  // An empty window leaves the output frame untouched.
  if (!p.copyWidth || !p.copyHeight) return;
  const bool indexed = p.frameDepth <= 8;
  const uint8_t* remap = nullptr;
  // The remap applies only to indexed output from indexed sources, and only when remapValid is
  // exactly 1.
  if (!p.trueColour && indexed && g->remapValid == 1) remap = g->remap;
  const uint32_t bpp = p.trueColour ? 4 : 1;
  for (int32_t v = 0; v < p.copyHeight; v++) {
    // srcPitch may be negative for bottom-up sources, so the offset is computed in 64 bits.
    const uint8_t* s = g->src + (int64_t)(p.srcY + v) * g->srcPitch;
    uint8_t* d = p.frame + (size_t)(p.dstY + v) * (size_t)p.pitch + (size_t)p.dstX * bpp;
    if (p.trueColour)
      RowTo32(g, s, (uint32_t)p.srcX, d, (uint32_t)p.copyWidth);
    else if (indexed)
      RowIndexed(g, s, (uint32_t)p.srcX, d, (uint32_t)p.copyWidth, remap);
    else if (g->cache)
      RowCached(g, s, (uint32_t)p.srcX, d, (uint32_t)p.copyWidth);
  }
}
