// Every Wender vector decodes through the library to its expected frames
// (and ring frame) whichever way it is opened, and every sound track to its
// expected sound, outside playback and through the playback rings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fake_sound.h"
#include "test_util.h"
#include "wender_util.h"

namespace {

::testing::AssertionResult SameFrames(const TestWfr& got, const TestWfr& want, size_t frames) {
  // Checks the size first, then for each of the first frames the palette and every pixel. The
  // first bad pixel is reported as (p % width, p / width): width 320, p 650 gives (10, 2).
  if (got.width != want.width || got.height != want.height)
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height;
  for (size_t i = 0; i < frames; i++) {
    if (got.palettes[i] != want.palettes[i]) return ::testing::AssertionFailure() << "palette of frame " << i;
    const std::vector<uint8_t>& g = got.pictures[i];
    const std::vector<uint8_t>& w = want.pictures[i];
    for (size_t p = 0; p < w.size(); p++)
      if (g[p] != w[p])
        return ::testing::AssertionFailure()
               << "frame " << i << " pixel (" << p % want.width << ", " << p / want.width << "): got "
               << (int)g[p] << " want " << (int)w[p];
  }
  return ::testing::AssertionSuccess();
}

// The ways of opening a file; each must give the same pictures.
struct OpenWay {
  const char* name;
  uint32_t flags;
  int32_t extra;
};
const OpenWay kWays[] = {
    {"name, automatic buffering", WEND_OPEN_NOSCALE, -1},
    {"name, smallest ring", WEND_OPEN_NOSCALE, 8192},
    {"name, ring filled at open", WEND_OPEN_NOSCALE | WEND_OPEN_FILL, 8192},
    {"name, preloaded", WEND_OPEN_NOSCALE | WEND_OPEN_PRELOAD, -1},
    {"descriptor", WEND_OPEN_NOSCALE | WEND_OPEN_HANDLE, 8192},
    {"memory image", WEND_OPEN_NOSCALE | WEND_OPEN_MEMORY, 0},
    {"memory image of unknown size", WEND_OPEN_NOSCALE | WEND_OPEN_MEMORY, -1},
    {"caller memory", WEND_OPEN_NOSCALE | WEND_OPEN_CALLERMEMORY, 8192},
    {"caller memory and a descriptor", WEND_OPEN_NOSCALE | WEND_OPEN_CALLERMEMORY | WEND_OPEN_HANDLE, -1},
    {"interlaced", WEND_OPEN_INTERLACE, 8192},
    {"line-doubled", WEND_OPEN_DOUBLE, -1},
};

Wend* OpenWith(const OpenWay& way, const std::string& path, const std::vector<unsigned char>& image,
               int* fd, std::vector<uint8_t>* block) {
  if (way.flags & WEND_OPEN_MEMORY)
    return WendOpen(image.data(), way.flags, way.extra < 0 ? -1 : (int32_t)image.size());
  // The descriptor is opened here and closed by the test after WendClose.
  if (way.flags & WEND_OPEN_HANDLE) *fd = open(path.c_str(), O_RDONLY);
  // With caller memory and a descriptor, a WEND_SIZE block starting with the descriptor as a
  // 32-bit integer is passed in place of a path.
  if ((way.flags & WEND_OPEN_HANDLE) && (way.flags & WEND_OPEN_CALLERMEMORY)) {
    block->assign(WEND_SIZE, 0);
    int32_t handle = *fd;
    memcpy(block->data(), &handle, 4);
    return WendOpen(block->data(), way.flags, way.extra);
  }
  if (way.flags & WEND_OPEN_HANDLE) return WendOpen(WEND_FD_SOURCE(*fd), way.flags, way.extra);
  // With caller memory alone, the block starts with the path pointer instead.
  if (way.flags & WEND_OPEN_CALLERMEMORY) {
    block->assign(WEND_SIZE, 0);
    const char* name = path.c_str();
    memcpy(block->data(), &name, sizeof name);
    return WendOpen(block->data(), way.flags, way.extra);
  }
  return WendOpen(path.c_str(), way.flags, way.extra);
}

// Every vector is opened each way in kWays, and each must decode without read errors or damaged
// frames to the reference pictures.
TEST(WendConformance, EveryVectorEveryWay) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty()) << "no Wender vectors";
  for (const std::string& name : names) {
    std::vector<unsigned char> image = TestReadFile(name + ".wdr");
    TestWfr want, wantRing;
    ASSERT_TRUE(TestWfrRead(TestReadFile(name + ".wfr"), &want)) << name;
    // The .ring.wfr reference is optional; when present, one more frame (the ring frame) is
    // decoded and compared against it instead.
    bool ring = TestWfrRead(TestReadFile(name + ".ring.wfr"), &wantRing);
    size_t frames = want.pictures.size();
    for (const OpenWay& way : kWays) {
      SCOPED_TRACE(name + " opened by " + way.name);
      int fd = -1;
      std::vector<uint8_t> block;
      Wend* w = OpenWith(way, name + ".wdr", image, &fd, &block);
      ASSERT_NE(w, nullptr) << WendLastError();
      EXPECT_EQ(w->header.frames, frames);
      TestWfr got;
      TestDecodeFrames(w, (uint32_t)frames + (ring ? 1 : 0), &got);
      EXPECT_FALSE(w->readError);
      EXPECT_EQ(w->damagedFrames, 0u);
      // Only as many frames as were decoded are compared.
      EXPECT_TRUE(SameFrames(got, ring ? wantRing : want, got.pictures.size()));
      WendClose(w);
      if (fd >= 0) close(fd);
    }
  }
}

