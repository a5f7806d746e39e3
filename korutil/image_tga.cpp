// TGA: colour-mapped, true-colour (15, 16, 24, 32 bits) and grey pictures,
// plain or run-length coded, in any of the four row orders. Writes 24 bits.
#include <stdio.h>
#include <string.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// Fields from the 18-byte header, in the order they are stored.
struct TgaHeader {
  uint32_t idLength, mapType, type, mapFirst, mapLength, mapBits;
  uint32_t width, height, bits, descriptor;
};

// type & 7 gives 1 for colour-mapped, 2 for true-colour and 3 for grey. Types 9 to 11 are the same
// kinds run-length coded. The top two descriptor bits must be zero.
bool ParseHeader(const uint8_t* d, size_t size, TgaHeader* h, char* err, size_t errSize) {
  if (size < 18) {
    KORImageError(err, errSize, "not a TGA file");
    return false;
  }
  h->idLength = d[0];
  h->mapType = d[1];
  h->type = d[2];
  h->mapFirst = KorLe16(d + 3);
  h->mapLength = KorLe16(d + 5);
  h->mapBits = d[7];
  h->width = KorLe16(d + 12);
  h->height = KorLe16(d + 14);
  h->bits = d[16];
  h->descriptor = d[17];
  const uint32_t base = h->type & 7;
  bool ok = h->mapType <= 1 && (h->type == 1 || h->type == 2 || h->type == 3 || h->type == 9 ||
                                h->type == 10 || h->type == 11);
  if (ok && h->mapType)
    ok = h->mapBits == 15 || h->mapBits == 16 || h->mapBits == 24 || h->mapBits == 32;
  if (ok && base == 1) ok = h->mapType == 1 && h->bits == 8;
  if (ok && base == 2) ok = h->bits == 15 || h->bits == 16 || h->bits == 24 || h->bits == 32;
  if (ok && base == 3) ok = h->bits == 8;
  if (ok) ok = h->width && h->height && !(h->descriptor & 0xC0);
  if (!ok) KORImageError(err, errSize, "not a TGA file (or a kind of TGA that is not supported)");
  return ok;
}

// Compression is reported as 1 for the run-length types 9 to 11 and as 0 otherwise.
bool Info(const char* name, KORImageInfo* info) {
  uint8_t d[18];
  const size_t n = KORImageHead(name, d, sizeof d);
  TgaHeader h;
  if (!ParseHeader(d, n, &h, nullptr, 0)) return false;
  info->width = h.width;
  info->height = h.height;
  info->bits = h.bits;
  info->compression = h.type >= 9;
  return true;
}

bool Load(const char* name, KORImage* image, char* err, size_t errSize) {
  return KORImageLoadWith(KORTgaDecode, name, image, err, errSize);
}

// One 15- or 16-bit pixel (x-5-5-5) widened to blue, green, red.
inline void Widen555(uint32_t v, uint8_t* out) {
  // The top bit is ignored. Each five-bit value repeats its high bits to fill eight, so 31 becomes
  // 255 and 16 becomes 132.
  const uint32_t b = v & 31, g = v >> 5 & 31, r = v >> 10 & 31;
  out[0] = (uint8_t)(b << 3 | b >> 2);
  out[1] = (uint8_t)(g << 3 | g >> 2);
  out[2] = (uint8_t)(r << 3 | r >> 2);
}

// Writes 24-bit rows uncompressed and unpadded, then the TGA 2.0 footer: two zero offsets followed
// by its signature.
bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  uint8_t h[18] = {0, 0, 2};
  h[12] = (uint8_t)im->width;
  h[13] = (uint8_t)(im->width >> 8);
  h[14] = (uint8_t)im->height;
  h[15] = (uint8_t)(im->height >> 8);
  h[16] = 24;
  h[17] = 0x20;  // rows from the top: read alike everywhere
  FILE* f = KORImageCreate(name, err, errSize);
  if (!f) return false;
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  // Each row is written as width × 3 bytes straight from the image.
  for (uint32_t y = 0; y < im->height && ok; y++)
    ok = fwrite(KORImageRow(im, y), 1, (size_t)im->width * 3, f) == (size_t)im->width * 3;
  static const uint8_t footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I',
                                     'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
  ok = ok && fwrite(footer, 1, sizeof footer, f) == sizeof footer;
  return KORImageFinish(f, ok, name, err, errSize);
}

}  // namespace

