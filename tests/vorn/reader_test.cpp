// The reader: read-ahead ring, direct reads, preload, simulated speed and
// truncated files.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "vorn/internal.h"
#include "vorn/vorn.h"
#include "vorn_file.h"

namespace {

// Frames of uneven even sizes, the first one large.
TestVornFile Frames(std::vector<uint32_t> sizes) {
  // Six bytes of padding come before frame 1; frames are numbered from 1 when made, and only frame
  // 1 is a key frame.
  TestVornFile f;
  f.padding = 6;
  for (uint32_t i = 0; i < sizes.size(); i++) f.frames.push_back(f.MakeFrame(sizes[i], i + 1));
  f.keys.assign(sizes.size(), false);
  f.keys[0] = true;
  return f;
}

// Every test writes to the same temporary path, so each one overwrites the last one's file.
std::string Write(const std::vector<uint8_t>& b) {
  std::string path = TestTempDir() + "/r.vrn";
  EXPECT_TRUE(TestWriteFile(path, b.data(), b.size()));
  return path;
}

// The read-buffer preset is set right before the open that should use it; VORN_OPEN_IOSIZE is
// always added to the caller's flags.
VornDecoder* OpenWithRing(const std::string& path, int32_t ring, uint32_t flags) {
  VornPresetReadBuffer(ring);
  return VornDec(VornOpen(path.c_str(), flags | VORN_OPEN_IOSIZE));
}

// Steps through every frame `passes` times and compares the bytes.
void ExpectFrames(VornDecoder* h, const TestVornFile& f, int passes) {
  // Running two passes checks that advancing past the last frame goes back to frame 1, since the
  // second pass again expects frame number 1 first.
  for (int pass = 0; pass < passes; pass++) {
    for (uint32_t n = 1; n <= f.frames.size(); n++) {
      ASSERT_EQ(h->frameNumber, n);
      ASSERT_EQ(h->frameBytes, f.frames[n - 1].size()) << "frame " << n << " pass " << pass;
      ASSERT_EQ(memcmp(h->frame, f.frames[n - 1].data(), h->frameBytes), 0)
          << "frame " << n << " pass " << pass;
      VornAdvanceFrame(h);
    }
  }
  EXPECT_EQ(h->reader.readError, 0);
}

// The first frame, 30002 bytes, is larger than the smaller rings, so it cannot fit in one of them.
const std::vector<uint32_t> kSizes = {30002, 9000, 12000, 7000, 15010, 8000, 11000, 9500};

TEST(VornReader, EveryWayOfReadingDeliversTheSameFrames) {
  TestVornFile f = Frames(kSizes);
  std::string path = Write(f.Build());
  struct Case {
    const char* what;
    int32_t ring;
    uint32_t flags;
  } cases[] = {
      {"no ring", 0, VORN_OPEN_NOTHREAD},
      {"small ring", 8192, VORN_OPEN_NOTHREAD},
      {"small ring, thread", 8192, 0},
      {"ring not filled at open, thread", 40000, VORN_OPEN_NOFILL},
      {"odd ring request", 12345, VORN_OPEN_NOTHREAD},
      {"preload", 200000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VornDecoder* h = OpenWithRing(path, c.ring, c.flags);
    ASSERT_NE(h, nullptr) << VornErrorText();
    // Ring requests round up to a multiple of 4096: 12345 becomes 16384, 40000 becomes 40960, and
    // 8192 and 0 stay as they are. The 200000 request preloads the file and leaves no ring.
    EXPECT_EQ(h->reader.ring.size, c.ring == 200000 ? 0u : ((uint32_t)c.ring & ~4095u) + (c.ring % 4096 ? 4096 : 0));
    ExpectFrames(h, f, 2);
    if (c.ring == 0) {
      // With no ring, nothing is ever buffered ahead, so the highest fill stays 0.
      EXPECT_EQ(h->reader.ring.highestFill, 0u);
    }
    if (c.ring == 200000) {
      EXPECT_NE(h->preloaded, nullptr);
    }
    VornClose(h);
  }
}

TEST(VornReader, PreloadFromNinetyPercent) {
  TestVornFile f = Frames(kSizes);
  std::vector<uint8_t> b = f.Build();
  std::string path = Write(b);
  // The size of the data is the file less its first 8 bytes. The first case asks for one byte over
  // 90% of it and preloads; the second rounds 90% down to 4096 and takes one page off, so it stays
  // below and does not preload.
  uint32_t dataSize = (uint32_t)b.size() - 8;
  struct Case {
    int32_t request;
    bool preload;
  } cases[] = {
      {(int32_t)(dataSize * 9 / 10 + 1), true},
      {(int32_t)((dataSize * 9 / 10) & ~4095u) - 4096, false},
  };
  for (const Case& c : cases) {
    VornDecoder* h = OpenWithRing(path, c.request, VORN_OPEN_NOTHREAD);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->preloaded != nullptr, c.preload) << c.request;
    EXPECT_EQ((h->flags & VORN_OPEN_PRELOAD) != 0, c.preload);
    // Snapshot taken after the open, so a preload that read everything at open leaves no growth to
    // see.
    uint32_t bytesRead = h->reader.bytesRead;
    ExpectFrames(h, f, 1);
    // Preloaded: nothing more is read during playback.
    if (c.preload) {
      EXPECT_EQ(h->reader.bytesRead, bytesRead);
    }
    VornClose(h);
  }
}

TEST(VornReader, LoopFlushesTheRing) {
  TestVornFile f = Frames(kSizes);
  std::string path = Write(f.Build());
  // Without VORN_OPEN_NOFILL the open fills the whole 16384-byte ring.
  VornDecoder* h = OpenWithRing(path, 16384, VORN_OPEN_NOTHREAD);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->reader.ring.fill, 16384);
  // Stops on the last frame; the next advance is the loop back to frame 1.
  for (uint32_t n = 1; n < f.frames.size(); n++) VornAdvanceFrame(h);
  VornAdvanceFrame(h);  // back to frame 1: read directly after a flush
  EXPECT_EQ(h->frameNumber, 1u);
  EXPECT_EQ(h->reader.ring.fill, 0);
  // After the flush nothing is held ahead, so the logical and physical read positions meet.
  EXPECT_EQ(h->reader.logicalPos, h->reader.physicalPos);
  // Each idle call reads one step until it reports no more progress (0 or less).
  while (h->reader.idle(&h->reader) > 0) {
  }
  EXPECT_EQ(h->reader.ring.fill, 16384);
  ExpectFrames(h, f, 1);
  VornClose(h);
}

