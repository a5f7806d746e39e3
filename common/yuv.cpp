// YUV to 32-bit pixels: coefficients, the C routines and the picture walk.
#include "common/yuv.h"

#include <string.h>

#include "common/dsp.h"
#include "common/memory.h"

void KorYuvRow422Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgra, uint32_t width,
                      const KorYuvCoefs* c);
void KorYuvNarrowSse2(const uint16_t* src, uint8_t* dst, uint32_t n, uint32_t shift);

// The gains follow from R = Y + 2(1-Kr)V, B = Y + 2(1-Kb)U, G = Y - 2Kb(1-Kb)/Kg U - 2Kr(1-Kr)/Kg
// V, scaled for the range. For BT.601 limited range, the luminance gain is 255/219 x 8192, about
// 9539, and rv is about 13075.
void KorYuvCoefsOf(int32_t matrix, int32_t fullRange, KorYuvCoefs* c) {
  // Kr and Kb of the matrix; gains scale the luminance excursion (219 or
  // 255 steps) and the chroma excursion (224 or 255) to 255.
  const double kr = matrix == KOR_YUV_BT709 ? 0.2126 : 0.299, kb = matrix == KOR_YUV_BT709 ? 0.0722 : 0.114;
  const double kg = 1 - kr - kb;
  const double ys = fullRange ? 1.0 : 255.0 / 219.0, cs = fullRange ? 1.0 : 255.0 / 224.0;
  // Adding 0.5 before truncating rounds to the nearest 1/8192; every input here is positive.
  auto q = [](double x) { return (int32_t)(x * 8192 + 0.5); };
  c->yOffset = fullRange ? 0 : 16;
  c->y = q(ys);
  c->rv = q(2 * (1 - kr) * cs);
  c->bu = q(2 * (1 - kb) * cs);
  c->gu = q(2 * kb * (1 - kb) / kg * cs);
  c->gv = q(2 * kr * (1 - kr) / kg * cs);
}

// Example: code 2 on a picture of 1080 rows gives BT.709; on one of 480 rows it gives BT.601.
int32_t KorYuvMatrixOf(int32_t code, uint32_t height) {
  if (code == 1) return KOR_YUV_BT709;
  if (code == 5 || code == 6) return KOR_YUV_BT601;
  return height >= 720 ? KOR_YUV_BT709 : KOR_YUV_BT601;
}

static void Row422C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgra, uint32_t width,
                    const KorYuvCoefs* c) {
  // Chroma sample k serves pixels 2k and 2k+1.
  for (uint32_t x = 0; x < width; x++) KorYuvPixel(bgra + 4 * x, y[x], u[x / 2], v[x / 2], c);
}

static void NarrowC(const uint16_t* src, uint8_t* dst, uint32_t n, uint32_t shift) {
  // shift must be at least 1. With 10-bit samples the shift is 2 and half is 2, so 1023 becomes
  // 1025 >> 2 = 256, which is stored as 255.
  const uint32_t half = 1u << (shift - 1);
  for (uint32_t i = 0; i < n; i++) {
    // The cap at 0xFFFF gives the same result as the saturating add of the SSE2 routine.
    const uint32_t s = (src[i] + half > 0xFFFF ? 0xFFFF : src[i] + half) >> shift;
    dst[i] = (uint8_t)(s > 255 ? 255 : s);
  }
}

static const KorYuvDsp kC = {Row422C, NarrowC};
static const KorYuvDsp kSse2 = {KorYuvRow422Sse2, KorYuvNarrowSse2};
// The routine tables by level, C first and SSE2 second; the last slot holds none.
static const KorYuvDsp* const kLevels[KOR_LEVELS] = {&kC, &kSse2, nullptr};

void KorYuvDspInit(KorYuvDsp* t, uint32_t level) { KorDspFill(t, kLevels, level); }
uint32_t KorYuvDspLevels(void) { return KorDspLevels(kLevels); }

static const KorYuvDsp* Dsp() {
  // The table is built on the first call, and C++ makes that initialisation thread-safe.
  static const KorYuvDsp t = KorDspMake(kLevels);
  return &t;
}

bool KorYuvToBgra(const KorYuvPicture* p, uint8_t* dst, ptrdiff_t pitch, uint32_t width, uint32_t height) {
  if (width > p->width) width = p->width;
  if (height > p->height) height = p->height;
  // An empty area returns true without allocating.
  if (!width || !height) return true;
  const KorYuvDsp* d = Dsp();
  KorYuvCoefs c;
  KorYuvCoefsOf(p->matrix, p->fullRange, &c);
  // full covers every picture whose chroma is not halved across, so each pixel has its own chroma
  // sample.
  const bool deep = p->bits > 8, full = !p->mono && !p->shiftX;
  const uint32_t half = (width + 1) / 2;
  // Scratch: a narrowed luminance row, and chroma rows at half width
  // (narrowed, halved from 4:4:4, or grey).
  const size_t cw = full ? width : half;
  // Layout: a luminance row of width bytes, two chroma rows cw wide, and two half-width grey rows.
  // Example: 4:2:0 at width 7 gives 7 + 4 + 4 + 4 + 4 + 64 = 87 bytes.
  uint8_t* scratch = (uint8_t*)KorAlignedAlloc((size_t)width + 2 * cw + 2 * (size_t)half + 64);
  if (!scratch) return false;
  uint8_t* yRow = scratch;
  uint8_t* uRow = yRow + width;
  uint8_t* vRow = uRow + cw;
  uint8_t* uHalf = vRow + cw;
  uint8_t* vHalf = uHalf + half;
  // uHalf and vHalf are adjacent, so a single fill sets both to the neutral 128, which the pixel
  // code turns into 0.
  if (p->mono) memset(uHalf, 128, 2 * (size_t)half);
  // 10-bit samples, for example, are shifted by 2.
  const uint32_t shift = deep ? p->bits - 8 : 0;
  for (uint32_t row = 0; row < height; row++) {
    const uint8_t* ys = (const uint8_t*)p->plane[0] + (ptrdiff_t)row * p->stride[0];
    if (deep) {
      d->narrow((const uint16_t*)ys, yRow, width, shift);
      ys = yRow;
    }
    const uint8_t *us = uHalf, *vs = vHalf;
    if (!p->mono) {
      // With vertical halving, rows 0 and 1 share chroma row 0.
      const uint32_t crow = row >> p->shiftY;
      us = (const uint8_t*)p->plane[1] + (ptrdiff_t)crow * p->stride[1];
      vs = (const uint8_t*)p->plane[2] + (ptrdiff_t)crow * p->stride[2];
      if (deep) {
        // cw is the full width for unhalved chroma and half the width otherwise.
        d->narrow((const uint16_t*)us, uRow, (uint32_t)cw, shift);
        d->narrow((const uint16_t*)vs, vRow, (uint32_t)cw, shift);
        us = uRow, vs = vRow;
      }
    }
    uint8_t* o = dst + (ptrdiff_t)row * pitch;
    if (full) {
      // 4:4:4 keeps every chroma sample: the C routine, pixel by pixel.
      for (uint32_t x = 0; x < width; x++) KorYuvPixel(o + 4 * x, ys[x], us[x], vs[x], &c);
      continue;
    }
    // row422 reads chroma at x / 2, which suits every picture whose chroma is halved across.
    d->row422(ys, us, vs, o, width, &c);
  }
  // Every path that allocated the scratch frees it here.
  KorAlignedFree(scratch);
  return true;
}
