// TIFF through libtiff: palette and 8-bit grey pictures (in strips) as
// 8-bit pictures with their palette; everything else libtiff can turn into
// RGBA as 24 bits, or 32 with an alpha channel. Writes 8 (palette) and 24
// bits, uncompressed.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <tiffio.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// Holds the last libtiff error text for this thread. Open clears it, and Fail reads it.
thread_local char t_error[200];

// The handlers are process-wide in libtiff, so the thread_local buffer keeps each thread's message
// apart.
void OnError(const char*, const char* fmt, va_list ap) { vsnprintf(t_error, sizeof t_error, fmt, ap); }
void OnWarning(const char*, const char*, va_list) {}

// Installs the handlers once, through a static initialised on first call. In read mode it accepts
// only "II" or "MM" with version 42 or 43 in the matching byte order. In write mode it opens with
// "ab" only to see whether the file can be created, without truncating it.
TIFF* Open(const char* name, const char* mode) {
  static const bool once = [] {
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
    return true;
  }();
  (void)once;
  t_error[0] = 0;
  FILE* probe = fopen(name, mode[0] == 'r' ? "rb" : "ab");
  if (!probe) return nullptr;
  if (mode[0] == 'r') {
    uint8_t sig[4] = {};
    const bool ok = fread(sig, 1, 4, probe) == 4 &&
                    ((sig[0] == 'I' && sig[1] == 'I' && (sig[2] == 42 || sig[2] == 43) && sig[3] == 0) ||
                     (sig[0] == 'M' && sig[1] == 'M' && sig[2] == 0 && (sig[3] == 42 || sig[3] == 43)));
    fclose(probe);
    if (!ok) return nullptr;
  } else {
    fclose(probe);
  }
  return TIFFOpen(name, mode);
}

// Width and height have no defaults, so a file lacking either leaves 0 and returns false. Bits are
// bits per sample times samples per pixel.
bool Info(const char* name, KORImageInfo* info) {
  TIFF* t = Open(name, "r");
  if (!t) return false;
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, comp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
  TIFFClose(t);
  info->width = w;
  info->height = h;
  info->bits = (uint32_t)bps * spp;
  info->compression = comp;
  return w && h;
}

// libtiff's own text, when there is one, takes the place of what.
bool Fail(char* err, size_t errSize, const char* what) {
  KORImageError(err, errSize, "TIFF: %s", t_error[0] ? t_error : what);
  return false;
}

