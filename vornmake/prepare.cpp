/*
 * Turns a frame of 4-byte pixels into padded luminance and alpha planes and two half-resolution
 * chroma planes. VmkPrepare runs up to three optional stages in order: halving (Scale), level
 * stretching (Levels) and a 3 x 3 blur (Soften). Each stage reads the previous result and writes
 * the other of two scratch buffers, with a pitch of width * 4 from the first stage on. Convert
 * then splits the colour conversion into bands of chroma rows run through VmkParallelFor, and pads
 * every plane to the geometry's padded size.
 */
#include "vornmake/prepare.h"

#include <stddef.h>
#include <string.h>

#include "vornmake/parallel.h"
#include "vornmake/yuv.h"

// Centre weights by soften strength. The eight neighbours always add 12, so level 1 keeps the
// centre at 288/300 and level 16 at 1/13. Entry 0 is never read, since soften 0 skips the filter.
static const int kSoftenWeight[17] = {0, 288, 96, 48, 32, 22, 16, 12, 10, 8, 7, 6, 5, 4, 3, 2, 1};

void VmkScaledSize(uint32_t mode, uint32_t width, uint32_t height, uint32_t* outWidth,
                   uint32_t* outHeight) {
  *outWidth = width;
  *outHeight = height;
  // Integer halving drops an odd last row or column: height 5 in mode 1 gives 2.
  if (mode == 1 || mode == 2 || mode == 4 || mode == 5) *outHeight = height / 2;
  if (mode == 3 || mode == 4 || mode == 5) *outWidth = width / 2;
}

// Averages row pairs (modes 1, 2), pixel pairs (mode 3) or 2 x 2 squares
// (modes 4, 5), each byte on its own.
static void Scale(uint32_t mode, const uint8_t* src, int32_t srcPitch, uint32_t w, uint32_t h,
                  uint8_t* dst) {
  // w and h are the output size, so each output row reads two input rows, or one row twice as
  // wide. Sums are shifted right, so averages round down: 3 and 4 give 3.
  for (uint32_t y = 0; y < h; y++) {
    uint8_t* d = dst + (size_t)y * w * 4;
    if (mode == 1 || mode == 2) {
      const uint8_t* a = src + (ptrdiff_t)(2 * y) * srcPitch;
      const uint8_t* b = a + srcPitch;
      for (uint32_t i = 0; i < w * 4; i++) d[i] = (uint8_t)((a[i] + b[i]) >> 1);
    } else if (mode == 3) {
      const uint8_t* a = src + (ptrdiff_t)y * srcPitch;
      for (uint32_t x = 0; x < w; x++)
        for (int c = 0; c < 4; c++) d[x * 4 + c] = (uint8_t)((a[x * 8 + c] + a[x * 8 + 4 + c]) >> 1);
    } else {
      const uint8_t* a = src + (ptrdiff_t)(2 * y) * srcPitch;
      const uint8_t* b = a + srcPitch;
      for (uint32_t x = 0; x < w; x++)
        for (int c = 0; c < 4; c++)
          d[x * 4 + c] =
              (uint8_t)((a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) >> 2);
    }
  }
}

static void Levels(uint32_t levels, const uint8_t* src, int32_t srcPitch, uint32_t w, uint32_t h,
                   uint8_t* dst) {
  uint8_t map[256];
  int l = (int)levels;
  // Stretches levels + 1 .. 254 - levels onto 0..255 and clips the rest. With levels 10, value 100
  // maps to 90 * 255 / 235 = 97. VmkPrepare caps levels at 127 so the divisor stays at least 1.
  for (int v = 0; v < 256; v++)
    map[v] = v <= l ? 0 : v >= 255 - l ? 255 : (uint8_t)((v - l) * 255 / (255 - 2 * l));
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcPitch;
    uint8_t* d = dst + (size_t)y * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      d[x * 4 + 0] = map[s[x * 4 + 0]];
      d[x * 4 + 1] = map[s[x * 4 + 1]];
      d[x * 4 + 2] = map[s[x * 4 + 2]];
      // Alpha passes through unchanged.
      d[x * 4 + 3] = s[x * 4 + 3];
    }
  }
}

