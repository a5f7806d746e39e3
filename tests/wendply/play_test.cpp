// The player run headless: lists and loops, frame rates, tracks, keys,
// the sound-only bar, palettes on the display, remapping, the summary box,
// closing and interrupts, the controller; the program itself with its sound
// on SDL's disk driver and, under Xvfb, in a real window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "common/bytes.h"
#include "player_boxes.h"
#include "test_util.h"
#include "wendply/wendply.h"

namespace {

std::vector<TestBox>& g_boxes = TestBoxes();

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    // The closing animation shows briefly (its own test lets it run).
    state_->closingMs = 100;
    TestPlayerHeadless();
    ASSERT_FALSE(TestVectorsDir().empty()) << "no vectors";
  }
  void TearDown() override {
    state_->closingMs = 0;
    TestPlayerDone();
  }
  static std::string Vec(const char* name) { return TestVectorsDir() + "/wender/" + name; }
  int Run(const std::string& line, const char* script = "", const char* stored = "") {
    return TestPlayerRun(WendPlayRunState, state_.get(), line, script, stored, &elapsed_);
  }
  const WendPlayState& St() { return *state_; }
  std::unique_ptr<WendPlayState> state_ = std::make_unique<WendPlayState>();
  uint32_t elapsed_ = 0;
};

// 72 x 72 shown line-doubled, 4 frames at 30 per second, palette changes,
// no sound.
const char kPalette[] = "palette-0.wdr";
const uint32_t kPaletteFrames = 4;

TEST_F(Play, HelpAndItsExitCode) {
  for (const char* line : {"", "/S", "a.wdr /Lx", "a.wdr /"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(line), 1) << line;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("  SYNTAX: WendPly", 0), 0u) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_FALSE(St().endCardShown);
  }
}

TEST_F(Play, ListsAndLoops) {
  const std::string a = Vec(kPalette), b = Vec("tiny-3.wdr");
  // The list twice: a, b, a, b.
  ASSERT_EQ(Run(a + " " + b + " /L2 /F"), 0);
  EXPECT_EQ(std::string(St().opened), a + "\n" + b + "\n" + a + "\n" + b + "\n");
  EXPECT_TRUE(St().endCardShown);
  EXPECT_GT(St().endCardFrames, 0u);
  // One file three times by wrapping inside it; the name without its
  // extension finds the file.
  std::string bare = a.substr(0, a.size() - 4);
  ASSERT_EQ(Run(bare + " /L3 /F"), 0);
  EXPECT_EQ(std::string(St().opened), a + "\n");
  EXPECT_EQ(St().framesShown, 3 * kPaletteFrames);
}

TEST_F(Play, FrameRatesAndTracks) {
  struct Case {
    const char* sw;
    uint32_t period;  // 10 us units
  } cases[] = {{"/F-50", 5000}, {"/F", 0}, {"/F-1", 3333}, {"/F20", 5000}, {"/F-20000", 20000}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run(Vec(kPalette) + " /S " + c.sw), 0) << c.sw;
    EXPECT_EQ(St().stats.period, c.period) << c.sw;
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Wender Summary");
    EXPECT_EQ(g_boxes[0].flags, (unsigned)PLAT_MB_OK);
    if (c.period == 0) {
      EXPECT_EQ(g_boxes[0].text.rfind("  Frame rate: As fast as possible.\r\n", 0), 0u);
    }
  }
  // /T5: tracks 0 and 2 of a file that has 0, 2, 4, 5 and 6 (SDL's dummy
  // audio driver opens one device: the first of them plays).
  ASSERT_EQ(Run(Vec("absent-1.wdr") + " /T5"), 0);
  EXPECT_EQ(St().tracksOpened, 1u);
  ASSERT_EQ(Run(Vec("absent-1.wdr") + " /T20"), 0);
  EXPECT_EQ(St().tracksOpened, 4u);
  ASSERT_EQ(Run(Vec("absent-1.wdr") + " /T0"), 0);
  EXPECT_EQ(St().tracksOpened, 0u);
}

TEST_F(Play, StoredPreloadCancelled) {
  ASSERT_EQ(Run("/-P " + Vec(kPalette) + " /F", "", "/P"), 0);
  EXPECT_EQ(St().wendFlags & WEND_OPEN_PRELOAD, 0u);
  ASSERT_EQ(Run(Vec(kPalette) + " /F", "", "/P"), 0);
  EXPECT_NE(St().wendFlags & WEND_OPEN_PRELOAD, 0u);
}

