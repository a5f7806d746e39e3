// Display surfaces and blitting styles over the platform's window surfaces
// (styles 1 and 2) and renderer textures (styles 3 to 10).
#include "player/display.h"

#include <stdlib.h>
#include <string.h>


// Text of the last failure to open a display. It is shared by all displays and reset when each
// open starts.
static const char* g_error = "";

// Bytes per pixel of a copy format (0 for the planar one).
static int32_t FormatBytes(uint32_t format) {
  static const uint8_t kBytes[16] = {0, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 0};
  return kBytes[format & 15];
}
// A requested mode change, used once by the next display that asks for one.
static int32_t g_modeWidth, g_modeHeight, g_modeDepth;
static int g_modeHeld;  // displays holding a mode change

// What each style is on this platform (the summary names it).
static const char* const kStyleNames[11] = {
    "",
    "window surface",
    "memory surface copied to the window",
    "YV12 streaming texture",
    "YUY2 streaming texture",
    "UYVY streaming texture",
    "YV12 texture of the accelerated renderer",
    "YUY2 texture of the accelerated renderer",
    "UYVY texture of the accelerated renderer",
    "RGB texture of the accelerated renderer",
    "RGB texture of the software renderer",
};

// Surface kind and FourCC of styles 3-10.
struct StyleSurface {
  int kind;
  uint32_t fourcc;
};
static const StyleSurface kStyleSurfaces[11] = {
    {0, 0},
    {PLAT_SURFACE_WINDOW, 0},
    {PLAT_SURFACE_MEMORY, 0},
    {PLAT_SURFACE_TEXTURE, PLAT_FOURCC('Y', 'V', '1', '2')},
    {PLAT_SURFACE_TEXTURE, PLAT_FOURCC('Y', 'U', 'Y', '2')},
    {PLAT_SURFACE_TEXTURE, PLAT_FOURCC('U', 'Y', 'V', 'Y')},
    {PLAT_SURFACE_ACCEL, PLAT_FOURCC('Y', 'V', '1', '2')},
    {PLAT_SURFACE_ACCEL, PLAT_FOURCC('Y', 'U', 'Y', '2')},
    {PLAT_SURFACE_ACCEL, PLAT_FOURCC('U', 'Y', 'V', 'Y')},
    {PLAT_SURFACE_ACCEL, 0},
    {PLAT_SURFACE_SOFT, 0},
};

// Depth lists of the mode codes: 1 at least high colour, 2 true colour
// first, 3 true colour only; plain depths are tried once.
static int DepthList(int32_t code, int32_t* out) {
  // Zero entries are skipped: code 3 gives {32, 24} and n 2, while code 16 gives just {16}.
  static const int32_t kLists[4][3] = {{0}, {16, 32, 24}, {32, 24, 16}, {32, 24, 0}};
  if (code >= 1 && code <= 3) {
    int n = 0;
    for (int i = 0; i < 3; i++)
      if (kLists[code][i]) out[n++] = kLists[code][i];
    return n;
  }
  out[0] = code;
  return 1;
}

void PlayerDisplaySetMode(int32_t width, int32_t height, int32_t depth) {
  g_modeWidth = width;
  g_modeHeight = height;
  g_modeDepth = depth;
}

const char* PlayerDisplayError(void) { return g_error; }

