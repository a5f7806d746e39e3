// The session and its file: header, index, window and mode rules, closing,
// discarding, replacing, flushing and threads.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clips.h"
#include "platform/plat.h"
#include "test_util.h"
#include "vornmake/vornmake.h"

namespace {

// Reads a little-endian 32-bit field of the file at byte offset at, so bytes 0x01 0x02 0x00 0x00
// give 513. The top byte is cast to uint32_t because an int value of 128 or more shifted by 24
// would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24;
}

// Texts the encoder reports with code 2, kept in order so tests can count and compare its
// messages.
std::vector<std::string> g_messages;
// Frame number from which the callback asks the encoder to stop; -1 never stops.
int g_cancelAt = -1;

// Collects code 2 texts. Once a code 1 "Compressing" report comes at or past g_cancelAt, it
// returns 1, which the cancel test shows ends the encode early; every other report returns 0. The
// null check on h keeps reports that arrive without a handle from being dereferenced.
int Callback(int32_t code, VornMakeHandle* h, const char* text) {
  if (code == 2) g_messages.push_back(text);
  if (code == 1 && h && !strcmp(text, "Compressing") && g_cancelAt >= 0 && h->progressFrame >= g_cancelAt)
    return 1;
  return 0;
}

// Each test gets a fresh temporary directory and a test clip. SetUp clears the globals because the
// callback shares them across tests.
struct Session : ::testing::Test {
  std::string dir = TestTempDir();
  std::vector<TestPicture> clip = TestClip(40, 24, 6, 1, 1, 3);
  void SetUp() override {
    g_messages.clear();
    g_cancelAt = -1;
  }
  VornMakeHandle* Make(const std::string& name, uint32_t frames, uint32_t mode = 0, uint32_t window = 3,
                       uint32_t num = 25, uint32_t den = 1, uint32_t key = 0) {
    // Stride 40 * 4 is one row of 40 four-byte BGRA pixels. key is the key-frame interval (2 gives
    // keys at frames 0 and 2), and window is how many frames the encoder holds before writing.
    return VornMake(name.c_str(), 40 * 4, 40, 24, frames, key, mode, num, den, 0, nullptr, window, Callback);
  }
  void Put(VornMakeHandle* h, uint32_t n, uint32_t maximum = 4000) {
    // Feeds n frames with a 2000 target, the given maximum and no key request, cycling through the
    // clip when n exceeds its length.
    for (uint32_t i = 0; i < n; i++) VornMakePutVideo(h, 2000, maximum, 0, 0, 0, clip[i % clip.size()].bgra.data());
  }
};

TEST_F(Session, WindowAndRateAreNormalised) {
  const struct {
    uint32_t window, expect;
  } windows[] = {{0, 2}, {1, 2}, {2, 2}, {17, 17}, {64, 64}, {100, 64}};
  for (const auto& w : windows) {
    VornMakeHandle* h = Make(dir + "/w.vrn", 2, 0, w.window);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->windowSize, w.expect) << w.window;
    VornMakeClose(h, 1);
  }
  const struct {
    uint32_t num, den, wantNum, wantDen;
  } rates[] = {{60, 2, 30, 1}, {25, 1, 25, 1}, {30000, 1001, 30000, 1001}, {48, 36, 4, 3}};
  for (const auto& r : rates) {
    VornMakeHandle* h = Make(dir + "/r.vrn", 1, 0, 2, r.num, r.den);
    ASSERT_TRUE(h);
    Put(h, 1);
    VornMakeClose(h, 0);
    auto f = TestReadFile(dir + "/r.vrn");
    ASSERT_GE(f.size(), 44u);
    // The rate numerator sits at offset 28 of the 44-byte header and its divisor at offset 32.
    EXPECT_EQ(Le32(f, 28), r.wantNum);
    EXPECT_EQ(Le32(f, 32), r.wantDen);
  }
}

TEST_F(Session, ModesSetSizeFlagsAndPlanes) {
  // Each mode is checked by decoding. Mode 2 halves the height, 3 the width and 1004 both, while
  // 100 and 1100 keep the size and differ only in flags, which are compared as whole values.
  const struct {
    uint32_t mode, width, height, flags;
  } modes[] = {
      {0, 40, 24, 0},
      {2, 40, 12, 0x20000000},
      {3, 20, 24, 0x30000000},
      {1004, 20, 12, 0x40100000},
      {100, 40, 24, 0x20000},
      {1100, 40, 24, 0x120000},
      {7, 40, 24, 0},  // undefined scale modes count as none
  };
  for (const auto& m : modes) {
    const std::string path = dir + "/m.vrn";
    VornMakeHandle* h = Make(path, 3, m.mode);
    ASSERT_TRUE(h);
    Put(h, 3);
    VornMakeClose(h, 0);
    TestDecoded d;
    ASSERT_TRUE(TestDecodeFile(path, &d)) << m.mode;
    EXPECT_EQ(d.width, m.width) << m.mode;
    EXPECT_EQ(d.height, m.height) << m.mode;
    EXPECT_EQ(d.flags, m.flags) << m.mode;
    EXPECT_EQ(d.frames, 3u);
  }
}

