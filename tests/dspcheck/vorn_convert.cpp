// Families of the frame copy's table: the converters against the plain ones
// on random and edge-valued pictures, sizes from 1 x 1, odd offsets, both
// pitch signs, every format, scaling mode, grayscale, exchange and alpha,
// through the rectangle and the changed-block paths (whole destination
// buffers, untouched bytes included, must be equal); and every luma and
// chroma value through each RGB kind.
#include <random>
#include <sstream>

#include "dspcheck.h"
#include "tests/vorn/convert_test_util.h"
#include "vorn/convert_impl.h"

namespace {

struct Geometry {
  int32_t w, h, sx, sy, x, y, pitch, lines;
};

Geometry RandomGeometry(std::mt19937& rng, uint32_t format, uint32_t mode, bool subRect) {
  Geometry g;
  // Mostly wide enough for whole SIMD groups, sometimes tiny.
  g.w = rng() % 4 == 0 ? 1 + rng() % 4 : 1 + rng() % 130;
  g.h = rng() % 4 == 0 ? 1 + rng() % 3 : 1 + rng() % 40;
  int32_t P = (g.w + 15) & ~15, R = (g.h + 15) & ~15;
  g.sx = subRect ? rng() % (P - g.w + 1) : 0;
  g.sy = subRect ? rng() % (R - g.h + 1) : 0;
  g.x = rng() % 4, g.y = rng() % 3;
  int32_t bytes = (g.x + g.w * WidthScale(mode)) * VornFormatBytes(format) + rng() % 9;
  g.pitch = rng() % 2 ? -bytes : bytes;
  g.lines = g.y + g.h * HeightScale(mode) + 1;
  return g;
}

// One conversion at the reference level and at `level`; "" when the whole
// buffers agree.
std::string CheckOne(uint32_t level, std::mt19937& rng, uint32_t format, uint32_t mode) {
  static const uint32_t kVariants[] = {0, VORN_COPY_GRAY, VORN_COPY_EXCHANGE, VORN_COPY_EXCHANGE | VORN_COPY_GRAY};
  const bool alphaForms = format >= 5 && format <= 8;
  const uint32_t variant = kVariants[rng() % 4];
  const bool withAlpha = alphaForms && rng() % 2;
  const bool subRect = rng() % 2;
  Geometry g = RandomGeometry(rng, format, mode, subRect);
  TestPicture pic(g.w + g.sx, g.h + g.sy);
  pic.Fill(rng, rng() % 4 == 0);
  const uint8_t* alpha = withAlpha ? pic.alpha.data() : nullptr;
  uint32_t flags = format | ModeFlags(mode) | variant;
  size_t ap = g.pitch < 0 ? -g.pitch : g.pitch;
  std::vector<uint8_t> want(ap * g.lines), got;
  for (uint8_t& b : want) b = (uint8_t)rng();
  got = want;
  int32_t ok1, ok2;
  if (subRect) {
    // The rectangle form: a negative pitch starts at the last line.
    size_t start = g.pitch < 0 ? ap * (g.lines - 1) : 0;
    ok1 = VornConvertRectAt(KOR_LEVEL_C, want.data() + start, g.x, g.y, g.pitch, 0, pic.planes.data(), alpha, g.sx,
                            g.sy, g.w, g.h, pic.pitch, pic.rows, flags);
    ok2 = VornConvertRectAt(level, got.data() + start, g.x, g.y, g.pitch, 0, pic.planes.data(), alpha, g.sx, g.sy,
                            g.w, g.h, pic.pitch, pic.rows, flags);
  } else {
    // The frame form with a random block map (or the whole flag).
    int32_t blocks = (pic.pitch / 16) * (pic.rows / 16);
    std::vector<uint8_t> map(blocks + 1, 0);
    for (int32_t i = 0; i < blocks; i++) map[i] = rng() % 3 != 0;
    if (rng() % 4 == 0) flags |= VORN_COPY_WHOLE;
    ok1 = VornConvertFrameAt(KOR_LEVEL_C, want.data(), g.pitch, g.lines, g.x, g.y, pic.planes.data(), alpha,
                             map.data(), g.w, g.h, pic.pitch, pic.rows, flags);
    ok2 = VornConvertFrameAt(level, got.data(), g.pitch, g.lines, g.x, g.y, pic.planes.data(), alpha, map.data(), g.w,
                             g.h, pic.pitch, pic.rows, flags);
  }
  if (ok1 == 1 && ok2 == 1 && want == got) return "";
  std::ostringstream o;
  o << "format " << format << " mode " << mode << " flags 0x" << std::hex << flags << std::dec << " alpha "
    << withAlpha << (subRect ? " rect " : " frame ") << g.w << "x" << g.h << " at " << g.sx << "," << g.sy
    << " to " << g.x << "," << g.y << " pitch " << g.pitch << ": results " << ok1 << ", " << ok2;
  if (ok1 == 1 && ok2 == 1) {
    size_t at = 0;
    while (want[at] == got[at]) at++;
    o << ", first difference at byte " << at << " (" << (int)want[at] << " vs " << (int)got[at] << ")";
  }
  return o.str();
}

std::string CheckConvert(uint32_t level, KorRng& r) {
  std::mt19937 rng((uint32_t)r.Next());
  for (uint32_t format = 1; format <= 14; format++)
    for (uint32_t mode = 0; mode <= 6; mode++) {
      std::string diff = CheckOne(level, rng, format, mode);
      if (!diff.empty()) return diff;
    }
  return "";
}

// Every luma, red-difference and blue-difference value through the 16-bit
// arithmetic of each RGB kind.
std::string CheckValues(uint32_t level, KorRng&) {
  TestPicture pic(256, 256);
  for (int32_t y = 0; y < 256; y++)
    for (int32_t x = 0; x < 256; x++) *pic.Y(x, y) = (uint8_t)(x + y);
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) {
      *pic.First(x, y) = (uint8_t)(2 * x + (y & 1));
      *pic.Second(x, y) = (uint8_t)(2 * y + (x & 1));
    }
  for (uint32_t flags : {VORN_FMT_BGR24 | 0u, VORN_FMT_RGB32 | 0u, VORN_FMT_RGB565 | 0u,
                         VORN_FMT_BGR32 | VORN_COPY_GRAY, VORN_FMT_RGB466 | VORN_COPY_GRAY}) {
    int32_t bytes = 256 * VornFormatBytes(flags);
    std::vector<uint8_t> want((size_t)bytes * 256), got((size_t)bytes * 256);
    VornConvertFrameAt(KOR_LEVEL_C, want.data(), bytes, 256, 0, 0, pic.planes.data(), nullptr, nullptr, 256, 256,
                       pic.pitch, pic.rows, flags);
    VornConvertFrameAt(level, got.data(), bytes, 256, 0, 0, pic.planes.data(), nullptr, nullptr, 256, 256,
                       pic.pitch, pic.rows, flags);
    std::string diff = KorDspCompare(want.data(), got.data(), want.size());
    if (!diff.empty()) return "flags " + std::to_string(flags) + ": " + diff;
  }
  return "";
}

// Timing: a 1280 x 720 picture to 32-bit BGR.
struct Bench {
  uint32_t level;
  TestPicture pic{1280, 720};
  std::vector<uint8_t> out = std::vector<uint8_t>(1280 * 720 * 4);
};

void* Setup(uint32_t level) {
  Bench* b = new Bench;
  b->level = level;
  std::mt19937 rng(1);
  b->pic.Fill(rng, false);
  return b;
}
void Run(void* p) {
  Bench* b = (Bench*)p;
  VornConvertFrameAt(b->level, b->out.data(), 1280 * 4, 720, 0, 0, b->pic.planes.data(), nullptr, nullptr, 1280, 720,
                     b->pic.pitch, b->pic.rows, VORN_FMT_BGR32);
}
void Done(void* p) { delete (Bench*)p; }

}  // namespace

extern const KorDspFamily kVornConvertFamily = {"vorn.convert", VornConvertDspLevels, CheckConvert, Setup, Run,
                                                Done, 1280 * 720, "pixels", 24};
extern const KorDspFamily kVornConvertValuesFamily = {
    "vorn.convert.values", VornConvertDspLevels, CheckValues, Setup, Run, Done, 1280 * 720, "pixels", 1};