// The default automatic order is styles 1 to 10.
static int32_t g_order[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
static int32_t g_orderCount = 10;

// Styles outside 1..10 are dropped and at most 10 are kept, so {0, 3, 12, 5} gives {3, 5}. If
// nothing valid is left, the order goes back to 1..10.
void PlayerDisplaySetAutoOrder(const int32_t* styles, int32_t count) {
  g_orderCount = 0;
  for (int32_t i = 0; styles && i < count && g_orderCount < 10; i++)
    if (styles[i] >= 1 && styles[i] <= 10) g_order[g_orderCount++] = styles[i];
  if (g_orderCount == 0)
    for (int32_t i = 0; i < 10; i++) g_order[g_orderCount++] = i + 1;
}

const char* PlayerDisplayStyleName(const PlayerDisplay* d) {
  return d && d->style >= 1 && d->style <= 10 ? kStyleNames[d->style] : "";
}

// A FourCC decides the result first, and any FourCC not listed is -1. Without one, a red mask of
// 0xFF0000 picks the BGR code and any other mask the RGB one; 16-bit layouts must match their
// masks exactly.
int32_t PlayerCopyFormat(const PlatPixelFormat* f) {
  if (f->fourcc == PLAT_FOURCC('U', 'Y', 'V', 'Y')) return PLAYER_FMT_UYVY;
  if (f->fourcc == PLAT_FOURCC('Y', 'V', '1', '2')) return PLAYER_FMT_YV12;
  if (f->fourcc == PLAT_FOURCC('Y', 'U', 'Y', '2')) return PLAYER_FMT_YUY2;
  if (f->fourcc) return -1;
  switch (f->bits) {
    case 8: return 0;
    case 24: return f->red == 0xFF0000 ? PLAYER_FMT_BGR24 : PLAYER_FMT_RGB24;
    case 32:
      if (f->alpha) return f->red == 0xFF0000 ? PLAYER_FMT_BGRA32 : PLAYER_FMT_RGBA32;
      return f->red == 0xFF0000 ? PLAYER_FMT_BGR32 : PLAYER_FMT_RGB32;
    case 16:
      if (f->red == 0xF800 && f->green == 0x07E0 && f->blue == 0x001F) return PLAYER_FMT_RGB565;
      if (f->red == 0x7C00 && f->green == 0x03E0 && f->blue == 0x001F)
        return f->alpha == 0x8000 ? PLAYER_FMT_ARGB1555 : PLAYER_FMT_RGB555;
      if (f->alpha == 0xF000 && f->red == 0x0F00 && f->green == 0x00F0 && f->blue == 0x000F)
        return PLAYER_FMT_ARGB4444;
      return -1;
  }
  return -1;
}

// The result is the axis' reduction bit times 8, 2, 4 or 1. With bit PLAYER_W_REDUCE, 640 from 320
// is an exact multiple and gives PLAYER_W_INT_ENLARGE, 160 from 320 gives PLAYER_W_INT_REDUCE, and
// 480 from 320 gives PLAYER_W_ENLARGE. Equal or nonpositive sizes need no capability.
uint32_t PlayerStretchKind(int32_t target, int32_t size, uint32_t bit) {
  if (target == size || target <= 0 || size <= 0) return 0;
  if (target % size == 0) return bit * 8;
  if (size % target == 0) return bit * 2;
  return target > size ? bit * 4 : bit;
}

// Mode change for a display that asks for one; 1 when this display holds it.
static int ChangeMode(PlatWindow* w) {
  // Nothing to do unless width, height and depth have all been set.
  if (!g_modeWidth || !g_modeHeight || !g_modeDepth) return 0;
  int32_t depths[3];
  int n = DepthList(g_modeDepth, depths);
  int ok = 0;
  for (int i = 0; i < n && !ok; i++) ok = PlatWindowSetMode(w, g_modeWidth, g_modeHeight, depths[i]);
  // If every listed depth fails, depth 0 is tried last.
  if (!ok) ok = PlatWindowSetMode(w, g_modeWidth, g_modeHeight, 0);
  // The request is cleared even when it failed, so a later display never retries it.
  g_modeWidth = g_modeHeight = g_modeDepth = 0;
  if (ok) g_modeHeld++;
  return ok;
}

// Only the last display holding the mode restores it. The counter never stays below 0.
static void ReleaseMode(PlayerDisplay* d) {
  if (!d->holdsMode) return;
  d->holdsMode = 0;
  if (--g_modeHeld <= 0) {
    g_modeHeld = 0;
    PlatWindowRestoreMode(d->window);
  }
}

// Black for the surface's format (YUV black is luminance 16 / 0 with
// chroma 128).
static void ClearPixels(PlayerDisplay* d) {
  uint32_t fmt = d->copyFlags & PLAYER_FMT_MASK;
  if (fmt == PLAYER_FMT_RGB24 || (fmt >= PLAYER_FMT_RGB32 && fmt <= PLAYER_FMT_ARGB1555)) return;
  uint8_t* p = d->pixels;
  int32_t pitch = d->pitch;
  if (!p) return;
  if (fmt == PLAYER_FMT_YUY2 || fmt == PLAYER_FMT_UYVY) {
    uint32_t v = fmt == PLAYER_FMT_YUY2 ? 0x80008000u : 0x00800080u;
    for (int32_t y = 0; y < d->height; y++)
      for (int32_t x = 0; x + 1 < d->width + 1; x += 2) memcpy(p + (size_t)y * pitch + x * 2, &v, 4);
    return;
  }
  if (fmt == PLAYER_FMT_YV12) {
    // Luminance fills lockHeight rows, then both chroma planes, each pitch / 2 wide and lockHeight
    // / 2 high. With pitch 640 and 480 rows, that is 307200 bytes of 16 followed by 153600 bytes
    // of 128.
    memset(p, 16, (size_t)pitch * d->lockHeight);
    memset(p + (size_t)pitch * d->lockHeight, 128, 2 * (size_t)(pitch / 2) * (d->lockHeight / 2));
    return;
  }
  // The primary's memory is the window's, offset to the picture, so only the picture's width is
  // cleared; other surfaces are cleared for their whole pitch.
  int32_t bytes = d->primary ? d->bytesPerPixel * d->width : pitch;
  for (int32_t y = 0; y < d->height; y++) memset(p + (size_t)y * pitch, 0, (size_t)bytes);
}

// Tries one style; 1 on success (d->surface set). A failure may set the
// error text.
static int TryStyle(PlayerDisplay* d, int style, uint32_t want) {
  const StyleSurface& ss = kStyleSurfaces[style];
  // Indices go through a palette into RGB pixels.
  if (d->indexed && ss.fourcc) return 0;
  // Style 1 cannot stretch, so any stretch request rules it out.
  if (style == 1 && want) return 0;
  if (style >= 3 && (want & ~d->stretchCaps & PLAYER_STRETCH_MASK)) return 0;
  if (style == 2) {
    int32_t bits;
    // Style 2 needs a screen of at least 16 bits.
    PlatScreenSize(nullptr, nullptr, &bits);
    if (bits < 16) {
      g_error = "256 color mode not supported.";
      return 0;
    }
  }
  PlatSurface* s = PlatSurfaceCreate(d->window, ss.kind, ss.fourcc, d->width, d->height);
  if (!s) {
    if (style == 2) g_error = "Unable to create DIBSection.";
    return 0;
  }
  PlatPixelFormat f;
  PlatSurfaceFormat(s, &f);
  int32_t fmt = PlayerCopyFormat(&f);
  // An unusable format (0) fails without an error text, so the automatic order goes on quietly; an
  // unsupported one (-1) sets the text.
  if (fmt <= 0) {
    PlatSurfaceDestroy(s);
    if (fmt < 0) g_error = "Video mode not supported.";
    return 0;
  }
  d->surface = s;
  d->style = style;
  d->copyFlags = (uint32_t)fmt;
  d->bytesPerPixel = FormatBytes((uint32_t)fmt);
  d->primary = style == 1;
  d->overlay = style >= 3 && style <= 5;
  d->offscreen = style >= 6;
  // Style 1 cannot stretch; every other style takes every stretch kind. Styles 1 and 3-5 make the
  // copy write the visible image, and styles 2 and 6-10 need just one rectangle when stretching.
  d->stretchCaps = style == 1 ? 0u : (uint32_t)PLAYER_STRETCH_MASK;
  if (style == 1 || d->overlay) d->copyFlags |= PLAYER_COPY_VISIBLE;
  if ((style == 2 || d->offscreen) && want) d->copyFlags |= PLAYER_COPY_STRETCHED;
  // A new surface other than style 1 starts black.
  if (style != 1 && PlayerDisplayLock(d)) {
    ClearPixels(d);
    PlayerDisplayUnlock(d);
  }
  return 1;
}

PlayerDisplay* PlayerDisplayOpen(PlatWindow* window, int32_t width, int32_t height, uint32_t flags) {
  g_error = "";
  if (!window || width <= 0 || height <= 0) {
    g_error = "No capable blitting style available.";
    return nullptr;
  }
  PlayerDisplay* d = (PlayerDisplay*)calloc(1, sizeof(PlayerDisplay));
  if (!d) {
    g_error = "Out of memory.";
    return nullptr;
  }
  d->window = window;
  d->width = width;
  d->height = height;
  d->stretchCaps = PLAYER_STRETCH_MASK;
  if (flags & PLAYER_INDEXED) {
    d->indexed = 1;
    // Index rows are rounded up to a multiple of 8 bytes, so width 641 gives 648.
    d->indexPitch = (width + 7) & ~7;
    d->indices = (uint8_t*)calloc((size_t)d->indexPitch * height, 1);
    d->paletteChanged = 1;
    if (!d->indices) {
      free(d);
      g_error = "Out of memory.";
      return nullptr;
    }
  }
  if (flags & PLAYER_CHANGE_MODE) d->holdsMode = ChangeMode(window);
  // A mode set for an earlier display stays while any display holds it.
  if (!d->holdsMode && g_modeHeld > 0) {
    d->holdsMode = 1;
    g_modeHeld++;
  }
  PlatScreenSize(&d->screenWidth, &d->screenHeight, &d->screenBits);
  uint32_t want = flags & PLAYER_STRETCH_MASK;
  // Style 0 means the automatic order.
  int style = (int)(flags & PLAYER_STYLE_MASK);
  int ok = 0;
  if (style > 10) {
    g_error = "No capable blitting style available.";
  } else if (style) {
    ok = TryStyle(d, style, want);
  } else {
    for (int32_t i = 0; i < g_orderCount && !ok; i++) {
      // The text is reset before each try, and 502 clears it after a full failure. An automatic
      // open therefore reports only the general message chosen below from the screen depth.
      g_error = "";
      ok = TryStyle(d, g_order[i], want);
    }
    if (!ok) g_error = "";
  }
  if (!ok) {
    if (!*g_error)
      g_error = d->screenBits >= 1 && d->screenBits <= 8 ? "256 color mode not supported."
                                                         : "No capable blitting style available.";
    ReleaseMode(d);
    free(d->indices);
    free(d);
    return nullptr;
  }
  // Builds palettePixels from the all-zero palette in the format the chosen surface has. memmove
  // allows the source to be the palette itself.
  if (d->indexed) PlayerDisplaySetPalette(d, d->palette, 0, 256);
  int32_t l, t, r, b;
  PlatWindowFrame(window, &l, &t, &r, &b);
  d->frameLeft = l;
  d->frameTop = t;
  // The frame sizes are the sums of opposite borders, added to the output size to give the outer
  // window size.
  d->frameWidth = l + r;
  d->frameHeight = t + b;
  d->outputWidth = width;
  d->outputHeight = height;
  PlayerDisplaySetPosition(d, 0, 0);
  PlayerDisplaySetStretch(d, width, height);
  return d;
}

void PlayerDisplayClose(PlayerDisplay* d) {
  if (!d) return;
  PlatSurfaceDestroy(d->surface);
  ReleaseMode(d);
  free(d->indices);
  // The struct is zeroed before it is freed.
  memset(d, 0, sizeof *d);
  free(d);
}

// Locks the surface: the pixel memory at the picture's place; 0 when it
// cannot be written now.
static int LockSurface(PlayerDisplay* d, uint8_t** pixels, int32_t* pitchOut) {
  uint8_t* p;
  int32_t pitch;
  if (!PlatSurfaceLock(d->surface, &p, &pitch)) {
    d->copyFlags |= PLAYER_COPY_WHOLE;
    return 0;
  }
  if (d->primary) {
    // Written in place: the picture must lie inside the client area.
    int32_t cw, ch;
    PlatWindowGetPlace(d->window, nullptr, nullptr, &cw, &ch);
    if (d->clientX < 0 || d->clientY < 0 || d->clientX + d->width > cw || d->clientY + d->height > ch) {
      PlatSurfaceUnlock(d->surface);
      d->copyFlags |= PLAYER_COPY_WHOLE;
      return 0;
    }
    // This moves to the picture's corner in the window: clientX 10, clientY 20, pitch 2560 and 4
    // bytes a pixel give p + 51200 + 40.
    p += (size_t)d->clientY * pitch + (size_t)d->clientX * d->bytesPerPixel;
  }
  *pixels = p;
  *pitchOut = pitch;
  return 1;
}

// An indexed display lends its index buffer and never locks the surface here.
int PlayerDisplayLock(PlayerDisplay* d) {
  if (!d || !d->surface) return 0;
  if (d->indexed) {
    d->pixels = d->indices;
    d->pitch = d->indexPitch;
    d->lockHeight = d->height;
    return 1;
  }
  uint8_t* p;
  int32_t pitch;
  if (!LockSurface(d, &p, &pitch)) return 0;
  d->pixels = p;
  d->pitch = pitch;
  // YV12 planes follow each other after the surface's (even) rows.
  d->lockHeight = d->height;
  // For YV12, lockHeight becomes the surface's own height, which places the chroma planes for the
  // copy and for the clear.
  if ((d->copyFlags & PLAYER_FMT_MASK) == PLAYER_FMT_YV12) PlatSurfaceSize(d->surface, nullptr, &d->lockHeight);
  return 1;
}

static void ShowWhole(PlayerDisplay* d) {
  PlatRect src = {0, 0, d->width, d->height};
  PlatRect dst = {d->clientX, d->clientY, d->outputWidth, d->outputHeight};
  PlatSurfaceShow(d->surface, &src, &dst, 1);
}

void PlayerDisplayUnlock(PlayerDisplay* d) {
  if (!d || !d->pixels) return;
  if (d->indexed) {
    // The indices reach the surface when they are shown.
    d->pixels = nullptr;
    d->pitch = 0;
    return;
  }
  PlatSurfaceUnlock(d->surface);
  d->pixels = nullptr;
  d->pitch = 0;
  // A completed lock and unlock clears the whole-picture request set by a failed lock or a move.
  d->copyFlags &= ~(uint32_t)PLAYER_COPY_WHOLE;
  // The primary and the overlays show what was written at once.
  if (d->primary || d->overlay) {
    ShowWhole(d);
    d->overlayShown = d->overlay;
  }
}

// A palette entry in the surface's pixel format.
static uint32_t PalettePixel(uint32_t format, uint32_t r, uint32_t g, uint32_t b) {
  // Packs the palette colour into the surface's layout. Red 255, green 128, blue 0 in RGB565 gives
  // 0xF800 | 0x400 = 0xFC00. Formats not listed, including YUV, give 0.
  switch (format) {
    case PLAYER_FMT_BGR24:
    case PLAYER_FMT_BGR32:
    case PLAYER_FMT_BGRA32: return r << 16 | g << 8 | b;
    case PLAYER_FMT_RGB24:
    case PLAYER_FMT_RGB32:
    case PLAYER_FMT_RGBA32: return b << 16 | g << 8 | r;
    case PLAYER_FMT_ARGB4444: return 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    case PLAYER_FMT_ARGB1555: return 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case PLAYER_FMT_RGB555: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case PLAYER_FMT_RGB565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
  }
  return 0;
}

void PlayerDisplaySetPalette(PlayerDisplay* d, const uint8_t* rgb, int32_t first, int32_t count) {
  // first may be 0 to 256, and count is cut at the palette's end, so first 250 with count 10
  // stores 6 entries. All 256 converted entries are then rebuilt.
  if (!d || !d->indexed || !rgb || first < 0 || first > 256) return;
  if (count > 256 - first) count = 256 - first;
  if (count <= 0) return;
  memmove(d->palette + 3 * first, rgb, 3 * (size_t)count);
  const uint32_t format = d->copyFlags & PLAYER_FMT_MASK;
  for (int32_t i = 0; i < 256; i++)
    d->palettePixels[i] = PalettePixel(format, d->palette[3 * i], d->palette[3 * i + 1], d->palette[3 * i + 2]);
  d->paletteChanged = 1;
}

// The indices of a rectangle into the surface through the palette.
static void ConvertIndices(PlayerDisplay* d, uint8_t* pixels, int32_t pitch, const PlatRect& r) {
  // The rectangle must lie inside the picture. Three-byte pixels are written low byte first.
  const int32_t bpp = d->bytesPerPixel;
  for (int32_t y = r.y; y < r.y + r.h; y++) {
    const uint8_t* in = d->indices + (size_t)y * d->indexPitch + r.x;
    uint8_t* out = pixels + (size_t)y * pitch + (size_t)r.x * bpp;
    for (int32_t x = 0; x < r.w; x++, out += bpp) {
      const uint32_t v = d->palettePixels[in[x]];
      if (bpp == 4) {
        memcpy(out, &v, 4);
      } else if (bpp == 2) {
        const uint16_t h = (uint16_t)v;
        memcpy(out, &h, 2);
      } else {
        out[0] = (uint8_t)v, out[1] = (uint8_t)(v >> 8), out[2] = (uint8_t)(v >> 16);
      }
    }
  }
}

// Indexed displays: the rectangles to show (all of the picture after a
// palette change) from indices to the surface.
static void ShowIndices(PlayerDisplay* d, const PlatRect* rects, int32_t count) {
  uint8_t* pixels;
  int32_t pitch;
  if (!LockSurface(d, &pixels, &pitch)) return;
  const PlatRect whole = {0, 0, d->width, d->height};
  // After a palette change any pixel may differ, so the whole picture is converted.
  if (!rects || d->paletteChanged) {
    ConvertIndices(d, pixels, pitch, whole);
  } else {
    for (int32_t i = 0; i < count && i < PLAYER_MAX_RECTS; i++) {
      PlatRect r = rects[i];
      // Rectangles that reach outside the picture are skipped, not clipped.
      if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > d->width || r.y + r.h > d->height) continue;
      ConvertIndices(d, pixels, pitch, r);
    }
  }
  PlatSurfaceUnlock(d->surface);
  d->copyFlags &= ~(uint32_t)PLAYER_COPY_WHOLE;
}

