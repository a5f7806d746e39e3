// Split decoding (chroma on a second thread) gives ExpandVorn's pictures,
// block maps and end positions, on whole and on damaged frames.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"
#include "vorn/expand.h"
#include "vorn/split.h"
#include "vrn_walk.h"

namespace {

struct Decoder {
  std::vector<uint8_t> pics[2], alphas[2], map, bundleMem[9], splitMem[9], splitMap;
  uint8_t* bundles[9];
  VornSplit split;
  int cur = 0;
  Decoder(uint32_t pitch, uint32_t rows) {
    const size_t luma = (size_t)pitch * rows;
    for (int i = 0; i < 2; i++) {
      pics[i].assign(luma + luma / 2, 0);
      alphas[i].assign(luma, 0);
    }
    uint32_t sizes[9];
    ExpandBundleSizes(sizes, pitch);
    for (int i = 0; i < 9; i++) {
      bundleMem[i].resize(sizes[i]);
      splitMem[i].resize(sizes[i]);
      bundles[i] = bundleMem[i].data();
      split.bundles[i] = splitMem[i].data();
    }
    map.assign((pitch / 16) * (rows / 16) + 1, 0);
    splitMap.assign(map.size() - 1, 0xAA);  // whatever the last frame left
    split.map = splitMap.data();
    split.mapBytes = (uint32_t)splitMap.size();
  }
};

enum Damage { kWhole, kFlipLuma, kFlipChroma, kCutChroma, kCutLuma };

TEST(VornExpandSplit, SameAsOneThread) {
  std::string dir = TestVectorsDir();
  ASSERT_FALSE(dir.empty()) << "no conformance vectors";
  dir += "/vorn";
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Revision i: the files with a luminance size word.
      if (n.size() > 8 && n.compare(n.size() - 4, 4, ".vrn") == 0 && n.find("-i-") != std::string::npos)
        names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names)
    for (Damage damage : {kWhole, kFlipLuma, kFlipChroma, kCutChroma, kCutLuma}) {
      SCOPED_TRACE(name + " damage " + std::to_string(damage));
      std::vector<unsigned char> file = TestReadFile(name);
      TestVrn vrn;
      ASSERT_TRUE(TestVrnWalk(file, &vrn));
      const uint32_t w = vrn.width, h = vrn.height;
      const uint32_t cw = ((w + 1) / 2 + 7) & ~7u, ch = ((h + 1) / 2 + 7) & ~7u;
      const uint32_t pitch = 2 * cw, rows = 2 * ch;
      Decoder one(pitch, rows), two(pitch, rows);
      for (size_t fi = 0; fi < vrn.frames.size(); fi++) {
        const TestVrnFrame& fr = vrn.frames[fi];
        std::vector<uint8_t> data(fr.video, fr.video + fr.size);
        uint32_t size = fr.size;
        // The luminance size word follows the alpha plane when there is one.
        const size_t colour = (vrn.videoFlags & 0x00100000) && size >= 4 ? data[0] | data[1] << 8 : 0;
        const size_t lumaEnd =
            colour + 4 <= size ? colour + (data[colour] | data[colour + 1] << 8 | data[colour + 2] << 16) : size;
        if (fi % 2 && lumaEnd > colour + 8 && lumaEnd < size) {
          switch (damage) {
            case kWhole: break;
            case kFlipLuma: data[(colour + lumaEnd) / 2] ^= 0x5A; break;
            case kFlipChroma: data[(lumaEnd + size) / 2] ^= 0xA5; break;
            case kCutChroma: size = (uint32_t)(lumaEnd + size) / 2; break;
            case kCutLuma: size = (uint32_t)(colour + lumaEnd) / 2; break;
          }
        }
        Decoder* d[2] = {&one, &two};
        const uint8_t* end[2];
        for (int k = 0; k < 2; k++) {
          const int next = d[k]->cur ^ 1;
          std::fill(d[k]->map.begin(), d[k]->map.end(), 0);
          end[k] = k == 0 ? ExpandVorn(d[k]->pics[next].data(), d[k]->pics[d[k]->cur].data(),
                                       d[k]->alphas[next].data(), d[k]->alphas[d[k]->cur].data(), d[k]->map.data(),
                                       w, h, pitch, rows, data.data(), fr.key, d[k]->bundles, vrn.handleFlags,
                                       vrn.videoFlags, size)
                          : VornExpandSplit(d[k]->pics[next].data(), d[k]->pics[d[k]->cur].data(),
                                            d[k]->alphas[next].data(), d[k]->alphas[d[k]->cur].data(),
                                            d[k]->map.data(), w, h, pitch, rows, data.data(), d[k]->bundles,
                                            vrn.handleFlags, vrn.videoFlags, size, &d[k]->split);
          d[k]->cur = next;
        }
        ASSERT_EQ(end[0] - data.data(), end[1] - data.data()) << "frame " << fi + 1;
        ASSERT_TRUE(one.pics[one.cur] == two.pics[two.cur]) << "frame " << fi + 1;
        ASSERT_TRUE(one.map == two.map) << "frame " << fi + 1;
      }
    }
}

}  // namespace
