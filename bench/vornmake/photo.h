// Photographs for the encoder benches: drawn (landscapes with sky, clouds,
// textured hills, lakes and houses with sharp edges) or read from PNG and
// JPEG files, and clips that pan and zoom slowly across them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Red, green, blue; 3 bytes a pixel, rows w * 3 bytes apart.
struct BenchPhoto {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// A drawn photograph; seed varies the landscape.
BenchPhoto BenchPhotoDraw(uint32_t w, uint32_t h, uint32_t seed);

// Reads a PNG or JPEG file. False with error set when it cannot.
bool BenchPhotoLoad(const std::string& path, BenchPhoto* out, std::string* error);

// The photo reduced by area averaging so that it is at most w x h (aspect
// kept); a smaller photo stays as it is.
BenchPhoto BenchPhotoFit(const BenchPhoto& p, uint32_t w, uint32_t h);

// Frame t of a clip of `frames` frames, w x h pixels (blue, green, red,
// alpha): each photo in turn for an equal share of the frames (hard cuts
// between them), seen through a window that pans across it and zooms in
// slowly.
void BenchPhotoClipFrame(const std::vector<BenchPhoto>& photos, uint32_t w, uint32_t h, uint32_t t,
                         uint32_t frames, uint8_t* bgra);
