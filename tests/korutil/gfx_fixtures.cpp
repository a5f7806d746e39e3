/*
 * Builds small BMP, PCX, TGA, raw-frame, YUV4MPEG2 and FLI files in memory from a FixPicture or a
 * formula, writing each header field at its byte offset and encoding pixels with the format's own
 * run-length scheme. FixMakePicture gives the deterministic source; the encoders read it through
 * Rgb or straight from pixels and reorder rows for bottom-up layouts. Le16 and Le32 append
 * little-endian integers, and Put32 patches a size field once the bytes after it are known.
 * FixWrite saves any result to disk.
 */
#include "gfx_fixtures.h"

#include <stdio.h>
#include <string.h>

namespace {

// Appends the low 16 bits of v, low byte first; higher bits are dropped.
void Le16(Bytes& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void Le32(Bytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
// Overwrites four already reserved bytes at offset at, low byte first.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

// Pixel index is row-major: for width 23, (2, 1) is i = 25, looked up as palette entry pixels[25]
// when indexed, else bytes 75..77.
void FixPicture::Rgb(uint32_t x, uint32_t y, uint8_t out[3]) const {
  const size_t i = (size_t)y * width + x;
  const uint8_t* c = indexed ? &palette[3 * (size_t)pixels[i]] : &pixels[3 * i];
  memcpy(out, c, 3);
}

FixPicture FixMakePicture(uint32_t width, uint32_t height, bool indexed, uint32_t seed, uint32_t colours) {
  FixPicture p;
  p.width = width;
  p.height = height;
  p.indexed = indexed;
  p.pixels.resize((size_t)width * height * (indexed ? 1 : 3));
  // All 256 entries are filled even when colours is smaller, wrapping modulo 256: with seed 1,
  // entry 40 has red 281 & 255 = 25.
  for (uint32_t i = 0; i < 256; i++) {
    p.palette[3 * i] = (uint8_t)(i * 7 + seed);
    p.palette[3 * i + 1] = (uint8_t)(255 - i);
    p.palette[3 * i + 2] = (uint8_t)(i * 3 + seed * 5);
  }
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      // Flat areas (for runs), a gradient and a square.
      const bool square = x > width / 4 && x < width / 2 && y > height / 3 && y < height / 2 + 2;
      // The square's 200 + seed is reduced later by % colours when indexed, so seed 1 with 20
      // colours gives index 1; in true colour, v is reduced by colours (default 256) and red is v
      // * 5 modulo 256.
      const uint32_t v = square ? 200 + seed : (x / 3 + y * 2 + seed) % colours;
      const size_t i = (size_t)y * width + x;
      if (indexed) {
        p.pixels[i] = (uint8_t)(v % colours);
      } else {
        p.pixels[3 * i] = (uint8_t)(v * 5);
        // The guard keeps a width of 1 from dividing by zero; otherwise green runs 0..255 across
        // the row.
        p.pixels[3 * i + 1] = (uint8_t)(x * 255 / (width > 1 ? width - 1 : 1));
        p.pixels[3 * i + 2] = (uint8_t)(y * 9 + seed);
      }
    }
  return p;
}

Bytes FixBmp(const FixPicture& p, bool rle) {
  // Rows are padded to a multiple of 4 bytes: 23 pixels at 24 bits is 69 bytes, stride 72; at 8
  // bits it is 23, stride 24.
  const uint32_t bits = p.indexed ? 8 : 24, stride = (p.width * bits / 8 + 3) & ~3u;
  Bytes data;
  for (uint32_t r = 0; r < p.height; r++) {
    const uint32_t y = p.height - 1 - r;  // bottom-up
    if (rle) {
      // Runs of equal pixels; single pixels as runs of 1; end of line.
      for (uint32_t x = 0; x < p.width;) {
        uint32_t n = 1;
        // RLE reads pixels as single bytes, writing only encoded runs (count 1..255, then the
        // value) and no absolute-mode packets.
        const uint8_t v = p.pixels[(size_t)y * p.width + x];
        while (x + n < p.width && n < 255 && p.pixels[(size_t)y * p.width + x + n] == v) n++;
        data.push_back((uint8_t)n);
        data.push_back(v);
        x += n;
      }
      data.push_back(0);
      data.push_back(0);
    } else {
      for (uint32_t x = 0; x < p.width; x++) {
        uint8_t c[3];
        p.Rgb(x, y, c);
        if (p.indexed) {
          data.push_back(p.pixels[(size_t)y * p.width + x]);
        } else {
          data.push_back(c[2]);
          data.push_back(c[1]);
          data.push_back(c[0]);
        }
      }
      data.resize(data.size() + stride - p.width * bits / 8, 0);
    }
  }
  // 0, 1 ends the bitmap after the last line's 0, 0.
  if (rle) {
    data.push_back(0);
    data.push_back(1);
  }
  // The indexed palette is 256 four-byte entries, so pixel data starts at 54 + 1024.
  const uint32_t palette = p.indexed ? 1024 : 0;
  Bytes b = {'B', 'M'};
  // A 14-byte file header (magic, size, reserved, data offset), then the 40-byte info header:
  // positive height for bottom-up rows, compression 1 for RLE8, 2835 pixels per metre, 256 colours
  // used when indexed.
  Le32(b, 54 + palette + (uint32_t)data.size());
  Le32(b, 0);
  Le32(b, 54 + palette);
  Le32(b, 40);
  Le32(b, p.width);
  Le32(b, p.height);
  Le16(b, 1);
  Le16(b, bits);
  Le32(b, rle ? 1 : 0);
  Le32(b, (uint32_t)data.size());
  Le32(b, 2835);
  Le32(b, 2835);
  Le32(b, p.indexed ? 256 : 0);
  Le32(b, 0);
  for (uint32_t i = 0; p.indexed && i < 256; i++) {
    // Palette entries are stored B, G, R, then a zero byte.
    b.push_back(p.palette[3 * i + 2]);
    b.push_back(p.palette[3 * i + 1]);
    b.push_back(p.palette[3 * i]);
    b.push_back(0);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes FixPcx(const FixPicture& p) {
  // Bytes per plane line are rounded up to even, 23 giving 24; the zero padding byte is encoded
  // with the row.
  const uint32_t planes = p.indexed ? 1 : 3, line = (p.width + 1) & ~1u;
  Bytes b(128, 0);
  // Manufacturer 10, version 5, RLE encoding 1, 8 bits per plane; the window minimum at 4..7 stays
  // 0, so 8..11 hold width - 1 and height - 1.
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  b[8] = (uint8_t)(p.width - 1);
  b[9] = (uint8_t)((p.width - 1) >> 8);
  b[10] = (uint8_t)(p.height - 1);
  b[11] = (uint8_t)((p.height - 1) >> 8);
  b[65] = (uint8_t)planes;
  b[66] = (uint8_t)line;
  b[67] = (uint8_t)(line >> 8);
  b[68] = 1;
  // Each scan line holds its planes in turn: R, G, B for true colour, one plane for indexed.
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t pl = 0; pl < planes; pl++) {
      std::vector<uint8_t> row(line, 0);
      for (uint32_t x = 0; x < p.width; x++) {
        uint8_t c[3];
        p.Rgb(x, y, c);
        row[x] = p.indexed ? p.pixels[(size_t)y * p.width + x] : c[pl];
      }
      for (uint32_t x = 0; x < line;) {
        uint32_t n = 1;
        while (x + n < line && n < 63 && row[x + n] == row[x]) n++;
        // A lone byte below 0xC0 goes out bare; one at or above 0xC0 would read as a count, so it
        // gets a count of 1: 0xC5 becomes C1 C5.
        if (n > 1 || row[x] >= 0xC0) b.push_back((uint8_t)(0xC0 | n));
        b.push_back(row[x]);
        x += n;
      }
    }
  if (p.indexed) {
    // Byte 12 flags the 768-byte RGB palette that ends an 8-bit file.
    b.push_back(12);
    b.insert(b.end(), p.palette.begin(), p.palette.end());
  }
  return b;
}

Bytes FixTga(const FixPicture& p, bool rle, bool topDown) {
  Bytes b(18, 0);
  // Colour-map type 1 for indexed; image type 1 or 2, plus 8 for the RLE types 9 and 10.
  b[1] = p.indexed ? 1 : 0;
  b[2] = (uint8_t)((p.indexed ? 1 : 2) + (rle ? 8 : 0));
  if (p.indexed) {
    // Map specification: first index 0 (bytes 3..4 stay zero), length 0x0100 at 5..6, 24-bit
    // entries.
    b[5] = 0;
    b[6] = 1;  // 256 entries
    b[7] = 24;
  }
  b[12] = (uint8_t)p.width;
  b[13] = (uint8_t)(p.width >> 8);
  b[14] = (uint8_t)p.height;
  b[15] = (uint8_t)(p.height >> 8);
  b[16] = p.indexed ? 8 : 24;
  // Descriptor bit 5 selects a top-left origin; without it rows are stored bottom row first.
  b[17] = topDown ? 0x20 : 0;
  for (uint32_t i = 0; p.indexed && i < 256; i++) {
    b.push_back(p.palette[3 * i + 2]);
    b.push_back(p.palette[3 * i + 1]);
    b.push_back(p.palette[3 * i]);
  }
  const uint32_t bpp = p.indexed ? 1 : 3;
  std::vector<uint8_t> px;
  for (uint32_t r = 0; r < p.height; r++) {
    const uint32_t y = topDown ? r : p.height - 1 - r;
    for (uint32_t x = 0; x < p.width; x++) {
      uint8_t c[3];
      p.Rgb(x, y, c);
      if (p.indexed) {
        px.push_back(p.pixels[(size_t)y * p.width + x]);
      } else {
        px.push_back(c[2]);
        px.push_back(c[1]);
        px.push_back(c[0]);
      }
    }
  }
  if (!rle) {
    b.insert(b.end(), px.begin(), px.end());
    return b;
  }
  // Packets across row ends, as the format allows.
  const size_t n = px.size() / bpp;
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && run < 128 && !memcmp(&px[(i + run) * bpp], &px[i * bpp], bpp)) run++;
    if (run > 1) {
      b.push_back((uint8_t)(0x80 | (run - 1)));
      b.insert(b.end(), px.begin() + (long)(i * bpp), px.begin() + (long)((i + 1) * bpp));
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < n && lit < 128 && memcmp(&px[(i + lit) * bpp], &px[(i + lit - 1) * bpp], bpp)) lit++;
    b.push_back((uint8_t)(lit - 1));
    b.insert(b.end(), px.begin() + (long)(i * bpp), px.begin() + (long)((i + lit) * bpp));
    i += lit;
  }
  return b;
}

Bytes FixRaw(const std::vector<FixPicture>& frames, int32_t rateValue) {
  // Header: RAWB, frame count, first frame's width and height (0 without frames), then the rate's
  // two's-complement bits, so -40 is 0xFFFFFFD8.
  Bytes b = {'R', 'A', 'W', 'B'};
  Le32(b, (uint32_t)frames.size());
  Le32(b, frames.empty() ? 0 : frames[0].width);
  Le32(b, frames.empty() ? 0 : frames[0].height);
  Le32(b, (uint32_t)rateValue);
  for (size_t f = 0; f < frames.size(); f++) {
    // Tag 0 and the 768-byte palette come for the first frame and whenever the palette differs
    // from the previous frame's.
    if (!f || frames[f].palette != frames[f - 1].palette) {
      Le32(b, 0);
      b.insert(b.end(), frames[f].palette.begin(), frames[f].palette.end());
    }
    if (f && frames[f].pixels == frames[f - 1].pixels) {
      Le32(b, 2);  // the previous picture again
      continue;
    }
    Le32(b, 1);
    b.insert(b.end(), frames[f].pixels.begin(), frames[f].pixels.end());
  }
  return b;
}

uint8_t FixY4mSample(uint32_t plane, uint32_t x, uint32_t y, uint32_t f) {
  // Luminance stays within 16..235, Cb within 100..159 and Cr within 91..160.
  if (plane == 0) return (uint8_t)(16 + (x * 5 + y * 3 + f * 7) % 220);
  return (uint8_t)(plane == 1 ? 100 + (x * 3 + f) % 60 : 160 - (y * 5 + f) % 70);
}

std::string FixY4m(uint32_t w, uint32_t h, uint32_t frames, const char* chroma, uint32_t rateNum,
                   uint32_t rateDen) {
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" + std::to_string(rateNum) +
                  ":" + std::to_string(rateDen) + " Ip A1:1 C" + chroma + "\n";
  const std::string c = chroma;
  // Chroma planes are half width rounded up unless 444, and half height only for names starting
  // with 420: 9 x 5 gives 5 x 3 for 420jpeg and 5 x 5 for 422; mono computes them but writes no
  // chroma.
  const uint32_t cw = c == "444" ? w : (w + 1) / 2, ch = c.rfind("420", 0) == 0 ? (h + 1) / 2 : h;
  for (uint32_t f = 0; f < frames; f++) {
    s += "FRAME\n";
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) s += (char)FixY4mSample(0, x, y, f);
    if (c == "mono") continue;
    for (uint32_t pl = 1; pl <= 2; pl++)
      for (uint32_t y = 0; y < ch; y++)
        for (uint32_t x = 0; x < cw; x++) s += (char)FixY4mSample(pl, x, y, f);
  }
  return s;
}

