// Fixtures of today's codings.
#include "media_files.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_util.h"

bool TestHaveTool(const char* tool) {
  const std::string c = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(c.c_str()) == 0;
}

bool TestRun(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool TestWriteY4m(const std::string& name, uint32_t w, uint32_t h, uint32_t frames, uint32_t fps) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "YUV4MPEG2 W%u H%u F%u:1 Ip A1:1 C420jpeg\n", w, h, fps);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (uint32_t n = 0; n < frames; n++) {
    const TestPicture p = TestPattern(w, h, n);
    std::vector<uint8_t> y(w * h), u(cw * ch), v(cw * ch);
    for (uint32_t i = 0; i < w * h; i++) {
      const double b = p.bgrx[4 * i], g = p.bgrx[4 * i + 1], r = p.bgrx[4 * i + 2];
      y[i] = (uint8_t)lrint(16 + (0.299 * r + 0.587 * g + 0.114 * b) * 219 / 255);
    }
    for (uint32_t cy = 0; cy < ch; cy++)
      for (uint32_t cx = 0; cx < cw; cx++) {
        const uint8_t* q = &p.bgrx[4 * ((size_t)(2 * cy) * w + 2 * cx)];
        const double b = q[0], g = q[1], r = q[2], l = 0.299 * r + 0.587 * g + 0.114 * b;
        u[cy * cw + cx] = (uint8_t)lrint(128 + (b - l) / 1.772 * 224 / 255);
        v[cy * cw + cx] = (uint8_t)lrint(128 + (r - l) / 1.402 * 224 / 255);
      }
    fputs("FRAME\n", f);
    fwrite(y.data(), 1, y.size(), f);
    fwrite(u.data(), 1, u.size(), f);
    fwrite(v.data(), 1, v.size(), f);
  }
  return fclose(f) == 0;
}

bool TestReadIvf(const std::string& name, std::vector<std::vector<uint8_t>>* frames, uint32_t* codec) {
  const std::vector<unsigned char> d = TestReadFile(name);
  if (d.size() < 32 || memcmp(d.data(), "DKIF", 4)) return false;
  *codec = (uint32_t)d[8] << 24 | (uint32_t)d[9] << 16 | (uint32_t)d[10] << 8 | d[11];
  size_t at = d[6] | d[7] << 8;
  frames->clear();
  while (at + 12 <= d.size()) {
    const uint32_t n = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
    at += 12;
    if (n > d.size() - at) return false;
    frames->emplace_back(d.begin() + at, d.begin() + at + n);
    at += n;
  }
  return true;
}

std::vector<TestPicture> TestI420ToPictures(const std::string& raw, uint32_t w, uint32_t h, int matrix) {
  const std::vector<unsigned char> d = TestReadFile(raw);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t frame = (size_t)w * h + 2 * (size_t)cw * ch;
  const double kr = matrix == 709 ? 0.2126 : 0.299, kb = matrix == 709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  std::vector<TestPicture> out;
  for (size_t at = 0; at + frame <= d.size(); at += frame) {
    TestPicture p;
    p.width = w, p.height = h;
    p.bgrx.resize((size_t)w * h * 4);
    const unsigned char *ys = &d[at], *us = ys + (size_t)w * h, *vs = us + (size_t)cw * ch;
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        const double l = (ys[y * w + x] - 16) * 255.0 / 219;
        const double cb = (us[y / 2 * cw + x / 2] - 128) * 255.0 / 224, cr = (vs[y / 2 * cw + x / 2] - 128) * 255.0 / 224;
        const double r = l + 2 * (1 - kr) * cr, b = l + 2 * (1 - kb) * cb;
        const double g = (l - kr * r - kb * b) / kg;
        uint8_t* o = &p.bgrx[4 * ((size_t)y * w + x)];
        const double c[3] = {b, g, r};
        for (int i = 0; i < 3; i++) o[i] = (uint8_t)(c[i] < 0 ? 0 : c[i] > 255 ? 255 : lrint(c[i]));
        o[3] = 255;
      }
    out.push_back(p);
  }
  return out;
}

int TestMaxDiff(const uint8_t* a, int32_t pitchA, const TestPicture& b) {
  int most = 0;
  for (uint32_t y = 0; y < b.height; y++)
    for (uint32_t x = 0; x < b.width; x++)
      for (int c = 0; c < 3; c++) {
        const int d = abs((int)a[(size_t)y * pitchA + 4 * x + c] - (int)b.bgrx[4 * ((size_t)y * b.width + x) + c]);
        if (d > most) most = d;
      }
  return most;
}
