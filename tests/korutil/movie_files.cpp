#include "movie_files.h"

#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include "korutil/aviwrite.h"
#include "korutil/bytes.h"

TestPicture TestPattern(uint32_t width, uint32_t height, uint32_t n) {
  TestPicture p;
  p.width = width;
  p.height = height;
  p.bgrx.resize((size_t)width * height * 4);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      uint8_t* o = &p.bgrx[((size_t)y * width + x) * 4];
      const bool square = x >= n * 3 % width && x < n * 3 % width + width / 4 && y >= height / 3 && y < height / 3 + height / 4;
      o[0] = (uint8_t)(x * 255 / (width > 1 ? width - 1 : 1));
      o[1] = square ? 255 : (uint8_t)(y * 255 / (height > 1 ? height - 1 : 1));
      o[2] = (uint8_t)((x ^ y) * 8 + n * 16);
      o[3] = 0;
    }
  return p;
}

std::vector<uint8_t> TestJpeg(const TestPicture& p, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = p.width;
  c.image_height = p.height;
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = (JSAMPROW)&p.bgrx[(size_t)c.next_scanline * p.width * 4];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> v(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return v;
}

TestPicture TestQuantise(const TestPicture& p, uint32_t bits) {
  TestPicture q = p;
  for (size_t i = 0; i < q.bgrx.size(); i += 4) {
    uint8_t* o = &q.bgrx[i];
    if (bits == 8) {
      o[0] = o[2] = o[1];
    } else if (bits == 16) {
      for (int c = 0; c < 3; c++) o[c] = (uint8_t)((o[c] & 0xF8) | o[c] >> 5);
    }
    o[3] = bits == 32 ? p.bgrx[i + 3] : 255;
  }
  return q;
}

std::vector<uint8_t> TestTone(uint32_t frames, uint32_t channels, uint32_t bits, uint32_t seed) {
  std::vector<uint8_t> d;
  uint32_t x = seed;
  for (uint32_t i = 0; i < frames * channels; i++) {
    x = x * 1103515245u + 12345u;
    if (bits == 8) {
      d.push_back((uint8_t)(x >> 24));
    } else {
      for (uint32_t b = 0; b < bits / 8; b++) d.push_back((uint8_t)(x >> (8 + 8 * b)));
    }
  }
  return d;
}

// One frame stored as a DIB of `bits`, rows bottom first unless topDown.
static std::vector<uint8_t> Dib(const TestPicture& p, uint32_t bits, bool topDown) {
  const uint32_t stride = (bits * p.width + 31) / 32 * 4;
  std::vector<uint8_t> d((size_t)stride * p.height);
  for (uint32_t y = 0; y < p.height; y++) {
    uint8_t* row = &d[(size_t)stride * (topDown ? y : p.height - 1 - y)];
    for (uint32_t x = 0; x < p.width; x++) {
      const uint8_t* s = &p.bgrx[((size_t)y * p.width + x) * 4];
      if (bits == 8) {
        row[x] = s[1];
      } else if (bits == 16) {
        WrLe16(row + 2 * x, (uint32_t)(s[2] >> 3) << 10 | (uint32_t)(s[1] >> 3) << 5 | s[0] >> 3);
      } else {
        memcpy(row + x * (bits / 8), s, bits / 8);
      }
    }
  }
  return d;
}

bool TestWriteAvi(const std::string& name, const std::vector<TestPicture>& frames, const TestAviSpec& spec,
                  std::vector<uint8_t>* soundOut) {
  if (frames.empty()) return false;
  AviWriter* w = AviWriterCreate(name.c_str(), spec.flags, spec.partBytes, nullptr);
  if (!w) return false;
  uint8_t grey[1024];
  for (int i = 0; i < 256; i++) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = (uint8_t)i, grey[4 * i + 3] = 0;
  uint8_t format[1100];
  const int32_t h = spec.topDown ? -(int32_t)frames[0].height : (int32_t)frames[0].height;
  const uint32_t size = spec.coding
                            ? AviBitmapInfo(format, (int32_t)frames[0].width, h, 24, spec.coding, nullptr, 0)
                            : AviBitmapInfo(format, (int32_t)frames[0].width, h, spec.bits, 0, grey,
                                            spec.bits == 8 ? 256 : 0);
  const int video = AviWriterAddVideo(w, spec.coding, spec.rate, spec.scale, format, size);
  int sound = -1;
  if (spec.soundRate) {
    uint8_t wf[18];
    sound = AviWriterAddSound(w, wf, AviWaveFormat(wf, spec.soundChannels, spec.soundRate, spec.soundBits));
  }
  bool ok = video >= 0 && (!spec.soundRate || sound >= 0);
  for (size_t i = 0; i < frames.size() && ok; i++) {
    const std::vector<uint8_t> data = spec.coding ? TestJpeg(frames[i]) : Dib(frames[i], spec.bits, spec.topDown);
    ok = AviWriterPut(w, video, data.data(), (uint32_t)data.size(), 1);
    if (ok && sound >= 0 && spec.soundPerFrame) {
      const std::vector<uint8_t> s = TestTone(spec.soundPerFrame, spec.soundChannels, spec.soundBits, (uint32_t)i + 1);
      if (soundOut) soundOut->insert(soundOut->end(), s.begin(), s.end());
      ok = AviWriterPut(w, sound, s.data(), (uint32_t)s.size(), 1);
    }
  }
  return AviWriterClose(w, nullptr) && ok;
}
