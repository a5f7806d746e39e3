// PCX: run-length coded 1-bit, 4-plane 16-colour, 2- and 4-bit packed,
// 8-bit with the 256-colour palette at the end, and 3- or 4-plane true
// colour. Writes 8 bits with a 256-colour palette.
#include <stdio.h>
#include <string.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// Fields from the 128-byte header. width and height are derived from the inclusive window.
struct PcxHeader {
  uint32_t version, encoding, bits, planes, bytesPerLine;
  uint32_t width, height;
};

// Checks the manufacturer byte 10, encoding 0 or 1 and a version among 0, 2, 3, 4 and 5. Widths
// are inclusive, so a window of 0 to 639 gives width 640. Each plane's line must hold width × bits
// bits. For example, 640 pixels at 1 bit need bytesPerLine of at least 80.
bool ParseHeader(const uint8_t* d, size_t size, PcxHeader* h, char* err, size_t errSize) {
  if (size < 128 || d[0] != 10 || d[2] > 1 || (d[1] != 0 && d[1] != 2 && d[1] != 3 && d[1] != 4 && d[1] != 5)) {
    KORImageError(err, errSize, "not a PCX file");
    return false;
  }
  h->version = d[1];
  h->encoding = d[2];
  h->bits = d[3];
  h->planes = d[65];
  h->bytesPerLine = KorLe16(d + 66);
  const uint32_t x0 = KorLe16(d + 4), y0 = KorLe16(d + 6);
  const uint32_t x1 = KorLe16(d + 8), y1 = KorLe16(d + 10);
  if (x1 < x0 || y1 < y0) {
    KORImageError(err, errSize, "PCX window (%u,%u)-(%u,%u) is empty", x0, y0, x1, y1);
    return false;
  }
  h->width = x1 - x0 + 1;
  h->height = y1 - y0 + 1;
  if (h->width > KOR_IMAGE_MAX_SIDE || h->height > KOR_IMAGE_MAX_SIDE) {
    KORImageError(err, errSize, "PCX picture of %u x %u pixels (at most %u a side)", h->width, h->height,
                  (unsigned)KOR_IMAGE_MAX_SIDE);
    return false;
  }
  const bool ok = (h->planes == 1 && (h->bits == 1 || h->bits == 2 || h->bits == 4 || h->bits == 8)) ||
                  (h->bits == 1 && (h->planes == 2 || h->planes == 3 || h->planes == 4)) ||
                  (h->bits == 8 && (h->planes == 3 || h->planes == 4));
  if (!ok) {
    KORImageError(err, errSize, "PCX with %u bits in %u planes is not supported", h->bits, h->planes);
    return false;
  }
  // The product is taken in 64 bits so that large header values cannot wrap.
  if ((uint64_t)h->bytesPerLine * 8 < (uint64_t)h->width * h->bits) {
    KORImageError(err, errSize, "PCX lines of %u bytes are too short for %u pixels", h->bytesPerLine,
                  h->width);
    return false;
  }
  return true;
}

// Bits are reported as bits per plane times planes, so 8 × 3 gives 24. Compression is the raw
// encoding byte, 0 or 1.
bool Info(const char* name, KORImageInfo* info) {
  uint8_t d[128];
  const size_t n = KORImageHead(name, d, sizeof d);
  PcxHeader h;
  if (!ParseHeader(d, n, &h, nullptr, 0)) return false;
  info->width = h.width;
  info->height = h.height;
  info->bits = h.bits * h.planes;
  info->compression = h.encoding;
  return true;
}

bool Load(const char* name, KORImage* image, char* err, size_t errSize) {
  return KORImageLoadWith(KORPcxDecode, name, image, err, errSize);
}

// Run-length coding of one line: runs of up to 63 equal bytes as
// (0xC0 | count, byte); a single byte below 0xC0 as itself.
size_t EncodeLine(const uint8_t* p, uint32_t n, uint8_t* out) {
  // A byte of 0xC0 or above always gets a count byte, even when it stands alone, because a reader
  // would otherwise take it for a count. The worst case is therefore 2 × n bytes. Runs stop at 63
  // because the count has six bits.
  size_t o = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == p[i]) run++;
    if (run > 1 || p[i] >= 0xC0) out[o++] = (uint8_t)(0xC0 | run);
    out[o++] = p[i];
    i += run;
  }
  return o;
}

// Writes 8-bit indices as version 5, run-length coded, one plane with a window from 0,0. Each line
// is padded to even length and coded, and the file ends with a 12 and 768 palette bytes.
bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  const uint32_t line = (im->width + 1) & ~1u;  // even, as readers expect
  // Bytes 0 to 3 are the manufacturer, version, encoding and bits. Every other header byte starts
  // at zero, including the window's start.
  uint8_t h[128] = {10, 5, 1, 8};
  auto le16 = [&](int at, uint32_t v) {
    h[at] = (uint8_t)v;
    h[at + 1] = (uint8_t)(v >> 8);
  };
  le16(8, im->width - 1);
  le16(10, im->height - 1);
  le16(12, 72);
  le16(14, 72);
  h[65] = 1;
  le16(66, line);
  le16(68, 1);
  FILE* f = KORImageCreate(name, err, errSize);
  if (!f) return false;
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  uint8_t* row = (uint8_t*)kormalloc((int32_t)(line * 3 + 2));
  ok = ok && row;
  for (uint32_t y = 0; y < im->height && ok; y++) {
    uint8_t* packed = row + line * 2;
    // The padding byte is zeroed before the row is copied over the front.
    memset(packed, 0, line);
    memcpy(packed, KORImageRow(im, y), im->width);
    const size_t n = EncodeLine(packed, line, row);
    ok = fwrite(row, 1, n, f) == n;
  }
  korfree(row);
  // The end palette is the marker 12 followed by all 256 entries.
  uint8_t pal[769] = {12};
  memcpy(pal + 1, im->palette, 768);
  ok = ok && fwrite(pal, 1, sizeof pal, f) == sizeof pal;
  return KORImageFinish(f, ok, name, err, errSize);
}

}  // namespace