bool Load(const char* name, KORImage* im, char* err, size_t errSize) {
  TIFF* t = Open(name, "r");
  if (!t) return Fail(err, errSize, "not a TIFF file");
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  uint16_t extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  if (!w || !h || w > KOR_IMAGE_MAX_SIDE || h > KOR_IMAGE_MAX_SIDE) {
    TIFFClose(t);
    KORImageError(err, errSize, "TIFF picture of %u x %u pixels (at most %u a side)", w, h,
                  (unsigned)KOR_IMAGE_MAX_SIDE);
    return false;
  }
  // Only single-sample, stripped, contiguous pictures take the indexed path: palette pictures of
  // up to 8 bits, or 8-bit min-is-black. Everything else goes through RGBA.
  const bool indexed = spp == 1 && !TIFFIsTiled(t) && planar == PLANARCONFIG_CONTIG &&
                       ((photo == PHOTOMETRIC_PALETTE && bps <= 8) ||
                        (photo == PHOTOMETRIC_MINISBLACK && bps == 8));
  bool ok = false;
  if (indexed) {
    ok = KORImageAlloc(im, w, h, 8);
    if (photo == PHOTOMETRIC_PALETTE) {
      uint16_t *r, *g, *b;
      if (ok && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
        // The colour map has 2^bps entries, and the top byte of each 16-bit value is kept, so FF00
        // becomes 255.
        const uint32_t n = 1u << bps;
        im->colours = n;
        for (uint32_t i = 0; i < n; i++) {
          im->palette[3 * i] = (uint8_t)(r[i] >> 8);
          im->palette[3 * i + 1] = (uint8_t)(g[i] >> 8);
          im->palette[3 * i + 2] = (uint8_t)(b[i] >> 8);
        }
      } else {
        ok = false;
      }
    } else {
      KORImageGreyPalette(im, 256);
    }
    const tmsize_t lineBytes = TIFFScanlineSize(t);
    // The line buffer must hold w × bps bits, or no buffer is made and the load fails.
    uint8_t* line = ok && lineBytes > 0 && (uint64_t)lineBytes * 8 >= (uint64_t)w * bps
                        ? (uint8_t*)kormalloc((int32_t)lineBytes)
                        : nullptr;
    ok = ok && line;
    for (uint32_t y = 0; y < h && ok; y++) {
      ok = TIFFReadScanline(t, line, y, 0) >= 0;
      uint8_t* out = KORImageRow(im, y);
      // The leftmost pixel sits in the high bits. For example, at 4 bits x 3 reads byte 1 with
      // shift 0.
      const uint32_t per = 8 / bps;
      for (uint32_t x = 0; x < w && ok; x++)
        out[x] = bps == 8 ? line[x] : (uint8_t)(line[x / per] >> ((per - 1 - x % per) * bps) & ((1u << bps) - 1));
    }
    korfree(line);
  } else {
    const bool alpha = extra > 0;
    // One packed 32-bit ABGR value per pixel, as TIFFReadRGBAImageOriented fills it.
    uint32_t* raster = (uint32_t*)kormalloc((int32_t)((size_t)w * h * 4));
    ok = raster && KORImageAlloc(im, w, h, alpha ? 32 : 24) &&
         TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_BOTLEFT, 0);
    if (ok) {
      for (uint32_t y = 0; y < h; y++) {
        const uint32_t* in = raster + (size_t)y * w;
        uint8_t* out = im->pixels + (size_t)y * im->pitch;
        const uint32_t bpp = alpha ? 4 : 3;
        for (uint32_t x = 0; x < w; x++) {
          // Each channel is taken from the packed value and written in blue, green, red order,
          // with alpha last.
          out[bpp * x] = (uint8_t)TIFFGetB(in[x]);
          out[bpp * x + 1] = (uint8_t)TIFFGetG(in[x]);
          out[bpp * x + 2] = (uint8_t)TIFFGetR(in[x]);
          if (alpha) out[4 * x + 3] = (uint8_t)TIFFGetA(in[x]);
        }
      }
    }
    korfree(raster);
  }
  TIFFClose(t);
  // On failure the message is libtiff's text when it recorded one.
  return ok || Fail(err, errSize, "cannot read the picture");
}

bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  // Open probes with "ab" first. TIFFOpen with "w" then creates or truncates the file.
  TIFF* t = Open(name, "w");
  if (!t) {
    KORImageError(err, errSize, "%s: cannot create", name);
    return false;
  }
  const bool pal = im->depth == 8;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, im->width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, im->height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, pal ? 1 : 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, pal ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // With 0, TIFFDefaultStripSize chooses the rows per strip itself.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (pal) {
    uint16_t map[3][256];
    for (int i = 0; i < 256; i++)
      for (int c = 0; c < 3; c++) map[c][i] = (uint16_t)(im->palette[3 * i + c] * 257);
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
  }
  uint8_t* row = (uint8_t*)kormalloc((int32_t)(3 * im->width));
  bool ok = row != nullptr;
  for (uint32_t y = 0; y < im->height && ok; y++) {
    const uint8_t* src = KORImageRow(im, y);
    if (pal) {
      memcpy(row, src, im->width);
    } else {
      for (uint32_t x = 0; x < im->width; x++) {
        // Blue, green, red image rows are reversed into the red-first order of RGB.
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    }
    // TIFFWriteScanline returns 1 on success.
    ok = TIFFWriteScanline(t, row, y, 0) == 1;
  }
  korfree(row);
  // The flush runs even after a failed row, and its failure also fails the save.
  ok = TIFFFlush(t) == 1 && ok;
  TIFFClose(t);
  if (!ok) KORImageError(err, errSize, "%s: cannot write", name);
  return ok;
}

}  // namespace

const KORImageFormat KORImageTif = {KOR_IMAGE_TIF, ".tif", "TIF still image", Info, Load, Save,
                                    KOR_IMAGE_WRITES_8 | KOR_IMAGE_WRITES_24};