TEST_F(Session, ExtraFramesAreIgnoredAndTheFirstIsKey) {
  const std::string path = dir + "/x.vrn";
  VornMakeHandle* h = Make(path, 3, 0, 2, 25, 1, 2);
  // Six frames are put though three were declared; only the first three reach the file.
  Put(h, 6);
  VornMakeClose(h, 0);
  TestDecoded d;
  ASSERT_TRUE(TestDecodeFile(path, &d));
  EXPECT_EQ(d.frames, 3u);
  EXPECT_EQ(d.index[0] & 1, 1u);  // no key request, still a key frame
  EXPECT_EQ(d.index[1] & 1, 0u);
  EXPECT_EQ(d.index[2] & 1, 1u);  // interval 2
  // The index holds one entry per frame plus one more. The low bit marks a key frame, and the last
  // entry is the file's end offset.
  EXPECT_EQ(d.index[3], TestReadFile(path).size());
}

// A key frame the caller asks for starts the interval again.
TEST_F(Session, KeyRequestRestartsTheInterval) {
  // With interval 3 and a request at frame 2, keys land at 0, then at 2 by request, then at 2 + 3
  // = 5 rather than at 3 and 6.
  const std::string path = dir + "/i.vrn";
  VornMakeHandle* h = Make(path, 7, 0, 2, 25, 1, 3);
  for (uint32_t i = 0; i < 7; i++) VornMakePutVideo(h, 2000, 4000, i == 2, 0, 0, clip[i % clip.size()].bgra.data());
  VornMakeClose(h, 0);
  TestDecoded d;
  ASSERT_TRUE(TestDecodeFile(path, &d));
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 7; i++)
    if (d.index[i] & 1) keys.push_back(i);
  EXPECT_EQ(keys, std::vector<uint32_t>({0, 2, 5}));
}

TEST_F(Session, CloseBeforeAllFramesKeepsWhatWasGiven) {
  const std::string path = dir + "/c.vrn";
  // Six frames are declared with window 4, and only four are given, so none has left the window
  // when Close is called. Close then writes them and returns a nonzero size.
  VornMakeHandle* h = Make(path, 6, 0, 4);
  Put(h, 4);  // all still in the window
  EXPECT_GT(VornMakeClose(h, 0), 0u);
  auto f = TestReadFile(path);
  // The index starts at offset 44 with one 4-byte entry per declared frame plus one, so 6 frames
  // need 7 entries.
  ASSERT_GE(f.size(), 44u + 7 * 4);
  // Offset 8 counts the frames written (4), while offset 16 keeps the declared 6; offset 4 holds
  // the file size less 8.
  EXPECT_EQ(Le32(f, 8), 4u);
  EXPECT_EQ(Le32(f, 16), 6u);
  EXPECT_EQ(Le32(f, 4), f.size() - 8);
  EXPECT_EQ(Le32(f, 44 + 4 * 4), f.size());
  // Entry 4 is the end offset after the four written frames, and entries for frames never given
  // stay 0.
  EXPECT_EQ(Le32(f, 44 + 5 * 4), 0u);
  EXPECT_EQ(Le32(f, 44 + 6 * 4), 0u);
  TestDecoded d;
  EXPECT_TRUE(TestDecodeFile(path, &d));
  EXPECT_EQ(d.planes.size(), 4u);
}

