// Sound: delta-coded chunks, the per-frame step into the rings (overflow,
// silence after starvation, the master track deciding), the sound-paced
// late check, switching sound off and on, and which tracks open.
#include <gtest/gtest.h>
#include <string.h>

#include "fake_sound.h"
#include "wdr_build.h"
#include "wender/chunk.h"
#include "wender_util.h"

namespace {

// A delta-coded chunk body: size word, then the bit stream. `trees` hold
// the deltas' byte values per tree in order; raw is the first sample frame
// as stored (most significant first, right channel first).
std::vector<uint8_t> DeltaChunk(uint32_t size, bool stereo, bool wide, std::vector<TestByteTree> trees,
                                const std::vector<uint8_t>& raw, const std::vector<uint8_t>& deltas) {
  TestBits b;
  b.Put(1, 1);
  b.Put(stereo, 1);
  b.Put(wide, 1);
  for (TestByteTree& t : trees) {
    b.Put(0, 1);  // the encoder's flag: read and ignored
    t.Write(&b);
  }
  for (uint8_t v : raw) b.Put(v, 8);
  // Deltas cycle through the trees in order.
  for (size_t i = 0; i < deltas.size(); i++) trees[i % trees.size()].Put(&b, deltas[i]);
  std::vector<uint8_t> body = {(uint8_t)size, (uint8_t)(size >> 8), 0, 0};
  std::vector<uint8_t> bits = b.Done();
  body.insert(body.end(), bits.begin(), bits.end());
  return body;
}

TestByteTree Tree(std::vector<uint8_t> leaves) {
  TestByteTree t;
  t.leaves = leaves;
  return t;
}

TEST(WendSound, DeltaChunks) {
  struct Case {
    const char* name;
    uint32_t descriptor;
    std::vector<uint8_t> body, want;
  };
  const uint32_t k8m = 0xC0001F40, k16m = 0xE0001F40, k8s = 0xD0001F40, k16s = 0xF0001F40;
  const Case cases[] = {
      {"8-bit mono, one sample: only the raw sample", k8m, DeltaChunk(1, 0, 0, {Tree({0})}, {0x77}, {}), {0x77}},
      {"16-bit mono: high byte first, deltas low then high", k16m,
       DeltaChunk(6, 0, 1, {Tree({0xFF, 0x01}), Tree({0x00})}, {0x12, 0x34}, {0xFF, 0x00, 0x01, 0x00}),
       {0x34, 0x12, 0x33, 0x13, 0x34, 0x13}},
      {"8-bit mono wraps modulo 256", k8m, DeltaChunk(3, 0, 0, {Tree({0x10, 0xF0})}, {0xF8}, {0x10, 0xF0}),
       {0xF8, 0x08, 0xF8}},
      {"8-bit stereo: raw right first, deltas left then right", k8s,
       DeltaChunk(4, 1, 0, {Tree({1}), Tree({2})}, {0x20, 0x10}, {1, 2}), {0x10, 0x20, 0x11, 0x22}},
      {"16-bit stereo", k16s,
       DeltaChunk(8, 1, 1, {Tree({1}), Tree({0}), Tree({0}), Tree({1})}, {0x02, 0x00, 0x01, 0x00}, {1, 0, 0, 1}),
       {0x00, 0x01, 0x00, 0x02, 0x01, 0x01, 0x00, 0x03}},
      {"a first bit of 0: nothing, whatever the size", k8m, {100, 0, 0, 0, 0x00}, {}},
      {"a size that is no whole sample frame stops inside it", k16m,
       DeltaChunk(3, 0, 1, {Tree({1}), Tree({0})}, {0x12, 0x34}, {1, 0}), {0x34, 0x12, 0x35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WendChunkDecoder d;
    ASSERT_TRUE(WendChunkDecoderOpen(&d, c.descriptor));
    std::vector<uint8_t> out(64, 0xEE);
    int32_t damaged = -1;
    uint32_t n = WendChunkDecode(&d, c.body.data(), (uint32_t)c.body.size(), out.data(), 64, 0, 64, &damaged);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), c.want);
    WendChunkDecoderClose(&d);
  }
}

TEST(WendSound, ChunksWrapInTheRingAndStopAtItsRoom) {
  WendChunkDecoder d;
  ASSERT_TRUE(WendChunkDecoderOpen(&d, 0x40001F40));  // raw
  std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6}, ring(8, 0);
  int32_t damaged;
  EXPECT_EQ(WendChunkDecode(&d, raw.data(), 6, ring.data(), 8, 5, 8, &damaged), 6u);
  EXPECT_EQ(ring, (std::vector<uint8_t>{4, 5, 6, 0, 0, 1, 2, 3}));
  EXPECT_EQ(WendChunkDecode(&d, raw.data(), 6, ring.data(), 8, 0, 2, &damaged), 2u);
  // Coded data that ends early is reported.
  std::vector<uint8_t> cut = DeltaChunk(40, 0, 0, {Tree({1, 2})}, {9}, {1, 2});
  cut.resize(cut.size() - 4);
  ASSERT_TRUE(WendChunkDecoderOpen(&d, 0xC0001F40));
  std::vector<uint8_t> out(64);
  WendChunkDecode(&d, cut.data(), (uint32_t)cut.size(), out.data(), 64, 0, 64, &damaged);
  EXPECT_EQ(damaged, 1);
}

