// Frame copy driver: format dispatch, the rectangle walk over row pairs and
// scaling modes, the self-tuning doubled-line writer, the changed-block walk,
// the planar copy and the exported 32-bit entry points.
#include <atomic>
#include <limits.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

#include "common/dsp.h"
#include "vorn/convert_impl.h"

// ---------------------------------------------------------------- DSP table

static const VornConvertDsp kC = {VornConvRowRef};
static const VornConvertDsp kSse2 = {VornConvRowSse2};
static const VornConvertDsp kAvx2 = {VornConvRowAvx2};
// Entry l is the converter for level l, in the order reference, SSE2, AVX2.
static const VornConvertDsp* const kLevels[KOR_LEVELS] = {&kC, &kSse2, &kAvx2};

KOR_DSP_FUNCTIONS(VornConvertDsp, kLevels)
uint32_t VornConvertLevelFor(uint32_t flags) {
  // Read from the processor once, on the first call; later calls reuse the cached value.
  static const uint32_t level = KorCpuLevel();
  // VORN_COPY_NO_SIMD forces the reference converter whatever the processor supports.
  if (flags & VORN_COPY_NO_SIMD) return KOR_LEVEL_C;
  return level;
}

// The table of every level, filled once.
static const VornConvertDsp* Table(uint32_t level) {
  struct All {
    VornConvertDsp t[KOR_LEVELS];
    All() {
      // Entry l gets the reference converter overlaid up to level l, so the tables sit side by
      // side in one array; WriteDoubled relies on that to turn a table pointer back into its
      // level.
      for (uint32_t l = 0; l < KOR_LEVELS; l++) VornConvertDspInit(&t[l], l);
    }
  };
  static const All all;
  // A level outside the array falls back to entry 0, the reference table.
  return &all.t[level < KOR_LEVELS ? level : 0];
}

// ---------------------------------------------------------------- formats

int32_t VornFormatBytes(uint32_t format) {
  // Formats 1-2 take three bytes, 3-6 four and 7-14 two; the mask keeps any code inside the table,
  // so format 19 reads entry 3 and gives 4.
  static const uint8_t bytes[16] = {0, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 0};
  return bytes[format & 15];
}

// Fills the context for formats 1-14.
static void SetupCtx(VornConvCtx* c, uint32_t format, uint32_t flags, bool hasAlpha) {
  // Zeroing first leaves every field a kind does not set at 0, so an RGB24 context has no alpha
  // and no layout.
  memset(c, 0, sizeof *c);
  uint32_t mode = (flags & VORN_COPY_MODE) >> VORN_COPY_MODE_SHIFT;
  c->t = VornConvGetTables();
  c->bpp = (uint8_t)VornFormatBytes(format);
  // Modes 3 to 5 write each source pixel twice across.
  c->wide = mode >= 3 && mode <= 5;
  c->gray = (flags & VORN_COPY_GRAY) != 0;
  if (format <= 2) {
    c->kind = VORN_KIND_RGB24;
    c->swapRB = format == 2;
  } else if (format <= 6) {
    c->kind = VORN_KIND_RGB32;
    c->swapRB = format == 4 || format == 6;
    // Formats 5 and 6 get the alpha byte only when an alpha plane was passed; formats 3 and 4
    // never do.
    c->alpha = format >= 5 && hasAlpha;
  } else if (format <= 12) {
    c->kind = VORN_KIND_RGB16;
    c->layout = (uint8_t)(format - 7);
    // Format 7 carries four alpha bits and format 8 one, again only with an alpha plane.
    if (hasAlpha && format == 7) c->alpha = 4;
    if (hasAlpha && format == 8) c->alpha = 1;
    const uint8_t* f = kVornLayouts[c->layout];
    // For example, format 10 is layout 3, {5, 6, 5, 11}: a 5-bit top field at bit 11, a 6-bit
    // middle and a 5-bit bottom.
    c->topBits = f[0], c->midBits = f[1], c->botBits = f[2], c->topPos = f[3];
  } else {
    c->kind = VORN_KIND_YUV;
    c->uyvy = format == VORN_FMT_UYVY;
  }
}

// ---------------------------------------------------------------- runs