void PlayerDisplayShow(PlayerDisplay* d, const PlatRect* rects, int32_t count) {
  if (!d || count == 0) return;
  if (d->indexed) {
    const bool whole = !rects || d->paletteChanged;
    ShowIndices(d, rects, count);
    d->paletteChanged = 0;
    // A whole conversion is then shown as the whole picture too.
    if (whole) rects = nullptr;
    if (d->primary) return;  // written in place
  }
  // The primary is shown as written; only a repaint shows it again.
  if (d->primary && rects) return;
  // Overlays are always shown whole.
  if (!rects || d->overlay) {
    ShowWhole(d);
    return;
  }
  PlatRect src[PLAYER_MAX_RECTS], dst[PLAYER_MAX_RECTS];
  int n = 0;
  for (int32_t i = 0; i < count && i < PLAYER_MAX_RECTS; i++) {
    const PlatRect& r = rects[i];
    src[n] = r;
    // Both edges are scaled from picture to output pixels, so neighbouring rectangles still meet.
    // With a 320x240 picture at 640x480, the rectangle {10, 20, 30, 40} goes to {clientX + 20,
    // clientY + 40, 60, 80}.
    int32_t x0 = (int32_t)((int64_t)r.x * d->outputWidth / d->width);
    int32_t y0 = (int32_t)((int64_t)r.y * d->outputHeight / d->height);
    int32_t x1 = (int32_t)((int64_t)(r.x + r.w) * d->outputWidth / d->width);
    int32_t y1 = (int32_t)((int64_t)(r.y + r.h) * d->outputHeight / d->height);
    dst[n] = PlatRect{d->clientX + x0, d->clientY + y0, x1 - x0, y1 - y0};
    // An empty rectangle is overwritten by the next one.
    if (r.w > 0 && r.h > 0) n++;
  }
  PlatSurfaceShow(d->surface, src, dst, n);
}

