/*
 * Makes RGB test pictures for the encoder benches and turns them into BGRA clip frames.
 * BenchPhotoDraw paints a seeded landscape from layered value noise, then stamps hashed houses
 * over it. BenchPhotoLoad reads a file's first bytes and passes it either to libpng's simplified
 * reader or to libjpeg with a longjmp error handler. BenchPhotoFit area-averages a picture down
 * into a bounding box. BenchPhotoClipFrame picks one photo for each equal run of frames and
 * samples a moving, shrinking window of it bilinearly. Every picture uses the BenchPhoto layout:
 * three bytes a pixel, rows packed with no padding.
 */
#include "bench/vornmake/photo.h"

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <jpeglib.h>
#include <png.h>

#include "common/hash.h"

namespace {

// Hashes the lattice point mixed with the seed and keeps the low 16 bits, so the result is a
// repeatable value in 0..1 for each integer (x, y, seed).
float Lattice(int x, int y, uint32_t seed) { return (KorHash32((uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ seed) & 0xFFFF) / 65535.0f; }

// Returns a value in 0..1 interpolated between the four lattice corners around (x, y).
float ValueNoise(float x, float y, uint32_t seed) {
  int x0 = (int)floorf(x), y0 = (int)floorf(y);
  float fx = x - x0, fy = y - y0;
  // Smoothstep fade 3t² - 2t³, so the slope is zero at each lattice line and no creases show
  // between cells.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = Lattice(x0, y0, seed), b = Lattice(x0 + 1, y0, seed), c = Lattice(x0, y0 + 1, seed),
        d = Lattice(x0 + 1, y0 + 1, seed);
  // Bilinear blend: lerp a-b and c-d along x, then lerp the two results along y.
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Sums octaves with amplitudes 0.5, 0.25, and so on. With 4 octaves the result stays below 0.9375,
// and with 5 below 0.96875.
float Fbm(float x, float y, uint32_t seed, int octaves) {
  float v = 0, amp = 0.5f;
  for (int o = 0; o < octaves; o++) {
    // Each octave gets its own seed so that the layers are uncorrelated, and the frequency grows
    // by 2.03 rather than 2 so that lattice lines do not line up between octaves.
    v += amp * ValueNoise(x, y, seed + (uint32_t)o * 101);
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return v;
}

}  // namespace

BenchPhoto BenchPhotoDraw(uint32_t w, uint32_t h, uint32_t seed) {
  BenchPhoto s;
  s.w = w;
  s.h = h;
  s.rgb.assign((size_t)w * h * 3, 0);
  // Sky is above a hill line that wanders about a base at 42 % of the height.
  const float horizon = h * 0.42f;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      float r, g, b;
      // The hill line depends only on x. (Fbm - 0.5) * 2 lies in -1..0.875, so for h = 1200 the
      // line stays between rows 360 and 630.
      float hill = horizon + h * 0.12f * (Fbm(x / 180.0f, 0.5f, seed, 4) - 0.5f) * 2;
      if (y < hill) {
        // t runs from 0 at the top to about 1 at the hill, which fades the sky colour down its
        // height. Cloud noise below 0.55 counts as clear sky, and the part above it is stretched
        // by 2.5.
        float t = y / hill, cloud = Fbm(x / 90.0f, y / 45.0f, seed + 7, 5);
        cloud = cloud > 0.55f ? (cloud - 0.55f) * 2.5f : 0;
        r = 90 + 80 * t + 150 * cloud;
        g = 140 + 60 * t + 120 * cloud;
        b = 230 - 20 * t + 25 * cloud;
      } else {
        // Ground is mid-scale noise plus one lattice value for every pixel. That grain gives fine
        // texture that is hard to encode.
        float n = Fbm(x / 60.0f, y / 60.0f, seed + 3, 5), grain = Lattice((int)x, (int)y, seed + 11);
        r = 60 + 70 * n + 30 * grain;
        g = 110 + 80 * n + 40 * grain;
        b = 40 + 30 * n + 20 * grain;
        // Lakes appear only in the lowest 22 % of rows, where a broad noise field exceeds 0.55.
        // They replace the ground colour with blue plus a ±12 sine ripple.
        if (y > h * 0.78f && Fbm(x / 300.0f, y / 80.0f, seed + 5, 3) > 0.55f) {  // a lake
          float ripple = sinf(x * 0.15f + y * 0.9f) * 12;
          r = 40 + ripple;
          g = 80 + ripple;
          b = 150 + ripple;
        }
      }
      uint8_t* p = &s.rgb[((size_t)y * w + x) * 3];
      // Cloud and grain terms can push a channel past 255, so each channel is clamped before
      // narrowing to a byte.
      p[0] = (uint8_t)std::clamp(r, 0.0f, 255.0f);
      p[1] = (uint8_t)std::clamp(g, 0.0f, 255.0f);
      p[2] = (uint8_t)std::clamp(b, 0.0f, 255.0f);
    }
  // Houses: walls, roofs and windows.
  for (int i = 0; i < 40; i++) {
    // One hash per house supplies every parameter from different bit ranges: width 30..99, height
    // 25..84, and the wall colour.
    uint32_t hs = KorHash32(seed * 977 + (uint32_t)i);
    int bw = 30 + (int)(hs % 70), bh = 25 + (int)((hs >> 8) % 60);
    // bx < w - bw, so a wall never crosses the right edge. by starts at the horizon and may fall
    // up to 45 % of the height below it, so rows are clipped at h below.
    int bx = (int)((hs >> 16) % (w - (uint32_t)bw)), by = (int)(horizon + (KorHash32(hs) % (uint32_t)(h * 0.45f)));
    uint8_t wall[3] = {(uint8_t)(150 + hs % 100), (uint8_t)(120 + (hs >> 4) % 90), (uint8_t)(90 + (hs >> 12) % 80)};
    for (int y = by; y < by + bh && y < (int)h; y++)
      for (int x = bx; x < bx + bw; x++) {
        uint8_t* p = &s.rgb[((size_t)y * w + (uint32_t)x) * 3];
        // Windows repeat every 12 columns and every 14 rows: columns 4..8 and rows 5..10 of each
        // tile. That gives the sharp edges the benches want.
        bool window = ((x - bx) % 12 > 3 && (x - bx) % 12 < 9 && (y - by) % 14 > 4 && (y - by) % 14 < 11);
        // Window pixels get 40, 70, 100 (dark blue in RGB order), and all other pixels get the
        // house's wall colour.
        for (int c = 0; c < 3; c++) p[c] = window ? (uint8_t)(40 + 30 * c) : wall[c];
      }
    // The roof occupies up to bw / 3 rows above the wall. Its inset grows by 1.5 pixels per row
    // upward, so the roof is a triangle. For bw = 60 it has 20 rows, and the top row is inset 30
    // on each side, which leaves it empty.
    for (int y = by - bw / 3; y < by && y >= 0; y++) {  // roof
      int half = (by - y) * 3 / 2;
      for (int x = bx + half; x < bx + bw - half; x++) {
        uint8_t* p = &s.rgb[((size_t)y * w + (uint32_t)x) * 3];
        p[0] = 170;
        p[1] = 50;
        p[2] = 40;
      }
    }
  }
  return s;
}

namespace {

// mgr must stay the first member. libjpeg hands back only the jpeg_error_mgr pointer, and JpegFail
// casts that pointer to the whole struct.
struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's default error_exit. It formats the message into text and jumps back
// to the setjmp in LoadJpeg, so the call that failed never returns.
void JpegFail(j_common_ptr c) {
  JpegErr* e = (JpegErr*)c->err;
  (*c->err->format_message)(c, e->text);
  longjmp(e->jump, 1);
}

// Rows go straight into out (nothing that lives across the jump is a local
// changed after setjmp).
bool LoadJpeg(FILE* f, BenchPhoto* out, std::string* error) {
  JpegErr err;
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.text[0] = 0;
  // Nonzero only when JpegFail has jumped here. The decompressor is destroyed and libjpeg's
  // message becomes the error.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    *error = err.text;
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  // Asks libjpeg to convert to RGB. This must be set after the header is read and before
  // decompression starts.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  if (d.output_components != 3 || !d.output_width || !d.output_height ||
      (uint64_t)d.output_width * d.output_height > 1ull << 28) {
    jpeg_destroy_decompress(&d);
    *error = "unusable picture size";
    return false;
  }
  out->w = d.output_width;
  out->h = d.output_height;
  out->rgb.assign((size_t)out->w * out->h * 3, 0);
  while (d.output_scanline < d.output_height) {
    // output_scanline is the next row libjpeg will produce, so each row is decoded straight into
    // its place in out.
    JSAMPROW row = &out->rgb[(size_t)d.output_scanline * out->w * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

bool LoadPng(const std::string& path, BenchPhoto* out, std::string* error) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    *error = img.message;
    return false;
  }
  // Asks libpng to convert any source format to 8-bit RGB. The size passed to PNG_IMAGE_SIZE below
  // is then width * 3 * height.
  img.format = PNG_FORMAT_RGB;
  if ((uint64_t)img.width * img.height > 1ull << 28) {
    png_image_free(&img);
    *error = "too large";
    return false;
  }
  out->w = img.width;
  out->h = img.height;
  out->rgb.assign(PNG_IMAGE_SIZE(img), 0);
  // A row stride of 0 means packed rows, and the null background and colormap need no extra
  // buffers.
  if (!png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr)) {
    *error = img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}

}  // namespace

bool BenchPhotoLoad(const std::string& path, BenchPhoto* out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open";
    return false;
  }
  // Only the first 8 bytes are read. The file is closed straight away, because each loader opens
  // it again.
  uint8_t magic[8] = {0};
  const size_t got = fread(magic, 1, sizeof magic, f);
  fclose(f);
  // The got checks stop a short file from matching on the zero bytes left in magic.
  if (got >= 8 && !png_sig_cmp(magic, 0, 8)) return LoadPng(path, out, error);
  // FF D8 FF begins every JPEG stream. The file is reopened so that libjpeg reads from byte 0.
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    f = fopen(path.c_str(), "rb");
    if (!f) {
      *error = "cannot open";
      return false;
    }
    const bool ok = LoadJpeg(f, out, error);
    fclose(f);
    return ok;
  }
  *error = "neither PNG nor JPEG";
  return false;
}

