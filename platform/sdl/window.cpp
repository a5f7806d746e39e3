// SDL windows, screen modes and surfaces (shared by both back ends: the
// headless one runs them on SDL's dummy video driver).
#include <stdlib.h>
#include <string.h>

#include "platform/backend.h"

// One drawable of one of three shapes: the window kind writes straight into the window surface,
// the memory kind owns an SDL surface blitted on show, and the other kinds stream a shadow buffer
// into the window's single picture texture.
struct PlatSurface {
  PlatWindow* w;
  int kind;
  PlatPixelFormat fmt;
  int32_t width, height;
  SDL_Surface* mem;       // memory kind
  SDL_Texture* tex;       // texture kinds
  // Holds a whole frame in the texture's format, YV12 chroma planes included, and is uploaded
  // whole on each show.
  uint8_t* shadow;        // texture kinds: pixels kept between locks
  int32_t pitch;
  uint32_t sdlFormat;
  // Set by lock and cleared by unlock; unlock does nothing while it is clear.
  int locked;
};

// Live windows, searched to map SDL window ids back; at most eight exist at once and creation
// fails beyond that.
static PlatWindow* g_windows[8];

PlatWindow* PlatWindowFromId(uint32_t id) {
  for (PlatWindow* w : g_windows)
    if (w && SDL_GetWindowID(w->win) == id) return w;
  return nullptr;
}

// Four-byte formats report 32 even when SDL counts fewer bits: RGB888 has 24 bits per pixel but
// reports 32.
static int32_t Bits(uint32_t format) {
  int32_t bytes = SDL_BYTESPERPIXEL(format);
  return bytes == 4 ? 32 : (int32_t)SDL_BITSPERPIXEL(format);
}

void PlatScreenSize(int32_t* width, int32_t* height, int32_t* bits) {
  SDL_DisplayMode m = {};
  // Without a current display mode the screen reads as 640 by 480 at 32 bits.
  if (SDL_GetCurrentDisplayMode(0, &m) != 0) {
    m.w = 640;
    m.h = 480;
    m.format = SDL_PIXELFORMAT_RGB888;
  }
  if (width) *width = m.w;
  if (height) *height = m.h;
  if (bits) *bits = Bits(m.format);
}

PlatWindow* PlatWindowCreate(const char* title, unsigned flags) {
  int slot = -1;
  for (int i = 0; i < 8; i++)
    if (!g_windows[i]) {
      slot = i;
      break;
    }
  if (slot < 0) return nullptr;
  // Windows start hidden at 32 by 32; PlatWindowPlace and PlatWindowShow give them their size and
  // place.
  Uint32 f = SDL_WINDOW_HIDDEN;
  if (flags & PLAT_WIN_NOCAPTION) f |= SDL_WINDOW_BORDERLESS;
  if (flags & PLAT_WIN_TOPMOST) f |= SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window* win = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED,
                                     SDL_WINDOWPOS_UNDEFINED, 32, 32, f);
  if (!win) return nullptr;
  PlatWindow* w = (PlatWindow*)calloc(1, sizeof(PlatWindow));
  if (!w) {
    SDL_DestroyWindow(win);
    return nullptr;
  }
  w->win = win;
  w->flags = flags;
  w->created = PlatClockMs();
  g_windows[slot] = w;
  if (flags & PLAT_WIN_NOCURSOR) SDL_ShowCursor(SDL_DISABLE);
  // Text input is enabled so typed characters reach SdlPoll as SDL_TEXTINPUT events.
  SDL_StartTextInput();
  // Comes after created is set; in the SDL back end this is PlatScriptStart, so script times count
  // from this moment.
  PlatBack()->windowCreated(w);
  return w;
}

// Frees the backdrop texture, renderer and backdrop surface and clears shown, leaving the window
// to draw into its window surface; the picture surface itself stays with its owner.
static void DropRenderer(PlatWindow* w) {
  if (w->backdropTex) SDL_DestroyTexture(w->backdropTex);
  if (w->renderer) SDL_DestroyRenderer(w->renderer);
  if (w->backdrop) SDL_FreeSurface(w->backdrop);
  w->backdropTex = nullptr;
  w->renderer = nullptr;
  w->backdrop = nullptr;
  w->shown = nullptr;
}