// After the last frame: the ring frame then frame 1, or frame 0 again with
// its palette applied to a black palette.
TEST(WendConformance, PlaybackWrapsAround) {
  std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestWfr want, wantRing;
    ASSERT_TRUE(TestWfrRead(TestReadFile(name + ".wfr"), &want));
    bool ring = TestWfrRead(TestReadFile(name + ".ring.wfr"), &wantRing);
    WendPtr w(WendOpen((name + ".wdr").c_str(), WEND_OPEN_NOSCALE, 8192));
    ASSERT_TRUE(w);
    size_t n = want.pictures.size();
    TestWfr got;
    // Decodes one frame past the ring frame, or past the last frame when there is none, to see
    // where playback lands.
    TestDecodeFrames(w.get(), (uint32_t)n + (ring ? 1 : 0) + 1, &got);
    const std::vector<uint8_t>& again = got.pictures.back();
    if (ring) {
      // The ring frame turns the last picture into frame 0's; frame 1 follows.
      EXPECT_EQ(got.pictures[n], wantRing.pictures[n]);
      // A one-frame vector has no frame 1 to compare.
      if (n > 1) {
        EXPECT_EQ(again, want.pictures[1]);
      }
      EXPECT_EQ(w->frame, 1u);
    } else {
      EXPECT_EQ(w->frame, 0u);
      EXPECT_EQ(got.palettes.back(), want.palettes[0]);
    }
  }
}

// The reference WAV's rate, channels and bits must match the track descriptor's fields. Then the
// track is decoded chunk by chunk, advancing before every frame but the first.
TEST(WendConformance, SoundOfEveryTrack) {
  std::vector<WendTrackCase> cases = WendTrackCases();
  ASSERT_FALSE(cases.empty());
  for (const WendTrackCase& c : cases) {
    SCOPED_TRACE(c.name + " track " + std::to_string(c.track));
    EXPECT_EQ(c.wav.rate, c.descriptor & WEND_TRACK_RATE_MASK);
    EXPECT_EQ(c.wav.channels, (c.descriptor & WEND_TRACK_STEREO) ? 2u : 1u);
    EXPECT_EQ(c.wav.bits, (c.descriptor & WEND_TRACK_16BIT) ? 16u : 8u);
    WendPtr w(WendOpen((c.name + ".wdr").c_str(), 0, -1));
    ASSERT_TRUE(w);
    WendSoundDecoder* d = WendSoundDecoderOpen(c.descriptor);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> got;
    for (uint32_t f = 0; f < w->header.frames; f++) {
      if (f) WendAdvance(w.get());
      // Each frame's chunk must decode to exactly its stated size, with nothing marked damaged.
      uint32_t n = WendSoundChunkSize(w.get(), c.track);
      std::vector<uint8_t> chunk(n);
      int32_t damaged = 0;
      EXPECT_EQ(WendSoundDecode(d, w.get(), c.track, chunk.data(), n, &damaged), n);
      EXPECT_FALSE(damaged);
      got.insert(got.end(), chunk.begin(), chunk.end());
    }
    WendSoundDecoderClose(d);
    EXPECT_TRUE(TestSameSound(got, c.wav.data, c.wav.bits == 16, WendTolerance(c.descriptor)));
  }
}

// The same sound through playback: the track alone is open (so it is the
// master), its chunks go through the ring to a device that takes all.
TEST(WendConformance, SoundThroughPlayback) {
  // One FakeSound stays installed for every case; only the track's played bytes are cleared
  // between cases.
  FakeSound sound;
  for (const WendTrackCase& c : WendTrackCases()) {
    SCOPED_TRACE(c.name + " track " + std::to_string(c.track));
    sound.played[c.track].clear();
    WendPtr w(WendOpen((c.name + ".wdr").c_str(), WEND_OPEN_TRACK(c.track), -1));
    ASSERT_TRUE(w);
    // The track flag must survive WendOpen, which means the device's open accepted the track.
    ASSERT_TRUE(w->flags & WEND_OPEN_TRACK(c.track));
    for (uint32_t f = 0; f < w->header.frames; f++) {
      if (f) WendAdvance(w.get());
      // Decoding each frame fills the track's ring, which the fake device drains.
      WendDecodeFrame(w.get());
    }
    // No overflow means the ring never had more sound than it could hold.
    EXPECT_EQ(w->tracks[c.track]->overflows, 0u);
    EXPECT_TRUE(TestSameSound(sound.played[c.track], c.wav.data, c.wav.bits == 16, WendTolerance(c.descriptor)));
  }
}

}  // namespace
