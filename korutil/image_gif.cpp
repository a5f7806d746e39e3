// GIF through giflib: the first picture of the file, drawn on the logical
// screen (filled with the background colour), as 8 bits with its palette.
// Writes 8 bits.
#include <fcntl.h>
#include <gif_lib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// Accepts only headers that begin "GIF87a" or "GIF89a" and reads the logical screen size
// little-endian from bytes 6 and 8. Every GIF is reported as 8 bits and uncompressed, and a zero
// width or height turns the answer into false.
bool Info(const char* name, KORImageInfo* info) {
  uint8_t d[10];
  if (KORImageHead(name, d, sizeof d) != sizeof d || memcmp(d, "GIF8", 4) || (d[4] != '7' && d[4] != '9') ||
      d[5] != 'a')
    return false;
  info->width = KorLe16(d + 6);
  info->height = KorLe16(d + 8);
  info->bits = 8;
  info->compression = 0;
  return info->width && info->height;
}

// Decodes only the first picture in the file. The result always has the size of the logical
// screen, and the picture is drawn at its Left/Top offset inside it. Extensions are read and
// dropped, and the handle is closed before any return.
bool Load(const char* name, KORImage* im, char* err, size_t errSize) {
  int code = 0;
  GifFileType* g = DGifOpenFileName(name, &code);
  if (!g) {
    KORImageError(err, errSize, "GIF: %s", GifErrorString(code));
    return false;
  }
  // A null why takes giflib's own text from g->Error. The lambda closes the handle, so callers
  // must return its false at once and not touch g again.
  auto fail = [&](const char* why) {
    KORImageError(err, errSize, "GIF: %s", why ? why : GifErrorString(g->Error));
    DGifCloseFile(g, &code);
    return false;
  };
  const uint32_t sw = (uint32_t)g->SWidth, sh = (uint32_t)g->SHeight;
  // The size is checked before KORImageAlloc so that a huge screen is never allocated. The handle
  // is closed here directly because the message differs from the fail() form.
  if (!sw || !sh || sw > KOR_IMAGE_MAX_SIDE || sh > KOR_IMAGE_MAX_SIDE) {
    KORImageError(err, errSize, "GIF picture of %u x %u pixels (at most %u a side)", sw, sh,
                  (unsigned)KOR_IMAGE_MAX_SIDE);
    DGifCloseFile(g, &code);
    return false;
  }
  if (!KORImageAlloc(im, sw, sh, 8)) return fail("Out of memory");
  const ColorMapObject* screen = g->SColorMap;
  // SBackGroundColor is an index into the global table, so the fill happens only when that table
  // exists.
  if (screen) memset(im->pixels, g->SBackGroundColor, (size_t)im->pitch * sh);
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return fail(nullptr);
    if (type == TERMINATE_RECORD_TYPE) return fail("no picture in the file");
    if (type == EXTENSION_RECORD_TYPE) {
      int ext;
      GifByteType* block;
      // DGifGetExtension gives the first sub-block, and DGifGetExtensionNext sets block to null
      // after the last one. Reading every sub-block is what brings the stream to the next record.
      if (DGifGetExtension(g, &ext, &block) == GIF_ERROR) return fail(nullptr);
      while (block)
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return fail(nullptr);
      continue;
    }
    // Any other record type is passed over and the loop asks for the next one.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return fail(nullptr);
    const GifImageDesc& d = g->Image;
    // The picture must lie on the screen: nothing is drawn outside it.
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || (uint32_t)d.Left + (uint32_t)d.Width > sw ||
        (uint32_t)d.Top + (uint32_t)d.Height > sh)
      return fail("picture outside the logical screen");
    // A local colour table takes precedence over the screen's global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : screen;
    if (!map) return fail("no colour table");
    // The palette is filled three bytes per entry, red first, so more than 256 entries would run
    // past the 768 bytes used for it.
    if (map->ColorCount > 256) return fail("colour table past 256 entries");
    im->colours = (uint32_t)map->ColorCount;
    for (int i = 0; i < map->ColorCount; i++) {
      im->palette[3 * i] = map->Colors[i].Red;
      im->palette[3 * i + 1] = map->Colors[i].Green;
      im->palette[3 * i + 2] = map->Colors[i].Blue;
    }
    // Interlaced pictures send rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    // Worked example: an interlaced picture 10 rows high gets rows 0 and 8, then 4, then 2 and 6,
    // then 1, 3, 5, 7 and 9. That is ten rows in four passes.
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++)
      for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
        // Rows land at screen row Top + y and start Left bytes into it.
        uint8_t* row = KORImageRow(im, (uint32_t)(d.Top + y)) + d.Left;
        if (DGifGetLine(g, row, d.Width) == GIF_ERROR) return fail(nullptr);
      }
    // Records after the first picture are never read.
    DGifCloseFile(g, &code);
    return true;
  }
}

// Writes the image's 8-bit indices as one non-interlaced picture at 0,0. It has no local table and
// a 256-entry global table built from the palette.
bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  int code = 0;
  // Opened here with the mode every other writer gives (0666 less the
  // umask); giflib's own open makes the file private to its owner.
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // On success the giflib handle takes the descriptor, and EGifCloseFile releases it. It is closed
  // here only when the handle could not be made.
  GifFileType* g = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &code);
  if (!g && fd >= 0) close(fd);
  if (!g) {
    // When open itself failed, giflib never ran, so the code is set here to give GifErrorString a
    // matching message.
    if (fd < 0) code = E_GIF_ERR_OPEN_FAILED;
    KORImageError(err, errSize, "%s: cannot create (%s)", name, GifErrorString(code));
    return false;
  }
  GifColorType colours[256];
  // All 256 palette entries are copied whatever im->colours says, so unused entries are written
  // too.
  for (int i = 0; i < 256; i++) {
    colours[i].Red = im->palette[3 * i];
    colours[i].Green = im->palette[3 * i + 1];
    colours[i].Blue = im->palette[3 * i + 2];
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // The arguments 8 and 0 are the colour resolution and the background index. The && chain stops
  // at the first failing step.
  bool ok = map && EGifPutScreenDesc(g, (int)im->width, (int)im->height, 8, 0, map) != GIF_ERROR &&
            EGifPutImageDesc(g, 0, 0, (int)im->width, (int)im->height, false, nullptr) != GIF_ERROR;
  for (uint32_t y = 0; y < im->height && ok; y++)
    ok = EGifPutLine(g, KORImageRow(im, y), (int)im->width) != GIF_ERROR;
  // The map is freed whether or not the writes succeeded.
  GifFreeMapObject(map);
  // The close runs even after a failed write, and its own failure also fails the save.
  ok = EGifCloseFile(g, &code) != GIF_ERROR && ok;
  if (!ok) KORImageError(err, errSize, "%s: cannot write", name);
  return ok;
}

}  // namespace

const KORImageFormat KORImageGif = {KOR_IMAGE_GIF, ".gif", "GIF still image", Info, Load, Save,
                                    KOR_IMAGE_WRITES_8};
