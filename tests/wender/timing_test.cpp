// Pacing without sound on a clock the test drives, reading through the
// ring (idle reads, the simulated speed, seeking back), and statistics.
#include <gtest/gtest.h>

#include "test_util.h"
#include "wdr_build.h"
#include "wender_util.h"

namespace {

uint64_t g_us;
uint64_t Clock() { return g_us; }
// A clock that moves 1 ms on every reading (for waits that poll it).
uint64_t Ticking() { return g_us += 1000; }

struct DrivenClock {
  PlatClockHook before;
  explicit DrivenClock(PlatClockHook h = Clock) {
    g_us = 1000000;
    before = PlatClockSetHook(h);
  }
  ~DrivenClock() { PlatClockSetHook(before); }
};

// frames frames of `bytes` bytes each (solid blocks), rate in the header's form.
std::vector<uint8_t> Frames(uint32_t frames, int32_t rate, uint32_t bytes = 4) {
  TestWdr f;
  f.rate = rate;
  f.trees.t[3].leaves = {(uint16_t)(9 << 8 | 63 << 2 | 3)};
  for (uint32_t i = 0; i < frames; i++) {
    TestFrame fr = TestMakeFrame({}, {}, std::vector<uint8_t>(bytes, 0));
    f.frames.push_back(fr);
  }
  return f.Build();
}

TEST(WendTiming, ClockPacedSchedule) {
  DrivenClock clock;
  std::vector<uint8_t> file = Frames(10, 100);  // 100 ms a frame
  WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size()));
  ASSERT_TRUE(w);
  EXPECT_EQ(WendDecodeFrame(w.get()), 0);  // frame 0 at once
  WendAdvance(w.get());
  EXPECT_EQ(WendTooEarly(w.get()), 1);     // the schedule starts: due in 100 ms
  g_us += 99000;
  EXPECT_EQ(WendTooEarly(w.get()), 1);
  g_us += 1000;
  EXPECT_EQ(WendTooEarly(w.get()), 0);
  EXPECT_EQ(WendTooEarly(w.get()), 0);     // the frame's time is taken
  WendDecodeFrame(w.get());
  WendAdvance(w.get());
  // Three periods late: the next frame is due one period from now.
  g_us += 400000;
  EXPECT_EQ(WendTooEarly(w.get()), 0);
  WendDecodeFrame(w.get());
  WendAdvance(w.get());
  EXPECT_EQ(WendTooEarly(w.get()), 1);
  g_us += 100000;
  EXPECT_EQ(WendTooEarly(w.get()), 0);
  // One period late: the next frame is due at once too, then the
  // schedule goes on.
  WendAdvance(w.get());
  g_us += 200000;
  EXPECT_EQ(WendTooEarly(w.get()), 0);
  WendAdvance(w.get());
  EXPECT_EQ(WendTooEarly(w.get()), 0);
  WendAdvance(w.get());
  EXPECT_EQ(WendTooEarly(w.get()), 1);
}

TEST(WendTiming, UntimedFilesAreNeverEarly) {
  DrivenClock clock;
  std::vector<uint8_t> file = Frames(3, 0);
  WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size()));
  ASSERT_TRUE(w);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(WendTooEarly(w.get()), 0);
    EXPECT_EQ(WendDecodeFrame(w.get()), 0);
    WendAdvance(w.get());
  }
}

TEST(WendTiming, RateOverride) {
  std::vector<uint8_t> file = Frames(3, 100);
  struct Case {
    int32_t fps;
    uint32_t period;
  };
  for (Case c : {Case{25, 4000}, Case{0, 0}, Case{-500, 500}}) {
    WendSetFrameRate(c.fps);
    WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY | WEND_OPEN_RATE, (int32_t)file.size()));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->period, c.period) << c.fps;
    EXPECT_EQ(w->filePeriod, 10000u);
  }
  WendSetFrameRate(0);
}