void PlatWindowDestroy(PlatWindow* w) {
  if (!w) return;
  // The slot is cleared first so PlatWindowFromId no longer matches this window.
  for (PlatWindow*& slot : g_windows)
    if (slot == w) slot = nullptr;
  DropRenderer(w);
  // Brings back the cursor hidden at creation.
  if (w->flags & PLAT_WIN_NOCURSOR) SDL_ShowCursor(SDL_ENABLE);
  SDL_DestroyWindow(w->win);
  free(w->script);
  free(w);
}

void PlatWindowPlace(PlatWindow* w, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!w) return;
  // A width or height of zero or less moves the window without resizing it.
  if (width > 0 && height > 0) SDL_SetWindowSize(w->win, width, height);
  SDL_SetWindowPosition(w->win, x, y);
}

void PlatWindowGetPlace(PlatWindow* w, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  int a = 0, b = 0, c = 0, d = 0;
  if (w) {
    SDL_GetWindowPosition(w->win, &a, &b);
    SDL_GetWindowSize(w->win, &c, &d);
  }
  if (x) *x = a;
  if (y) *y = b;
  if (width) *width = c;
  if (height) *height = d;
}

void PlatWindowFrame(PlatWindow* w, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  int t = 0, l = 0, b = 0, r = 0;
  // When SDL cannot report borders all four sides read zero.
  if (w && SDL_GetWindowBordersSize(w->win, &t, &l, &b, &r) != 0) t = l = b = r = 0;
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = r;
  if (bottom) *bottom = b;
}

void PlatWindowSetTitle(PlatWindow* w, const char* title) {
  if (w) SDL_SetWindowTitle(w->win, title ? title : "");
}

const char* PlatWindowTitle(PlatWindow* w) { return w ? SDL_GetWindowTitle(w->win) : ""; }

void PlatWindowShow(PlatWindow* w, int show) {
  if (!w) return;
  if (show) {
    SDL_ShowWindow(w->win);
    SDL_RaiseWindow(w->win);
  } else {
    SDL_HideWindow(w->win);
  }
  PlatBack()->windowShown(w, show);
}

void PlatWindowFullscreen(PlatWindow* w, int on) {
  // Desktop fullscreen keeps the current screen mode; PlatWindowSetMode changes the mode instead.
  if (w) SDL_SetWindowFullscreen(w->win, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Tries each mode of display 0 with the given size, and depth when bits is nonzero, until one can
// be set and entered fullscreen; 640 by 480 with bits 0 takes the first working 640 by 480 mode of
// any depth. Returns 1 on success, else 0.
int PlatWindowSetMode(PlatWindow* w, int32_t width, int32_t height, int32_t bits) {
  if (!w) return 0;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    if (m.w != width || m.h != height || (bits && Bits(m.format) != bits)) continue;
    if (SDL_SetWindowDisplayMode(w->win, &m) != 0) continue;
    if (SDL_SetWindowFullscreen(w->win, SDL_WINDOW_FULLSCREEN) != 0) continue;
    return 1;
  }
  return 0;
}

void PlatWindowRestoreMode(PlatWindow* w) {
  if (w) SDL_SetWindowFullscreen(w->win, 0);
}

// ---------------------------------------------------------------- drawing
static void ClientSize(PlatWindow* w, int* cw, int* ch) { SDL_GetWindowSize(w->win, cw, ch); }

// Renderer mode: the backdrop, then the picture texture.
static void Compose(PlatWindow* w) {
  // Every frame clears to black, stretches the backdrop over the whole window, draws the picture
  // at shownDst and presents.
  SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer);
  if (w->backdrop) {
    int tw = 0, th = 0;
    if (w->backdropTex) SDL_QueryTexture(w->backdropTex, nullptr, nullptr, &tw, &th);
    // The backdrop texture is rebuilt only when missing or sized unlike the backdrop, but refilled
    // on every call.
    if (!w->backdropTex || tw != w->backdrop->w || th != w->backdrop->h) {
      if (w->backdropTex) SDL_DestroyTexture(w->backdropTex);
      w->backdropTex = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, w->backdrop->w, w->backdrop->h);
    }
    if (w->backdropTex) {
      SDL_UpdateTexture(w->backdropTex, nullptr, w->backdrop->pixels, w->backdrop->pitch);
      SDL_RenderCopy(w->renderer, w->backdropTex, nullptr, nullptr);
    }
  }
  if (w->shown && w->shown->tex) {
    SDL_Rect d = {w->shownDst.x, w->shownDst.y, w->shownDst.w, w->shownDst.h};
    SDL_RenderCopy(w->renderer, w->shown->tex, nullptr, &d);
  }
  SDL_RenderPresent(w->renderer);
}

