// Makes the end card: a one-key-frame 224 x 252 revision "i" Vorn file,
// written as a C++ source of its bytes. The picture (a title card: a play
// button and the built-in font's text) is converted to YUV and coded block
// by block as fill, pattern or raw blocks; every tree is the plain 4-bit
// code.
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "common/bits.h"
#include "vorn/container.h"
#include "vorn/tables.h"
#include "vornplay/endcard.h"
#include "player/font.h"

namespace {

const int kW = VORN_END_CARD_WIDTH, kH = VORN_END_CARD_HEIGHT;
const uint32_t kFileBytes = 14848;
const int kLogoTop = 16, kLogoBottom = 76;  // rows of the play button

// ---------------------------------------------------------------- picture
struct Rgb {
  int r, g, b;
};

struct Picture {
  // RGB pixels over the decoded area (rows past the picture repeat the
  // background).
  std::vector<uint32_t> px;
  int w, h;
};

uint32_t Pack(Rgb c) { return (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | (uint32_t)c.b; }

void Text(Picture& p, int y, const char* s, int scale, Rgb c) {
  int x = (kW - PlayerTextWidth(s, scale) + scale) / 2;
  PlayerTextDraw(p.px.data(), p.w, p.w, p.h, x, y, s, scale, Pack(c), 0xFFFFFFFFu);
}

void Bar(Picture& p, int x0, int y0, int x1, int y1, Rgb c) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) p.px[(size_t)y * p.w + x] = Pack(c);
}

Rgb Unpack(uint32_t v) { return Rgb{(int)(v >> 16 & 255), (int)(v >> 8 & 255), (int)(v & 255)}; }

// Covers the pixels where inside(x, y) holds with colour c, smoothing the
// edges from 4 x 4 samples a pixel.
template <class Inside>
void Shape(Picture& p, int x0, int y0, int x1, int y1, Rgb c, Inside inside) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      int n = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) n += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      if (!n) continue;
      uint32_t& px = p.px[(size_t)y * p.w + x];
      Rgb b = Unpack(px);
      px = Pack(Rgb{(b.r * (16 - n) + c.r * n + 8) / 16, (b.g * (16 - n) + c.g * n + 8) / 16,
                    (b.b * (16 - n) + c.b * n + 8) / 16});
    }
}

