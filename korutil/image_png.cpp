// PNG through libpng: palette and grey pictures of up to 8 bits as 8-bit
// pictures with their palette; colour as 24 bits, with alpha as 32 bits.
// Writes 8 (palette) and 24 bits.
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// Passed to libpng as its error pointer, so OnError knows where the message goes.
struct PngError {
  char* err;
  size_t errSize;
};

// Writes the message and jumps to the caller's setjmp. A libpng error handler must not return.
void OnError(png_structp png, png_const_charp text) {
  PngError* e = (PngError*)png_get_error_ptr(png);
  if (e) KORImageError(e->err, e->errSize, "PNG: %s", text);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// The read leaves the file just past the 8 signature bytes.
bool Signature(FILE* f) {
  uint8_t sig[8];
  return fread(sig, 1, 8, f) == 8 && !png_sig_cmp(sig, 0, 8);
}

// The 33 bytes are the signature, the chunk length, "IHDR", 13 data bytes and the CRC.
bool Info(const char* name, KORImageInfo* info) {
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  // The header chunk lies at a fixed place: width, height, depth, colour type.
  uint8_t d[33];
  const bool ok = fread(d, 1, sizeof d, f) == sizeof d && !png_sig_cmp(d, 0, 8) && !memcmp(d + 12, "IHDR", 4);
  fclose(f);
  if (!ok) return false;
  info->width = KorBe32(d + 16);
  info->height = KorBe32(d + 20);
  static const uint8_t samples[7] = {1, 0, 3, 1, 2, 0, 4};
  // The table is indexed by colour type: grey has 1 sample, RGB 3, palette 1, grey with alpha 2
  // and RGBA 4. For example, colour type 6 at depth 8 gives 32.
  info->bits = d[24] * (d[25] < 7 ? samples[d[25]] : 1);
  info->compression = 0;
  return info->width && info->height;
}

bool Load(const char* name, KORImage* im, char* err, size_t errSize) {
  FILE* f = fopen(name, "rb");
  if (!f) {
    KORImageError(err, errSize, "%s: cannot open", name);
    return false;
  }
  if (!Signature(f)) {
    fclose(f);
    KORImageError(err, errSize, "not a PNG file");
    return false;
  }
  PngError e = {err, errSize};
  // e lives on this frame for as long as the read struct exists.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    fclose(f);
    KORImageError(err, errSize, "Out of memory");
    return false;
  }
  // The pointer is volatile because it is assigned after setjmp and freed after a longjmp.
  uint8_t** volatile rows = nullptr;  // freed after a longjmp
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    korfree(rows);
    fclose(f);
    return false;
  }
  // Larger sides make png_read_info fail through OnError.
  png_set_user_limits(png, KOR_IMAGE_MAX_SIDE, KOR_IMAGE_MAX_SIDE);
  png_init_io(png, f);
  // The 8 signature bytes were already consumed by Signature.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info), bits = png_get_bit_depth(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  uint32_t depth = 8;
  // 16-bit samples are cut to 8 bits, and smaller depths are unpacked to one byte per pixel.
  if (bits == 16) png_set_strip_16(png);
  if (bits < 8) png_set_packing(png);
  // Palette pictures keep their indices, with at most 256 entries copied.
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    im->colours = n > 256 ? 256 : (uint32_t)n;
    for (uint32_t i = 0; i < im->colours; i++) {
      im->palette[3 * i] = pal[i].red;
      im->palette[3 * i + 1] = pal[i].green;
      im->palette[3 * i + 2] = pal[i].blue;
    }
  } else if (type == PNG_COLOR_TYPE_GRAY && bits <= 8 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    // Grey levels stay indices into a grey ramp of 2^bits entries.
    KORImageGreyPalette(im, 1u << bits);
  } else {
    // Grey pictures that reach this branch are widened to RGB, transparency becomes an alpha
    // channel, and the output comes in blue, green, red order.
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bits < 8 && type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    png_set_bgr(png);
    // 32 bits are used when the colour type has alpha or when a tRNS chunk was turned into alpha.
    depth = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS) ? 32 : 24;
  }
  // This must come before png_read_update_info so that png_read_image returns whole, deinterlaced
  // rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Makes sure the chosen transforms give no more than w × depth / 8 bytes per row, so each row
  // fits the image row it is read into.
  if (png_get_rowbytes(png, info) > (size_t)w * (depth / 8)) {
    KORImageError(err, errSize, "PNG: unexpected row layout");
    png_longjmp(png, 1);
  }
  if (!KORImageAlloc(im, w, h, depth)) {
    KORImageError(err, errSize, "Out of memory");
    png_longjmp(png, 1);
  }
  // The row-pointer array points into the image rows, so libpng decodes in place.
  rows = (uint8_t**)kormalloc((int32_t)(sizeof(uint8_t*) * h));
  if (!rows) png_longjmp(png, 1);
  for (uint32_t y = 0; y < h; y++) rows[y] = KORImageRow(im, y);
  png_read_image(png, (png_bytepp)rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  korfree(rows);
  fclose(f);
  return true;
}

// Writes non-interlaced, 8 bits per sample: either palette indices with all 256 entries, or RGB
// from blue, green, red rows.
bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  FILE* f = KORImageCreate(name, err, errSize);
  if (!f) return false;
  PngError e = {err, errSize};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // If info is missing, setjmp never runs. Any later libpng error jumps back here with a nonzero
  // value.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  const bool pal = im->depth == 8;
  png_set_IHDR(png, info, im->width, im->height, 8, pal ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  if (pal) {
    for (int i = 0; i < 256; i++) {
      colours[i].red = im->palette[3 * i];
      colours[i].green = im->palette[3 * i + 1];
      colours[i].blue = im->palette[3 * i + 2];
    }
    png_set_PLTE(png, info, colours, 256);
  }
  png_write_info(png, info);
  // The input rows are blue, green, red, and png_set_bgr has libpng swap them as it writes.
  if (!pal) png_set_bgr(png);
  for (uint32_t y = 0; y < im->height; y++) png_write_row(png, KORImageRow(im, y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return KORImageFinish(f, true, name, err, errSize);
}

}  // namespace

const KORImageFormat KORImagePng = {KOR_IMAGE_PNG, ".png", "PNG still image", Info, Load, Save,
                                    KOR_IMAGE_WRITES_8 | KOR_IMAGE_WRITES_24};