// The surface that takes client drawing: the backdrop in renderer mode,
// else the window surface.
static SDL_Surface* Canvas(PlatWindow* w) {
  // With a renderer, drawing lands on a backdrop the size of the client area, recreated black (old
  // contents lost) whenever the window size changes.
  if (!w->renderer) return SDL_GetWindowSurface(w->win);
  int cw, ch;
  ClientSize(w, &cw, &ch);
  if (!w->backdrop || w->backdrop->w != cw || w->backdrop->h != ch) {
    if (w->backdrop) SDL_FreeSurface(w->backdrop);
    w->backdrop = SDL_CreateRGBSurfaceWithFormat(0, cw, ch, 32, SDL_PIXELFORMAT_RGB888);
    if (w->backdrop) SDL_FillRect(w->backdrop, nullptr, 0);
  }
  return w->backdrop;
}

static void Present(PlatWindow* w, const SDL_Rect* r) {
  if (w->renderer) {
    // The renderer path recomposes the whole window; r narrows only window-surface updates.
    Compose(w);
  } else if (r) {
    SDL_UpdateWindowSurfaceRects(w->win, r, 1);
  } else {
    SDL_UpdateWindowSurface(w->win);
  }
}

// Returns r cut to the client area, or the whole area for null; no overlap leaves a width or
// height of zero or less, which callers skip. In a 100 by 100 window, {-10,-10,20,20} gives
// {0,0,10,10}.
static SDL_Rect Clip(PlatWindow* w, const PlatRect* r) {
  int cw, ch;
  ClientSize(w, &cw, &ch);
  SDL_Rect c = {0, 0, cw, ch};
  if (!r) return c;
  SDL_Rect in = {r->x, r->y, r->w, r->h}, out = {0, 0, 0, 0};
  SDL_IntersectRect(&in, &c, &out);
  return out;
}

void PlatWindowFill(PlatWindow* w, const PlatRect* r, uint32_t rgb) {
  if (!w) return;
  SDL_Surface* s = Canvas(w);
  if (!s) return;
  SDL_Rect c = Clip(w, r);
  if (c.w <= 0 || c.h <= 0) return;
  // rgb is 0xRRGGBB, mapped to the canvas format.
  SDL_FillRect(s, &c, SDL_MapRGB(s->format, rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255));
  Present(w, &c);
}

void PlatWindowDraw(PlatWindow* w, int32_t x, int32_t y, int32_t width, int32_t height,
                    const uint32_t* pixels, int32_t pitch) {
  if (!w || !pixels || width <= 0 || height <= 0) return;
  SDL_Surface* s = Canvas(w);
  if (!s) return;
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom((void*)pixels, width, height, 32, pitch,
                                                        SDL_PIXELFORMAT_RGB888);
  if (!src) return;
  SDL_Rect d = {x, y, width, height};
  // The blit clips to the canvas; then only the visible part is presented, and nothing when the
  // rectangle lies wholly outside.
  SDL_BlitSurface(src, nullptr, s, &d);
  SDL_FreeSurface(src);
  SDL_Rect c = Clip(w, nullptr);
  SDL_Rect u;
  SDL_Rect want = {x, y, width, height};
  if (SDL_IntersectRect(&want, &c, &u)) Present(w, &u);
}