// 8 bits in 3 or 4 planes become 24- or 32-bit pixels. Every other kind becomes 8-bit indices.
bool KORPcxDecode(const uint8_t* d, size_t size, KORImage* im, char* err, size_t errSize) {
  PcxHeader h;
  if (!ParseHeader(d, size, &h, err, errSize)) return false;
  const uint32_t depth = h.bits == 8 && h.planes == 3 ? 24 : h.bits == 8 && h.planes == 4 ? 32 : 8;
  if (!KORImageAlloc(im, h.width, h.height, depth)) {
    KORImageError(err, errSize, "Out of memory");
    return false;
  }
  // Palette: 8-bit pictures carry 256 entries after a 12 at the end; the
  // others use the header's 16 entries (1-bit: black and white).
  if (depth == 8) {
    if (h.bits == 8) {
      // The marker is looked for 769 bytes from the end, and only when the file has room for both
      // the header and that block. Without it, a grey ramp stands in.
      if (size >= 128 + 769 && d[size - 769] == 12) {
        memcpy(im->palette, d + size - 768, 768);
        im->colours = 256;
      } else {
        KORImageGreyPalette(im, 256);
      }
    } else if (h.bits == 1 && h.planes == 1) {
      KORImageGreyPalette(im, 2);
    } else {
      // Bytes 16 to 63 of the header hold 16 entries of three bytes each.
      memcpy(im->palette, d + 16, 48);
      im->colours = 16;
    }
  }
  // One decoded line holds every plane in turn, each bytesPerLine long.
  const size_t scan = (size_t)h.bytesPerLine * h.planes;
  uint8_t* line = (uint8_t*)kormalloc((int32_t)scan);
  if (!line) {
    KORImageError(err, errSize, "Out of memory");
    return false;
  }
  const uint8_t* p = d + 128;
  const uint8_t* end = d + size;
  uint32_t run = 0;
  uint8_t value = 0;
  bool ok = true;
  for (uint32_t y = 0; y < h.height && ok; y++) {
    // Runs may carry over from one line to the next.
    for (size_t i = 0; i < scan; i++) {
      // With encoding 0, bytes are copied as they are.
      if (!h.encoding) {
        if (p == end) { ok = false; break; }
        line[i] = *p++;
        continue;
      }
      if (!run) {
        if (p == end) { ok = false; break; }
        uint8_t c = *p++;
        // A byte with both top bits set is a count in its low six bits, followed by the value. For
        // example, C5 20 gives five bytes of 20. A zero count writes nothing, and i-- makes the
        // same index be filled again; at i 0 the unsigned wrap and the loop's increment bring it
        // back to 0.
        if ((c & 0xC0) == 0xC0) {
          if (p == end) { ok = false; break; }
          run = c & 0x3F;
          value = *p++;
          if (!run) { i--; continue; }
        } else {
          run = 1;
          value = c;
        }
      }
      line[i] = value;
      run--;
    }
    if (!ok) break;
    uint8_t* out = KORImageRow(im, y);
    const uint32_t bpl = h.bytesPerLine;
    for (uint32_t x = 0; x < h.width; x++) {
      // The planes are red, green, blue and then alpha. They are written out in blue, green, red,
      // alpha order.
      if (depth == 24 || depth == 32) {
        out[x * (depth / 8)] = line[2 * bpl + x];
        out[x * (depth / 8) + 1] = line[bpl + x];
        out[x * (depth / 8) + 2] = line[x];
        if (depth == 32) out[4 * x + 3] = line[3 * bpl + x];
      } else if (h.planes > 1) {  // one bit a plane
        uint32_t v = 0;
        // Plane 0 gives the lowest bit. For example, with four planes, x 10 reads byte 1 of each
        // plane at bit 5.
        for (uint32_t pl = 0; pl < h.planes; pl++) v |= (uint32_t)(line[pl * bpl + x / 8] >> (7 - (x & 7)) & 1) << pl;
        out[x] = (uint8_t)v;
      } else if (h.bits == 8) {
        out[x] = line[x];
      } else {
        // The leftmost pixel sits in the high bits. For example, at 2 bits there are 4 per byte,
        // and x 5 reads byte 1 shifted by 2.
        const uint32_t per = 8 / h.bits, shift = (per - 1 - x % per) * h.bits;
        out[x] = (uint8_t)(line[x / per] >> shift & ((1u << h.bits) - 1));
      }
    }
  }
  korfree(line);
  if (!ok) KORImageError(err, errSize, "PCX pixel data cut short");
  return ok;
}

const KORImageFormat KORImagePcx = {KOR_IMAGE_PCX, ".pcx", "PCX still image", Info, Load, Save,
                                    KOR_IMAGE_WRITES_8};
