// Palette remapping: decoding after a remap gives the display's nearest
// colours; a remap that maps every used colour to itself changes nothing;
// a second remap maps the file's colours, not the first remap's.
#include <gtest/gtest.h>
#include <string.h>

#include "test_util.h"
#include "wender/trees.h"
#include "wender_util.h"

namespace {

// The rule: the entry at the same place (cycling) when the top 6 bits of
// each component agree, else the first nearest entry scanning from there.
std::vector<uint8_t> MapOf(const uint8_t* file, const std::vector<uint8_t>& disp) {
  int count = (int)disp.size() / 3;
  std::vector<uint8_t> map(256);
  for (int i = 0; i < 256; i++) {
    int s = i % count;
    const uint8_t* f = file + 3 * i;
    bool close = true;
    for (int k = 0; k < 3; k++) close = close && (f[k] >> 2) == (disp[3 * s + k] >> 2);
    if (close) {
      map[i] = (uint8_t)s;
      continue;
    }
    int best = -1, bestD = 0;
    for (int k = 0; k < count; k++) {
      int j = (s + k) % count, d = 0;
      for (int q = 0; q < 3; q++) d += (f[q] - disp[3 * j + q]) * (f[q] - disp[3 * j + q]);
      if (best < 0 || d < bestD) best = j, bestD = d;
    }
    map[i] = (uint8_t)best;
  }
  return map;
}

// All frames decoded into a buffer that starts at `fill`.
std::vector<std::vector<uint8_t>> Pictures(Wend* w, uint8_t fill) {
  std::vector<std::vector<uint8_t>> out;
  uint32_t width = w->header.width, height = w->header.height;
  std::vector<uint8_t> pic((size_t)width * height, fill);
  WendSetTarget(w, 0, 0, (int32_t)width, (int32_t)height, pic.data(), 0);
  for (uint32_t i = 0; i < w->header.frames; i++) {
    if (i) WendAdvance(w);
    WendDecodeFrame(w);
    out.push_back(pic);
  }
  return out;
}

TEST(WendRemap, DecodingGivesTheDisplayColours) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    WendPtr plain(WendOpen((name + ".wdr").c_str(), WEND_OPEN_NOSCALE, -1));
    WendPtr mapped(WendOpen((name + ".wdr").c_str(), WEND_OPEN_NOSCALE, -1));
    ASSERT_TRUE(plain && mapped);
    // A display of 16 colours: a grey ramp in blue-first 4-byte entries.
    std::vector<uint8_t> disp, laid;
    for (int i = 0; i < 16; i++) {
      uint8_t v = (uint8_t)(i * 17);
      disp.insert(disp.end(), {v, (uint8_t)(255 - v), (uint8_t)(v / 2)});
      laid.insert(laid.end(), {(uint8_t)(v / 2), (uint8_t)(255 - v), v, 0});
    }
    std::vector<uint8_t> map = MapOf(mapped->palette, disp);
    WendRemapPalette(laid.data(), 16, WEND_PAL_4BYTE | WEND_PAL_BGR, mapped.get());
    // Again: the same map, not the map applied twice.
    WendRemapPalette(laid.data(), 16, WEND_PAL_4BYTE | WEND_PAL_BGR, mapped.get());
    std::vector<std::vector<uint8_t>> a = Pictures(plain.get(), 0), b = Pictures(mapped.get(), map[0]);
    for (size_t f = 0; f < a.size(); f++)
      for (size_t p = 0; p < a[f].size(); p++) ASSERT_EQ(b[f][p], map[a[f][p]]) << "frame " << f << " pixel " << p;
  }
}

TEST(WendRemap, SameColoursChangeNothing) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  WendPtr w(WendOpen((names[0] + ".wdr").c_str(), 0, -1));
  ASSERT_TRUE(w);
  std::vector<uint32_t> before[WEND_TREE_COUNT];
  for (int i = 0; i < WEND_TREE_COUNT; i++) {
    const KorHuffTree& t = w->trees->tree[i].t;
    before[i].assign(t.nodes, t.nodes + t.count);
  }
  uint8_t pal[768];
  memcpy(pal, w->palette, sizeof pal);
  WendRemapPalette(pal, 256, 0, w.get());
  EXPECT_EQ(w->remapFlags, 0);
  for (int i = 0; i < WEND_TREE_COUNT; i++) {
    const KorHuffTree& t = w->trees->tree[i].t;
    EXPECT_EQ(std::vector<uint32_t>(t.nodes, t.nodes + t.count), before[i]);
  }
}

}  // namespace