BenchPhoto BenchPhotoFit(const BenchPhoto& p, uint32_t w, uint32_t h) {
  if (p.w <= w && p.h <= h) return p;
  // s is the larger of the two reduction ratios, so both sides fit. For example, 4000 x 3000 into
  // 1280 x 720 gives s = 4.167 and an output of 960 x 720.
  const double s = std::max((double)p.w / w, (double)p.h / h);
  BenchPhoto o;
  o.w = std::max(1u, (uint32_t)(p.w / s));
  o.h = std::max(1u, (uint32_t)(p.h / s));
  o.rgb.assign((size_t)o.w * o.h * 3, 0);
  for (uint32_t y = 0; y < o.h; y++) {
    // Output row y averages source rows [y·s, (y+1)·s), with at least one row and never past the
    // last source row. The same holds for columns below.
    const uint32_t y0 = (uint32_t)(y * s), y1 = std::min(p.h, std::max(y0 + 1, (uint32_t)((y + 1) * s)));
    for (uint32_t x = 0; x < o.w; x++) {
      const uint32_t x0 = (uint32_t)(x * s), x1 = std::min(p.w, std::max(x0 + 1, (uint32_t)((x + 1) * s)));
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t yy = y0; yy < y1; yy++)
        for (uint32_t xx = x0; xx < x1; xx++)
          for (int c = 0; c < 3; c++) sum[c] += p.rgb[((size_t)yy * p.w + xx) * 3 + c];
      const uint32_t n = (y1 - y0) * (x1 - x0);
      // Rounded average: adding n / 2 before dividing rounds to nearest instead of down.
      for (int c = 0; c < 3; c++) o.rgb[((size_t)y * o.w + x) * 3 + c] = (uint8_t)((sum[c] + n / 2) / n);
    }
  }
  return o;
}