TEST_F(Play, FullStopSkipsUnlessDisabled) {
  // 200 ms a frame: the full stop comes during the first file's second
  // frame.
  const std::string list = Vec(kPalette) + " " + Vec(kPalette) + " /F-200";
  ASSERT_EQ(Run(list, "300 key dot\n"), 0);
  EXPECT_LT(St().framesShown, 2 * kPaletteFrames);
  EXPECT_GE(St().framesShown, kPaletteFrames + 1);
  ASSERT_EQ(Run(list + " /U2", "300 key dot\n"), 0);
  EXPECT_EQ(St().framesShown, 2 * kPaletteFrames);
}

TEST_F(Play, EscapeAndCloseEndWithTheSummary) {
  for (const char* script : {"200 key esc\n", "200 close\n"}) {
    ASSERT_EQ(Run(Vec(kPalette) + " /L /S /F-50", script), 0) << script;
    EXPECT_LT(elapsed_, 5000u);
    ASSERT_GE(g_boxes.size(), 1u) << script;
    EXPECT_EQ(g_boxes[0].caption, "Wender Summary");
  }
}

TEST_F(Play, SoundOnlyBar) {
  ASSERT_EQ(Run(Vec(kPalette) + " /O /F"), 0);
  EXPECT_EQ(St().outputWidth, 160);
  EXPECT_EQ(St().outputHeight, 1);
  // The last frame: index 3 of 4.
  EXPECT_EQ(St().barFilled, 3u * 160 / kPaletteFrames + 1);
}

TEST_F(Play, PalettesReachTheDisplay) {
  // Every type that opens headless, with the differences-only mode too.
  for (const char* sw : {"", "/V3", "/V4", "/K", "/R2", "/W-2 /H-2", "/V4 /W-2 /H-2"}) {
    ASSERT_EQ(Run(Vec(kPalette) + " /F /A3 " + sw), 0) << sw;
    EXPECT_GE(St().paletteSets, 2u) << sw;
    ASSERT_EQ(St().samples, 64) << sw;
    for (int i = 0; i < 64; i++) EXPECT_EQ(St().shown[i], St().expected[i]) << sw << " sample " << i;
  }
}

TEST_F(Play, BlitterModesOfTheSectionType) {
  struct Case {
    const char* sw;
    const char* describe;
    int32_t outWidth;  // on screen
  } cases[] = {
      {"/V4", "DIBSection with accelerated blitting (8-bit 1x", 72},
      {"/V4 /W-2 /H-2", "DIBSection with accelerated blitting (8-bit 2x", 144},
      {"/V260 /W-2 /H-2", "DIBSection with accelerated blitting (8-bit 2x Smoothing)", 144},
      {"/V132 /W-2 /H-2", "DIBSection with accelerated blitting (8-bit 2x Interlaced", 144},
      {"/V3 /W-2 /H-2", "Standard Windows DIBs", 144},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(Vec(kPalette) + " /F /A3 /S " + c.sw), 0) << c.sw;
    EXPECT_EQ(std::string(St().describe).rfind(c.describe, 0), 0u) << c.sw << ": " << St().describe;
    EXPECT_EQ(St().outputWidth, c.outWidth) << c.sw;
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].text.find(std::string("Display blitter: ") + c.describe), std::string::npos) << g_boxes[0].text;
  }
}

TEST_F(Play, RemapOntoTheSystemPalette) {
  // The file's own colours first, then as mapped onto the system's palette.
  ASSERT_EQ(Run(Vec(kPalette) + " /F /A3"), 0);
  ASSERT_EQ(St().samples, 64);
  std::vector<uint32_t> own(St().shown, St().shown + 64);
  ASSERT_EQ(Run(Vec(kPalette) + " /F /A3 /R1"), 0);
  EXPECT_GE(St().remaps, 1u);
  ASSERT_EQ(St().samples, 64);
  const uint8_t* sys = WendPlaySystemPalette();
  int exact = 0;
  for (int i = 0; i < 64; i++) {
    // Each pixel shows a colour of the system's palette, near the file's
    // (the cube's steps are 51 apart).
    const uint32_t v = St().shown[i];
    bool found = false;
    for (int k = 0; k < 256 && !found; k++)
      found = v == ((uint32_t)sys[3 * k] << 16 | (uint32_t)sys[3 * k + 1] << 8 | sys[3 * k + 2]);
    EXPECT_TRUE(found) << i;
    for (int c = 0; c < 3; c++) {
      int got = (int)(v >> (16 - 8 * c) & 255), want = (int)(own[i] >> (16 - 8 * c) & 255);
      EXPECT_LE(abs(got - want), 40) << i;
    }
    exact += v == own[i];
  }
  EXPECT_LT(exact, 64) << "nothing was remapped";
}