// Copies client rectangle r into out as packed 32-bit RGB888 rows of r->w * 4 bytes; returns 1 on
// success. In renderer mode the window is composed first so the read sees the current picture.
int PlatWindowRead(PlatWindow* w, const PlatRect* r, uint32_t* out) {
  if (!w || !r || !out || r->w <= 0 || r->h <= 0) return 0;
  SDL_Rect want = {r->x, r->y, r->w, r->h};
  if (w->renderer) {
    Compose(w);
    return SDL_RenderReadPixels(w->renderer, &want, SDL_PIXELFORMAT_RGB888, out, r->w * 4) == 0;
  }
  SDL_Surface* s = SDL_GetWindowSurface(w->win);
  if (!s) return 0;
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(out, r->w, r->h, 32, r->w * 4,
                                                        SDL_PIXELFORMAT_RGB888);
  if (!dst) return 0;
  // Parts of r outside the window surface stay zero, since the blit clips them.
  memset(out, 0, (size_t)r->w * r->h * 4);
  int ok = SDL_BlitSurface(s, &want, dst, nullptr) == 0;
  SDL_FreeSurface(dst);
  return ok;
}

// ---------------------------------------------------------------- surfaces
static void FormatOf(uint32_t sdl, PlatPixelFormat* f) {
  *f = PlatPixelFormat{};
  // YUV formats carry no masks: only fourcc is set and every other field stays zero.
  if (SDL_ISPIXELFORMAT_FOURCC(sdl)) {
    f->fourcc = sdl;
    return;
  }
  int bpp;
  Uint32 r, g, b, a;
  SDL_PixelFormatEnumToMasks(sdl, &bpp, &r, &g, &b, &a);
  // Counts whole bytes, so RGB888 gives 32.
  f->bits = SDL_BYTESPERPIXEL(sdl) * 8;
  f->red = r;
  f->green = g;
  f->blue = b;
  f->alpha = a;
}

// An existing renderer is reused only if it suits the kind (software for soft, hardware for accel,
// either otherwise), else null. A new one is kept on the window, except that an accel request
// answered only with software is refused.
static SDL_Renderer* RendererFor(PlatWindow* w, int kind) {
  if (w->renderer) {
    SDL_RendererInfo info;
    SDL_GetRendererInfo(w->renderer, &info);
    bool soft = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if ((kind == PLAT_SURFACE_ACCEL && soft) || (kind == PLAT_SURFACE_SOFT && !soft)) return nullptr;
    return w->renderer;
  }
  Uint32 f = kind == PLAT_SURFACE_ACCEL ? SDL_RENDERER_ACCELERATED
             : kind == PLAT_SURFACE_SOFT ? SDL_RENDERER_SOFTWARE
                                         : 0;
  SDL_Renderer* r = SDL_CreateRenderer(w->win, -1, f);
  if (!r) return nullptr;
  SDL_RendererInfo info;
  if (kind == PLAT_SURFACE_ACCEL && SDL_GetRendererInfo(r, &info) == 0 &&
      (info.flags & SDL_RENDERER_SOFTWARE)) {
    SDL_DestroyRenderer(r);
    return nullptr;
  }
  w->renderer = r;
  return r;
}