bool KORTgaDecode(const uint8_t* d, size_t size, KORImage* im, char* err, size_t errSize) {
  TgaHeader h;
  if (!ParseHeader(d, size, &h, err, errSize)) return false;
  if (h.width > KOR_IMAGE_MAX_SIDE || h.height > KOR_IMAGE_MAX_SIDE) {
    KORImageError(err, errSize, "TGA picture of %u x %u pixels (at most %u a side)", h.width, h.height,
                  (unsigned)KOR_IMAGE_MAX_SIDE);
    return false;
  }
  const uint32_t base = h.type & 7;
  // Pixel data begins after the 18-byte header, the ID field and the colour map.
  size_t at = 18 + h.idLength;
  if (at > size) {
    KORImageError(err, errSize, "TGA identification field past the end of the file");
    return false;
  }
  // The colour map: kept for colour-mapped pictures, skipped otherwise.
  const size_t mapEntry = (h.mapBits + 7) / 8;
  if (h.mapType) {
    // Entries land at mapFirst + i. For example, mapFirst 16 with 240 entries reaches exactly 256,
    // while 241 entries is rejected.
    if (base == 1 && h.mapFirst + h.mapLength > 256) {
      KORImageError(err, errSize, "TGA colour map past 256 entries (%u from %u)", h.mapLength, h.mapFirst);
      return false;
    }
    // The bounds are checked even for maps that are only skipped, because at moves past them.
    if (at + mapEntry * h.mapLength > size) {
      KORImageError(err, errSize, "TGA colour map past the end of the file");
      return false;
    }
  }
  // A 32-bit true-colour picture keeps 32 bits only when the descriptor's low nibble declares
  // attribute bits.
  const uint32_t depth = base == 2 ? (h.bits == 32 && (h.descriptor & 15) ? 32 : 24) : 8;
  if (!KORImageAlloc(im, h.width, h.height, depth)) {
    KORImageError(err, errSize, "Out of memory");
    return false;
  }
  if (base == 1) {
    im->colours = 256;
    for (uint32_t i = 0; i < h.mapLength; i++) {
      const uint8_t* q = d + at + mapEntry * i;
      uint8_t bgr[3];
      // Three- and four-byte entries give their first three bytes, blue first. These are reversed
      // into the red-first palette.
      if (mapEntry == 2)
        Widen555(KorLe16(q), bgr);
      else
        memcpy(bgr, q, 3);
      uint8_t* e = im->palette + 3 * (h.mapFirst + i);
      e[0] = bgr[2];
      e[1] = bgr[1];
      e[2] = bgr[0];
    }
  } else if (base == 3) {
    KORImageGreyPalette(im, 256);
  }
  if (h.mapType) at += mapEntry * h.mapLength;

  // 15 and 16 bits take 2 bytes per pixel, 24 take 3, 32 take 4 and 8 take 1.
  const uint32_t inBytes = (h.bits + 7) / 8, outBytes = depth / 8;
  const size_t pixels = (size_t)h.width * h.height;
  const uint8_t* p = d + at;
  const uint8_t* end = d + size;
  // Descriptor bit 4 means right-to-left and bit 5 means top-down.
  const bool rle = h.type >= 9, rightToLeft = h.descriptor & 0x10, topDown = h.descriptor & 0x20;
  uint32_t count = 0;
  bool repeat = false;
  for (size_t n = 0; n < pixels; n++) {
    if (rle && !count) {
      if (p == end) break;
      // The top bit marks a repeated pixel, and the low 7 bits hold the count minus one. For
      // example, 83 repeats the next pixel 4 times, and 03 introduces 4 literal pixels.
      repeat = *p & 0x80;
      count = (*p & 0x7F) + 1u;
      p++;
    }
    if ((size_t)(end - p) < inBytes) {
      KORImageError(err, errSize, "TGA pixel data cut short");
      return false;
    }
    const uint32_t x = (uint32_t)(n % h.width), y = (uint32_t)(n / h.width);
    const uint32_t ox = rightToLeft ? h.width - 1 - x : x;
    // A top-down picture places file row y through KORImageRow. A bottom-up one writes file row y
    // at byte y × pitch of pixels, the same addressing the TIFF reader uses for its bottom-left
    // raster.
    uint8_t* out = (topDown ? KORImageRow(im, y) : im->pixels + (size_t)y * im->pitch) + (size_t)ox * outBytes;
    if (inBytes == 1)
      out[0] = p[0];
    else if (inBytes == 2)
      Widen555(KorLe16(p), out);
    else
      memcpy(out, p, outBytes < inBytes ? outBytes : inBytes);
    // In a repeat packet, p stays on the one pixel until its last copy, where count is 1.
    if (!rle || !repeat || count == 1) p += inBytes;
    if (rle) count--;
  }
  // A count left over means a packet ran past the last pixel.
  if (rle && (count || p > end)) {
    KORImageError(err, errSize, "TGA run past the end of the picture");
    return false;
  }
  return true;
}

const KORImageFormat KORImageTga = {KOR_IMAGE_TGA, ".tga", "TGA still image", Info, Load, Save,
                                    KOR_IMAGE_WRITES_24};