// Nonpositive sizes mean the screen's. An axis whose stretch kind the style lacks keeps its
// earlier output size and makes the result 0. The window size is recomputed either way.
int PlayerDisplaySetStretch(PlayerDisplay* d, int32_t width, int32_t height) {
  if (!d) return 0;
  if (width <= 0) width = d->screenWidth;
  if (height <= 0) height = d->screenHeight;
  int ok = 1;
  uint32_t kw = PlayerStretchKind(width, d->width, PLAYER_W_REDUCE);
  uint32_t kh = PlayerStretchKind(height, d->height, PLAYER_H_REDUCE);
  if ((kw & d->stretchCaps) == kw)
    d->outputWidth = width;
  else
    ok = 0;
  if ((kh & d->stretchCaps) == kh)
    d->outputHeight = height;
  else
    ok = 0;
  d->windowWidth = d->frameWidth + d->outputWidth;
  d->windowHeight = d->frameHeight + d->outputHeight;
  return ok;
}

void PlayerDisplaySetPosition(PlayerDisplay* d, int32_t x, int32_t y) {
  if (!d) return;
  int32_t wx, wy;
  PlatWindowGetPlace(d->window, &wx, &wy, nullptr, nullptr);
  d->clientX = x;
  d->clientY = y;
  d->screenX = wx + x;
  d->screenY = wy + y;
  // After a move the next copy writes the whole picture.
  d->copyFlags |= PLAYER_COPY_WHOLE;
}