TEST_F(Session, DiscardLeavesAnExistingFileAlone) {
  const std::string path = dir + "/d.vrn";
  ASSERT_TRUE(TestWriteFile(path, "old", 3));
  VornMakeHandle* h = Make(path, 4);
  Put(h, 4);
  // Discarding leaves the old three bytes in place and removes the temporary file the encoder
  // wrote into.
  VornMakeClose(h, 1);
  EXPECT_EQ(TestReadFile(path), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_FALSE(PlatFileExists((path + ".tmp").c_str()));
}

TEST_F(Session, ReadOnlyOutputKeepsTheTemporaryName) {
  const std::string path = dir + "/ro.vrn";
  ASSERT_TRUE(TestWriteFile(path, "old", 3));
  // With the old file read-only, the finished encode cannot replace it. It stays at path + ".tmp",
  // and one code 2 message says so.
  chmod(path.c_str(), 0444);
  VornMakeHandle* h = Make(path, 2);
  Put(h, 2);
  VornMakeClose(h, 0);
  EXPECT_EQ(TestReadFile(path).size(), 3u);
  TestDecoded d;
  EXPECT_TRUE(TestDecodeFile(path + ".tmp", &d));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Vorn couldn't overwrite, '" + path + "', so the new Vorn file is called: '" + path +
                               ".tmp'.");
}

TEST_F(Session, ExistingOutputIsReplaced) {
  const std::string path = dir + "/r.vrn";
  ASSERT_TRUE(TestWriteFile(path, "old", 3));
  VornMakeHandle* h = Make(path, 2);
  Put(h, 2);
  VornMakeClose(h, 0);
  TestDecoded d;
  EXPECT_TRUE(TestDecodeFile(path, &d));
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(Session, UncreatableTemporaryFileFails) {
  // The missing directory stops the temporary file from being created, so VornMake returns null
  // and reports one message; rfind at position 0 checks only its prefix.
  EXPECT_FALSE(Make(dir + "/missing/dir/out.vrn", 2));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].rfind("Couldn't create temporary file.\n\nSome possible reasons", 0), 0u);
}

TEST_F(Session, CancelKeepsTheShortenedFile) {
  const std::string path = dir + "/k.vrn";
  // The callback returns 1 at the first "Compressing" report with progressFrame 2, so frames 0 and
  // 1 are kept while the header still declares 6.
  g_cancelAt = 2;
  VornMakeHandle* h = Make(path, 6, 0, 2);
  Put(h, 6);
  VornMakeClose(h, 0);
  TestDecoded d;
  ASSERT_TRUE(TestDecodeFile(path, &d));
  EXPECT_EQ(d.frames, 2u);
  EXPECT_EQ(d.declared, 6u);
}

TEST_F(Session, MaximumOfZeroTakesTheCheapestOptions) {
  const std::string a = dir + "/a.vrn", b = dir + "/b.vrn";
  VornMakeHandle* h = Make(a, 4);
  // A maximum of 0 must give a file less than half the size of the one made with 8000, and that
  // file must still decode.
  Put(h, 4, 0);
  VornMakeClose(h, 0);
  h = Make(b, 4);
  Put(h, 4, 8000);
  VornMakeClose(h, 0);
  EXPECT_LT(TestReadFile(a).size() * 2, TestReadFile(b).size());
  TestDecoded d;
  EXPECT_TRUE(TestDecodeFile(a, &d));
}

TEST_F(Session, SetMaxCpusKeepsItsRange) {
  // Each call returns the previous setting. 0 and 33 lie outside the accepted 1..32 and change
  // nothing, so both return the starting value, which is put back at the end.
  const uint32_t was = VornMakeSetMaxCPUs(0);
  EXPECT_EQ(VornMakeSetMaxCPUs(33), was);
  EXPECT_EQ(VornMakeSetMaxCPUs(5), was);
  EXPECT_EQ(VornMakeSetMaxCPUs(32), 5u);
  EXPECT_EQ(VornMakeSetMaxCPUs(was), 32u);
}

std::vector<std::string> g_stages;

int RecordStages(int32_t code, VornMakeHandle* h, const char* text) {
  // " #" is appended except when a handle is given with a negative progressFrame, which tells the
  // per-frame start report apart from the stage reports within that frame.
  if (code == 1) g_stages.push_back(std::string(text) + (h && h->progressFrame < 0 ? "" : " #"));
  return 0;
}