PlatSurface* PlatSurfaceCreate(PlatWindow* w, int kind, uint32_t fourcc, int32_t width,
                               int32_t height) {
  if (!w || kind < PLAT_SURFACE_WINDOW || kind > PLAT_SURFACE_SOFT) return nullptr;
  PlatSurface* s = (PlatSurface*)calloc(1, sizeof(PlatSurface));
  if (!s) return nullptr;
  s->w = w;
  s->kind = kind;
  s->width = width;
  s->height = height;
  // The window and memory kinds draw through the window surface, so any fourcc or an existing
  // renderer refuses them; both take that surface's format.
  if (kind == PLAT_SURFACE_WINDOW || kind == PLAT_SURFACE_MEMORY) {
    if (fourcc || w->renderer) {
      free(s);
      return nullptr;
    }
    SDL_Surface* ws = SDL_GetWindowSurface(w->win);
    if (!ws) {
      free(s);
      return nullptr;
    }
    s->sdlFormat = ws->format->format;
    FormatOf(s->sdlFormat, &s->fmt);
    if (kind == PLAT_SURFACE_MEMORY) {
      if (width <= 0 || height <= 0) {
        free(s);
        return nullptr;
      }
      int bytes = ws->format->BytesPerPixel;
      // Rows padded to 32 bytes, as the pixel width says.
      int32_t padded = (int32_t)(((int64_t)width * bytes + 31) / 32 * 32 / bytes);
      s->mem = SDL_CreateRGBSurfaceWithFormat(0, padded, height, bytes * 8, s->sdlFormat);
      if (!s->mem) {
        free(s);
        return nullptr;
      }
      SDL_FillRect(s->mem, nullptr, 0);
    }
    return s;
  }
  if (width <= 0 || height <= 0) {
    free(s);
    return nullptr;
  }
  if (w->shown) {  // one picture texture per window
    free(s);
    return nullptr;
  }
  // Records whether this call makes the renderer, so a failure below drops only a renderer it
  // created.
  bool fresh = w->renderer == nullptr;
  SDL_Renderer* r = RendererFor(w, kind);
  if (!r) {
    free(s);
    return nullptr;
  }
  // Only YV12, YUY2 and UYVY are accepted; 0 means RGB888, and any other fourcc makes no texture
  // and fails.
  uint32_t fmt = fourcc == PLAT_FOURCC('Y', 'V', '1', '2')   ? SDL_PIXELFORMAT_YV12
                 : fourcc == PLAT_FOURCC('Y', 'U', 'Y', '2') ? SDL_PIXELFORMAT_YUY2
                 : fourcc == PLAT_FOURCC('U', 'Y', 'V', 'Y') ? SDL_PIXELFORMAT_UYVY
                 : fourcc == 0                                ? SDL_PIXELFORMAT_RGB888
                                                              : 0;
  // YUV sizes round up to even because chroma covers two pixels, so 7 by 5 becomes 8 by 6 and the
  // surface reports the rounded size.
  int32_t w2 = fourcc ? (width + 1) & ~1 : width, h2 = fourcc ? (height + 1) & ~1 : height;
  s->tex = fmt ? SDL_CreateTexture(r, fmt, SDL_TEXTUREACCESS_STREAMING, w2, h2) : nullptr;
  if (!s->tex) {
    if (fresh) DropRenderer(w);
    free(s);
    return nullptr;
  }
  s->width = w2;
  s->height = h2;
  s->sdlFormat = fmt;
  FormatOf(fmt, &s->fmt);
  // Bytes per row of the first plane: one for YV12's Y plane, two for packed YUY2 and UYVY, four
  // for RGB888.
  s->pitch = fmt == SDL_PIXELFORMAT_YV12 ? w2 : fmt == SDL_PIXELFORMAT_RGB888 ? w2 * 4 : w2 * 2;
  size_t bytes = (size_t)s->pitch * h2;
  // YV12 adds two quarter-size chroma planes after the Y plane: 8 by 6 takes 48 + 2 * 4 * 3 = 72
  // bytes.
  if (fmt == SDL_PIXELFORMAT_YV12) bytes += 2 * (size_t)(w2 / 2) * (h2 / 2);
  s->shadow = (uint8_t*)calloc(1, bytes);
  if (!s->shadow) {
    SDL_DestroyTexture(s->tex);
    if (fresh) DropRenderer(w);
    free(s);
    return nullptr;
  }
  w->shown = s;
  // Until the first show the picture sits at the origin at its requested size.
  w->shownDst = PlatRect{0, 0, width, height};
  return s;
}

void PlatSurfaceDestroy(PlatSurface* s) {
  if (!s) return;
  PlatWindow* w = s->w;
  if (s->mem) SDL_FreeSurface(s->mem);
  if (s->tex) {
    SDL_DestroyTexture(s->tex);
    // Destroying the picture surface drops the renderer and backdrop too, returning the window to
    // window-surface drawing.
    if (w->shown == s) DropRenderer(w);
  }
  free(s->shadow);
  free(s);
}

void PlatSurfaceFormat(PlatSurface* s, PlatPixelFormat* f) {
  if (s && f) *f = s->fmt;
}

