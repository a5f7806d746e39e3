// Small picture files laid out byte by byte from the published formats,
// for the graphics input tests and as the fuzz targets' seeds.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A picture in the tests' own terms: width x height pixels, top row first,
// either 8-bit indices with a 256-entry RGB palette or RGB triples.
struct FixPicture {
  uint32_t width = 0, height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;  // indexed: 1 byte a pixel; else R, G, B
  std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
  // R, G, B of pixel (x, y).
  void Rgb(uint32_t x, uint32_t y, uint8_t out[3]) const;
};

// Deterministic test pictures: a gradient with a few shapes, 8-bit (with
// `colours` palette entries used) or true colour.
FixPicture FixMakePicture(uint32_t width, uint32_t height, bool indexed, uint32_t seed,
                          uint32_t colours = 256);

// BMP: 8-bit plain or RLE8, or 24-bit, bottom-up.
Bytes FixBmp(const FixPicture& p, bool rle = false);
// PCX: 8-bit with the 256-colour palette at the end, or 24-bit in 3 planes.
Bytes FixPcx(const FixPicture& p);
// TGA: colour-mapped (type 1/9) or true colour (2/10), plain or RLE, rows
// bottom-up or top-down.
Bytes FixTga(const FixPicture& p, bool rle, bool topDown);
// Raw frame file: frames of 8-bit pixels, a palette tag before the first
// and before every frame whose palette differs, a repeat tag for frames
// equal to the previous one.
Bytes FixRaw(const std::vector<FixPicture>& frames, int32_t rateValue);
// YUV4MPEG2 with planes from a formula: chroma "420jpeg", "422", "444" or
// "mono".
std::string FixY4m(uint32_t width, uint32_t height, uint32_t frames, const char* chroma,
                   uint32_t rateNum = 25, uint32_t rateDen = 1);
// The value of plane sample (x, y) of frame f: 0 luminance, 1 Cb, 2 Cr.
uint8_t FixY4mSample(uint32_t plane, uint32_t x, uint32_t y, uint32_t f);
// An FLI file (0xAF11) made of a 64-level colour chunk and a byte-run
// first frame, then byte-delta frames (each moving a bar), speed in 1/70 s.
Bytes FixFli(uint32_t width, uint32_t height, uint32_t frames, uint32_t speed);
// Frame f of FixFli as 8-bit indices, top row first.
std::vector<uint8_t> FixFliFrame(uint32_t width, uint32_t height, uint32_t f);

bool FixWrite(const std::string& path, const Bytes& data);
bool FixWrite(const std::string& path, const std::string& data);
