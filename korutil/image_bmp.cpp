// BMP: Windows and OS/2 headers; 1, 4, 8 (plain, RLE8, RLE4), 16, 24 and
// 32 bits with bit-field masks; bottom-up and top-down. Writes 8 and 24 bits.
#include <stdio.h>
#include <string.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// Header fields as read, with height made positive and its sign kept in topDown. paletteAt is the
// palette's offset, moved past any masks stored after a 40-byte header.
struct BmpHeader {
  uint32_t offBits, headerSize;
  int32_t width, height;
  uint32_t bits, compression, colours;
  uint32_t paletteAt, paletteEntrySize;
  uint32_t masks[4];  // red, green, blue, alpha
  bool topDown;
};

enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

bool ParseHeader(const uint8_t* d, size_t size, BmpHeader* h, char* err, size_t errSize) {
  memset(h, 0, sizeof *h);
  // 26 bytes cover the file header and the OS/2 core fields. The longer Windows header must lie
  // wholly inside the data.
  if (size < 26 || d[0] != 'B' || d[1] != 'M') {
    KORImageError(err, errSize, "not a BMP file");
    return false;
  }
  h->offBits = KorLe32(d + 10);
  h->headerSize = KorLe32(d + 14);
  if (h->headerSize == 12) {  // OS/2 core header
    h->width = (int32_t)KorLe16(d + 18);
    h->height = (int32_t)KorLe16(d + 20);
    h->bits = KorLe16(d + 24);
    h->paletteEntrySize = 3;
  } else if (h->headerSize >= 40 && h->headerSize <= 1024 && 14 + (size_t)h->headerSize <= size) {
    h->width = (int32_t)KorLe32(d + 18);
    h->height = (int32_t)KorLe32(d + 22);
    h->bits = KorLe16(d + 28);
    h->compression = KorLe32(d + 30);
    h->colours = KorLe32(d + 46);
    h->paletteEntrySize = 4;
    // Headers of 52 bytes or more carry the red, green and blue masks at offset 54; those of 56 or
    // more carry the alpha mask too.
    if (h->headerSize >= 52)
      for (int i = 0; i < (h->headerSize >= 56 ? 4 : 3); i++) h->masks[i] = KorLe32(d + 54 + 4 * i);
  } else {
    KORImageError(err, errSize, "BMP header of %u bytes is not supported", h->headerSize);
    return false;
  }
  h->paletteAt = 14 + h->headerSize;
  // A 40-byte header stores its masks just after itself, so the palette starts later: three masks
  // move paletteAt from 54 to 66.
  if ((h->compression == kBitFields || h->compression == kAlphaBitFields) && h->headerSize == 40) {
    const int n = h->compression == kAlphaBitFields ? 4 : 3;
    if (h->paletteAt + 4u * n > size) {
      KORImageError(err, errSize, "BMP bit-field masks past the end of the file");
      return false;
    }
    for (int i = 0; i < n; i++) h->masks[i] = KorLe32(d + h->paletteAt + 4 * i);
    h->paletteAt += 4 * n;
  }
  // INT32_MIN is refused because negating it would overflow.
  if (h->height == INT32_MIN || h->width <= 0 || h->height == 0) {
    KORImageError(err, errSize, "BMP picture size %d x %d", h->width, h->height);
    return false;
  }
  h->topDown = h->height < 0;
  if (h->topDown) h->height = -h->height;
  switch (h->bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default:
      KORImageError(err, errSize, "BMP depth of %u bits is not supported", h->bits);
      return false;
  }
  const bool rle = h->compression == kRle8 || h->compression == kRle4;
  const bool fields = h->compression == kBitFields || h->compression == kAlphaBitFields;
  // Accepted pairs: any depth uncompressed, RLE8 only at 8 bits, RLE4 only at 4 bits, and bit
  // fields only at 16 or 32 bits.
  if (!(h->compression == kRgb || (h->compression == kRle8 && h->bits == 8) ||
        (h->compression == kRle4 && h->bits == 4) || (fields && (h->bits == 16 || h->bits == 32)))) {
    KORImageError(err, errSize, "BMP compression %u with %u bits is not supported", h->compression,
                  h->bits);
    return false;
  }
  if (rle && h->topDown) {
    KORImageError(err, errSize, "top-down BMP with RLE compression");
    return false;
  }
  return true;
}

// Index i of a row of `bits`-bit indices.
inline uint32_t Index(const uint8_t* row, uint32_t x, uint32_t bits) {
  // Pixels are packed from the most significant bit: at 4 bits, x = 3 is the low nibble of byte 1;
  // at 1 bit, x = 10 is bit 5 of byte 1.
  if (bits == 8) return row[x];
  if (bits == 4) return x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4;
  return row[x / 8] >> (7 - (x & 7)) & 1;
}