std::vector<uint8_t> FixFliFrame(uint32_t w, uint32_t h, uint32_t f) {
  std::vector<uint8_t> px((size_t)w * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) px[(size_t)y * w + x] = (uint8_t)((x / 4 + y) % 32);
  // A bar of colour 40 over columns f .. f + 2 of the rows from 2 to 5.
  for (uint32_t y = 2; y < 6 && y < h; y++)
    for (uint32_t x = f; x < f + 3 && x < w; x++) px[(size_t)y * w + x] = 40;
  return px;
}

Bytes FixFli(uint32_t w, uint32_t h, uint32_t frames, uint32_t speed) {
  Bytes b(128, 0);
  // Total size at 0 is patched at the end; magic at 4, the frame count's low byte at 6, width,
  // height, depth 8 and speed at 16.
  b[4] = 0x11;
  b[5] = 0xAF;
  b[6] = (uint8_t)frames;
  b[8] = (uint8_t)w;
  b[9] = (uint8_t)(w >> 8);
  b[10] = (uint8_t)h;
  b[11] = (uint8_t)(h >> 8);
  b[12] = 8;
  b[16] = (uint8_t)speed;
  std::vector<uint8_t> prev;
  for (uint32_t f = 0; f < frames; f++) {
    const std::vector<uint8_t> px = FixFliFrame(w, h, f);
    Bytes chunks;
    uint32_t count = 0;
    if (!f) {
      // 64-level palette: entry i = (i, 63 - i, i / 2) for i < 64.
      Bytes c = {0, 0, 0, 0, 11, 0, 1, 0, 0, 64};
      for (uint32_t i = 0; i < 64; i++) {
        c.push_back((uint8_t)i);
        c.push_back((uint8_t)(63 - i));
        c.push_back((uint8_t)(i / 2));
      }
      Put32(c, 0, (uint32_t)c.size());
      chunks.insert(chunks.end(), c.begin(), c.end());
      count++;
      // Byte run: every line as literals of at most 120 bytes.
      Bytes r = {0, 0, 0, 0, 15, 0};
      for (uint32_t y = 0; y < h; y++) {
        r.push_back(0);
        for (uint32_t x = 0; x < w;) {
          const uint32_t n = w - x > 120 ? 120 : w - x;
          r.push_back((uint8_t)(256 - n));
          r.insert(r.end(), px.begin() + (long)(y * w + x), px.begin() + (long)(y * w + x + n));
          x += n;
        }
      }
      Put32(r, 0, (uint32_t)r.size());
      chunks.insert(chunks.end(), r.begin(), r.end());
      count++;
    } else {
      // Byte delta: lines 2 to 5 rewritten as one literal packet each.
      Bytes d = {0, 0, 0, 0, 12, 0};
      Le16(d, 2);
      Le16(d, 4);
      for (uint32_t y = 2; y < 6; y++) {
        d.push_back(1);
        d.push_back(0);
        d.push_back((uint8_t)w);
        d.insert(d.end(), px.begin() + (long)(y * w), px.begin() + (long)(y * w + w));
      }
      Put32(d, 0, (uint32_t)d.size());
      chunks.insert(chunks.end(), d.begin(), d.end());
      count++;
    }
    Bytes head;
    // Frame size includes its own 16 bytes; after magic 0xF1FA comes the chunk count (two for the
    // first frame, one after), zero-filled to 16 bytes.
    Le32(head, 16 + (uint32_t)chunks.size());
    Le16(head, 0xF1FA);
    Le16(head, count);
    head.resize(16, 0);
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), chunks.begin(), chunks.end());
    prev = px;
  }
  Put32(b, 0, (uint32_t)b.size());
  return b;
}

bool FixWrite(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // fclose runs before ok is tested, so the file is closed even after a short write; a failed
  // open, write or close returns false.
  const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

bool FixWrite(const std::string& path, const std::string& data) {
  return FixWrite(path, Bytes(data.begin(), data.end()));
}