// Each frame reports its start with its number, then every stage of the
// frame encoder in order, over the planes the file has.
TEST_F(Session, StagesAreReportedInOrder) {
  g_stages.clear();
  // Mode 1000 gives a file with Y, Cr, Cb and alpha planes, so each stage is reported per plane;
  // mode 100 below reports only the Y plane.
  VornMakeHandle* h = VornMake((dir + "/s.vrn").c_str(), 40 * 4, 40, 24, 1, 0, 1000, 25, 1, 0, nullptr, 2,
                               RecordStages);
  ASSERT_TRUE(h);
  Put(h, 1);
  VornMakeClose(h, 0);
  const std::vector<std::string> want = {
      "Compressing #",          "Compressing Y plane",          "Compressing Cr plane",
      "Compressing Cb plane",   "Compressing alpha plane",      "Compressing Y high-plane",
      "Compressing Cr high-plane", "Compressing Cr high-plane", "Compressing alpha high-plane",
      "Allocating bandwidth",   "Merging multi-resolution planes", "Encoding Y plane",
      "Encoding Cr plane",      "Encoding Cb plane",            "Encoding alpha plane"};
  EXPECT_EQ(g_stages, want);
  g_stages.clear();
  h = VornMake((dir + "/g.vrn").c_str(), 40 * 4, 40, 24, 1, 0, 100, 25, 1, 0, nullptr, 2, RecordStages);
  Put(h, 1);
  VornMakeClose(h, 0);
  EXPECT_EQ(g_stages, std::vector<std::string>({"Compressing #", "Compressing Y plane", "Compressing Y high-plane",
                                                "Allocating bandwidth", "Merging multi-resolution planes",
                                                "Encoding Y plane"}));
}

// Whatever the frames cost against their targets, the carry stays within
// the summed targets of the window.
TEST_F(Session, BudgetCarryStaysWithinTheWindowTargets) {
  // A target of 20 makes every frame overspend and 200000 makes every frame underspend, which
  // drives the carry toward each bound.
  for (uint32_t target : {20u, 200000u}) {
    VornMakeHandle* h = Make(dir + "/b.vrn", 6, 0, 3);
    for (uint32_t i = 0; i < 6; i++) {
      VornMakePutVideo(h, target, 2 * target, 0, 0, 0, clip[i].bgra.data());
      // With window 3, the carry must stay within three frame targets either way after every
      // frame.
      EXPECT_LE(h->budgetCarry, 3 * (int64_t)target) << target << " " << i;
      EXPECT_GE(h->budgetCarry, -3 * (int64_t)target) << target << " " << i;
    }
    EXPECT_NE(h->budgetCarry, 0);
    VornMakeClose(h, 1);
  }
}

// Any number of threads, and flushes from another thread at any moment,
// give the same file, at every speed.
TEST_F(Session, ThreadsAndFlushesDoNotChangeTheFile) {
  auto big = TestClip(72, 56, 8, 2, 1, 9);
  // Encodes the 8-frame clip with a given CPU limit, with another thread optionally flushing, and
  // returns the file bytes; the CPU limit is restored before returning.
  auto encode = [&](const std::string& path, uint32_t cpus, bool flushing) {
    const uint32_t was = VornMakeSetMaxCPUs(cpus);
    VornMakeHandle* h =
        VornMake(path.c_str(), 72 * 4, 72, 56, 8, 5, 0, 25, 1, 0, nullptr, 3, Callback);
    std::atomic<bool> stop{false};
    std::atomic<int> flushed{0};
    std::thread t;
    if (flushing)
      t = std::thread([&] {
        while (!stop) {
          flushed += VornMakeFlush(h);
          PlatSleep(1);
        }
      });
    for (auto& p : big) VornMakePutVideo(h, 3000, 6000, 0, 0, 0, p.bgra.data());
    stop = true;
    // The flushing thread is joined before Close so that it cannot call VornMakeFlush on a closed
    // handle.
    if (t.joinable()) t.join();
    VornMakeClose(h, 0);
    VornMakeSetMaxCPUs(was);
    if (flushing) {
      EXPECT_GT(flushed.load(), 0);
    }
    return TestReadFile(path);
  };
  // For each speed, the single-CPU file is the reference; two CPUs, and seven CPUs with concurrent
  // flushing, must produce identical bytes.
  for (uint32_t speed = 0; speed <= VORNMAKE_SPEED_MAX; speed++) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    const uint32_t was = VornMakeSetSpeed(speed);
    auto one = encode(dir + "/1.vrn", 1, false);
    ASSERT_GT(one.size(), 1000u);
    EXPECT_EQ(encode(dir + "/2.vrn", 2, false), one);
    EXPECT_EQ(encode(dir + "/7.vrn", 7, true), one);
    VornMakeSetSpeed(was);
  }
}

TEST_F(Session, SpeedSetting) {
  // An out-of-range speed changes nothing but still returns the current value, the default, as the
  // next call shows.
  const uint32_t was = VornMakeSetSpeed(VORNMAKE_SPEED_MAX + 1);
  EXPECT_EQ(was, (uint32_t)VORNMAKE_SPEED_DEFAULT);
  EXPECT_EQ(VornMakeSetSpeed(0), was);  // out of range changed nothing
  EXPECT_EQ(VornMakeSetSpeed(was), 0u);
}

}  // namespace
