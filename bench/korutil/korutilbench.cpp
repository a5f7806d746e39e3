// korutilbench: Motion-JPEG AVI reading speed. A 640 x 480 AVI of JPEG
// frames is made in a temporary folder; each run decodes every frame to
// 32 bits through the AVI reader, and the same JPEGs from memory through
// libjpeg-turbo alone (one reused decompressor, the same output format).
// Runs alternate; the medians are printed as frames per second, with their
// ratio.
//
// usage: korutilbench [--frames N] [--runs N] [--vectors DIR (ignored)]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korutil/avi.h"
#include "korutil/aviwrite.h"
#include "korutil/jpegframe.h"
#include "korutil/korutil.h"
#include "platform/plat.h"

// Times decoding of one Motion-JPEG AVI two ways over the same compressed frames: through the
// kit's AVI reader (AviVideoGet), and through a libjpeg-turbo decompressor driven directly. main
// encodes eight distinct pictures with Frame and Jpeg, writes them in rotation into a temporary
// AVI, and then in each run times the reader pass and the direct pass back to back into one shared
// 32-bit buffer. Median reduces each list of frames per second, and the AVI is deleted before the
// figures are printed.
static const uint32_t kWidth = 640, kHeight = 480;

// Monotonic wall-clock seconds; only differences between two calls are used, so the clock's origin
// does not matter.
static double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A frame with smooth areas, edges and noise, so that the JPEGs have the
// size of camera pictures at quality 85.
static std::vector<uint8_t> Frame(uint32_t n) {
  std::vector<uint8_t> p((size_t)kWidth * kHeight * 3);
  // The seed depends on n, so each frame gets different noise: frame 0 starts at 1, frame 1 at
  // 7920.
  uint32_t seed = n * 7919 + 1;
  for (uint32_t y = 0; y < kHeight; y++)
    for (uint32_t x = 0; x < kWidth; x++) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits of the seed minus 8 give noise in -8..7.
      const int noise = (int)(seed >> 28) - 8;
      // The differences are unsigned and may wrap, but their squares modulo 2^32 are still exact.
      // For example x = 300, n = 0 gives 2^32 - 20, whose square wraps to 400.
      const bool disc = (x - 320 - n * 4) * (x - 320 - n * 4) + (y - 240) * (y - 240) < 120 * 120;
      uint8_t* o = &p[((size_t)y * kWidth + x) * 3];
      o[0] = (uint8_t)std::clamp((int)(x * 255 / kWidth) + noise, 0, 255);
      o[1] = (uint8_t)std::clamp((disc ? 200 : (int)(y * 255 / kHeight)) + noise, 0, 255);
      // 16-pixel checker cells that swap between even and odd frames give the JPEGs sharp edges.
      o[2] = (uint8_t)std::clamp((int)(((x / 16 + y / 16 + n) & 1) ? 180 : 60) + noise, 0, 255);
    }
  return p;
}

