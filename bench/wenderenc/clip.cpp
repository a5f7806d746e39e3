/*
 * Builds the two bench clips as palette-indexed frames that share one palette. The natural clip
 * evaluates a procedural landscape at every pixel through seeded value noise. It then rounds each
 * colour to a fixed 3-3-2 bit palette index. The cartoon clip paints flat areas from a 16-entry
 * palette, each layer over the last: sky and ground, hills, sun, characters, caption band. Each
 * frame is built from scratch, and the frame number alone drives the motion.
 */
#include "bench/wenderenc/clip.h"

#include <math.h>

namespace {

// Smooth value noise: a lattice of random values, interpolated.
struct Noise {
  uint32_t seed;
  float At(int x, int y) const {
    // Mixes the lattice point and the seed into a hash and scales its low 16 bits to 0..1. The
    // same point and seed always give the same value, so every run draws identical frames.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
  }
  float Smooth(float x, float y) const {
    const int ix = (int)floorf(x), iy = (int)floorf(y);
    float fx = x - ix, fy = y - iy;
    // The smoothstep curve 3t² - 2t³ flattens the slope at lattice points: 0.5 stays 0.5, and 0.25
    // becomes 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = At(ix, iy), b = At(ix + 1, iy), c = At(ix, iy + 1), d = At(ix + 1, iy + 1);
    // Bilinear blend of the four corners written as one polynomial: it gives a at fx = fy = 0 and
    // d at fx = fy = 1.
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
  }
  float Octaves(float x, float y, int n) const {
    float v = 0, amp = 0.5f, f = 1;
    // Each octave halves the amplitude and doubles the frequency, so the result stays below 1 -
    // 2^-n; for n = 4 the top is 0.9375.
    for (int i = 0; i < n; i++, amp *= 0.5f, f *= 2) v += amp * Smooth(x * f, y * f);
    return v;
  }
};

// A landscape "photograph": sky, hills, a lake, fields with texture.
void Photo(float u, float v, float* rgb) {
  // Static, so the three noise fields are built once; their different seeds make them independent.
  static const Noise n{7}, m{11}, t{23};
  // The horizon varies only with u, so it is a wavy line from 0.42 to at most 0.42 + 0.08 × 0.9375
  // = 0.495.
  const float horizon = 0.42f + 0.08f * n.Octaves(u * 3, 0.5f, 4);
  if (v < horizon) {
    const float cloud = m.Octaves(u * 6, v * 10, 5);
    // Only noise above 0.55 counts as cloud, and the excess is tripled so cloud brightening starts
    // from 0.
    const float c = cloud > 0.55f ? (cloud - 0.55f) * 3 : 0;
    rgb[0] = 90 + 80 * v + 150 * c, rgb[1] = 140 + 70 * v + 110 * c, rgb[2] = 230 - 20 * v + 25 * c;
  } else if (v > 0.7f && u > 0.3f && u < 0.75f) {
    const float ripple = t.Octaves(u * 40, v * 120, 3);
    rgb[0] = 40 + 40 * ripple, rgb[1] = 80 + 60 * ripple, rgb[2] = 120 + 70 * ripple;
  } else {
    const float field = n.Octaves(u * 8, v * 8, 6), grain = t.Octaves(u * 200, v * 200, 2);
    // Sums can pass 255 or fall outside the channel range; Clamp bounds them before quantising.
    rgb[0] = 60 + 120 * field + 40 * grain, rgb[1] = 90 + 110 * field + 30 * grain,
    rgb[2] = 30 + 40 * field + 20 * grain;
  }
}

uint8_t Clamp(float v) { return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)lrintf(v); }

}  // namespace