TEST_F(Play, FullScreenTypesNeedASmallPicture) {
  // 72 x 144 fits 320 x 200; a caption counter shows the frame.
  ASSERT_EQ(Run(Vec(kPalette) + " /F /V2 /B /Q"), 0);
  EXPECT_EQ(St().videoType, WENDPLY_TYPE_FULL200);
  // Stretched, it does not: the display cannot be opened.
  ASSERT_EQ(Run(Vec(kPalette) + " /F /V1 /W400"), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, " Error opening graphics buffer.");
  EXPECT_FALSE(St().endCardShown);
}

TEST_F(Play, ClosingAnimation) {
  state_->closingMs = 0;
  ASSERT_EQ(Run(Vec(kPalette) + " /F", "400 click 10 10\n"), 0);
  EXPECT_TRUE(St().endCardShown);
  EXPECT_GT(St().endCardFrames, 0u);
  EXPECT_LE(St().endCardFrames, (uint32_t)WENDPLY_CLOSING_FRAMES);
  // A click opens the kit's page (only where there is a display), and ends it.
  EXPECT_NE(std::string(St().lastUrl).find("wendply"), std::string::npos);
  EXPECT_LT(elapsed_, 2200u);
  // Left alone it runs its 2200 ms.
  ASSERT_EQ(Run(Vec(kPalette) + " /F"), 0);
  EXPECT_GE(elapsed_, 2200u);
  // Its frames come 88 ms apart: most of them fit (a loaded machine skips).
  EXPECT_GT(St().endCardFrames, 1u);
  EXPECT_LE(St().endCardFrames, (uint32_t)WENDPLY_CLOSING_FRAMES);
  EXPECT_NE(St().endCardPixel, 0u);
}

TEST_F(Play, FileThatCannotBeOpened) {
  const std::string missing = TestTempDir() + "/none.wdr";
  ASSERT_EQ(Run(missing + " " + Vec(kPalette)), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, " Error opening file: " + missing + ".");
  EXPECT_EQ(g_boxes[0].flags, (unsigned)PLAT_MB_ICONERROR);
  // The rest of the list is dropped.
  EXPECT_EQ(std::string(St().opened), "");
}

TEST_F(Play, Controller) {
  // A controller that answers "no more": forgotten, no closing record.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread answer([&] {
    uint8_t w[4];
    if (read(fds[1], w, 4) == 4 && KorLe32(w) == 0x2723) {
      KorPutLe32(w, 0x2323);
      (void)!write(fds[1], w, 4);
    }
  });
  ASSERT_EQ(Run(Vec(kPalette) + " /F /#" + std::to_string(fds[0])), 0);
  answer.join();
  EXPECT_TRUE(St().controllerForgotten);
  EXPECT_FALSE(St().controllerTold);
  close(fds[0]);
  close(fds[1]);
  // One that does not answer gets the closing record.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(Run(Vec(kPalette) + " /F /#" + std::to_string(fds[0])), 0);
  EXPECT_TRUE(St().controllerTold);
  uint8_t buf[256];
  ssize_t n = read(fds[1], buf, sizeof buf);
  ASSERT_GE(n, 12);
  EXPECT_EQ(KorLe32(buf), 0x2723u);
  EXPECT_EQ(KorLe32(buf + 4), 0x1234u);
  EXPECT_EQ(std::string((const char*)buf + 12).rfind("WendPlay - V4.0g  ", 0), 0u);
  close(fds[0]);
  close(fds[1]);
}

// A device that takes sound but plays it (position) only when told to.
struct FakeDevice {
  static bool plays;
  static uint64_t committed;
  static uint8_t segment[4096];
  static int Ready(PcSoundOut*) { return 1; }
  static int Get(PcSoundOut*, uint8_t** data, uint32_t* bytes) {
    *data = segment;
    *bytes = sizeof segment;
    return 1;
  }
  static int Commit(PcSoundOut*, uint32_t bytes) {
    committed += bytes;
    return 1;
  }
  static uint64_t Position(PcSoundOut*) { return plays ? committed : 0; }
  static int StartStop(PcSoundOut*, int start) { return start; }
  static void Close(PcSoundOut*) {}
  static int Open(PcSoundOut* o, uint32_t, uint32_t bits, uint32_t, uint32_t, void*) {
    o->ready = Ready;
    o->getSegment = Get;
    o->commit = Commit;
    o->position = Position;
    o->startStop = StartStop;
    o->close = Close;
    o->segmentSourceBytes = sizeof segment * (bits == 8 ? 2 : 1);
    committed = 0;
    return 1;
  }
};
bool FakeDevice::plays;
uint64_t FakeDevice::committed;
uint8_t FakeDevice::segment[4096];