// 3 x 3 filter with centre weight w; edge rows use the row itself as the
// missing neighbour, edge columns fold the missing side onto the centre.
static void Soften(uint32_t soften, const uint8_t* src, int32_t srcPitch, uint32_t w, uint32_t h,
                   uint8_t* dst) {
  const int cw = kSoftenWeight[soften];
  // The weights sum to div in both branches, so a flat area keeps its value.
  const int div = cw + 12;
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* m = src + (ptrdiff_t)y * srcPitch;
    // The top and bottom rows stand in for their own missing neighbour.
    const uint8_t* u = y > 0 ? m - srcPitch : m;
    const uint8_t* dn = y + 1 < h ? m + srcPitch : m;
    uint8_t* d = dst + (size_t)y * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      const uint32_t o = x * 4;
      if (x > 0 && x + 1 < w) {
        for (int c = 0; c < 3; c++) {
          int v = cw * m[o + c] + 2 * (u[o + c] + dn[o + c] + m[o - 4 + c] + m[o + 4 + c]) +
                  u[o - 4 + c] + u[o + 4 + c] + dn[o - 4 + c] + dn[o + 4 + c];
          d[o + c] = (uint8_t)(v / div);
        }
      } else {
        // The inner neighbour; a picture one pixel wide has none and uses
        // the pixel itself.
        uint32_t n = w == 1 ? o : x == 0 ? o + 4 : o - 4;
        for (int c = 0; c < 3; c++) {
          // Centre cw + 2, vertical neighbours 3 each, the inner side 2 and its diagonals 1: again
          // cw + 12 in total.
          int v = (cw + 2) * m[o + c] + 3 * u[o + c] + 3 * dn[o + c] + 2 * m[n + c] + u[n + c] +
                  dn[n + c];
          d[o + c] = (uint8_t)(v / div);
        }
      }
      // Channel 3 is copied unfiltered.
      d[o + 3] = m[o + 3];
    }
  }
}

// Repeats the last sample of each of the first rows up to the padded width,
// then the last row down to the padded height.
static void Pad(uint8_t* plane, uint32_t w, uint32_t h, uint32_t pw, uint32_t ph) {
  for (uint32_t y = 0; y < h; y++) {
    uint8_t* row = plane + (size_t)y * pw;
    // Needs w and h of at least 1 and pw >= w; the last real sample of each row fills its padding
    // columns.
    memset(row + w, row[w - 1], pw - w);
  }
  // Copies the whole padded last row, so the corner padding also gets the last real sample.
  for (uint32_t y = h; y < ph; y++) memcpy(plane + (size_t)y * pw, plane + (size_t)(h - 1) * pw, pw);
}

// The colour conversion of chroma rows cy0 .. cy1 - 1 and the luminance
// and alpha rows they cover.
struct ConvertWork {
  const VmkPrepareGeometry* g;
  const uint8_t* src;
  int32_t pitch;
  uint8_t *yp, *cr, *cb, *ap;
  // Number of bands the chroma rows are split into; ConvertBand divides by it, so it is never 0.
  uint32_t bands;
};

