// Makes the closing animation: 25 frames of 256 x 248 at 88 ms a frame, no
// sound, coded by the kit's Wender encoder, written as a C++ source of its
// bytes. The picture: rings around the middle whose colours cycle through
// the palette from frame to frame, the kit's name in the built-in font and
// a bar that sweeps along the bottom.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "platform/font.h"
#include "wendply/wendply.h"

namespace {

const int kW = WENDPLY_CLOSING_WIDTH, kH = WENDPLY_CLOSING_HEIGHT, kFrames = WENDPLY_CLOSING_FRAMES;
const int kRing = 16, kRings = 64;                // ring colours 16..79
const uint8_t kWhite = 255, kGold = 254, kBar = 253, kShade = 252;

void Text(std::vector<uint8_t>& idx, int y, const char* s, int scale, uint8_t colour) {
  std::vector<uint32_t> px((size_t)kW * kH, 0xFFFFFFFFu);
  int x = (kW - PlatTextWidth(s, scale) + scale) / 2;
  PlatTextDraw(px.data(), kW, kW, kH, x, y, s, scale, 0x00FFFFFFu, 0xFFFFFFFFu);
  for (size_t i = 0; i < px.size(); i++)
    if (px[i] == 0x00FFFFFFu) idx[i] = colour;
}

void Palette(int frame, uint8_t* pal) {
  memset(pal, 0, 768);
  for (int k = 0; k < kRings; k++) {
    // A hue wheel turned by the frame, darker towards the rim.
    double h = 2 * M_PI * ((k + frame * 3) % kRings) / kRings;
    double v = 0.35 + 0.5 * (1.0 - (double)k / kRings);
    uint8_t* e = pal + 3 * (kRing + k);
    e[0] = (uint8_t)(255 * v * (0.5 + 0.5 * cos(h)));
    e[1] = (uint8_t)(255 * v * (0.5 + 0.5 * cos(h - 2.0944)));
    e[2] = (uint8_t)(255 * v * (0.5 + 0.5 * cos(h + 2.0944)));
  }
  const uint8_t fixed[4][3] = {{40, 40, 48}, {255, 96, 32}, {255, 208, 64}, {255, 255, 255}};
  memcpy(pal + 3 * kShade, fixed, sizeof fixed);
}

void Frame(int frame, std::vector<uint8_t>& idx) {
  const double cx = kW / 2.0, cy = kH / 2.0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      double d = sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      int k = (int)(d / 2.2);
      idx[(size_t)y * kW + x] = (uint8_t)(kRing + (k < kRings ? k : kRings - 1));
    }
  // A dark band behind the lettering.
  for (int y = 92; y < 172; y++) memset(&idx[(size_t)y * kW + 16], kShade, kW - 32);
  Text(idx, 100, "KOR", 6, kWhite);
  Text(idx, 152, "wendply", 2, kGold);
  // The bar sweeps from left to right over the frames.
  int x1 = 16 + (kW - 32) * (frame + 1) / kFrames;
  for (int y = kH - 24; y < kH - 16; y++)
    for (int x = 16; x < x1; x++) idx[(size_t)y * kW + x] = kBar;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: closing_gen OUT.cpp\n");
    return 2;
  }
  std::string wdr = std::string(argv[1]) + ".wdr";
  WendMake* m = WendMakeOpen(wdr.c_str(), kW, kH, 88, 0, 0, 0, 1, nullptr);
  if (!m) {
    fprintf(stderr, "closing_gen: cannot make %s\n", wdr.c_str());
    return 1;
  }
  std::vector<uint8_t> idx((size_t)kW * kH);
  uint8_t pal[768];
  for (int f = 0; f < kFrames; f++) {
    Frame(f, idx);
    Palette(f, pal);
    if (!WendMakePutFrame(m, idx.data(), kW, pal)) {
      WendMakeClose(m, 1);
      fprintf(stderr, "closing_gen: frame %d was refused\n", f);
      return 1;
    }
  }
  if (!WendMakeClose(m, 0)) {
    fprintf(stderr, "closing_gen: %s was not written\n", wdr.c_str());
    return 1;
  }
  FILE* in = fopen(wdr.c_str(), "rb");
  if (!in) return 1;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(in);
  remove(wdr.c_str());
  // Written under a temporary name, renamed when complete.
  std::string tmp = std::string(argv[1]) + ".part";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) return 1;
  fprintf(f, "// Made by closing_gen.\n#include \"wendply/wendply.h\"\n\nconst uint8_t kWendPlayClosing[] = {\n");
  for (size_t i = 0; i < bytes.size(); i++)
    fprintf(f, "%s0x%02x,%s", i % 16 ? "" : "  ", bytes[i], i % 16 == 15 ? "\n" : " ");
  fprintf(f, "};\nconst uint32_t kWendPlayClosingBytes = %zu;\n", bytes.size());
  if (fclose(f) != 0 || rename(tmp.c_str(), argv[1]) != 0) {
    remove(tmp.c_str());
    return 1;
  }
  return 0;
}