static void Advance(const VornConvCtx* c, VornRowArgs* a, int32_t k) {
  // Moves the run forward by k source pixels, keeping every pointer and parity consistent so the
  // rest can be handed to another converter.
  int32_t ws = c->wide ? 2 : 1;
  // Chroma moves once per completed pair: with odd = 1 and k = 1 it steps 1 and odd becomes 0;
  // with odd = 0 and k = 5 it steps 2 and odd becomes 1.
  int32_t step = (a->odd + k) >> 1;
  a->cv += step, a->cu += step;
  a->odd = (uint8_t)((a->odd + k) & 1);
  // Output column parity moves by the pixels written, twice k in wide modes.
  a->xodd = (uint8_t)((a->xodd + k * ws) & 1);
  a->y0 += k;
  // Absent second rows and alpha rows stay null, so later steps still see them as absent.
  if (a->y1) a->y1 += k;
  if (a->a0) a->a0 += k;
  if (a->a1) a->a1 += k;
  a->d0 += (intptr_t)k * ws * c->bpp;
  if (a->d1) a->d1 += (intptr_t)k * ws * c->bpp;
  a->n -= k;
}

// One run: a lone odd first pixel and the tail go to the plain converter,
// whole groups to the backend's.
static void Span(const VornConvCtx* c, const VornConvertDsp* be, VornRowArgs a) {
  // A run starting on the right pixel of a chroma pair is realigned by one plain pixel first,
  // because SIMD converters need odd = 0.
  if (a.odd && a.n > 0) {
    VornRowArgs one = a;
    one.n = 1;
    VornConvRowRef(c, &one);
    Advance(c, &a, 1);
  }
  // The backend returns how many pixels it did; with the reference backend the final call does the
  // whole run instead. Example: n = 37, odd = 1 gives one plain pixel, perhaps 32 from the
  // backend, then the last 4 plain.
  if (be->row != VornConvRowRef && a.n > 0) Advance(c, &a, be->row(c, &a));
  if (a.n > 0) VornConvRowRef(c, &a);
}

// ---------------------------------------------------------------- doubled lines

// A row pair of a doubled-height mode writes four lines. Writer 0 converts
// the pair twice, one line apart; writer 1 converts it once into a line
// buffer and copies that to both lines. Each (backend, writer kind) times
// the two against each other over a few row pairs, keeps the faster for
// about 8192 rows, then times them again.
enum { kTuneTrials = 8, kTuneRows = 8192, kLineBuffer = 8192 };

struct LineTuning {
  std::atomic<int32_t> left{0};    // rows before the next timing
  // 0 picks WriteTwice and 1 WriteBuffered.
  std::atomic<int32_t> choice{0};
  // Per writer, since the last decision: timed calls, summed ticks and pixels converted.
  std::atomic<int32_t> trials[2];
  std::atomic<uint64_t> cycles[2];
  std::atomic<uint64_t> pixels[2];
};
// Each combination of level, kind, wide and gray learns its own choice; all access is relaxed, so
// concurrent calls may interleave their counts.
static LineTuning g_tuning[KOR_LEVELS][4][2][2];  // level, kind, wide, gray
// -1 means tune; 0 or 1 forces a writer.
static std::atomic<int32_t> g_lineWriter{-1};

void VornConvSetLineWriter(int32_t choice) { g_lineWriter.store(choice, std::memory_order_relaxed); }

