// The playback engine's pieces on their own: the read-ahead ring with a
// logical end, the slowest-frame rules, the pacing clock and the worker's
// stop handshake.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/plat.h"
#include "playcore/clock.h"
#include "playcore/ring.h"
#include "playcore/stats.h"
#include "playcore/worker.h"

namespace {

// Writes of 4 bytes into a ring of 10 with spare room: the third write runs
// past the nominal end, reading wraps where it stopped, and the logical end
// returns to the nominal end once passed.
TEST(Ring, WritesRunPastTheEndAndReadingWrapsThere) {
  std::vector<uint8_t> mem(10 + 4, 0xEE);
  PcRing r;
  PcRingInit(&r, mem.data(), 10, 0);
  uint8_t v = 0;
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 4; k++) r.writePtr[k] = v++;
    PcRingWrote(&r, 4);
  }
  EXPECT_EQ(r.fill, 12);
  EXPECT_EQ(r.highestFill, 12u);
  EXPECT_EQ(r.logicalEnd, mem.data() + 12);
  EXPECT_EQ(r.writePtr, mem.data());
  uint8_t out[12];
  EXPECT_EQ(PcRingTake(&r, out, 12), 12u);
  for (int i = 0; i < 12; i++) EXPECT_EQ(out[i], i);
  EXPECT_EQ(r.readPtr, mem.data());
  EXPECT_EQ(r.logicalEnd, r.end);
  EXPECT_EQ(PcRingTake(&r, out, 1), 0u);
  // A rewinding ring starts over at the start once a take empties it.
  PcRingInit(&r, mem.data(), 10, 1);
  PcRingWrote(&r, 3);
  PcRingSkip(&r, 1);
  EXPECT_EQ(PcRingTake(&r, out, 5), 2u);
  EXPECT_EQ(r.readPtr, mem.data());
  EXPECT_EQ(r.writePtr, mem.data());
}

TEST(Stats, SlowestTwo) {
  struct Step {
    uint32_t ms, frame;
  };
  const Step steps[] = {{30, 1}, {50, 1}, {40, 2}, {20, 3}, {60, 4}};
  // Plain: a frame timed twice may take both places.
  PcStats s = {};
  for (const Step& st : steps) {
    s.frameStart = 1000;
    PcStatsAccount(&s, 1000 + st.ms, st.frame, 0);
  }
  EXPECT_EQ(s.slowest, 60u);
  EXPECT_EQ(s.slowestFrame, 4u);
  EXPECT_EQ(s.secondSlowest, 50u);
  EXPECT_EQ(s.secondSlowestFrame, 1u);
  // Distinct: the slowest frame again only updates its own time.
  PcStats d = {};
  for (int i = 0; i < 3; i++) {
    d.frameStart = 1000;
    PcStatsAccount(&d, 1000 + steps[i].ms, steps[i].frame, 1);
  }
  EXPECT_EQ(d.slowest, 50u);
  EXPECT_EQ(d.slowestFrame, 1u);
  EXPECT_EQ(d.secondSlowest, 40u);
  EXPECT_EQ(d.secondSlowestFrame, 2u);
  // Blit time runs from a decode's end to the next accounting.
  d.decodeEnd = 2000;
  PcStatsAccountBlit(&d, 2007);
  EXPECT_EQ(d.blitTime, 7u);
  EXPECT_EQ(d.decodeEnd, 0u);
}

TEST(Clock, LatenessAndResync) {
  PcClock c = {};
  PcClockSetRate(&c, 30000, 1001);  // 33.366... ms a frame
  // The run starts at 1000 with one frame played: after four frames the
  // next is due four periods (133 ms, rounded down) after the start.
  PcClockStart(&c, 1000, 1);
  EXPECT_EQ(PcClockLateness(&c, 1133, 4), 0);
  EXPECT_EQ(PcClockLateness(&c, 1083, 4), -50);
  PcClockStart(&c, 9000, 4);  // running: no new run
  EXPECT_EQ(c.start, 1000u);
  PcClockResync(&c, 5000, 10);
  EXPECT_EQ(PcClockLateness(&c, 5066, 11), 0);
  PcClockRestart(&c);
  EXPECT_EQ(PcClockLateness(&c, 7000, 20), -33);  // a new run starts now
  EXPECT_EQ(c.start, 7000u);
}

TEST(Clock, EarlyAndBehind) {
  PcClock c = {};
  EXPECT_EQ(PcClockEarly(&c, 1000, 5, 100, 0), 0);  // untimed: always due
  EXPECT_EQ(PcClockBehind(&c, 1000, 5, 100), 0);
  EXPECT_EQ(c.start, 0u);
  PcClockSetRate(&c, 10, 1);  // 100 ms a frame: two frames after the start, 1200
  struct {
    uint32_t now;
    int withSound;
    int early, behind;
    uint32_t start;  // after the calls
  } cases[] = {
      {1150, 0, 1, 0, 1000},  // early
      {1200, 0, 0, 0, 1000},  // on time
      {1300, 0, 0, 0, 1000},  // behind by the threshold: still on time
      {1301, 1, 0, 1, 1000},  // beyond it with sound: the copy may be skipped
      {1301, 0, 0, 1, 1301},  // beyond it without sound: the run restarts
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.now);
    PcClockResync(&c, 1000, 1);
    EXPECT_EQ(PcClockBehind(&c, k.now, 2, 100), k.behind);
    EXPECT_EQ(PcClockEarly(&c, k.now, 2, 100, k.withSound), k.early);
    EXPECT_EQ(c.start, k.start);
  }
}

uint32_t CountStep(void* user) {
  PlatAtomicAdd((volatile int32_t*)user, 1);
  return 1;
}

TEST(Worker, StopsByHandshake) {
  volatile int32_t steps = 0;
  PcWorker w = {};
  ASSERT_TRUE(PcWorkerStart(&w, CountStep, (void*)&steps));
  while (PlatAtomicLoad(&steps) < 3) PlatSleep(1);
  PcWorkerStop(&w);
  EXPECT_EQ(w.runFlag, 2);
  EXPECT_EQ(w.thread, nullptr);
  int32_t after = PlatAtomicLoad(&steps);
  PlatSleep(5);
  EXPECT_EQ(PlatAtomicLoad(&steps), after);
  PcWorkerStop(&w);  // again: nothing
}

}  // namespace
