// Still images: one reader (and, where the format can hold the depth, one
// writer) per format behind one small interface, found by kind code or by
// extension in the registry of image.cpp.
//
// A loaded image has 8-bit pixels with a palette, or 24-bit (blue, green,
// red) or 32-bit (blue, green, red, alpha) pixels, in rows stored bottom-up
// (row 0 of the buffer is the picture's bottom row) with a pitch that is a
// multiple of 4.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "common/bytes.h"

// The largest width or height any reader accepts: bounds every allocation a
// hostile header could ask for (4096 x 4096 x 4 bytes at most).
enum { KOR_IMAGE_MAX_SIDE = 4096 };

// Image kinds (also the GFile kind codes of still images).
enum {
  KOR_IMAGE_BMP = 3,
  KOR_IMAGE_GIF = 4,
  KOR_IMAGE_TIF = 5,
  KOR_IMAGE_JPEG = 6,
  KOR_IMAGE_TGA = 7,
  KOR_IMAGE_PNG = 8,
  KOR_IMAGE_PCX = 9,
};

struct KORImage {
  uint32_t width, height;
  uint32_t depth;          // 8, 24 or 32
  uint32_t pitch;          // bytes per stored row
  uint8_t* pixels;         // height rows, bottom row first (kormalloc)
  uint32_t colours;        // palette entries the picture uses (8-bit), up to 256
  uint8_t palette[768];    // red, green, blue
};

struct KORImageInfo {
  uint32_t width, height;
  uint32_t bits;           // bits per pixel in the file (1 to 64)
  uint32_t compression;    // format's own code (TIFF: 5 is LZW); 0 elsewhere
};

struct KORImageFormat {
  int32_t kind;            // KOR_IMAGE_*
  const char* ext;         // default extension with its dot, lower case
  const char* typeName;    // "BMP still image", ...
  // Header only: true when the file is of this format (any size).
  bool (*info)(const char* name, KORImageInfo* info);
  // Whole picture; false with a reason in err (err may be null).
  bool (*load)(const char* name, KORImage* image, char* err, size_t errSize);
  // Writes an 8- or 24-bit image (see `depths`); null for formats with no
  // writer. The caller writes to a temporary name (KORImageSave).
  bool (*save)(const char* name, const KORImage* image, char* err, size_t errSize);
  uint32_t depths;         // bit 0: can write 8-bit; bit 1: 24-bit
};

enum { KOR_IMAGE_WRITES_8 = 1, KOR_IMAGE_WRITES_24 = 2 };

// The format of a kind code, or of an extension (with its dot, any case);
// null when there is none.
const KORImageFormat* KORImageFormatOf(int32_t kind);
const KORImageFormat* KORImageFormatByExt(const char* ext);

// Allocates the pixels of a width x height image at depth 8, 24 or 32
// (zero-filled, pitch set); false when the size is out of bounds or memory
// runs out.
bool KORImageAlloc(KORImage* image, uint32_t width, uint32_t height, uint32_t depth);
void KORImageFree(KORImage* image);
// Loads with the image's format after checking the size; false with err set.
bool KORImageLoad(const KORImageFormat* format, const char* name, KORImage* image, char* err,
                  size_t errSize);
// Writes through a temporary name beside `name` and renames it over `name`
// only when the whole file was written; a failure leaves no file.
bool KORImageSave(const KORImageFormat* format, const char* name, const KORImage* image, char* err,
                  size_t errSize);

// Row y counted from the top of the picture.
static inline uint8_t* KORImageRow(const KORImage* image, uint32_t y) {
  return image->pixels + (size_t)(image->height - 1 - y) * image->pitch;
}

// Reader helpers for the format files.
void KORImageError(char* err, size_t errSize, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// A grey ramp in the palette (entries 0 .. colours - 1, black to white).
void KORImageGreyPalette(KORImage* image, uint32_t colours);

extern const KORImageFormat KORImageBmp, KORImagePcx, KORImagePng, KORImageTga, KORImageTif,
    KORImageGif, KORImageJpeg;

// Formats decoded here from memory: the whole file, read with a bound.
// False (err set) when the file cannot be read or is larger than `most`.
bool KORImageReadFile(const char* name, uint8_t** data, size_t* size, size_t most, char* err,
                      size_t errSize);
// Largest file the in-memory readers take (a 4096 x 4096 picture at 32 bits
// with room for headers and the worst RLE expansion).
enum { KOR_IMAGE_MAX_FILE = 160u << 20 };
// Decoders of BMP, PCX and TGA over bytes in memory (also the fuzz targets'
// entry points). False with err set.
bool KORBmpDecode(const uint8_t* data, size_t size, KORImage* image, char* err, size_t errSize);
bool KORPcxDecode(const uint8_t* data, size_t size, KORImage* image, char* err, size_t errSize);
bool KORTgaDecode(const uint8_t* data, size_t size, KORImage* image, char* err, size_t errSize);
// The first bytes of a file into head (at most n); the count read, 0 when
// the file cannot be opened.
size_t KORImageHead(const char* name, uint8_t* head, size_t n);
// The writers' file: created for writing (null with err set), and closed
// with the outcome of the writes (false with err set when any failed).
FILE* KORImageCreate(const char* name, char* err, size_t errSize);
bool KORImageFinish(FILE* f, bool ok, const char* name, char* err, size_t errSize);
// A loader over KORImageReadFile and a decoder.
bool KORImageLoadWith(bool (*decode)(const uint8_t*, size_t, KORImage*, char*, size_t),
                      const char* name, KORImage* image, char* err, size_t errSize);