// A file whose tracks 0 and 1 are raw 8-bit mono at 8000 Hz, 10 frames a
// second (800 bytes a frame); frame i carries chunks[i][t] bytes of value
// 10 * i + t for each listed track.
std::vector<uint8_t> SoundFile(const std::vector<std::map<int, uint32_t>>& chunks, uint32_t largest = 1000) {
  TestWdr f;
  f.trees.t[3].leaves = {(uint16_t)(63 << 2 | 2)};
  for (int t = 0; t < 2; t++) {
    f.track[t] = 0x40001F40;
    f.soundMax[t] = largest;
  }
  for (size_t i = 0; i < chunks.size(); i++) {
    std::map<int, std::vector<uint8_t>> sound;
    for (const auto& [t, n] : chunks[i]) sound[t] = std::vector<uint8_t>(n, (uint8_t)(10 * i + t));
    f.frames.push_back(TestMakeFrame({}, sound, {0, 0, 0, 0}));
  }
  return f.Build();
}

struct Player {
  std::vector<uint8_t> file;
  WendPtr w;
  Player(std::vector<uint8_t> bytes, uint32_t flags) : file(std::move(bytes)) {
    w.reset(WendOpen(file.data(), WEND_OPEN_MEMORY | flags, (int32_t)file.size()));
  }
  void Frame() {
    WendDecodeFrame(w.get());
    WendAdvance(w.get());
  }
};

TEST(WendSound, StepMovesChunksAsTheMasterDecides) {
  FakeSound sound;
  // Track 0 is the master: where it has no chunk, track 1's chunk is not
  // moved either.
  Player p(SoundFile({{{0, 100}, {1, 50}}, {{1, 70}}, {{0, 30}, {1, 20}}, {}}),
           WEND_OPEN_TRACK(0) | WEND_OPEN_TRACK(1));
  ASSERT_TRUE(p.w);
  for (int i = 0; i < 3; i++) p.Frame();
  EXPECT_EQ(sound.played[0].size(), 130u);
  EXPECT_EQ(sound.played[1], [] {
    std::vector<uint8_t> v(50, 1);
    v.insert(v.end(), 20, 21);
    return v;
  }());
  EXPECT_EQ(p.w->tracks[0]->queued, 130u);
}

TEST(WendSound, OverflowCutsTheChunk) {
  FakeSound sound;
  sound.drain = false;
  Player p(SoundFile({{{0, 5000}}, {{0, 5000}}, {{0, 5000}}, {}}), WEND_OPEN_TRACK(0));
  ASSERT_TRUE(p.w);
  WendTrack* t = p.w->tracks[0];
  ASSERT_EQ(t->ringSize, 12288u);  // 2 frames and a second, in whole blocks
  for (int i = 0; i < 3; i++) p.Frame();
  EXPECT_EQ(t->overflows, 1u);
  EXPECT_EQ(t->held, 12288u);
  EXPECT_EQ(t->ringStart[10000], 20);  // the third chunk, cut
}

TEST(WendSound, SilenceAfterTheDeviceStarved) {
  FakeSound sound;
  Player p(SoundFile({{{0, 600}}, {{0, 600}}, {{0, 600}}, {{0, 600}}}), WEND_OPEN_TRACK(0));
  ASSERT_TRUE(p.w);
  p.Frame();
  sound.Starve();
  p.Frame();  // 400 bytes of silence before this frame's 600
  p.Frame();  // the latch clears the flag: no silence
  WendTrack* t = p.w->tracks[0];
  EXPECT_EQ(t->silences, 1u);
  EXPECT_EQ(t->starved, 0);
  ASSERT_EQ(sound.played[0].size(), 600u + 400 + 600 + 600);
  EXPECT_EQ(sound.played[0][600], 0x80);
  EXPECT_EQ(sound.played[0][999], 0x80);
  EXPECT_EQ(sound.played[0][1000], 10);
  WendStats s;
  WendGetStats(p.w.get(), &s);
  EXPECT_EQ(s.soundSkips, 1u);
}

TEST(WendSound, LateFramesAreSkippedUnlessNeverSkip) {
  for (uint32_t noskip : {0u, (uint32_t)WEND_OPEN_NOSKIP}) {
    FakeSound sound;
    Player p(SoundFile({{{0, 800}}, {{0, 800}}, {}}), WEND_OPEN_TRACK(0) | noskip);
    ASSERT_TRUE(p.w);
    std::vector<uint8_t> picture(16 * 8, 0xEE);
    WendSetTarget(p.w.get(), 0, 0, 16, 8, picture.data(), 0);
    // The device is more than half a second ahead of what is owed.
    sound.position[0] = 5000;
    EXPECT_EQ(WendDecodeFrame(p.w.get()), 1);
    EXPECT_EQ(p.w->framesSkipped, noskip ? 0u : 1u);
    EXPECT_EQ(p.w->decoded, noskip ? 1 : 0);
    WendAdvance(p.w.get());
    WendAdvance(p.w.get());
    // No chunk for the master: never late.
    EXPECT_EQ(WendDecodeFrame(p.w.get()), 0);
  }
}