static std::vector<uint8_t> Jpeg(const std::vector<uint8_t>& bgr) {
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // The encoder allocates the output; it is copied into the vector and released with korfree.
  if (!JpegFrameEncode(bgr.data(), (int32_t)kWidth * 3, 24, kWidth, kHeight, 85, &out, &size)) return {};
  std::vector<uint8_t> v(out, out + size);
  korfree(out);
  return v;
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper middle value: with 4 runs it is the third smallest.
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  uint32_t frames = 60, runs = 7;
  // Each flag consumes its value with ++i. A flag given last with no value is ignored, and
  // --vectors skips its argument.
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = (uint32_t)atoi(argv[++i]);
    else if (!strcmp(argv[i], "--vectors") && i + 1 < argc) ++i;
  }
  // atoi gives 0 for text that is not a number, so such a value ends the program here.
  if (!frames || !runs) return 1;
  char tmp[256];
  PlatTempDir(tmp, sizeof tmp);
  // The process id keeps simultaneous runs from writing to the same file.
  const std::string name = std::string(tmp) + "korutilbench_" + std::to_string(getpid()) + ".avi";
  std::vector<std::vector<uint8_t>> jpegs;
  // Only eight JPEGs are made and frame n reuses jpegs[n % 8], so both timed loops decode
  // identical bytes whatever --frames is.
  for (uint32_t n = 0; n < 8; n++) jpegs.push_back(Jpeg(Frame(n)));
  char why[MOVIE_WHY_SIZE] = "";
  AviWriter* w = AviWriterCreate(name.c_str(), 0, 0, why);
  if (!w) {
    fprintf(stderr, "korutilbench: %s\n", why);
    return 1;
  }
  uint8_t format[64];
  const int video = AviWriterAddVideo(w, FourCC("MJPG"), 25, 1, format,
                                      AviBitmapInfo(format, kWidth, kHeight, 24, FourCC("MJPG"), nullptr, 0));
  for (uint32_t n = 0; n < frames; n++) {
    const std::vector<uint8_t>& j = jpegs[n % jpegs.size()];
    AviWriterPut(w, video, j.data(), (uint32_t)j.size(), 1);
  }
  if (!AviWriterClose(w, why)) {
    fprintf(stderr, "korutilbench: %s\n", why);
    return 1;
  }
  AviFile* a = AviOpen(name.c_str(), why);
  AviVideo* v = a ? AviVideoOpen(a, 0, why) : nullptr;
  if (!v) {
    fprintf(stderr, "korutilbench: %s\n", why);
    PlatFileDelete(name.c_str());
    return 1;
  }
  // One buffer of 640 x 480 x 4 bytes, 2560 bytes per row, receives both decoders' output.
  std::vector<uint8_t> out((size_t)kWidth * kHeight * 4);
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  // One decompressor is created once and reused for every frame of every run, so its setup is not
  // counted per frame.
  jpeg_create_decompress(&c);
  std::vector<double> reader, alone;
  for (uint32_t r = 0; r < runs; r++) {
    double t = Now();
    for (uint32_t n = 0; n < frames; n++)
      if (!AviVideoGet(v, n, out.data(), kWidth * 4, 32, why)) {
        fprintf(stderr, "korutilbench: frame %u: %s\n", n, why);
        return 1;
      }
    reader.push_back(frames / (Now() - t));
    t = Now();
    for (uint32_t n = 0; n < frames; n++) {
      const std::vector<uint8_t>& j = jpegs[n % jpegs.size()];
      jpeg_mem_src(&c, j.data(), (unsigned long)j.size());
      jpeg_read_header(&c, TRUE);
      // Set after jpeg_read_header, which resets the colour space; BGRX writes 4 bytes per pixel
      // to match the reader's 32-bit output.
      c.out_color_space = JCS_EXT_BGRX;
      jpeg_start_decompress(&c);
      while (c.output_scanline < c.output_height) {
        JSAMPROW rows[16];
        uint32_t k = 0;
        // Up to 16 row pointers per call, stopping at the last row. Since output_scanline drives
        // the loop, rows that jpeg_read_scanlines did not fill are asked for again.
        for (; k < 16 && c.output_scanline + k < c.output_height; k++)
          rows[k] = &out[(size_t)(c.output_scanline + k) * kWidth * 4];
        jpeg_read_scanlines(&c, rows, k);
      }
      // Finishing returns the object to a state where the next jpeg_mem_src and header read can
      // reuse it.
      jpeg_finish_decompress(&c);
    }
    alone.push_back(frames / (Now() - t));
  }
  jpeg_destroy_decompress(&c);
  AviVideoClose(v);
  AviClose(a);
  PlatFileDelete(name.c_str());
  size_t bytes = 0;
  for (auto& j : jpegs) bytes += j.size();
  // A ratio below 1 means the reader is slower than decoding alone.
  const double mr = Median(reader), ma = Median(alone);
  printf("Motion-JPEG AVI %ux%u, %u frames of %zu bytes on average, %u runs (medians):\n", kWidth, kHeight, frames,
         bytes / jpegs.size(), runs);
  printf("  AVI reader, 32-bit output:   %8.1f frames/s\n", mr);
  printf("  libjpeg-turbo alone:         %8.1f frames/s\n", ma);
  printf("  ratio reader / alone:        %8.3f\n", mr / ma);
  return 0;
}
