/*
 * Generates synthetic clips and sound for the encoder tests, fixed by their arguments. TestCartoon
 * draws moving flat rectangles, a scrolling two-colour band and a grain corner over a background
 * of colour 17, with one palette change halfway. TestNatural renders a smooth panned texture into
 * a colour-cube palette. TestSoundFile writes generated sound to a WAV file and returns its sample
 * bytes. TestShown predicts the palette a decoder reports after 6-bit storage.
 */
#include "clips.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "sound_signals.h"
#include "test_util.h"

std::vector<TestFrame> TestCartoon(uint32_t width, uint32_t height, uint32_t frames, uint32_t seed) {
  std::vector<TestFrame> out(frames);
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 256; i++) {
    pal[3 * i] = (uint8_t)(i * 37 + seed * 11);
    pal[3 * i + 1] = (uint8_t)(i * 91 + 7);
    pal[3 * i + 2] = (uint8_t)(255 - i);
  }
  // A linear congruential generator; next yields the top 24 bits of each state, drawn by shapes
  // then grain in order, so a seed fixes the frames.
  uint32_t rnd = seed * 2654435761u + 3;
  auto next = [&] { return rnd = rnd * 1664525u + 1013904223u, rnd >> 8; };
  struct Shape {
    int x, y, w, h, dx, dy;
    uint8_t colour;
  } shapes[6];
  for (Shape& s : shapes) {
    // Width and height must be nonzero for these moduli; shapes move −3..3 and −2..2 pixels a
    // frame.
    s.w = 4 + (int)(next() % (width / 2 + 1));
    s.h = 4 + (int)(next() % (height / 2 + 1));
    s.x = (int)(next() % width);
    s.y = (int)(next() % height);
    s.dx = (int)(next() % 7) - 3;
    s.dy = (int)(next() % 5) - 2;
    s.colour = (uint8_t)(next() % 256);
  }
  for (uint32_t f = 0; f < frames; f++) {
    TestFrame& t = out[f];
    t.pixels.assign((size_t)width * height, 17);
    // A palette change half way: a few entries move.
    if (f == frames / 2 && frames > 2)
      for (int i = 40; i < 60; i++) pal[3 * i] ^= 0x5A;
    // pal keeps the change, so frames from frames/2 on differ from earlier ones: 12 frames change
    // at frame 6.
    t.palette = pal;
    for (const Shape& s : shapes) {
      // Positions grow linearly with f; off-picture pixels are dropped and later shapes paint over
      // earlier ones.
      const int x0 = s.x + s.dx * (int)f, y0 = s.y + s.dy * (int)f;
      for (int y = y0; y < y0 + s.h; y++)
        for (int x = x0; x < x0 + s.w; x++)
          if (x >= 0 && y >= 0 && x < (int)width && y < (int)height) t.pixels[(size_t)y * width + x] = s.colour;
    }
    // Lettering: two colours in a band that scrolls.
    for (uint32_t y = height / 3; y < height / 3 + 8 && y < height; y++)
      for (uint32_t x = 0; x < width; x++)
        t.pixels[(size_t)y * width + x] = ((x + f * 2) * 7 ^ y * 13) % 11 < 4 ? 200 : 3;
    // A corner of grain that changes each frame.
    for (uint32_t y = 0; y < height / 5; y++)
      for (uint32_t x = 0; x < width / 5; x++) t.pixels[(size_t)y * width + x] = (uint8_t)(next() % 256);
  }
  return out;
}

std::vector<TestFrame> TestNatural(uint32_t width, uint32_t height, uint32_t frames, int dx, int dy,
                                   uint32_t seed) {
  // 6 x 7 x 6 colour cube and four greys.
  std::vector<uint8_t> pal(768);
  int n = 0;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 7; g++)
      for (int b = 0; b < 6; b++, n++) {
        pal[3 * n] = (uint8_t)(r * 51);
        pal[3 * n + 1] = (uint8_t)(g * 42);
        pal[3 * n + 2] = (uint8_t)(b * 51);
      }
  // Greys at 32, 96, 160 and 224 fill entries 252-255.
  for (; n < 256; n++) pal[3 * n] = pal[3 * n + 1] = pal[3 * n + 2] = (uint8_t)(64 * (n - 252) + 32);
  std::vector<TestFrame> out(frames);
  for (uint32_t f = 0; f < frames; f++) {
    TestFrame& t = out[f];
    t.palette = pal;
    t.pixels.resize((size_t)width * height);
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        // Frame f at (x, y) samples frame 0's texture at (x + dx·f, y + dy·f), so the picture pans
        // and its grain moves with it.
        const double u = (double)x + dx * (double)f, v = (double)y + dy * (double)f;
        const double a = sin(u * 0.031 + seed) + sin(v * 0.043) + 0.5 * sin((u + v) * 0.11);
        const double b = cos(u * 0.017 - v * 0.029 + seed) + 0.3 * sin(u * 0.2) * cos(v * 0.23);
        // A little grain that moves with the picture.
        const uint32_t h = ((uint32_t)(int)u * 73856093u) ^ ((uint32_t)(int)v * 19349663u) ^ seed;
        const double grain = ((h >> 7) % 64) / 64.0 - 0.5;
        const int r = (int)lround(2.5 + 1.2 * a + 0.6 * grain), g = (int)lround(3 + 1.5 * b + 0.6 * grain),
                  bl = (int)lround(2.5 + 1.2 * (a - b) / 2 + 0.6 * grain);
        auto clamp = [](int c, int hi) { return c < 0 ? 0 : c > hi ? hi : c; };
        // Clamped levels index the cube as r·42 + g·6 + b, at most 251, so the greys never appear.
        t.pixels[(size_t)y * width + x] = (uint8_t)(clamp(r, 5) * 42 + clamp(g, 6) * 6 + clamp(bl, 5));
      }
  }
  return out;
}

std::vector<uint8_t> TestSoundFile(const std::string& path, uint32_t rate, uint32_t channels, uint32_t bits,
                                   uint32_t frames, uint32_t seed) {
  // Odd seeds give chords, even seeds noise bursts.
  const std::vector<int16_t> s = MakeSound(seed & 1 ? SOUND_CHORDS : SOUND_NOISE_BURSTS, rate, channels, frames, seed);
  std::vector<uint8_t> d;
  for (int16_t v : s) {
    if (bits == 16) {
      d.push_back((uint8_t)v);
      d.push_back((uint8_t)(v >> 8));
    } else {
      // 8-bit samples keep the high byte, offset by 128 to unsigned.
      d.push_back((uint8_t)((v >> 8) + 128));
    }
  }
  const std::vector<uint8_t> w = TestMakeWav(rate, channels, bits, d);
  TestWriteFile(path, w.data(), w.size());
  return d;
}

std::vector<uint8_t> TestShown(const std::vector<uint8_t>& pal) {
  std::vector<uint8_t> out(768);
  for (int i = 0; i < 768; i++) {
    int best = 0;
    for (int c = 0; c < 64; c++)
      if (abs(c * 4 + c / 16 - pal[i]) < abs(best * 4 + best / 16 - pal[i])) best = c;
    out[i] = (uint8_t)(best * 4 + best / 16);
  }
  return out;
}