TEST(WendSound, PacedByTheMasterTrack) {
  FakeSound sound;
  sound.drain = false;
  Player p(SoundFile({{{0, 800}}, {{0, 800}}, {}}), WEND_OPEN_TRACK(0));
  ASSERT_TRUE(p.w);
  WendDecodeFrame(p.w.get());
  EXPECT_EQ(p.w->waitingForSound, 1);
  // 800 bytes owed: early until the device has played all but 8 of them.
  sound.position[0] = 791;
  EXPECT_EQ(WendTooEarly(p.w.get()), 1);
  sound.position[0] = 792;
  EXPECT_EQ(WendTooEarly(p.w.get()), 0);
  EXPECT_EQ(p.w->waitingForSound, 0);
  EXPECT_EQ(WendTooEarly(p.w.get()), 0);
  // Sound switched off: never early.
  WendAdvance(p.w.get());
  WendDecodeFrame(p.w.get());
  sound.position[0] = 0;
  WendSetSound(p.w.get(), 0);
  EXPECT_EQ(WendTooEarly(p.w.get()), 0);
}

TEST(WendSound, SwitchingOffAndOnRestartsWithACushion) {
  for (bool sameFrame : {false, true}) {
    SCOPED_TRACE(sameFrame ? "on again within the frame" : "on again two frames later");
    FakeSound sound;
    std::vector<std::map<int, uint32_t>> chunks(14, {{0, 1000}});
    Player p(SoundFile(chunks), WEND_OPEN_TRACK(0));
    ASSERT_TRUE(p.w);
    for (int i = 0; i < 10; i++) p.Frame();
    WendDecodeFrame(p.w.get());  // frame 10
    ASSERT_EQ(WendSetSound(p.w.get(), 0), 1);
    EXPECT_EQ(sound.stops, 1);
    size_t before = sound.played[0].size();
    if (!sameFrame) {
      WendAdvance(p.w.get());
      WendDecodeFrame(p.w.get());  // no sound moved while off
      WendAdvance(p.w.get());
    }
    ASSERT_EQ(WendSetSound(p.w.get(), 1), 1);
    EXPECT_EQ(sound.starts, 1);
    // The cushion is one largest chunk: frame 10's sound again, or silence.
    ASSERT_EQ(sound.played[0].size(), before + 1000);
    EXPECT_EQ(sound.played[0][before], sameFrame ? 100 : 0x80);
    EXPECT_EQ(sound.played[0][before + 999], sameFrame ? 100 : 0x80);
  }
  FakeSound sound;
  sound.startOk = false;
  Player p(SoundFile({{{0, 10}}, {{0, 10}}}), WEND_OPEN_TRACK(0));
  ASSERT_TRUE(p.w);
  WendSetSound(p.w.get(), 0);
  EXPECT_EQ(WendSetSound(p.w.get(), 1), 0);
  EXPECT_EQ(p.w->soundOff, 1);
}

TEST(WendSound, RestartAtFrameZeroFlushes) {
  FakeSound sound;
  Player p(SoundFile({{{0, 100}}, {{0, 100}}}), WEND_OPEN_TRACK(0));
  ASSERT_TRUE(p.w);
  p.Frame();
  p.Frame();  // wraps to frame 0
  EXPECT_EQ(p.w->frame, 0u);
  EXPECT_EQ(sound.flushes, 1);
  EXPECT_EQ(p.w->tracks[0]->queued, 0u);
  EXPECT_EQ(p.w->tracks[0]->expectedBase, 0u);
}

TEST(WendSound, WhichTracksOpen) {
  struct Case {
    uint32_t descriptor;
    bool accept, opens;
  };
  const Case cases[] = {
      {0x40001F40, true, true},
      {0x00001F40, true, false},   // not present
      {0x40000000, true, false},   // no rate
      {0xC8001F40, true, false},   // transform-coded 8-bit sound
      {0xE8005622, true, true},    // transform-coded 16-bit sound
      {0x40001F40, false, false},  // the device refuses
  };
  for (const Case& c : cases) {
    FakeSound sound;
    sound.accept = c.accept;
    TestWdr f;
    f.trees.t[3].leaves = {(uint16_t)(63 << 2 | 2)};
    f.track[2] = c.descriptor;
    f.frames.push_back(TestMakeFrame({}, {}, {0, 0, 0, 0}));
    std::vector<uint8_t> file = f.Build();
    WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY | WEND_OPEN_TRACK(2), (int32_t)file.size()));
    ASSERT_TRUE(w);
    EXPECT_EQ((w->flags & WEND_OPEN_TRACK(2)) != 0, c.opens) << std::hex << c.descriptor;
    EXPECT_EQ(w->firstTrack, c.opens ? 2 : -1);
  }
}

}  // namespace
