/*
 * Shared helpers for the Wender decoder tests. They find the test vectors, read expected-frames
 * files, and decode frames through the library into the same form. They also list sound-track
 * cases with their header descriptors and compare decoded sound within a tolerance. Multi-byte
 * fields are read little-endian.
 */
#include "wender_util.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "test_util.h"

std::vector<std::string> WendVectors() {
  std::vector<std::string> names;
  std::string dir = TestVectorsDir();
  // No vector folder gives no names, as does one that cannot be opened.
  if (dir.empty()) return names;
  dir += "/wender";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Keeps names with something before .wdr, minus the extension; the sort makes the order
      // independent of readdir.
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".wdr") == 0)
        names.push_back(dir + "/" + n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

static uint32_t Le32(const std::vector<unsigned char>& d, size_t at) {
  // The top byte is widened first so shifting it by 24 cannot overflow a signed int.
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

bool TestWfrRead(const std::vector<unsigned char>& d, TestWfr* wfr) {
  if (d.size() < 16 || memcmp(d.data(), "WFR1", 4)) return false;
  wfr->width = Le32(d, 4);
  wfr->height = Le32(d, 8);
  uint32_t frames = Le32(d, 12);
  size_t pic = (size_t)wfr->width * wfr->height;
  // The size must equal the 16-byte header plus, per frame, 768 palette bytes and width × height
  // pixels: two 4×4 frames need 1584 bytes.
  if (d.size() != 16 + frames * (768 + pic)) return false;
  for (uint32_t i = 0; i < frames; i++) {
    size_t at = 16 + i * (768 + pic);
    wfr->palettes.emplace_back(d.begin() + at, d.begin() + at + 768);
    wfr->pictures.emplace_back(d.begin() + at + 768, d.begin() + at + 768 + pic);
  }
  return true;
}

void TestDecodeFrames(Wend* w, uint32_t count, TestWfr* out) {
  uint32_t width = w->header.width;
  uint32_t lines = w->header.height;  // as shown: doubled when scaled
  // scale holds the masked mode bits; when set, only every other buffer line is a stored line.
  uint32_t scale = w->flags & WEND_OPEN_NOSCALE;
  uint32_t height = scale ? lines / 2 : lines;
  out->width = width;
  out->height = height;
  std::vector<uint8_t> buffer((size_t)width * lines, 0);
  WendSetTarget(w, 0, 0, (int32_t)width, (int32_t)lines, buffer.data(), 0);
  for (uint32_t i = 0; i < count; i++) {
    WendDecodeFrame(w);
    out->palettes.emplace_back(w->palette, w->palette + 768);
    // The stored lines; a doubled line must repeat, an interlaced gap stay 0.
    std::vector<uint8_t> picture((size_t)width * height);
    for (uint32_t y = 0; y < height; y++) {
      const uint8_t* line = buffer.data() + (size_t)width * (scale ? 2 * y : y);
      memcpy(picture.data() + (size_t)width * y, line, width);
      if (scale) {
        const uint8_t* next = line + width;
        bool ok = scale == WEND_OPEN_DOUBLE ? !memcmp(line, next, width)
                                            : std::all_of(next, next + width, [](uint8_t v) { return v == 0; });
        if (!ok) picture[(size_t)width * y] ^= 0xFF;  // shows as a mismatch
      }
    }
    out->pictures.push_back(picture);
    if (i + 1 < count) WendAdvance(w);
  }
  // Detaches the buffer before it is freed at return.
  WendSetTarget(w, 0, 0, 0, 0, nullptr, 0);
}

std::vector<WendTrackCase> WendTrackCases() {
  std::vector<WendTrackCase> cases;
  for (const std::string& name : WendVectors()) {
    std::vector<unsigned char> head = TestReadFile(name + ".wdr");
    if (head.size() < WEND_HEADER_BYTES) continue;
    for (int t = 0; t < WEND_TRACKS; t++) {
      // Track descriptors are the words from byte 72 of the header.
      WendTrackCase c{name, t, Le32(head, 72 + 4 * t), {}};
      // A track becomes a case only when its WAV file reads.
      if (TestReadWav(TestReadFile(name + ".t" + std::to_string(t) + ".wav"), &c.wav)) cases.push_back(c);
    }
  }
  return cases;
}

int WendTolerance(uint32_t descriptor) {
  return (descriptor & WEND_TRACK_COMPRESSED) && (descriptor & WEND_TRACK_TRANSFORM) ? 2 : 0;
}

::testing::AssertionResult TestSameSound(const std::vector<uint8_t>& got, const std::vector<unsigned char>& want,
                                         bool wide, int tolerance) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " bytes, want " << want.size();
  size_t step = wide ? 2 : 1;
  // In wide mode a trailing odd byte is not compared.
  for (size_t i = 0; i + step <= got.size(); i += step) {
    int g = wide ? (int16_t)(got[i] | got[i + 1] << 8) : got[i];
    int w = wide ? (int16_t)(want[i] | want[i + 1] << 8) : want[i];
    if (abs(g - w) > tolerance)
      return ::testing::AssertionFailure() << "sample " << i / step << ": got " << g << " want " << w;
  }
  return ::testing::AssertionSuccess();
}
