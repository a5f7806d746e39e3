// Damaged and hostile files: cut and scrambled vectors go through open,
// every frame, sound, rectangles and blitting without a fault (the
// sanitizer build watches every access); specific damage gets its clear
// error or its counted frame.
#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "fake_sound.h"
#include "test_util.h"
#include "wdr_build.h"
#include "wender_util.h"

namespace {

// Everything a player and a converter would do with the file.
void Exercise(const std::vector<uint8_t>& image, uint32_t flags, WendBlitter* blit) {
  Wend* w = WendOpen(image.data(), WEND_OPEN_MEMORY | flags, (int32_t)image.size());
  if (!w) {
    EXPECT_STRNE(WendLastError(), "");
    return;
  }
  uint32_t width = w->header.width, lines = w->header.height;
  // Scrambled sizes may ask for pictures of hundreds of megabytes: those
  // are opened and closed only.
  if ((uint64_t)width * lines > (1u << 20)) {
    WendClose(w);
    return;
  }
  bool wide = flags & WEND_OPEN_DOUBLE;
  int32_t pitch = (int32_t)(width * (wide ? 2 : 1));
  std::vector<uint8_t> buf((size_t)pitch * lines);
  WendSetTarget(w, 0, 0, pitch, (int32_t)lines, buf.data(), wide ? WEND_TARGET_565 : 0);
  WendSoundDecoder* dec[WEND_TRACKS] = {};
  for (int t = 0; t < WEND_TRACKS; t++) dec[t] = WendSoundDecoderOpen(w->header.track[t]);
  std::vector<uint8_t> pcm(1 << 16);
  uint8_t pal[768];
  for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i * 7);
  std::vector<uint8_t> screen(4 * (size_t)width * lines + 64);
  for (uint32_t i = 0; i <= w->header.frames + 1; i++) {
    if (i == 1) WendRemapPalette(pal, 40, 0, w);
    WendDecodeFrame(w);
    for (int t = 0; t < WEND_TRACKS; t++) WendSoundDecode(dec[t], w, t, pcm.data(), (uint32_t)pcm.size(), nullptr);
    while (WendNextRect(w, (int32_t)(i % 2))) {
    }
    if (!wide && width && lines)
      WendBlitterConvert(blit, screen.data(), (int32_t)width * 2, 0, 0, buf.data(), pitch, 0, 0, (int32_t)width,
                         (int32_t)lines);
    WendTooEarly(w);
    WendAdvance(w);
  }
  WendStats s;
  WendGetStats(w, &s);
  for (WendSoundDecoder* d : dec) WendSoundDecoderClose(d);
  WendClose(w);
}

TEST(WendHostile, CutAndScrambledVectors) {
  FakeSound sound;
  WendBlitter* blit = WendBlitterCreate(WEND_BLIT_DOUBLE | WEND_BLIT_SMOOTH);
  uint8_t pal[768];
  for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i * 7);
  WendBlitterSetPalette(blit, pal, 0);
  std::mt19937 rng(99);
  for (const std::string& name : WendVectors()) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = TestReadFile(name + ".wdr");
    ASSERT_FALSE(file.empty());
    for (int k = 0; k < 16; k++) {
      std::vector<uint8_t> m = file;
      if (k < 8) {
        m.resize(k == 0 ? 103 : rng() % m.size());
      } else {
        // A few bytes anywhere, and now and then a header word.
        for (int n = 0; n < 1 + k % 5; n++) m[rng() % m.size()] = (uint8_t)rng();
        if (k % 4 == 0) m[4 + 4 * (rng() % 25) + rng() % 4] = (uint8_t)rng();
      }
      uint32_t flags = k % 3 == 0 ? WEND_OPEN_TRACKS : k % 3 == 1 ? (uint32_t)WEND_OPEN_DOUBLE : (uint32_t)WEND_OPEN_INTERLACE;
      Exercise(m, flags, blit);
    }
  }
  WendBlitterDestroy(blit);
}

// A valid small file to damage in chosen places: 4 frames of a solid
// block run, each with a palette chunk and a raw sound chunk.
TestWdr Small() {
  TestWdr f;
  f.track[0] = 0x40001F40;
  f.soundMax[0] = 8;
  f.trees.t[3].leaves = {(uint16_t)(5 << 8 | 63 << 2 | 3)};
  for (int i = 0; i < 4; i++)
    f.frames.push_back(TestMakeFrame(TestPaletteSet({{5, {(uint8_t)i, 0, 0}}}), {{0, {1, 2, 3, 4}}}, {0, 0, 0, 0}));
  return f;
}