TEST_F(Play, QueueDeviceMustPlayItsFirstWrite) {
  // A device that never plays the first 4 bytes within a second: the track
  // stays silent and the file plays on; one that plays them has the track.
  WendPlaySoundUseBackEnd(FakeDevice::Open);
  FakeDevice::plays = false;
  ASSERT_EQ(Run(Vec("sound-2.wdr") + " /F"), 0);
  EXPECT_EQ(St().tracksOpened, 0u);
  EXPECT_GE(elapsed_, 1000u);
  EXPECT_GT(St().framesShown, 0u);
  FakeDevice::plays = true;
  ASSERT_EQ(Run(Vec("sound-2.wdr") + " /F"), 0);
  EXPECT_EQ(St().tracksOpened, 1u << 5);
  WendPlaySoundUseBackEnd(nullptr);
}

// ---------------------------------------------------------------- the program
struct Child {
  int code = -1;
  std::string err;
};

// Runs the program with extra environment; sig: sent after sigMs.
Child RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, int sig = 0,
                 uint32_t sigMs = 0) {
  int errPipe[2];
  Child c;
  if (pipe(errPipe) != 0) return c;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv = {(char*)WENDPLY_BIN};
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execv(WENDPLY_BIN, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  if (sig) {
    PlatSleep(sigMs);
    kill(pid, sig);
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(errPipe[0], buf, sizeof buf)) > 0) c.err.append(buf, (size_t)n);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return c;
}

TEST_F(Play, InterruptEndsWithTheSummary) {
  Child c = RunProgram({Vec(kPalette), "/L", "/S"}, {"KOR_HEADLESS=1", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                       SIGINT, 600);
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_NE(c.err.find("Wender Summary"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("Total frames played: "), std::string::npos) << c.err;
}

TEST_F(Play, SoundReachesTheDiskDriver) {
  // Track 5 of the file, the only one: as decoded, in order, on the device.
  const std::string raw = TestTempDir() + "/out.raw";
  TestWav wav;
  ASSERT_TRUE(TestReadWav(TestReadFile(Vec("sound-2.t5.wav")), &wav));
  ASSERT_FALSE(wav.data.empty());
  for (const char* sw : {"/S", "/Z"}) {
    Child c = RunProgram({Vec("sound-2.wdr"), sw},
                         {"KOR_HEADLESS=1", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
    ASSERT_EQ(c.code, 0) << c.err;
    const std::vector<unsigned char> out = TestReadFile(raw);
    ASSERT_GE(out.size(), wav.data.size()) << sw;
    auto at = std::search(out.begin(), out.end(), wav.data.begin(), wav.data.end());
    EXPECT_NE(at, out.end()) << sw << ": the track's sound is not on the device in one piece";
  }
}

// A real window under Xvfb: the screen shows the decoded pictures in the
// file's palettes.
TEST_F(Play, RealWindowUnderXvfb) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  // Xvfb picks a free display itself and writes its number to the pipe, so
  // runs side by side (or a stale socket) cannot make it fail to start.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t x = fork();
  if (x == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
          (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  for (int i = 0; i < 200; i++) {  // up to 10 s for the display to be ready
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);
    GTEST_SKIP() << "Xvfb did not start";
  }
  const int display = atoi(number.c_str());
#if defined(__SANITIZE_ADDRESS__)
  // The display's system libraries (D-Bus, the X drivers SDL loads) keep
  // allocations until the process ends: not ours to free.
  __lsan_disable();
#endif
  unsetenv("KOR_HEADLESS");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  for (const char* sw : {"/V3", "/V4"}) {
    ASSERT_EQ(Run(Vec(kPalette) + " /A3 /F-100 " + sw), 0) << sw;
    EXPECT_GE(St().paletteSets, 2u);
    ASSERT_EQ(St().samples, 64) << sw;
    for (int i = 0; i < 64; i++) EXPECT_EQ(St().shown[i], St().expected[i]) << sw << " sample " << i;
  }
  setenv("KOR_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  unsetenv("DISPLAY");
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
}

}  // namespace