// x and y are turned into the client corner, aligned, and turned back. The primary is kept on the
// screen, since LockSurface refuses a picture outside the client area. x is rounded up to 2, 8 or
// 4 pixels for 4, 3 or other bytes a screen pixel; on a 24-bit screen with frameLeft 5, x 0
// becomes 3.
void PlayerDisplayAdjustWindow(PlayerDisplay* d, int32_t* x, int32_t* y) {
  if (!d || !x || !y) return;
  int32_t ax = *x + d->frameLeft, ay = *y + d->frameTop;
  if (d->primary) {
    int32_t mx = d->screenWidth - d->outputWidth, my = d->screenHeight - d->outputHeight;
    if (ax > mx) ax = mx;
    if (ay > my) ay = my;
    if (ax < 0) ax = 0;
    if (ay < 0) ay = 0;
  }
  int32_t bytes = (d->screenBits + 7) / 8;
  int32_t align = bytes == 4 ? 2 : bytes == 3 ? 8 : 4;
  ax = (ax + align - 1) / align * align;
  *x = ax - d->frameLeft;
  *y = ay - d->frameTop;
}

// Showing with no rectangles brings the whole cleared picture to the window. For an indexed
// display, that also converts every index.
void PlayerDisplayClear(PlayerDisplay* d, uint32_t colour) {
  if (!PlayerDisplayLock(d)) return;
  uint32_t fmt = d->copyFlags & PLAYER_FMT_MASK;
  // Indexed: every index the colour; every RGB surface goes black, whatever
  // its alpha layout.
  if (d->indexed) {
    memset(d->indices, (int)(colour & 255), (size_t)d->indexPitch * d->height);
  } else if (fmt != PLAYER_FMT_YUY2 && fmt != PLAYER_FMT_UYVY && fmt != PLAYER_FMT_YV12) {
    int32_t bytes = d->primary ? d->bytesPerPixel * d->width : d->pitch;
    for (int32_t y = 0; y < d->height; y++) memset(d->pixels + (size_t)y * d->pitch, 0, (size_t)bytes);
  } else {
    ClearPixels(d);
  }
  PlayerDisplayUnlock(d);
  PlayerDisplayShow(d, nullptr, 1);
}