void PlatSurfaceSize(PlatSurface* s, int32_t* width, int32_t* height) {
  if (width) *width = s ? s->width : 0;
  if (height) *height = s ? s->height : 0;
}

int PlatSurfaceLock(PlatSurface* s, uint8_t** pixels, int32_t* pitch) {
  if (!s || !pixels || !pitch) return 0;
  if (s->kind == PLAT_SURFACE_WINDOW) {
    SDL_Surface* ws = SDL_GetWindowSurface(s->w->win);
    // Refused if the window surface changed format since creation; its size is read afresh, as a
    // resize may have replaced it.
    if (!ws || ws->format->format != s->sdlFormat) return 0;
    if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return 0;
    *pixels = (uint8_t*)ws->pixels;
    *pitch = ws->pitch;
    s->width = ws->w;
    s->height = ws->h;
  } else if (s->mem) {
    *pixels = (uint8_t*)s->mem->pixels;
    *pitch = s->mem->pitch;
  } else {
    *pixels = s->shadow;
    *pitch = s->pitch;
  }
  // Memory and texture surfaces need no SDL lock; their pointers stay valid until destroy.
  s->locked = 1;
  return 1;
}

void PlatSurfaceUnlock(PlatSurface* s) {
  if (!s || !s->locked) return;
  s->locked = 0;
  if (s->kind == PLAT_SURFACE_WINDOW) {
    SDL_Surface* ws = SDL_GetWindowSurface(s->w->win);
    if (ws && SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
  }
}

// Window and memory kinds handle up to 16 rectangle pairs; the window kind already drew in place,
// so only its dst rectangles are pushed to the screen.
void PlatSurfaceShow(PlatSurface* s, const PlatRect* src, const PlatRect* dst, int n) {
  if (!s || n <= 0 || !src || !dst) return;
  PlatWindow* w = s->w;
  if (s->kind == PLAT_SURFACE_WINDOW) {
    SDL_Rect r[16];
    int m = 0;
    for (int i = 0; i < n && m < 16; i++) {
      r[m] = Clip(w, &dst[i]);
      if (r[m].w > 0 && r[m].h > 0) m++;
    }
    if (m) SDL_UpdateWindowSurfaceRects(w->win, r, m);
    return;
  }
  if (s->mem) {
    SDL_Surface* ws = SDL_GetWindowSurface(w->win);
    if (!ws) return;
    SDL_Rect r[16];
    int m = 0;
    for (int i = 0; i < n && m < 16; i++) {
      SDL_Rect a = {src[i].x, src[i].y, src[i].w, src[i].h};
      SDL_Rect b = {dst[i].x, dst[i].y, dst[i].w, dst[i].h};
      // Equal sizes blit directly; different sizes scale.
      if (a.w == b.w && a.h == b.h) {
        SDL_BlitSurface(s->mem, &a, ws, &b);
      } else {
        SDL_BlitScaled(s->mem, &a, ws, &b);
      }
      r[m] = Clip(w, &dst[i]);
      if (r[m].w > 0 && r[m].h > 0) m++;
    }
    if (m) SDL_UpdateWindowSurfaceRects(w->win, r, m);
    return;
  }
  // Textures: the whole picture goes up, placed and scaled as the first
  // rectangle pair says.
  SDL_UpdateTexture(s->tex, nullptr, s->shadow, s->pitch);
  // Scale comes from the first pair, with a zero src side keeping 1, and the picture shifts so
  // src's corner lands on dst's: src {10,0,100,100} to dst {0,0,200,200} gives scale 2 and x =
  // -20.
  double sx = src[0].w ? (double)dst[0].w / src[0].w : 1, sy = src[0].h ? (double)dst[0].h / src[0].h : 1;
  PlatRect pic = {dst[0].x - (int32_t)(src[0].x * sx + 0.5), dst[0].y - (int32_t)(src[0].y * sy + 0.5),
                  (int32_t)(s->width * sx + 0.5), (int32_t)(s->height * sy + 0.5)};
  // Compose draws the picture here until the next show.
  w->shownDst = pic;
  Compose(w);
}