static void ConvertBand(void* ctx, uint32_t band) {
  const ConvertWork* c = (const ConvertWork*)ctx;
  const VmkPrepareGeometry* g = c->g;
  const uint32_t w = g->width, h = g->height, pw = g->paddedWidth, cwid = g->chromaWidth;
  const uint32_t chReal = (h + 1) / 2;
  // Splits the chroma rows evenly: 5 rows in 2 bands give 0..2 and 2..5. Each band converts luma
  // rows 2 * cy0 up to 2 * cy1 (cut at h), so bands write disjoint rows.
  const uint32_t cy0 = chReal * band / c->bands, cy1 = chReal * (band + 1) / c->bands;
  const uint32_t y1 = 2 * cy1 < h ? 2 * cy1 : h;
  for (uint32_t y = 2 * cy0; y < y1; y++)
    VmkYuvLumaRow(c->src + (ptrdiff_t)y * c->pitch, w, c->yp + (size_t)y * pw, c->ap + (size_t)y * pw);
  for (uint32_t cy = cy0; cy < cy1; cy++) {
    const uint8_t* r0 = c->src + (ptrdiff_t)(2 * cy) * c->pitch;
    // For an odd height, the last chroma row pairs the final luma row with itself.
    VmkYuvChromaRow(r0, 2 * cy + 1 < h ? r0 + c->pitch : r0, w, c->cr + (size_t)cy * cwid, c->cb + (size_t)cy * cwid);
  }
}

// The conversion in bands of rows over the processors, then the padding.
static void Convert(const VmkPrepareGeometry* g, const uint8_t* src, int32_t pitch, uint8_t* yp,
                    uint8_t* cr, uint8_t* cb, uint8_t* ap) {
  const uint32_t w = g->width, h = g->height, pw = g->paddedWidth, cwid = g->chromaWidth;
  const uint32_t cwReal = (w + 1) / 2, chReal = (h + 1) / 2;
  // Four bands a thread: a thread that starts late still gets a share.
  uint32_t bands = 4 * VmkCpuCount();
  // Capping bands at the chroma row count keeps every band non-empty; a zero height leaves 0,
  // which is replaced by 1.
  if (bands > chReal) bands = chReal;
  ConvertWork c = {g, src, pitch, yp, cr, cb, ap, bands ? bands : 1};
  VmkParallelFor(c.bands, ConvertBand, &c);
  // Padding comes after the conversion because it copies the converted last column and row.
  Pad(yp, w, h, pw, g->paddedHeight);
  Pad(ap, w, h, pw, g->paddedHeight);
  // Chroma is padded from (w + 1) / 2 by (h + 1) / 2 real samples.
  Pad(cr, cwReal, chReal, cwid, g->chromaHeight);
  Pad(cb, cwReal, chReal, cwid, g->chromaHeight);
}

void VmkPrepare(const VmkPrepareGeometry* g, const uint8_t* pixels, uint32_t levels,
                uint32_t soften, uint8_t* y, uint8_t* cr, uint8_t* cb, uint8_t* alpha,
                uint8_t* scratch0, uint8_t* scratch1) {
  // The caps keep Levels' divisor positive and the soften index inside kSoftenWeight.
  if (levels > 127) levels = 127;
  if (soften > 16) soften = 16;
  const uint8_t* src = pixels;
  int32_t pitch = g->inputPitch;
  // Stages alternate buffers, so no stage reads the buffer it writes. With all three stages, Scale
  // writes scratch0, Levels scratch1 and Soften scratch0 again. Each buffer is written as width *
  // height * 4 bytes.
  uint8_t* scratch[2] = {scratch0, scratch1};
  int next = 0;
  const int32_t storedPitch = (int32_t)(g->width * 4);
  if (g->scaleMode >= 1 && g->scaleMode <= 5) {
    Scale(g->scaleMode, src, pitch, g->width, g->height, scratch[next]);
    src = scratch[next];
    pitch = storedPitch;
    next ^= 1;
  }
  if (levels) {
    Levels(levels, src, pitch, g->width, g->height, scratch[next]);
    src = scratch[next];
    pitch = storedPitch;
    next ^= 1;
  }
  if (soften) {
    Soften(soften, src, pitch, g->width, g->height, scratch[next]);
    src = scratch[next];
    pitch = storedPitch;
    next ^= 1;
  }
  Convert(g, src, pitch, y, cr, cb, alpha);
}
