// The player's display: a pixel buffer the movie's copy writes and the way
// it reaches the window, in one of ten blitting styles. A display is true
// colour (the copy writes the surface's own pixel format) or indexed (the
// copy writes 8-bit palette indices, which the display converts through its
// palette when it shows them).
#pragma once

#include <stdint.h>

#include "platform/plat.h"

// Pixel formats of the copy (the low 4 bits of the copy flags), with their
// bytes per pixel and memory order; the numbers are the Vorn frame copy's
// format codes.
enum {
  PLAYER_FMT_NONE = 0,       // unusable
  PLAYER_FMT_BGR24 = 1,      // 3: blue, green, red
  PLAYER_FMT_RGB24 = 2,      // 3: red, green, blue
  PLAYER_FMT_BGR32 = 3,      // 4: blue, green, red, 0
  PLAYER_FMT_RGB32 = 4,      // 4: red, green, blue, 0
  PLAYER_FMT_BGRA32 = 5,     // 4: blue, green, red, alpha
  PLAYER_FMT_RGBA32 = 6,     // 4: red, green, blue, alpha
  PLAYER_FMT_ARGB4444 = 7,   // 2
  PLAYER_FMT_ARGB1555 = 8,   // 2
  PLAYER_FMT_RGB555 = 9,     // 2
  PLAYER_FMT_RGB565 = 10,    // 2
  PLAYER_FMT_YUY2 = 13,      // 2: packed 4:2:2, Y0 U Y1 V
  PLAYER_FMT_UYVY = 14,      // 2: packed 4:2:2, U Y0 V Y1
  PLAYER_FMT_YV12 = 15,      // planar 4:2:0: Y, then V, then U
  PLAYER_FMT_MASK = 15,
};

// Most rectangles one show takes.
enum { PLAYER_MAX_RECTS = 8 };

// Display flags: style in bits 0-4, a video mode change, stretch kinds.
enum {
  PLAYER_STYLE_MASK = 0x1F,
  PLAYER_CHANGE_MODE = 0x00800000,
  PLAYER_STRETCH_MASK = 0xFF000000u,
  PLAYER_W_REDUCE = 0x10000000,       // non-integer width reduction
  PLAYER_W_INT_REDUCE = 0x20000000,
  PLAYER_W_ENLARGE = 0x40000000,
  PLAYER_W_INT_ENLARGE = 0x80000000u,
  PLAYER_H_REDUCE = 0x01000000,
  PLAYER_H_INT_REDUCE = 0x02000000,
  PLAYER_H_ENLARGE = 0x04000000,
  PLAYER_H_INT_ENLARGE = 0x08000000,
  PLAYER_INDEXED = 0x00400000,        // 8-bit palette indices (a true-colour surface behind)
};
// Copy flags the display adds to the pixel format.
enum {
  PLAYER_COPY_VISIBLE = 0x04000000,   // the copy writes the visible image
  PLAYER_COPY_STRETCHED = 0x08000000, // one rectangle is enough
  PLAYER_COPY_WHOLE = (int32_t)0x80000000u,
};

typedef struct PlayerDisplay {
  int32_t width, height;              // picture size
  int32_t windowWidth, windowHeight;  // outer window size for the output size
  uint32_t copyFlags;
  uint8_t* pixels;                    // between lock and unlock
  int32_t pitch;
  int32_t lockHeight;                 // rows of the locked memory (the copy's height)
  int32_t frameLeft, frameTop;
  int32_t screenWidth, screenHeight, screenBits;
  int32_t frameWidth, frameHeight;
  uint32_t stretchCaps;
  int32_t outputWidth, outputHeight;
  PlatSurface* surface;
  int32_t screenX, screenY;
  int32_t clientX, clientY;
  PlatWindow* window;
  int32_t overlay, offscreen;
  int32_t overlayShown;
  int32_t style;
  int32_t primary;
  int32_t holdsMode;
  int32_t bytesPerPixel;
  // Indexed displays: the picture's indices, the palette and its entries
  // in the surface's pixel format.
  int32_t indexed;
  uint8_t* indices;
  int32_t indexPitch;
  uint8_t palette[768];
  uint32_t palettePixels[256];
  int32_t paletteChanged;             // the next show converts everything
} PlayerDisplay;

void PlayerDisplaySetMode(int32_t width, int32_t height, int32_t depth);
// The styles a display of style 0 (automatic) tries, in order (count 0 or
// null: 1 to 10). Kept for the process until set again.
void PlayerDisplaySetAutoOrder(const int32_t* styles, int32_t count);
PlayerDisplay* PlayerDisplayOpen(PlatWindow* window, int32_t width, int32_t height, uint32_t flags);
void PlayerDisplayClose(PlayerDisplay* d);
int PlayerDisplayLock(PlayerDisplay* d);
void PlayerDisplayUnlock(PlayerDisplay* d);
// Shows the rectangles (picture pixels; null: the whole picture).
void PlayerDisplayShow(PlayerDisplay* d, const PlatRect* rects, int32_t count);
// Indexed displays: entries first..first + count - 1 of the palette from
// rgb (3 bytes an entry); the next show converts the whole picture.
void PlayerDisplaySetPalette(PlayerDisplay* d, const uint8_t* rgb, int32_t first, int32_t count);
int PlayerDisplaySetStretch(PlayerDisplay* d, int32_t width, int32_t height);
void PlayerDisplaySetPosition(PlayerDisplay* d, int32_t x, int32_t y);
void PlayerDisplayAdjustWindow(PlayerDisplay* d, int32_t* x, int32_t* y);
// Fills the picture black (indexed displays: with the colour index) and
// shows it.
void PlayerDisplayClear(PlayerDisplay* d, uint32_t colour);
const char* PlayerDisplayStyleName(const PlayerDisplay* d);
const char* PlayerDisplayError(void);

// Copy format of a pixel format: 0 unusable, -1 not supported.
int32_t PlayerCopyFormat(const PlatPixelFormat* f);
// Stretch kind bits of one axis (bit: the axis' non-integer reduction bit).
uint32_t PlayerStretchKind(int32_t target, int32_t size, uint32_t bit);
// Output size of one axis of `size` pixels from a /W or /H value num / den
// (0: the size; positive: that many pixels; -1: the screen; other negative:
// that multiple); *bits gets the stretch kind (bit: PLAYER_W_REDUCE or
// PLAYER_H_REDUCE).
int32_t PlayerClassify(int32_t num, int32_t den, int32_t size, uint32_t bit, int32_t screen,
                       uint32_t* bits);
// Shrinks an output size larger than the screen to fit it, keeping the
// aspect; a size that fits is kept.
void PlayerFitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight);