// A play button: an orange disc with a white triangle.
void Logo(Picture& p, double cx, double cy, double r) {
  Shape(p, (int)(cx - r) - 1, (int)(cy - r) - 1, (int)(cx + r) + 2, (int)(cy + r) + 2, {255, 150, 20},
        [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
  // Triangle with its centre of gravity on the disc's centre.
  double h = r * 0.55, left = cx - h * 0.6, right = cx + h * 1.1;
  Shape(p, (int)left - 1, (int)(cy - h) - 1, (int)right + 2, (int)(cy + h) + 2, {255, 255, 255},
        [&](double x, double y) {
          double t = (x - left) / (right - left);
          return t >= 0 && t <= 1 && y >= cy - h * (1 - t) && y <= cy + h * (1 - t);
        });
}

// Text sits inside 16-row bands of one background colour, so that most
// 8 x 8 blocks hold two values and code as patterns.
Picture Draw() {
  Picture p;
  p.w = 224;
  p.h = 256;
  p.px.resize((size_t)p.w * p.h);
  for (int y = 0; y < p.h; y++) {
    int band = y / 16;  // 0..15: navy fading to near black
    Rgb c = {20 - band, 32 - (3 * band) / 2, 82 - 4 * band};
    for (int x = 0; x < p.w; x++) p.px[(size_t)y * p.w + x] = Pack(c);
  }
  Logo(p, 112, (kLogoTop + kLogoBottom) / 2, 26);
  Text(p, 86, "KOR", 5, {250, 250, 250});
  Bar(p, 48, 130, 176, 133, {255, 150, 20});
  Text(p, 142, "VIDEO TOOL KIT", 2, {140, 200, 255});
  Text(p, 170, "Vorn Video Player", 1, {205, 205, 215});
  Text(p, 184, "vornplay 1.0q", 1, {140, 140, 160});
  Text(p, 226, "click for the web page", 1, {255, 190, 90});
  return p;
}

// BT.601 studio range.
void ToYuv(uint32_t rgb, int* y, int* u, int* v) {
  double r = (rgb >> 16 & 255) / 255.0, g = (rgb >> 8 & 255) / 255.0, b = (rgb & 255) / 255.0;
  *y = (int)(16 + 65.481 * r + 128.553 * g + 24.966 * b + 0.5);
  *u = (int)(128 - 37.797 * r - 74.203 * g + 112.0 * b + 0.5);
  *v = (int)(128 + 112.0 * r - 93.786 * g - 18.214 * b + 0.5);
}

// ---------------------------------------------------------------- bits
struct BitWriter {
  std::vector<uint8_t> storage = std::vector<uint8_t>(kFileBytes);
  KorBitWriter w;
  BitWriter() { KorBitWriterInit(&w, storage.data(), kFileBytes); }
  void Put(uint32_t value, int bits) { KorBitsPut(&w, value, (uint32_t)bits); }
  void Align() { KorBitsAlign(&w); }
  void Symbol(int s) { Put(kVornCodes[0][s].bits, kVornCodes[0][s].length); }
  // The words written (all of them once aligned).
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(storage.begin(), storage.begin() + 4 * w.pos); }
};

int BitLength(uint32_t v) {
  int n = 0;
  while (v) {
    n++;
    v >>= 1;
  }
  return n;
}

// ---------------------------------------------------------------- plane
enum { kTypes, kSubTypes, kColours, kPatterns, kXOff, kYOff, kIntraDc, kInterDc, kRuns, kBundles };

struct Plane {
  const uint8_t* s;  // samples, pitch w
  int w, h;          // decoded size (multiples of 8)
};

// Values each bundle takes, row by row.
struct RowValues {
  std::vector<int> v[kBundles];
};

void CodePlane(BitWriter& bw, const Plane& p) {
  int blocks = p.w / 8, rows = p.h / 8;
  std::vector<RowValues> perRow(rows);
  for (int by = 0; by < rows; by++) {
    RowValues& rv = perRow[by];
    for (int bx = 0; bx < blocks; bx++) {
      int vals[64];
      for (int i = 0; i < 64; i++) vals[i] = p.s[(size_t)(by * 8 + i / 8) * p.w + bx * 8 + i % 8];
      int c0 = vals[0], c1 = -1, distinct = 1;
      for (int i = 1; i < 64; i++)
        if (vals[i] != c0 && vals[i] != c1) {
          if (c1 < 0) {
            c1 = vals[i];
            distinct = 2;
          } else {
            distinct = 3;
          }
        }
      if (distinct == 1) {
        rv.v[kTypes].push_back(6);
        rv.v[kColours].push_back(c0);
      } else if (distinct == 2) {
        rv.v[kTypes].push_back(8);
        rv.v[kColours].push_back(c0);
        rv.v[kColours].push_back(c1);
        for (int r = 0; r < 8; r++) {
          int m = 0;
          for (int i = 0; i < 8; i++)
            if (vals[r * 8 + i] == c1) m |= 1 << i;
          rv.v[kPatterns].push_back(m);
        }
      } else {
        rv.v[kTypes].push_back(9);
        for (int i = 0; i < 64; i++) rv.v[kColours].push_back(vals[i]);
      }
    }
  }
  // Tree descriptions: tree 0, identity, for types, sub-types, 16 high
  // nibbles, colours, patterns, X, Y, runs.
  for (int i = 0; i < 23; i++) bw.Put(0, 4);
  static const int kPerBlock[kBundles] = {1, 1, 64, 8, 1, 1, 1, 1, 48};
  int left[kBundles] = {};
  bool done[kBundles] = {};
  for (int by = 0; by < rows; by++) {
    for (int b = 0; b < kBundles; b++) {
      if (left[b] > 0 || done[b]) continue;
      int width = b == kSubTypes ? p.w / 2 : p.w;
      uint32_t cap = 511 + (uint32_t)kPerBlock[b] * (width / 8);
      int bits = BitLength(cap);
      // Whole rows from this one while they fit.
      std::vector<int> chunk;
      for (int r = by; r < rows; r++) {
        const std::vector<int>& v = perRow[r].v[b];
        if (chunk.size() + v.size() > cap) break;
        chunk.insert(chunk.end(), v.begin(), v.end());
      }
      bw.Put((uint32_t)chunk.size(), bits);
      if (chunk.empty()) {
        done[b] = true;
        continue;
      }
      left[b] = (int)chunk.size();
      bool same = true;
      for (int x : chunk) same &= x == chunk[0];
      if (b == kTypes) {
        bw.Put(same, 1);
        if (same) {
          bw.Put((uint32_t)chunk[0], 4);
        } else {
          for (int x : chunk) bw.Symbol(x);
        }
      } else if (b == kColours) {
        bw.Put(same, 1);
        for (size_t i = 0; i < (same ? 1 : chunk.size()); i++) {
          bw.Symbol(chunk[i] >> 4);
          bw.Symbol(chunk[i] & 15);
        }
      } else if (b == kPatterns) {
        for (int x : chunk) {
          bw.Symbol(x & 15);
          bw.Symbol(x >> 4);
        }
      }
    }
    for (int b = 0; b < kBundles; b++) left[b] -= (int)perRow[by].v[b].size();
  }
  bw.Align();
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { KorPutLe32(&f[at], v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Picture pic = Draw();
  const int lw = 224, lh = 256, cw = 112, ch = 128;
  std::vector<uint8_t> y(lw * lh), u(cw * ch), v(cw * ch);
  for (int j = 0; j < lh; j++)
    for (int i = 0; i < lw; i++) {
      int yy, uu, vv;
      ToYuv(pic.px[(size_t)j * lw + i], &yy, &uu, &vv);
      y[(size_t)j * lw + i] = (uint8_t)yy;
    }
  // Chroma samples take their top-left pixel's chroma, so that text keeps
  // two values a block; the logo's smooth edges take the mean of four.
  for (int j = 0; j < ch; j++)
    for (int i = 0; i < cw; i++) {
      int su = 0, sv = 0;
      int n = j >= kLogoTop / 2 && j < kLogoBottom / 2 ? 4 : 1;
      for (int k = 0; k < 4; k += 4 / n) {
        int yy, uu, vv;
        ToYuv(pic.px[(size_t)(2 * j + k / 2) * lw + 2 * i + k % 2], &yy, &uu, &vv);
        su += uu;
        sv += vv;
      }
      u[(size_t)j * cw + i] = (uint8_t)((su + n / 2) / n);
      v[(size_t)j * cw + i] = (uint8_t)((sv + n / 2) / n);
    }
  BitWriter luma, chroma;
  CodePlane(luma, Plane{y.data(), lw, lh});
  CodePlane(chroma, Plane{v.data(), cw, ch});  // Cr first, then Cb
  CodePlane(chroma, Plane{u.data(), cw, ch});

  const uint32_t frameAt = VORN_HEADER_BYTES + 8;
  std::vector<uint8_t> file(frameAt);
  std::vector<uint8_t> frame(4);
  const std::vector<uint8_t> lumaBytes = luma.Bytes(), chromaBytes = chroma.Bytes();
  if (luma.w.overflow || chroma.w.overflow) {
    fprintf(stderr, "endcard_gen: the picture takes more than %u bytes\n", kFileBytes);
    return 1;
  }
  Put32(frame, 0, (uint32_t)(4 + lumaBytes.size()));
  frame.insert(frame.end(), lumaBytes.begin(), lumaBytes.end());
  frame.insert(frame.end(), chromaBytes.begin(), chromaBytes.end());
  if (frameAt + frame.size() > kFileBytes) {
    fprintf(stderr, "endcard_gen: the picture takes %zu bytes, more than %u\n", frameAt + frame.size(), kFileBytes);
    return 1;
  }
  frame.resize(kFileBytes - frameAt, 0);  // spare bytes after the planes
  file.insert(file.end(), frame.begin(), frame.end());
  // One key frame at 10 frames per second, no video flags, no tracks.
  const VornHeader hd = {{'V', 'R', 'N', 'i'}, kFileBytes - 8, 1, (uint32_t)frame.size(), 1, kW, kH, 10, 1, 0, 0};
  VornHeaderWrite(file.data(), &hd);
  Put32(file, VornIndexAt(&hd), frameAt | 1);  // frame 1, key
  Put32(file, VornIndexAt(&hd) + 4, kFileBytes);

  FILE* f = fopen(argv[1], "w");
  if (!f) return 1;
  fprintf(f, "// Made by endcard_gen.\n#include \"vornplay/endcard.h\"\n\nconst uint8_t kVornEndCard[] = {\n");
  for (size_t i = 0; i < file.size(); i++)
    fprintf(f, "%s0x%02x,%s", i % 16 ? "" : "  ", file[i], i % 16 == 15 ? "\n" : " ");
  fprintf(f, "};\nconst size_t kVornEndCardBytes = %zu;\n", file.size());
  return fclose(f) == 0 ? 0 : 1;
}