void BenchPhotoClipFrame(const std::vector<BenchPhoto>& photos, uint32_t w, uint32_t h, uint32_t t,
                         uint32_t frames, uint8_t* bgra) {
  const uint32_t n = (uint32_t)photos.size();
  // k is the photo shown at frame t, capped at the last photo. photos must not be empty.
  const uint32_t k = std::min(n - 1, t * n / std::max(frames, 1u));
  // first and last bound the frames of shot k, using ceil(k·frames / n). For frames = 10 and n =
  // 3, shot 1 covers frames 4..6. There u = (t - 4) / 2, so it runs 0, 0.5, 1.
  const uint32_t first = (k * frames + n - 1) / n, last = ((k + 1) * frames + n - 1) / n;
  const float u = last - first > 1 ? (float)(t - first) / (float)(last - first - 1) : 0;  // 0..1 within the shot
  const BenchPhoto& p = photos[k];
  // The window: the largest of the frame's aspect within the photo, shrunk
  // from 85 % to 70 % of it while its centre moves across the spare width
  // (left to right, then right to left on the next photo).
  const float fit = std::min((float)p.w / w, (float)p.h / h);
  const float scale = fit * (0.85f - 0.15f * u);  // photo pixels per frame pixel
  const float vw = w * scale, vh = h * scale;
  // Even shots pan left to right and odd shots right to left. The window centre moves between 10 %
  // and 90 % of the spare width and sinks from 30 % to 70 % of the spare height.
  const float pan = k % 2 ? 1 - u : u;
  const float left = (p.w - vw) * (0.1f + 0.8f * pan), top = (p.h - vh) * (0.3f + 0.4f * u);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      // Maps the centre of frame pixel x into the photo. The clamp at p.w - 1.001 keeps x0 at most
      // p.w - 2, and the min below covers a photo only one pixel wide.
      const float sx = std::clamp(left + (x + 0.5f) * scale - 0.5f, 0.0f, (float)p.w - 1.001f);
      const float sy = std::clamp(top + (y + 0.5f) * scale - 0.5f, 0.0f, (float)p.h - 1.001f);
      const uint32_t x0 = (uint32_t)sx, y0 = (uint32_t)sy;
      const uint32_t x1 = std::min(x0 + 1, p.w - 1), y1 = std::min(y0 + 1, p.h - 1);
      const float fx = sx - x0, fy = sy - y0;
      const uint8_t* a = &p.rgb[((size_t)y0 * p.w + x0) * 3];
      const uint8_t* b = &p.rgb[((size_t)y0 * p.w + x1) * 3];
      const uint8_t* c = &p.rgb[((size_t)y1 * p.w + x0) * 3];
      const uint8_t* d = &p.rgb[((size_t)y1 * p.w + x1) * 3];
      uint8_t* o = bgra + ((size_t)y * w + x) * 4;
      for (int ch = 0; ch < 3; ch++) {
        const float top_ = a[ch] + (b[ch] - a[ch]) * fx, bottom = c[ch] + (d[ch] - c[ch]) * fx;
        // Writes channel ch to 2 - ch, turning the photo's RGB into the frame's BGR, and rounds
        // the blend.
        o[2 - ch] = (uint8_t)(top_ + (bottom - top_) * fy + 0.5f);
      }
      o[3] = 255;
    }
}