TEST(VornReader, LastPartialStepIsLeftToTheFrameRead) {
  TestVornFile f = Frames(kSizes);
  std::vector<uint8_t> b = f.Build();
  std::string path = Write(b);
  uint32_t fileSize = (uint32_t)b.size();
  uint32_t afterFirst = f.FirstFrameOffset() + kSizes[0];
  // Precondition of the test: what follows frame 1 is not a whole number of 4096-byte steps, so a
  // partial step is left over at the end.
  ASSERT_NE((fileSize - afterFirst) % 4096, 0u);
  // A ring larger than the rest of the file, still below the preload size.
  VornDecoder* h = OpenWithRing(path, 4096 * 20, VORN_OPEN_NOTHREAD);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->preloaded, nullptr);
  // Read-ahead stops after the last whole step; the remainder, under 4096 bytes, is left for the
  // frame read, and idle then has nothing to do (0).
  EXPECT_EQ(fileSize - h->reader.physicalPos, (fileSize - afterFirst) % 4096);
  EXPECT_EQ(h->reader.idle(&h->reader), 0);
  ExpectFrames(h, f, 1);
  VornClose(h);
}

TEST(VornReader, TruncatedFileStopsAtTheCut) {
  TestVornFile f = Frames(kSizes);
  std::vector<uint8_t> b = f.Build();
  // Cut inside frame 5.
  uint32_t cut = f.FirstFrameOffset();
  // The first four frames end here; 100 more bytes put the cut inside frame 5.
  for (int i = 0; i < 4; i++) cut += kSizes[i];
  cut += 100;
  b.resize(cut);
  std::string path = Write(b);
  struct Case {
    const char* what;
    int32_t ring;
    uint32_t flags;
  } cases[] = {
      {"ring, thread", 8192, 0},
      {"ring", 8192, VORN_OPEN_NOTHREAD},
      {"large ring", 4096 * 16, VORN_OPEN_NOTHREAD},
      {"no ring", 0, VORN_OPEN_NOTHREAD},
      {"preload", 1 << 20, VORN_OPEN_NOTHREAD},
      {"memory", -1, VORN_OPEN_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VornDecoder* h;
    if (c.flags & VORN_OPEN_MEMORY) {
      // The memory case opens the truncated image itself, with the memory size preset to its cut
      // length.
      VornPresetMemorySize(b.size());
      h = VornDec(VornOpen((const char*)b.data(), c.flags));
    } else {
      h = OpenWithRing(path, c.ring, c.flags);
    }
    ASSERT_NE(h, nullptr) << VornErrorText();
    for (uint32_t n = 1; n <= f.frames.size(); n++) {
      // Frames 1 to 4 decode with 0; frame 5 and every frame after the cut return 1.
      EXPECT_EQ(VornDecodeFrame(h), n < 5 ? 0u : 1u) << "frame " << n;
      VornAdvanceFrame(h);
    }
    EXPECT_EQ(h->readError, 1u);
    VornClose(h);
  }
}

// A read-ahead step steps aside while either lock is held; the counters
// follow what was read.
TEST(VornReader, ReadAheadLocksAndCounters) {
  TestVornFile f = Frames(kSizes);
  std::vector<uint8_t> b = f.Build();
  std::string path = Write(b);
  // VORN_OPEN_NOFILL leaves the ring empty, so each read-ahead step can be counted from zero.
  VornDecoder* h = OpenWithRing(path, 16384, VORN_OPEN_NOTHREAD | VORN_OPEN_NOFILL);
  ASSERT_NE(h, nullptr);
  VornReader* r = &h->reader;
  EXPECT_EQ(r->ring.fill, 0);
  for (volatile uint8_t* lock : {&r->busyLock, &r->readAheadLock}) {
    *lock = 1;  // another operation holds it
    // With either lock held by someone else, idle returns -1, leaves that lock set and does not
    // take the other one, which is why the sum of the two stays 1.
    EXPECT_EQ(r->idle(r), -1);
    EXPECT_EQ(*lock, 1);
    EXPECT_EQ(r->busyLock + r->readAheadLock, 1);
    *lock = 0;
  }
  EXPECT_EQ(r->ring.fill, 0);
  // An idle call fills one 4096-byte step at a time; four steps fill the ring.
  EXPECT_EQ(r->idle(r), 4096);
  EXPECT_EQ(r->ring.fill, 4096);
  while (r->idle(r) > 0) {
  }
  EXPECT_EQ(r->ring.fill, 16384);
  EXPECT_EQ(r->ring.highestFill, 16384u);
  EXPECT_EQ(r->fillTarget, 16384);
  ExpectFrames(h, f, 1);
  // Everything once but the padding before frame 1, and frame 1 again for
  // the loop back to it.
  EXPECT_EQ(r->bytesRead, b.size() - f.padding + kSizes[0]);
  VornClose(h);
}

TEST(VornReader, SimulatedSpeedSlowsReading) {
  TestVornFile f = Frames({100000, 100000, 100000});
  std::string path = Write(f.Build());
  uint32_t start = PlatClockMs();
  // At 150000 bytes per second with no ring, the three 100000-byte frames read by the open and the
  // two advances take 300000 / 150000 = 2 s. The read time is allowed 50 ms less than that.
  VornPresetReadSpeed(150000);
  VornPresetReadBuffer(0);
  VornDecoder* h = VornDec(VornOpen(path.c_str(), VORN_OPEN_SIMULATE | VORN_OPEN_IOSIZE | VORN_OPEN_NOTHREAD));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->reader.speed, 150000u);
  VornAdvanceFrame(h);
  VornAdvanceFrame(h);
  EXPECT_EQ(h->reader.readError, 0);
  EXPECT_GE(PlatClockMs() - start, 2000u);
  // The waits count as reading time: the statistics show the simulated speed.
  EXPECT_GE(h->reader.readTime, 1950u);
  VornClose(h);
}

}  // namespace