// A channel of a bit-field pixel scaled to 8 bits.
inline uint8_t Field(uint32_t pixel, uint32_t mask) {
  // A zero mask gives 0. The field is shifted down and scaled to 0..255: mask 0x7C00 shifts by 10
  // to m = 31, so v = 16 becomes 16 * 255 / 31 = 131.
  if (!mask) return 0;
  const int shift = __builtin_ctz(mask);
  const uint32_t m = mask >> shift, v = (pixel & mask) >> shift;
  return (uint8_t)(m == 255 ? v : (uint64_t)v * 255 / m);
}

// RLE8 / RLE4 into an 8-bit image (bottom-up, like the stored rows). Runs
// may cover the row's padding to 4 pixels (some writers code it); pixels
// there are dropped.
bool DecodeRle(const uint8_t* p, const uint8_t* end, KORImage* im, bool four, char* err,
               size_t errSize) {
  // Commands are byte pairs, and rows fill from y = 0, the bottom row, as the file stores them.
  // Columns up to the width rounded up to 4 are accepted; anything past that, or above the top
  // row, is an error.
  uint32_t x = 0, y = 0;
  const uint32_t w = (im->width + 3) & ~3u, h = im->height;
  while (p + 2 <= end) {
    const uint32_t a = p[0], b = p[1];
    p += 2;
    if (a) {  // a run of a pixels
      for (uint32_t i = 0; i < a; i++, x++) {
        if (x >= w || y >= h) {
          KORImageError(err, errSize, "BMP RLE run past the end of the row");
          return false;
        }
        // In RLE4 a run alternates the high and low nibble of b, starting with the high one.
        if (x < im->width) im->pixels[(size_t)y * im->pitch + x] = (uint8_t)(four ? (i & 1 ? b & 15 : b >> 4) : b);
      }
    } else if (b == 0) {  // end of line
      x = 0;
      y++;
    } else if (b == 1) {  // end of picture
      return true;
    } else if (b == 2) {  // delta
      // A cut-off delta ends decoding, keeping the pixels drawn so far.
      if (p + 2 > end) break;
      x += p[0];
      y += p[1];
      p += 2;
    } else {  // b literal pixels, padded to a 16-bit boundary
      // Four-bit literals take two pixels a byte: 5 pixels read 3 bytes and skip 4, the count
      // rounded up to even.
      const size_t bytes = four ? (b + 1) / 2 : b;
      if ((size_t)(end - p) < bytes) break;
      for (uint32_t i = 0; i < b; i++, x++) {
        if (x >= w || y >= h) {
          KORImageError(err, errSize, "BMP RLE run past the end of the row");
          return false;
        }
        if (x < im->width) im->pixels[(size_t)y * im->pitch + x] = four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i];
      }
      p += (bytes + 1) & ~(size_t)1;
    }
    if (y > h) break;
  }
  return true;  // a missing end marker keeps what was drawn
}

bool Info(const char* name, KORImageInfo* info) {
  // A Windows header longer than 242 bytes does not fit in these 256 bytes, so it is refused here
  // even when KORBmpDecode would take it.
  uint8_t d[256] = {};  // the longest header (124 bytes) and its masks
  const size_t n = KORImageHead(name, d, sizeof d);
  BmpHeader h;
  if (!ParseHeader(d, n, &h, nullptr, 0)) return false;
  info->width = (uint32_t)h.width;
  info->height = (uint32_t)h.height;
  info->bits = h.bits;
  info->compression = h.compression;
  return true;
}

bool Load(const char* name, KORImage* image, char* err, size_t errSize) {
  return KORImageLoadWith(KORBmpDecode, name, image, err, errSize);
}

bool Put(FILE* f, const void* p, size_t n) { return fwrite(p, 1, n, f) == n; }
const auto Le16 = KorPutLe16;
const auto Le32 = KorPutLe32;

bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  // The stride is computed as KORImageAlloc computes pitch, so each stored row is written
  // unchanged. Only 8- and 24-bit images reach here through KORImageSave.
  const uint32_t bpp = im->depth / 8, stride = (im->width * bpp + 3) & ~3u;
  const uint32_t palette = im->depth == 8 ? 1024 : 0, image = stride * im->height;
  uint8_t h[54] = {'B', 'M'};
  // File size is 54 header bytes, a 1024-byte palette at 8 bits, and the rows. A 3 x 2 picture at
  // 24 bits has stride 12 and size 54 + 24 = 78.
  Le32(h + 2, 54 + palette + image);
  Le32(h + 10, 54 + palette);
  Le32(h + 14, 40);
  Le32(h + 18, im->width);
  Le32(h + 22, im->height);
  Le16(h + 26, 1);
  Le16(h + 28, im->depth);
  Le32(h + 34, image);
  Le32(h + 38, 2835);  // 72 dots per inch
  Le32(h + 42, 2835);
  Le32(h + 46, palette ? 256 : 0);
  FILE* f = KORImageCreate(name, err, errSize);
  if (!f) return false;
  bool ok = Put(f, h, sizeof h);
  if (palette) {
    // All 256 entries are written as blue, green, red and a zero byte, whatever colours says.
    uint8_t q[1024] = {};
    for (int i = 0; i < 256; i++) {
      q[4 * i] = im->palette[3 * i + 2];
      q[4 * i + 1] = im->palette[3 * i + 1];
      q[4 * i + 2] = im->palette[3 * i];
    }
    ok = ok && Put(f, q, sizeof q);
  }
  // Stored rows are bottom-up already; their pitch equals the stride.
  for (uint32_t y = 0; y < im->height && ok; y++) {
    const uint8_t* row = im->pixels + (size_t)y * im->pitch;
    ok = Put(f, row, stride);
  }
  return KORImageFinish(f, ok, name, err, errSize);
}

}  // namespace