BenchClip BenchNatural(uint32_t width, uint32_t height, uint32_t frames) {
  // 768 bytes hold 256 red, green, blue triples.
  BenchClip c{width, height, std::vector<uint8_t>(768), {}};
  // 8 x 8 x 4 levels of red, green and blue.
  for (int i = 0; i < 256; i++) {
    // Red comes from the top 3 index bits, green from the middle 3 and blue from the low 2, e.g.
    // green level 3 is 3 × 255 / 7 = 109.
    c.palette[3 * i] = (uint8_t)((i >> 5) * 255 / 7);
    c.palette[3 * i + 1] = (uint8_t)((i >> 2 & 7) * 255 / 7);
    c.palette[3 * i + 2] = (uint8_t)((i & 3) * 255 / 3);
  }
  for (uint32_t f = 0; f < frames; f++) {
    std::vector<uint8_t> px((size_t)width * height);
    // Panning right and zooming in slowly.
    const float zoom = 1.0f + 0.3f * f / (frames ? frames : 1);
    const float pan = 0.0015f * f;
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        // The view is 0.6 / zoom wide, centred on 0.4 + pan: at frame 0, x = 0 gives u = 0.1 and
        // the right edge 0.7.
        const float u = 0.1f + pan + ((float)x / width - 0.5f) / zoom * 0.6f + 0.3f;
        // The view is 0.8 / zoom tall around 0.5: at frame 0 it runs from 0.1 to 0.9.
        const float v = 0.5f + ((float)y / height - 0.5f) / zoom * 0.8f;
        float rgb[3];
        Photo(u, v, rgb);
        // Rounds 0..255 to 7 levels (3 for blue) to match the palette: 200 gives (1400 + 127) /
        // 255 = 5.
        const uint32_t r = (Clamp(rgb[0]) * 7 + 127) / 255, g = (Clamp(rgb[1]) * 7 + 127) / 255,
                       b = (Clamp(rgb[2]) * 3 + 127) / 255;
        px[(size_t)y * width + x] = (uint8_t)(r << 5 | g << 2 | b);
      }
    c.frames.push_back(std::move(px));
  }
  return c;
}

BenchClip BenchCartoon(uint32_t width, uint32_t height, uint32_t frames) {
  BenchClip c{width, height, std::vector<uint8_t>(768), {}};
  // Only entries 0..15 are set; the rest of the palette stays zero from the vector's construction.
  static const uint8_t kColours[16][3] = {{0, 0, 0},       {255, 255, 255}, {110, 190, 255}, {80, 170, 60},
                                          {240, 200, 40},  {220, 60, 50},   {60, 80, 200},   {250, 140, 30},
                                          {140, 90, 40},   {180, 180, 180}, {255, 150, 200}, {40, 120, 40},
                                          {90, 40, 120},   {250, 240, 200}, {30, 30, 80},    {200, 230, 255}};
  for (int i = 0; i < 16; i++)
    for (int k = 0; k < 3; k++) c.palette[3 * i + k] = kColours[i][k];
  for (uint32_t f = 0; f < frames; f++) {
    std::vector<uint8_t> px((size_t)width * height);
    // Rows above two-thirds of the height get sky index 2, the rest grass index 3.
    const uint32_t ground = height * 2 / 3;
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) px[(size_t)y * width + x] = y < ground ? 2 : 3;
    // Hills scrolling slowly, a sun, characters with outlines.
    for (uint32_t x = 0; x < width; x++) {
      // Hill height runs from 5 to 35 pixels; adding f to x shifts the wave one pixel a frame, so
      // the hills scroll left.
      const float h = 20 + 15 * sinf((x + f) * 0.03f);
      for (uint32_t y = (uint32_t)(ground - h); y < ground; y++) px[(size_t)y * width + x] = 11;
    }
    // Fills an ellipse, clipped to the frame. Pixels whose normalised distance lies in (0.8, 1]
    // get index 0, drawing a black outline ring.
    auto ellipse = [&](float cx, float cy, float rx, float ry, uint8_t fill) {
      for (int y = (int)(cy - ry - 1); y <= (int)(cy + ry + 1); y++)
        for (int x = (int)(cx - rx - 1); x <= (int)(cx + rx + 1); x++) {
          if (x < 0 || y < 0 || x >= (int)width || y >= (int)height) continue;
          const float d = (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry);
          if (d <= 1) px[(size_t)y * width + x] = d > 0.8f ? 0 : fill;
        }
    };
    ellipse(width * 0.8f, height * 0.15f, 18, 18, 4);
    for (int k = 0; k < 4; k++) {
      // Character k moves 1.5 + 0.5k pixels a frame and wraps over width + 40, so x runs from -20
      // to width + 20 and enters from off-screen.
      const float x = fmodf(30.0f + k * 80 + f * (1.5f + k * 0.5f), (float)width + 40) - 20;
      // Each character bobs 6 pixels up and down, with its phase offset by k.
      const float y = ground - 25 + 6 * sinf(f * 0.3f + k);
      ellipse(x, y, 14, 20, (uint8_t)(5 + k));
      // The head sits 26 pixels above the body centre.
      ellipse(x, y - 26, 9, 9, 13);
    }
    // A caption band.
    for (uint32_t y = height - 20; y < height - 8; y++)
      for (uint32_t x = 8; x < width - 8; x++)
        px[(size_t)y * width + x] = ((x / 3 + y / 2 + f / 10) % 7 < 2) ? 1 : 14;
    c.frames.push_back(std::move(px));
  }
  return c;
}