static uint64_t Ticks(void) {
#if defined(__x86_64__) || defined(__i386__)
  // Ticks are only compared with each other, so the unit (cycles here, clock ticks elsewhere) does
  // not matter.
  return __rdtsc();
#else
  return (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
#endif
}

static void WriteTwice(const VornConvCtx* c, const VornConvertDsp* be, const VornRowArgs& a,
                       intptr_t pitch) {
  // Each source row is converted into its own line, then again one pitch further, the line below
  // it.
  Span(c, be, a);
  VornRowArgs b = a;
  b.d0 += pitch;
  if (b.d1) b.d1 += pitch;
  Span(c, be, b);
}

static void WriteBuffered(const VornConvCtx* c, const VornConvertDsp* be, VornRowArgs a,
                          intptr_t pitch) {
  // One buffer line per source row of the pair.
  alignas(32) uint8_t buf[2][kLineBuffer];
  // Pixels per buffer line, kept even; for 4 bytes per pixel in a wide mode, 8192 / 8 = 1024.
  int32_t chunk = (kLineBuffer / (c->bpp * (c->wide ? 2 : 1))) & ~1;
  while (a.n > 0) {
    // Taking chunk - odd pixels makes odd + k even, so every later chunk starts on a chroma pair
    // and the SIMD converter can take it whole.
    int32_t k = a.n < chunk - a.odd ? a.n : chunk - a.odd;
    VornRowArgs b = a;
    b.n = k;
    b.d0 = buf[0];
    b.d1 = a.d1 ? buf[1] : nullptr;
    Span(c, be, b);
    size_t bytes = (size_t)k * (c->wide ? 2 : 1) * c->bpp;
    memcpy(a.d0, buf[0], bytes);
    // The same converted bytes go to the row's line and to the line below it.
    memcpy(a.d0 + pitch, buf[0], bytes);
    if (a.d1) {
      memcpy(a.d1, buf[1], bytes);
      memcpy(a.d1 + pitch, buf[1], bytes);
    }
    Advance(c, &a, k);
  }
}

static void WriteDoubled(const VornConvCtx* c, const VornConvertDsp* be, const VornRowArgs& a,
                         intptr_t pitch) {
  int32_t forced = g_lineWriter.load(std::memory_order_relaxed);
  // A forced writer bypasses the tuning entirely.
  if (forced == 0 || forced == 1) {
    forced ? WriteBuffered(c, be, a, pitch) : WriteTwice(c, be, a, pitch);
    return;
  }
  const auto mo = std::memory_order_relaxed;
  // The level index is the table pointer's offset within Table's array, so be must be one of
  // Table's entries.
  LineTuning& tu = g_tuning[be - Table(KOR_LEVEL_C)][c->kind & 3][c->wide][c->gray];
  // Rows count per source row: a pair uses up 2 of the kTuneRows budget.
  int32_t rows = a.d1 ? 2 : 1;
  if (tu.left.load(mo) > 0) {
    tu.left.fetch_sub(rows, mo);
    tu.choice.load(mo) ? WriteBuffered(c, be, a, pitch) : WriteTwice(c, be, a, pitch);
    return;
  }
  // Timing alternates by running whichever writer has fewer trials, ties going to WriteTwice.
  int32_t m = tu.trials[0].load(mo) <= tu.trials[1].load(mo) ? 0 : 1;
  uint64_t t0 = Ticks();
  m ? WriteBuffered(c, be, a, pitch) : WriteTwice(c, be, a, pitch);
  tu.cycles[m].fetch_add(Ticks() - t0, mo);
  tu.pixels[m].fetch_add((uint64_t)a.n * rows, mo);
  // A decision waits until both writers have at least kTuneTrials timed calls.
  if (tu.trials[m].fetch_add(1, mo) + 1 >= kTuneTrials && tu.trials[1 - m].load(mo) >= kTuneTrials) {
    // cycles per pixel, compared without division
    double p0 = (double)tu.cycles[0].load(mo) * (double)tu.pixels[1].load(mo);
    double p1 = (double)tu.cycles[1].load(mo) * (double)tu.pixels[0].load(mo);
    // With 1000 ticks over 100 pixels for writer 0 and 800 over 100 for writer 1, p0 = 100000 and
    // p1 = 80000, so writer 1 wins; ties keep writer 0.
    tu.choice.store(p1 < p0 ? 1 : 0, mo);
    for (int32_t i = 0; i < 2; i++) tu.trials[i] = 0, tu.cycles[i] = 0, tu.pixels[i] = 0;
    // The winner then runs for kTuneRows rows before timing resumes.
    tu.left.store(kTuneRows, mo);
  }
}

// ---------------------------------------------------------------- rectangles

namespace {
struct Source {
  const uint8_t* y;
  const uint8_t* c1;  // first decoded chroma plane
  const uint8_t* c2;  // second
  const uint8_t* alpha;
  int32_t pitch, rows;
};
}  // namespace

static Source MakeSource(const uint8_t* picture, const uint8_t* alpha, int32_t pitch,
                         int32_t rows) {
  Source s;
  s.y = picture;
  // Chroma planes follow the luma: for pitch 640 and 480 rows the first starts at byte 307200 and
  // the second at 307200 + 320 * 240 = 384000.
  s.c1 = picture + (size_t)pitch * rows;
  s.c2 = s.c1 + (size_t)(pitch / 2) * (rows / 2);
  s.alpha = alpha;
  s.pitch = pitch, s.rows = rows;
  return s;
}

// Output lines per source row, for line placement and clipping.
static int32_t LineScale(uint32_t mode) {
  // Modes 1, 2, 4 and 5 give each source row two output lines; the rest give one.
  return (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1;
}

// Converts the source rectangle to dest at (x, y); output lines at or past
// maxLine (counted from dest) are not written.
static void ConvertRows(const VornConvCtx* c, const VornConvertDsp* be, uint32_t mode,
                        uint8_t* dest, int32_t x, int32_t y, intptr_t pitch, int32_t maxLine,
                        const Source& s, bool exchange, int32_t sx, int32_t sy, int32_t w,
                        int32_t h) {
  int32_t hs = LineScale(mode);
  // Modes 1 and 4 write both lines of a row; modes 2 and 5 only the first.
  bool doubled = mode == 1 || mode == 4;
  // Rows whose every written line fits.
  int64_t room = (int64_t)maxLine - y;
  int64_t fit = doubled ? room / 2 : hs == 2 ? (room + 1) / 2 : room;
  if (fit < h) h = fit < 0 ? 0 : (int32_t)fit;
  uint8_t* base = dest + (intptr_t)x * c->bpp + (intptr_t)y * pitch;
  const uint8_t* cv = s.c1;
  const uint8_t* cu = s.c2;
  // Files that store Cb before Cr: every output takes the planes the other
  // way round (swapping red and blue afterwards would mix up the factors).
  if (exchange) cv = s.c2, cu = s.c1;
  int32_t cpitch = s.pitch / 2;
  for (int32_t r = sy; r < sy + h;) {
    // Mode 6 converts only even source rows; odd ones are passed over and their lines left
    // untouched.
    if (mode == 6 && (r & 1)) {
      r++;
      continue;
    }
    // Rows pair only from an even row, so both share chroma row r / 2. With sy = 3 and h = 4: row
    // 3 alone, rows 4-5 together, row 6 alone.
    bool pair = mode != 6 && !(r & 1) && r + 1 < sy + h;
    VornRowArgs a;
    // Chroma is halved both ways, so row r and column sx map to chroma row r >> 1 and column sx >>
    // 1.
    intptr_t co = (intptr_t)(r >> 1) * cpitch + (sx >> 1);
    a.y0 = s.y + (intptr_t)r * s.pitch + sx;
    a.y1 = pair ? a.y0 + s.pitch : nullptr;
    a.cv = cv + co, a.cu = cu + co;
    a.a0 = c->alpha ? s.alpha + (intptr_t)r * s.pitch + sx : nullptr;
    a.a1 = c->alpha && pair ? a.a0 + s.pitch : nullptr;
    a.n = w;
    // An odd sx starts on the right pixel of its chroma pair.
    a.odd = (uint8_t)(sx & 1);
    a.xodd = (uint8_t)(x & 1);
    // Each source row lands hs lines below the previous; a pair's second row sits hs lines below
    // its first.
    a.d0 = base + (intptr_t)(r - sy) * hs * pitch;
    a.d1 = pair ? a.d0 + hs * pitch : nullptr;
    if (doubled)
      WriteDoubled(c, be, a, pitch);
    else
      Span(c, be, a);
    // Mode 6 rows never pair, so they advance by 2 to reach the next even row.
    r += pair ? 2 : mode == 6 ? 2 : 1;
  }
}

// Planar 4:2:0 copy; the rectangle shrinks to even coordinates and sizes.
static void CopyPlanar(uint8_t* dest, int32_t x, int32_t y, int32_t pitch, int32_t destHeight,
                       const Source& s, int32_t sx, int32_t sy, int32_t w, int32_t h,
                       uint32_t flags) {
  // Start rounds up and end down to even: sx = 3, w = 6 keeps columns 4 to 7, four pixels.
  int32_t x0 = (sx + 1) & ~1, y0 = (sy + 1) & ~1;
  int32_t x1 = (sx + w) & ~1, y1 = (sy + h) & ~1;
  if (x1 <= x0 || y1 <= y0 || destHeight <= 0) return;
  // The destination shifts by the same amount, so kept pixels stay where they would have landed.
  int32_t dx = x + (x0 - sx), dy = y + (y0 - sy);
  intptr_t ap = pitch < 0 ? -(intptr_t)pitch : pitch;
  intptr_t cp = ap / 2;
  int32_t ch = destHeight / 2;
  // Dest planes use |pitch|: luma, then V at half pitch and half the lines, then U.
  uint8_t* planes[3] = {dest, dest + ap * destHeight, dest + ap * destHeight + cp * ch};
  bool exchange = (flags & VORN_COPY_EXCHANGE) != 0;
  // The exchange flag swaps the source chroma planes so V still reaches the first dest chroma
  // plane.
  const uint8_t* src[3] = {s.y, exchange ? s.c2 : s.c1, exchange ? s.c1 : s.c2};
  bool gray = (flags & VORN_COPY_GRAY) != 0;
  for (int32_t p = 0; p < 3; p++) {
    int32_t sh = p ? 1 : 0;
    intptr_t dpitch = p ? cp : ap, spitch = s.pitch >> sh;
    int32_t lines = p ? ch : destHeight;
    int32_t bytes = (x1 - x0) >> sh;
    for (int32_t r = y0 >> sh; r < y1 >> sh; r++) {
      int32_t line = (dy >> sh) + r - (y0 >> sh);
      // Lines past the plane's height end that plane.
      if (line >= lines) break;
      uint8_t* d = planes[p] + (pitch < 0 ? (intptr_t)(lines - 1 - line) : line) * dpitch + (dx >> sh);
      // Grayscale writes 128, neutral chroma, instead of copying.
      if (p && gray)
        memset(d, 128, bytes);
      else
        memcpy(d, src[p] + r * spitch + (x0 >> sh), bytes);
    }
  }
}

// Checks the picture geometry shared by both entry points.
// Sizes stay far from overflow: planes up to 1 << 20 a side, output
// positions up to 1 << 24.
static bool GoodPicture(const uint8_t* dest, const uint8_t* picture, int32_t pitch,
                        int32_t planePitch, int32_t planeRows, int32_t x, int32_t y) {
  // Even plane sizes make the chroma halves exact.
  return dest && picture && pitch != 0 && planePitch > 0 && planeRows > 0 &&
         !(planePitch & 1) && !(planeRows & 1) && planePitch <= (1 << 20) &&
         planeRows <= (1 << 20) && x >= 0 && y >= 0 && x <= (1 << 24) && y <= (1 << 24);
}

// One rectangle, any format, after validation.
static void ConvertArea(const VornConvertDsp* be, const VornConvCtx* c, uint8_t* dest,
                        int32_t x, int32_t y, int32_t pitch, int32_t destHeight,
                        int32_t maxLine, const Source& s, int32_t sx, int32_t sy, int32_t w,
                        int32_t h, uint32_t flags) {
  uint32_t format = flags & VORN_COPY_FORMAT;
  // Format 0 or an empty rectangle writes nothing.
  if (format == VORN_FMT_NONE || w <= 0 || h <= 0) return;
  if (format == VORN_FMT_YV12) {
    CopyPlanar(dest, x, y, pitch, destHeight, s, sx, sy, w, h, flags);
    return;
  }
  uint32_t mode = (flags & VORN_COPY_MODE) >> VORN_COPY_MODE_SHIFT;
  // Mode 7 is handled as mode 0.
  if (mode == 7) mode = 0;
  ConvertRows(c, be, mode, dest, x, y, pitch, maxLine, s, (flags & VORN_COPY_EXCHANGE) != 0, sx,
              sy, w, h);
}

static int32_t RectWith(const VornConvertDsp* be, uint8_t* dest, int32_t x, int32_t y, int32_t pitch,
                        int32_t destHeight, const uint8_t* picture, const uint8_t* alpha, int32_t sx,
                        int32_t sy, int32_t width, int32_t height, int32_t planePitch, int32_t planeRows,
                        uint32_t flags) {
  if (!be || !GoodPicture(dest, picture, pitch, planePitch, planeRows, x, y)) return 0;
  // The bounds are written as width > planePitch - sx so no sum can overflow.
  if (sx < 0 || sy < 0 || width < 0 || height < 0 ||
      width > planePitch - sx || height > planeRows - sy || destHeight < 0)
    return 0;
  uint32_t format = flags & VORN_COPY_FORMAT;
  // Format 15 needs destHeight to find its chroma planes.
  if (format == VORN_FMT_YV12 && destHeight == 0) return 0;
  VornConvCtx c;
  SetupCtx(&c, format, flags, alpha != nullptr);
  Source s = MakeSource(picture, alpha, planePitch, planeRows);
  // destHeight 0 means no line limit.
  ConvertArea(be, &c, dest, x, y, pitch, destHeight, destHeight ? destHeight : INT_MAX, s, sx, sy,
              width, height, flags);
  return 1;
}

int32_t VornConvertRect(uint8_t* dest, int32_t x, int32_t y, int32_t pitch, int32_t destHeight,
                        const uint8_t* picture, const uint8_t* alpha, int32_t sx, int32_t sy,
                        int32_t width, int32_t height, int32_t planePitch, int32_t planeRows,
                        uint32_t flags) {
  return RectWith(Table(VornConvertLevelFor(flags)), dest, x, y, pitch, destHeight, picture, alpha, sx, sy,
                  width, height, planePitch, planeRows, flags);
}

int32_t VornConvertRectAt(uint32_t level, uint8_t* dest, int32_t x, int32_t y, int32_t pitch, int32_t destHeight,
                          const uint8_t* picture, const uint8_t* alpha, int32_t sx, int32_t sy, int32_t width,
                          int32_t height, int32_t planePitch, int32_t planeRows, uint32_t flags) {
  return RectWith(Table(level), dest, x, y, pitch, destHeight, picture, alpha, sx, sy, width, height, planePitch,
                  planeRows, flags);
}

// ---------------------------------------------------------------- frames

static int32_t FrameWith(const VornConvertDsp* be, uint8_t* dest, int32_t pitch, int32_t destHeight, int32_t x,
                         int32_t y, const uint8_t* picture, const uint8_t* alpha, const uint8_t* blockMap,
                         int32_t width, int32_t height, int32_t planePitch, int32_t planeRows, uint32_t flags) {
  if (!be || !GoodPicture(dest, picture, pitch, planePitch, planeRows, x, y)) return 0;
  // Frames need a real destHeight and a start line inside it.
  if (width <= 0 || height <= 0 || width > planePitch || height > planeRows || destHeight <= 0 ||
      y >= destHeight)
    return 0;
  uint32_t format = flags & VORN_COPY_FORMAT;
  // Format 0 counts as done without writing.
  if (format == VORN_FMT_NONE) return 1;
  VornConvCtx c;
  SetupCtx(&c, format, flags, alpha != nullptr);
  Source s = MakeSource(picture, alpha, planePitch, planeRows);
  uint32_t mode = (flags & VORN_COPY_MODE) >> VORN_COPY_MODE_SHIFT;
  // ws and hs turn source block positions into output pixel and line positions; format 15 is never
  // scaled.
  int32_t ws = c.wide ? 2 : 1, hs = format == VORN_FMT_YV12 ? 1 : LineScale(mode);
  if (format == VORN_FMT_YV12) ws = 1;
  // A bottom-up buffer: start at the line where y lands, going up.
  int32_t maxLine = destHeight;
  // Format 15 is left out because CopyPlanar flips each plane itself.
  if (pitch < 0 && format != VORN_FMT_YV12) {
    // dest moves to the memory line showing screen line y, and the negative pitch then walks down
    // the screen: with destHeight 100 and y = 10, dest moves 89 lines and 90 remain.
    dest += (intptr_t)-pitch * (destHeight - y - 1);
    maxLine = destHeight - y;
    y = 0;
  }
  // The map covers the whole plane, so its rows are bw bytes even when the picture is narrower.
  int32_t bw = planePitch / 16, bh = planeRows / 16;
  int32_t blocks = bw * bh;
  bool whole = (flags & VORN_COPY_WHOLE) || !blockMap || blocks == 0;
  if (!whole) {
    int32_t len = 0;
    while (len < blocks && blockMap[len]) len++;
    whole = len >= blocks;
  }
  if (whole) {
    ConvertArea(be, &c, dest, x, y, pitch, destHeight, maxLine, s, 0, 0, width, height, flags);
    return 1;
  }
  int32_t wb = width / 16, hb = height / 16;
  // Only whole 16 x 16 areas are walked, and consecutive marked areas in a map row merge: for a
  // row 0, 1, 1, 0, 1, areas 1-2 convert as one 32-pixel-wide rectangle, then area 4 alone.
  for (int32_t b = 0; b < hb; b++) {
    const uint8_t* row = blockMap + (size_t)b * bw;
    for (int32_t k = 0; k < wb;) {
      if (!row[k]) {
        k++;
        continue;
      }
      int32_t k1 = k;
      while (k1 < wb && row[k1]) k1++;
      ConvertArea(be, &c, dest, x + 16 * k * ws, y + 16 * b * hs, pitch, destHeight, maxLine, s,
                  16 * k, 16 * b, 16 * (k1 - k), 16, flags);
      k = k1;
    }
  }
  // The columns right of the last whole area, over all whole area rows, are converted whether
  // marked or not.
  if (width % 16 && hb > 0)
    ConvertArea(be, &c, dest, x + 16 * wb * ws, y, pitch, destHeight, maxLine, s, 16 * wb, 0,
                width % 16, 16 * hb, flags);
  // So are the rows below the last whole area row, across the full width.
  if (height % 16)
    ConvertArea(be, &c, dest, x, y + 16 * hb * hs, pitch, destHeight, maxLine, s, 0, 16 * hb,
                width, height % 16, flags);
  return 1;
}

int32_t VornConvertFrame(uint8_t* dest, int32_t pitch, int32_t destHeight, int32_t x, int32_t y,
                         const uint8_t* picture, const uint8_t* alpha, const uint8_t* blockMap,
                         int32_t width, int32_t height, int32_t planePitch, int32_t planeRows,
                         uint32_t flags) {
  return FrameWith(Table(VornConvertLevelFor(flags)), dest, pitch, destHeight, x, y, picture, alpha, blockMap,
                   width, height, planePitch, planeRows, flags);
}

int32_t VornConvertFrameAt(uint32_t level, uint8_t* dest, int32_t pitch, int32_t destHeight, int32_t x,
                           int32_t y, const uint8_t* picture, const uint8_t* alpha, const uint8_t* blockMap,
                           int32_t width, int32_t height, int32_t planePitch, int32_t planeRows, uint32_t flags) {
  return FrameWith(Table(level), dest, pitch, destHeight, x, y, picture, alpha, blockMap, width, height,
                   planePitch, planeRows, flags);
}

// ---------------------------------------------------------------- korutil entry points

void YUV_init(int32_t format) {
  (void)format;
  // Builds the colour tables and the DSP tables ahead of the first copy; format is ignored.
  VornConvGetTables();
  Table(VornConvertLevelFor(0));
}

int32_t YUV_blit_32bpp(void* dest, int32_t x, int32_t y, int32_t pitch, const void* planes,
                       int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t planePitch,
                       int32_t planeRows, uint32_t flags) {
  // No line limit applies, and the format bits are replaced by BGR32 whatever the caller set.
  return VornConvertRect((uint8_t*)dest, x, y, pitch, 0, (const uint8_t*)planes, nullptr, sx, sy,
                         width, height, planePitch, planeRows,
                         (flags & ~VORN_COPY_FORMAT) | VORN_FMT_BGR32);
}

int32_t YUV_blit_32abpp(void* dest, int32_t x, int32_t y, int32_t pitch, const void* planes,
                        int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t planePitch,
                        int32_t planeRows, const void* alpha, uint32_t flags) {
  // Same as above, with the alpha plane and BGRA32.
  return VornConvertRect((uint8_t*)dest, x, y, pitch, 0, (const uint8_t*)planes,
                         (const uint8_t*)alpha, sx, sy, width, height, planePitch, planeRows,
                         (flags & ~VORN_COPY_FORMAT) | VORN_FMT_BGRA32);
}