TEST(WendTiming, RingReadingAndSimulatedSpeed) {
  DrivenClock clock(Ticking);
  std::string path = TestTempDir() + "/f.wdr";
  std::vector<uint8_t> file = Frames(30, 100, 3000);
  ASSERT_TRUE(TestWriteFile(path, file.data(), file.size()));
  WendSetReadSpeed(1000000);  // 1 MB a second
  WendPtr w(WendOpen(path.c_str(), WEND_OPEN_SIMULATE, 8192));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->ring.size, 8192u);
  WendSetReadSpeed(0);
  // Idle reads fill the ring a block at a time, up to its size.
  uint32_t got = 0, reads = 0;
  while (uint32_t n = WendIdleRead(w.get())) got += n, reads++;
  EXPECT_GE(w->ring.held, 8192u - 4096u);
  EXPECT_LE(w->ring.held, 8192u);
  uint64_t t0 = g_us;
  uint32_t fg0 = (uint32_t)w->fgBytes;
  TestWfr frames;
  TestDecodeFrames(w.get(), 30, &frames);
  EXPECT_FALSE(w->readError);
  for (const std::vector<uint8_t>& p : frames.pictures) EXPECT_EQ(p, std::vector<uint8_t>(16 * 8, 9));
  // Reading at 1 MB a second takes its time on the clock.
  uint64_t bytes = w->fgBytes - fg0;
  EXPECT_GE((g_us - t0) / 1000, bytes * 1000 / 1000000);
  WendStats s;
  WendGetStats(w.get(), &s);
  EXPECT_EQ(s.framesDecoded, 30u);
  EXPECT_EQ(s.ringSize, 8192u);
  EXPECT_GE(s.ringHigh, 4096u);
  EXPECT_GT(s.deviceSpeed, 0u);
  EXPECT_LE(s.deviceSpeed, 1100000u);
  // Around again: frame 0 is read from the file once more.
  WendAdvance(w.get());
  EXPECT_EQ(w->frame, 0u);
  TestWfr again;
  TestDecodeFrames(w.get(), 2, &again);
  EXPECT_FALSE(w->readError);
}

// A descriptor positioned inside a larger file: offsets count from there,
// also when playback comes round again.
TEST(WendTiming, DescriptorAtAnOffset) {
  std::string path = TestTempDir() + "/inside.bin";
  std::vector<uint8_t> file(1000, 0xAB), wdr = Frames(30, 100, 3000);
  file.insert(file.end(), wdr.begin(), wdr.end());
  ASSERT_TRUE(TestWriteFile(path, file.data(), file.size()));
  PlatFile fd = PlatFileOpen(path.c_str(), PLAT_FILE_READ);
  ASSERT_NE(fd, PLAT_FILE_INVALID);
  ASSERT_EQ(PlatFileSeek(fd, 1000, 0), 1000);
  WendPtr w(WendOpen(WEND_FD_SOURCE(fd), WEND_OPEN_HANDLE, 8192));
  ASSERT_TRUE(w);
  TestWfr frames;
  TestDecodeFrames(w.get(), 31, &frames);
  EXPECT_FALSE(w->readError);
  EXPECT_EQ(frames.pictures.back(), std::vector<uint8_t>(16 * 8, 9));
  w.reset();
  // The caller's descriptor stays open.
  EXPECT_GE(PlatFileSeek(fd, 0, 0), 0);
  PlatFileClose(fd);
}

TEST(WendTiming, ShortFilesStopDecodingButCountFrames) {
  std::string dir = TestTempDir();
  std::vector<uint8_t> file = Frames(40, 100, 3000);
  file.resize(file.size() - 10 * 3000);  // the last ten frames are gone
  ASSERT_TRUE(TestWriteFile(dir + "/cut.wdr", file.data(), file.size()));
  for (uint32_t preload : {0u, (uint32_t)WEND_OPEN_PRELOAD}) {
    SCOPED_TRACE(preload);
    WendPtr w(WendOpen((dir + "/cut.wdr").c_str(), preload, 8192));
    ASSERT_TRUE(w);
    std::vector<uint8_t> picture(16 * 8);
    WendSetTarget(w.get(), 0, 0, 16, 8, picture.data(), 0);
    uint32_t decoded = 0;
    for (int i = 0; i < 40; i++) {
      decoded += !w->readError;
      WendDecodeFrame(w.get());
      WendAdvance(w.get());
    }
    EXPECT_EQ(decoded, 30u);
    EXPECT_TRUE(w->readError);
    EXPECT_EQ(w->frame, 40u);
    EXPECT_EQ(WendDecodeFrame(w.get()), 0);
    EXPECT_EQ(WendTooEarly(w.get()), 0);
  }
}

TEST(WendTiming, SlowestFrames) {
  DrivenClock clock;
  std::vector<uint8_t> file = Frames(4, 100);
  WendPtr w(WendOpen(file.data(), WEND_OPEN_MEMORY, (int32_t)file.size()));
  ASSERT_TRUE(w);
  for (uint32_t ms : {5, 30, 20, 1}) {
    WendDecodeFrame(w.get());
    g_us += ms * 1000;
    WendAdvance(w.get());
  }
  WendStats s;
  WendGetStats(w.get(), &s);
  EXPECT_EQ(s.slowestMs, 30u);
  EXPECT_EQ(s.slowestFrame, 2u);
  EXPECT_EQ(s.secondSlowestMs, 20u);
  EXPECT_EQ(s.secondSlowestFrame, 3u);
  EXPECT_EQ(s.framesDecoded, 4u);
  EXPECT_EQ(s.period, 10000u);
  EXPECT_EQ(s.videoMs, 56u);
  EXPECT_GE(s.peakMemory, (uint32_t)WEND_SIZE);
  EXPECT_EQ(s.peakMemory, w->mem.peak);
}

}  // namespace