bool KORBmpDecode(const uint8_t* d, size_t size, KORImage* im, char* err, size_t errSize) {
  BmpHeader h;
  if (!ParseHeader(d, size, &h, err, errSize)) return false;
  const uint32_t w = (uint32_t)h.width, ht = (uint32_t)h.height;
  if (w > KOR_IMAGE_MAX_SIDE || ht > KOR_IMAGE_MAX_SIDE) {
    KORImageError(err, errSize, "BMP picture of %u x %u pixels (at most %u a side)", w, ht,
                  (unsigned)KOR_IMAGE_MAX_SIDE);
    return false;
  }
  const bool indexed = h.bits <= 8;
  uint32_t depth = indexed ? 8 : 24;
  // The output is 32-bit only when an alpha mask is present. Other 16- and 32-bit pixels become
  // 24-bit, dropping any alpha.
  if (h.bits == 32 && h.compression == kAlphaBitFields && h.masks[3]) depth = 32;
  if (h.bits == 32 && h.headerSize >= 56 && h.compression == kBitFields && h.masks[3]) depth = 32;
  if (indexed) {
    // A colour count of 0 means the full palette for the depth: 256 at 8 bits, 16 at 4 bits, 2 at
    // 1 bit.
    uint32_t n = h.colours ? h.colours : 1u << h.bits;
    if (n > 256) {
      KORImageError(err, errSize, "BMP palette of %u entries (at most 256)", n);
      return false;
    }
    if (h.paletteAt + (size_t)n * h.paletteEntrySize > size) {
      KORImageError(err, errSize, "BMP palette past the end of the file");
      return false;
    }
    im->colours = n;
    for (uint32_t i = 0; i < n; i++) {
      const uint8_t* q = d + h.paletteAt + (size_t)i * h.paletteEntrySize;
      im->palette[3 * i] = q[2];
      im->palette[3 * i + 1] = q[1];
      im->palette[3 * i + 2] = q[0];
    }
  }
  if (h.offBits >= size) {
    KORImageError(err, errSize, "BMP pixel data past the end of the file");
    return false;
  }
  if (!KORImageAlloc(im, w, ht, depth)) {
    KORImageError(err, errSize, "Out of memory");
    return false;
  }
  const uint8_t* p = d + h.offBits;
  const uint8_t* end = d + size;
  if (h.compression == kRle8 || h.compression == kRle4)
    return DecodeRle(p, end, im, h.compression == kRle4, err, errSize);

  // Rows are padded to 32 bits: 10 pixels at 4 bits need 40 bits, stored as 8 bytes.
  const size_t stride = ((size_t)w * h.bits + 31) / 32 * 4;
  // Dividing the available bytes, instead of multiplying stride by the height, keeps the test from
  // overflowing.
  if ((size_t)(end - p) / stride < ht) {
    KORImageError(err, errSize, "BMP pixel data cut short (%zu of %zu bytes)", (size_t)(end - p),
                  stride * ht);
    return false;
  }
  uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], depth == 32 ? h.masks[3] : 0};
  // Uncompressed 16-bit pixels are 5-5-5, and 32-bit ones 8-8-8 with no alpha, whatever masks the
  // header held.
  if (h.compression == kRgb && h.bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (h.compression == kRgb && h.bits == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  for (uint32_t y = 0; y < ht; y++) {
    // Output rows are bottom-up, so a top-down file is read from its last row.
    const uint8_t* row = p + stride * (h.topDown ? ht - 1 - y : y);
    uint8_t* out = im->pixels + (size_t)y * im->pitch;
    if (indexed) {
      for (uint32_t x = 0; x < w; x++) out[x] = (uint8_t)Index(row, x, h.bits);
    } else if (h.bits == 24) {
      // 24-bit pixels are already blue, green, red, the image's own order.
      memcpy(out, row, (size_t)w * 3);
    } else {
      const uint32_t bpp = depth / 8;
      for (uint32_t x = 0; x < w; x++) {
        const uint32_t px = h.bits == 16 ? KorLe16(row + 2 * x) : KorLe32(row + 4 * x);
        out[bpp * x] = Field(px, masks[2]);
        out[bpp * x + 1] = Field(px, masks[1]);
        out[bpp * x + 2] = Field(px, masks[0]);
        if (bpp == 4) out[4 * x + 3] = Field(px, masks[3]);
      }
    }
  }
  return true;
}

const KORImageFormat KORImageBmp = {KOR_IMAGE_BMP, ".bmp", "BMP still image", Info, Load, Save,
                                    KOR_IMAGE_WRITES_8 | KOR_IMAGE_WRITES_24};
