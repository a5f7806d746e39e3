/*
 * Writes a clip as an endlessly looping animated GIF through giflib, with one global 256-colour
 * map taken from the clip's palette. After the screen descriptor and loop extension, each frame
 * gets a graphics control block and an image. From the second frame on, that image is only the
 * bounding box of pixels that differ from the previous frame. The ok flag chains every step: the
 * first failure stops writing, and any failure returns 0 instead of the stat size.
 */
#include "bench/wenderenc/gif.h"

#include <gif_lib.h>
#include <sys/stat.h>

uint64_t BenchWriteGif(const BenchClip& clip, const std::string& path, uint32_t delayCs) {
  int error = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
  if (!g) return 0;
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; i++)
    map->Colors[i] = GifColorType{clip.palette[3 * i], clip.palette[3 * i + 1], clip.palette[3 * i + 2]};
  EGifSetGifVersion(g, true);
  bool ok = EGifPutScreenDesc(g, (int)clip.width, (int)clip.height, 8, 0, map) == GIF_OK;
  // The loop sub-block holds id 1 and a 16-bit count of 0, meaning loop forever.
  const uint8_t loop[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(g, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(g, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(g) == GIF_OK;
  const std::vector<uint8_t>* prev = nullptr;
  for (const std::vector<uint8_t>& f : clip.frames) {
    if (!ok) break;
    uint32_t x0 = 0, y0 = 0, x1 = clip.width, y1 = clip.height;
    if (prev) {
      // The rectangle of pixels that changed (one pixel when none did).
      x0 = clip.width, y0 = clip.height, x1 = 0, y1 = 0;
      for (uint32_t y = 0; y < clip.height; y++)
        for (uint32_t x = 0; x < clip.width; x++)
          if (f[(size_t)y * clip.width + x] != (*prev)[(size_t)y * clip.width + x]) {
            if (x < x0) x0 = x;
            if (y < y0) y0 = y;
            if (x + 1 > x1) x1 = x + 1;
            if (y + 1 > y1) y1 = y + 1;
          }
      // When nothing changed, a one-pixel image at the origin is still written, so the frame and
      // its delay remain.
      if (x1 <= x0) x0 = y0 = 0, x1 = y1 = 1;
    }
    // Not disposing leaves the previous image in place, so the unchanged area outside the
    // rectangle shows through.
    GraphicsControlBlock gcb = {DISPOSE_DO_NOT, false, (int)delayCs, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
         EGifPutImageDesc(g, (int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0), false, nullptr) == GIF_OK;
    for (uint32_t y = y0; y < y1 && ok; y++)
      ok = EGifPutLine(g, (GifPixelType*)&f[(size_t)y * clip.width + x0], (int)(x1 - x0)) == GIF_OK;
    prev = &f;
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(g, &error) != GIF_OK || !ok) return 0;
  struct stat st;
  return stat(path.c_str(), &st) ? 0 : (uint64_t)st.st_size;
}