uint32_t Le(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}
void PutLe(std::vector<uint8_t>* d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*d)[at + i] = (uint8_t)(v >> (8 * i));
}

TEST(WendHostile, ClearErrors) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>*);
    const char* why;
  };
  const Case cases[] = {
      {"absurd frame count", [](std::vector<uint8_t>* d) { PutLe(d, 12, 0x7FFFFFFF); },
       "frame tables run past the end of the file"},
      {"absurd picture", [](std::vector<uint8_t>* d) { PutLe(d, 4, 0x40000000); }, "picture size is too large"},
      {"tree block past the end", [](std::vector<uint8_t>* d) { PutLe(d, 52, 0x10000000); },
       "tree block runs past the end of the file"},
      {"tree larger than its claim", [](std::vector<uint8_t>* d) { PutLe(d, 68, 12); },
       "a tree has more nodes than the header allows"},
      {"tree block cut short", [](std::vector<uint8_t>* d) { PutLe(d, 52, 1); }, "the tree block ends inside a tree"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = Small().Build();
    c.damage(&d);
    WendPtr w(WendOpen(d.data(), WEND_OPEN_MEMORY, (int32_t)d.size()));
    EXPECT_FALSE(w) << c.name;
    EXPECT_STREQ(WendLastError(), c.why) << c.name;
  }
}

TEST(WendHostile, DamagedFramesAreCounted) {
  std::vector<uint8_t> good = Small().Build();
  uint32_t entries = 4, treeBytes = Le(good, 52);
  size_t frame0 = 104 + 5 * entries + treeBytes;
  uint32_t size0 = Le(good, 104);
  struct Case {
    const char* name;
    size_t at;  // byte of frame 1 to change
    uint8_t value;
  };
  // Frame 1: palette length byte, then commands, then the sound chunk.
  uint32_t paletteBytes = good[frame0 + size0] * 4;
  const Case cases[] = {
      {"palette chunk past the frame", 0, 0xFF},
      {"palette chunk of length 0", 0, 0},
      {"palette commands past their chunk", 1, 0x00},
      {"sound chunk past the frame", paletteBytes, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> d = good;
    // The commands of frame 1 cut short: keep 5, then a new entry whose
    // bytes run into the padding, and nothing after.
    if (c.at == 1) {
      d[frame0 + size0 + 1] = 0x84;
      for (uint32_t k = 2; k < paletteBytes; k++) d[frame0 + size0 + k] = 0x01;
    } else {
      d[frame0 + size0 + c.at] = c.value;
    }
    WendPtr w(WendOpen(d.data(), WEND_OPEN_MEMORY, (int32_t)d.size()));
    ASSERT_TRUE(w);
    TestWfr got;
    TestDecodeFrames(w.get(), 4, &got);
    EXPECT_FALSE(w->readError);
    EXPECT_EQ(w->damagedFrames, 1u);
    EXPECT_EQ(got.pictures[3], std::vector<uint8_t>(16 * 8, 5));
  }
}

TEST(WendHostile, FramesPastTheFile) {
  std::vector<uint8_t> d = Small().Build();
  PutLe(&d, 104 + 4 * 2, 0x40000000);  // frame 2 claims a gigabyte
  // A given ring, the automatic ring (sized by the data the file holds),
  // preloading, memory.
  struct Case {
    uint32_t flags;
    int32_t extra;
  } cases[] = {{0, 8192}, {0, -1}, {WEND_OPEN_PRELOAD, 8192}, {WEND_OPEN_MEMORY, (int32_t)d.size()}};
  for (const Case& c : cases) {
    const uint32_t flags = c.flags;
    SCOPED_TRACE(flags);
    SCOPED_TRACE(c.extra);
    std::string path = TestTempDir() + "/f.wdr";
    ASSERT_TRUE(TestWriteFile(path, d.data(), d.size()));
    WendPtr w(flags & WEND_OPEN_MEMORY ? WendOpen(d.data(), flags, c.extra) : WendOpen(path.c_str(), flags, c.extra));
    ASSERT_TRUE(w);
    // Nothing near the claimed size was allocated.
    EXPECT_LT(w->mem.peak, 1u << 20);
    std::vector<uint8_t> pic(16 * 8);
    WendSetTarget(w.get(), 0, 0, 16, 8, pic.data(), 0);
    uint32_t decoded = 0;
    for (int i = 0; i < 4; i++) {
      decoded += !w->readError;
      WendDecodeFrame(w.get());
      WendAdvance(w.get());
    }
    EXPECT_EQ(decoded, 2u);
    EXPECT_TRUE(w->readError);
  }
}

}  // namespace
