// The player run headless: scripted keys, message boxes, what it played.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "player_boxes.h"
#include "test_util.h"
#include "vornplay/player.h"

namespace {

// Each case loop below expects exactly one box after a Run, so the list must hold only the latest
// run's boxes.
std::vector<TestBox>& g_boxes = TestBoxes();

// Each test runs the player in-process and headless. Run passes a command line, a timed event
// script and a stored command line, and afterwards St() holds what the run recorded.
class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPlayerHeadless();
    vectors_ = TestVectorsDir();
    ASSERT_FALSE(vectors_.empty()) << "no vectors";
  }
  void TearDown() override {
    TestPlayerDone();
  }
  std::string Vec(const char* name) { return vectors_ + "/vorn/" + name; }
  // Runs with a script; returns the exit code.
  int Run(const std::string& line, const char* script = "", const char* stored = "") {
    return TestPlayerRun(VornPlayRunState, state_.get(), line, script, stored, &elapsed_);
  }
  const PlayerState& St() { return *state_; }
  // The state lives on the heap and is refilled by every Run.
  std::unique_ptr<PlayerState> state_ = std::make_unique<PlayerState>();
  std::string vectors_;
  uint32_t elapsed_ = 0;
};

const char kSmall[] = "large-h-176x144.vrn";  // 8 frames, no sound
const char kSound[] = "large-i-320x240.vrn";  // 6 frames, 44100 Hz stereo

TEST_F(Play, HelpForNoNamesOrBadSwitch) {
  // Headless the help goes to standard output only; with a display a box
  // shows it as well.
  for (const char* line : {"", "/S", "a.vrn /Pq", "a.vrn /B3 /B4"}) {
    testing::internal::CaptureStdout();
    // Each of these lines is either empty or carries a bad or conflicting switch, so help is
    // printed and the exit code is 1.
    EXPECT_EQ(Run(line), 1) << line;
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 only matches at the start, so the output must begin with the banner.
    EXPECT_EQ(out.rfind("VornPlay 1.0q", 0), 0u) << out;
    EXPECT_NE(out.find("    /P          - Preload"), std::string::npos) << out;
    EXPECT_EQ(g_boxes.size(), 0u) << line;
  }
  // The program's own --help and -h, and no arguments at all.
  for (const char* args : {"--help", "-h", ""}) {
    // The real binary is run with stderr merged into the pipe, so any copy of the help on either
    // stream is caught.
    const std::string cmd = std::string(KOR_BIN_DIR) + "/vornplay " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int r = pclose(p);
    // The help switches exit with 0, while an empty argument list exits with 1.
    EXPECT_EQ(WEXITSTATUS(r), *args ? 0 : 1) << args;
    EXPECT_EQ(out.rfind("VornPlay 1.0q", 0), 0u) << args << out;
    EXPECT_EQ(out.find("Vorn Video Player Help:"), std::string::npos) << "no second copy: " << out;
  }
}

TEST_F(Play, ErrorBoxes) {
  std::string dir = TestTempDir();
  std::string junk = dir + "/junk.vrn";
  // The 44 bytes written are ordinary text, not a Vorn file.
  ASSERT_TRUE(TestWriteFile(junk, "not a vorn file at all, really not.........", 44));
  struct Case {
    std::string line;
    std::string text;
  };
  // The message repeats the name exactly as typed, including a "|0" offset suffix. A bad style
  // gives the display's error text, and an unopenable second file is reported the same way as a
  // first.
  const Case kCases[] = {
      {dir + "/missing.vrn", "Error opening file.\n\n" + dir + "/missing.vrn"},
      {dir + "/missing.vrn|0", "Error opening file.\n\n" + dir + "/missing.vrn|0"},
      {junk, "Not a Vorn file.\n\n" + junk},
      {Vec(kSmall) + " /B6", "No capable blitting style available."},
      {Vec(kSmall) + " /F " + dir + "/missing.vrn", "Error opening file.\n\n" + dir + "/missing.vrn"},  // a later file
  };
  for (const Case& c : kCases) {
    // Each failing case exits with 1 and shows one error box.
    EXPECT_EQ(Run(c.line), 1) << c.line;
    ASSERT_EQ(g_boxes.size(), 1u) << c.line;
    EXPECT_EQ(g_boxes[0].caption, "Vorn Error");
    EXPECT_EQ(g_boxes[0].text, c.text);
    EXPECT_EQ(g_boxes[0].flags, (unsigned)PLAT_MB_ICONERROR);
  }
}

TEST_F(Play, TruncatedFileShowsWhatItCanThenTells) {
  const std::string dir = TestTempDir(), cut = dir + "/cut.vrn";
  std::vector<unsigned char> d = TestReadFile(Vec(kSmall));
  // Two thirds of the bytes are kept, so some frames decode before the read fails.
  d.resize(d.size() * 2 / 3);
  ASSERT_TRUE(TestWriteFile(cut, d.data(), d.size()));
  EXPECT_EQ(Run(cut + " /F /S"), 1);
  EXPECT_GT(St().framesShown, 0u);
  EXPECT_LT(St().framesShown, 8u);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].caption, "Vorn Playback Summary");
  EXPECT_EQ(g_boxes[1].caption, "Vorn Error");
  // The failing frame is the one after the last shown; for example, with 5 frames shown the text
  // reads "frame 6 of 8".
  EXPECT_EQ(g_boxes[1].text, cut + " is truncated or damaged: frame " + std::to_string(St().framesShown + 1) +
                                 " of 8 cannot be read.");
}

// A mode this platform cannot set: the picture plays as on a screen of that
// size, and the player says so once for the whole list.
TEST_F(Play, ModeChangeThatCannotBeDoneIsSaidOnce) {
  testing::internal::CaptureStderr();
  // The same file is listed twice, and /D8 asks for a 640 x 480 mode, so the notice must not
  // repeat for the second file.
  EXPECT_EQ(Run(Vec(kSmall) + " " + Vec(kSmall) + " /F /D8 /W-1"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string notice = "the display mode cannot be changed to 640 x 480 here";
  const size_t at = err.find(notice);
  ASSERT_NE(at, std::string::npos) << err;
  // A search starting just past the first hit must find nothing.
  EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << err;
  EXPECT_EQ(St().outputWidth, 640);  // /W-1: the width of that screen
}

TEST_F(Play, FastPlaySummary) {
  ASSERT_EQ(Run(Vec(kSmall) + " /F /S"), 0);
  EXPECT_EQ(St().framesShown, 8u);
  EXPECT_TRUE(St().endCardShown);
  EXPECT_GE(St().endCardFrames, 1u);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Vorn Playback Summary");
  const std::string& t = g_boxes[0].text;
  // The rate 30000/1001 is about 29.97 and is shown as "29.9", so the summary cuts to one decimal
  // without rounding.
  EXPECT_EQ(t.rfind("Video: 176 x 144 at 29.9 frames/sec\nTotal frames: 8\n\nTotal frames played: 8\n", 0), 0u) << t;
  EXPECT_NE(t.find("Frame rate played: As fast as possible\n"), std::string::npos);
  EXPECT_NE(t.find("Blitting style: window surface\nVideo mode: none (no display)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Second slowest frame: "), std::string::npos);
}

TEST_F(Play, NoSummaryWhenNothingPlayed) {
  // Esc at time 0 stops playback before any frame; the end card still appears, but no summary box
  // is shown.
  ASSERT_EQ(Run(Vec(kSmall) + " /S", "0 key esc\n"), 0);
  EXPECT_EQ(St().framesShown, 0u);
  EXPECT_TRUE(St().endCardShown);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Play, EscapeEndCardEscape) {
  // The first Esc ends playback and the second dismisses the card, well before the card's own 2250
  // ms.
  ASSERT_EQ(Run(Vec(kSmall) + " /L", "100 key esc\n300 key esc\n"), 0);
  EXPECT_TRUE(St().endCardShown);
  EXPECT_GE(St().endCardFrames, 1u);
  EXPECT_GT(St().framesShown, 0u);
  EXPECT_LT(elapsed_, 2000u);
  // Without the second Esc the card stays 2250 ms.
  ASSERT_EQ(Run(Vec(kSmall) + " /L", "100 key esc\n"), 0);
  EXPECT_GE(elapsed_, 2250u);
  // A click on the card opens the web page.
  ASSERT_EQ(Run(Vec(kSmall) + " /L", "50 key esc\n100 click 10 10\n150 key esc\n"), 0);
  EXPECT_NE(strstr(St().lastUrl, "from=vornplay&ver=1.0q"), nullptr);
}

TEST_F(Play, ControlsDisabled) {
  // With /U7 none of these keys acts: Esc does not end playback (so no card appears), "." does not
  // skip and Space does not pause. Only the window close at 600 ms ends the run.
  ASSERT_EQ(Run(Vec(kSmall) + " /L /F30 /U7",
                "100 key esc\n150 key dot\n200 key space\n250 key enter\n600 close\n"), 0);
  EXPECT_FALSE(St().endCardShown);
  // The five events are the focus event plus the four keys; the close is not counted.
  ASSERT_EQ(St().eventCount, 5);  // the focus on showing, then the keys
  // Space did not pause: frames kept coming.
  EXPECT_GT(St().framesShown, St().eventFrames[3] + 5);
  // Only one name was opened, so "." did not move to another file.
  EXPECT_STREQ(St().opened, (Vec(kSmall) + "\n").c_str());
}

TEST_F(Play, SpaceAndEnterStep) {
  ASSERT_EQ(Run(Vec(kSmall) + " /L /F20",
                "150 key space\n400 key enter\n650 key enter\n900 key space\n1500 key esc\n"), 0);
  ASSERT_EQ(St().eventCount, 6);
  // Entry 0 is the focus event, so k[0] is the first Space and k[4] the second.
  const uint32_t* k = St().eventFrames + 1;
  EXPECT_GE(k[0], 2u);
  // The count recorded at the first Enter still equals the one at Space; each step shows up by the
  // next recorded event.
  EXPECT_EQ(k[1], k[0]);      // paused
  EXPECT_EQ(k[2], k[0] + 1);  // one frame per Enter
  EXPECT_EQ(k[3], k[0] + 2);
  EXPECT_GT(k[4], k[3] + 2);  // running again
}

TEST_F(Play, FocusLossPausesUnlessJ) {
  for (bool j : {false, true}) {
    // The five events are focus, unfocus, focus, Esc and Esc, so k[0] is the unfocus and k[1] the
    // return of focus.
    ASSERT_EQ(Run(Vec(kSmall) + " /L /F20" + (j ? " /J" : ""), "150 unfocus\n500 focus\n750 key esc\n800 key esc\n"), 0);
    ASSERT_EQ(St().eventCount, 5);
    const uint32_t* k = St().eventFrames + 1;
    if (j) {
      // With /J, playing goes on while the window is out of focus.
      EXPECT_GT(k[1], k[0] + 3);
    } else {
      EXPECT_EQ(k[1], k[0]);  // no frame while the focus was away
    }
    EXPECT_GT(k[2], k[1] + 1);  // and frames again once it is back
  }
}

TEST_F(Play, ListsAndLoops) {
  std::string a = Vec(kSmall), b = Vec("large-i-320x240.vrn");
  // /L3 plays the whole list three times, and each opening is recorded as a line in opened.
  ASSERT_EQ(Run("/L3 /F " + a + " " + b), 0);
  EXPECT_EQ(std::string(St().opened), a + "\n" + b + "\n" + a + "\n" + b + "\n" + a + "\n" + b + "\n");
  EXPECT_EQ(St().framesShown, 3u * (8 + 6));
  // A list of one file is opened once, yet all three passes play: 3 x 8 = 24 frames.
  ASSERT_EQ(Run("/L3 /F " + a), 0);
  EXPECT_EQ(std::string(St().opened), a + "\n");
  EXPECT_EQ(St().framesShown, 24u);
  // /L alone: round and round until Esc.
  ASSERT_EQ(Run("/L /F " + a, "300 key esc\n350 key esc\n"), 0);
  // More than 16 frames means at least a third pass had started before Esc.
  EXPECT_GT(St().framesShown, 16u);
  // "." skips to the next file.
  ASSERT_EQ(Run("/L /F20 " + a + " " + b, "100 key dot\n300 key esc\n"), 0);
  EXPECT_EQ(std::string(St().opened), a + "\n" + b + "\n");
}

TEST_F(Play, FrameRates) {
  struct Case {
    const char* sw;
    uint32_t rate, div;
  };
  // With no /F, the file's own rate is used. "/F30;1.001" gives the same 30000/1001, and "/F12.5"
  // becomes 25/2, while a bare /F gives rate 0, which plays as fast as possible.
  static const Case kCases[] = {{"", 30000, 1001}, {"/F30;1.001", 30000, 1001}, {"/F12.5", 25, 2}, {"/F", 0, 0}};
  for (const Case& c : kCases) {
    ASSERT_EQ(Run(Vec(kSmall) + " /L " + c.sw, "50 key esc\n80 key esc\n"), 0) << c.sw;
    EXPECT_EQ(St().rate, c.rate) << c.sw;
    EXPECT_EQ(St().rateDivisor, c.div) << c.sw;
  }
}

TEST_F(Play, OutputSizes) {
  struct Case {
    const char* sw;
    int32_t pw, ph, ow, oh;
    uint32_t option, stretch;
    const char* style;
  };
  // pw and ph are the decoded picture size after the decoder's display option, and ow and oh are
  // the size on screen. A stretch beyond the picture cannot be done by the window surface, so
  // those cases fall to a memory surface; for example, /W-3 gives 320 x 3 = 960 with an integer
  // enlarge.
  static const Case kCases[] = {
      {"", 320, 240, 320, 240, 0, 0, "window surface"},
      {"/W640 /H480", 640, 480, 640, 480, 4, 0, "window surface"},
      {"/W-2", 640, 240, 640, 240, 3, 0, "window surface"},
      {"/H-2", 320, 480, 320, 480, 1, 0, "window surface"},
      {"/W-3", 320, 240, 960, 240, 0, PLAYER_W_INT_ENLARGE, "memory surface copied to the window"},
      {"/W400 /H120", 320, 240, 400, 120, 0, PLAYER_W_ENLARGE | PLAYER_H_INT_REDUCE, "memory surface copied to the window"},
      {"/A1 /W640 /H480", 320, 480, 640, 480, 1, PLAYER_W_INT_ENLARGE, "memory surface copied to the window"},
      {"/W-1", 320, 240, 1024, 240, 0, PLAYER_W_ENLARGE, "memory surface copied to the window"},
      {"/B3 /W-3", 320, 240, 960, 240, 0, PLAYER_W_INT_ENLARGE, "YV12 streaming texture"},
      // The YV12 copy knows no display option: its surfaces stretch.
      {"/B3 /W-2 /H-2", 320, 240, 640, 480, 0, PLAYER_W_INT_ENLARGE | PLAYER_H_INT_ENLARGE, "YV12 streaming texture"},
      {"/B3 /A4", 320, 240, 640, 480, 0, PLAYER_W_INT_ENLARGE | PLAYER_H_INT_ENLARGE, "YV12 streaming texture"},
      {"/B4 /A4", 640, 480, 640, 480, 4, 0, "YUY2 streaming texture"},
      {"/B10", 320, 240, 320, 240, 0, 0, "RGB texture of the software renderer"},
  };
  for (const Case& c : kCases) {
    ASSERT_EQ(Run(Vec(kSound) + " /L " + c.sw, "50 key esc\n80 key esc\n"), 0) << c.sw;
    const PlayerState& s = St();
    EXPECT_EQ(s.pictureWidth, c.pw) << c.sw;
    EXPECT_EQ(s.pictureHeight, c.ph) << c.sw;
    EXPECT_EQ(s.outputWidth, c.ow) << c.sw;
    EXPECT_EQ(s.outputHeight, c.oh) << c.sw;
    // The decoder's display option is kept in bits 28 to 30 of the handle flags.
    EXPECT_EQ(s.handleFlags >> 28 & 7, c.option) << c.sw;
    EXPECT_EQ(s.stretchFlags, c.stretch) << c.sw;
    EXPECT_STREQ(s.styleName, c.style) << c.sw;
  }
}

TEST_F(Play, NameForms) {
  std::string dir = TestTempDir();
  std::vector<unsigned char> clip = TestReadFile(Vec(kSmall));
  // The space in this name makes the command line quote it; it is run without the extension and
  // opened with ".vrn" added.
  ASSERT_TRUE(TestWriteFile(dir + "/my clip.vrn", clip.data(), clip.size()));
  std::vector<unsigned char> inner(100, 0x55);
  inner.insert(inner.end(), clip.begin(), clip.end());
  // The clip is stored after 100 filler bytes, and "|100" tells the player where it starts.
  ASSERT_TRUE(TestWriteFile(dir + "/inner.bin", inner.data(), inner.size()));
  ASSERT_EQ(Run("\"" + dir + "/my clip\" /F"), 0);
  EXPECT_EQ(std::string(St().opened), dir + "/my clip.vrn\n");
  EXPECT_EQ(St().framesShown, 8u);
  ASSERT_EQ(Run(dir + "/inner.bin|100 /F"), 0);
  EXPECT_EQ(St().framesShown, 8u);
}

// The user's /-P cancels the /P of the program's stored command line.
TEST_F(Play, CancelledStoredPreload) {
  for (bool cancel : {false, true}) {
    // The stored line supplies /P /F. In the second pass the user's /-P removes the preload flag
    // from the open flags while /F still applies.
    ASSERT_EQ(Run(Vec(kSmall) + (cancel ? " /-P" : ""), "", "/P /F"), 0) << cancel;
    EXPECT_EQ((St().openFlags & VORN_OPEN_PRELOAD) != 0, !cancel);
    EXPECT_EQ(St().framesShown, 8u);
  }
}

TEST_F(Play, StatisticsLine) {
  ASSERT_EQ(Run(Vec(kSmall) + " /Q /L", "300 key esc\n350 key esc\n"), 0);
  // The statistics text from /Q starts with the frame count and includes the frames per second.
  EXPECT_EQ(std::string(St().statsText).rfind("Fr: ", 0), 0u) << St().statsText;
  EXPECT_NE(strstr(St().statsText, ", FPS: "), nullptr);
}

// ---------------------------------------------------------------- the program itself
std::string Shell(const std::string& cmd, int* code) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Writes a command line into a copy's stored area.
bool Patch(std::vector<unsigned char>& exe, const char* line) {
  // The marker is 23 characters long; the line is written from 24 bytes past the marker's start,
  // together with its terminating zero.
  std::string marker = std::string("KOR:VORNPLAY:") + "CMDLINE:01";
  auto it = std::search(exe.begin(), exe.end(), marker.begin(), marker.end());
  if (it == exe.end()) return false;
  size_t at = (size_t)(it - exe.begin()) + 24;
  memcpy(&exe[at], line, strlen(line) + 1);
  return true;
}

// Copies of the player binary get a clip appended after the executable's last byte, and ":offset"
// plays the program's own file from there. The cases vary the stored line: with it empty or
// unpatched, the arguments alone apply; /-S cancels a stored /S; a stored bad switch gives the
// syntax text; and offset + 1 misses the clip.
TEST_F(Play, ProgramWithAppendedFileAndStoredLine) {
  std::string dir = TestTempDir();
  std::vector<unsigned char> exe = TestReadFile(std::string(KOR_BIN_DIR) + "/vornplay");
  ASSERT_FALSE(exe.empty());
  std::vector<unsigned char> clip = TestReadFile(Vec(kSmall));
  size_t offset = exe.size();
  struct Case {
    const char* stored;
    std::string args;
    int code;
    const char* want;
    bool summary;
  };
  const Case kCases[] = {
      {"", ":" + std::to_string(offset) + " /F /S", 0, "Total frames played: 8\n", true},
      {"/S /F", ":" + std::to_string(offset), 0, "Total frames played: 8\n", true},
      {"/S /F", "/-S :" + std::to_string(offset), 0, "", false},
      {"/Pq", ":" + std::to_string(offset), 1, "SYNTAX: VornPlay", false},
      {"", ":" + std::to_string(offset + 1) + " /F", 1, "Vorn Error: Not a Vorn file.", false},
  };
  int i = 0;
  for (const Case& c : kCases) {
    std::vector<unsigned char> copy = exe;
    if (*c.stored) {
      ASSERT_TRUE(Patch(copy, c.stored));
    }
    copy.insert(copy.end(), clip.begin(), clip.end());
    std::string path = dir + "/vp" + std::to_string(i++);
    ASSERT_TRUE(TestWriteFile(path, copy.data(), copy.size()));
    // The copy must be executable for the shell to run it.
    chmod(path.c_str(), 0755);
    int code = -1;
    // The environment is passed on the command line because the program runs as a separate
    // process.
    std::string out = Shell("KOR_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + path + " " +
                                c.args + " 2>&1",
                            &code);
    EXPECT_EQ(code, c.code) << c.stored << " " << c.args << "\n" << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    EXPECT_EQ(out.find("Vorn Playback Summary") != std::string::npos, c.summary) << out;
  }
}

}  // namespace

namespace {

// SummaryValue reads the integer following key in the summary text, or returns -1 when the key is
// absent.
int SummaryValue(const std::string& text, const char* key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : atoi(text.c_str() + at + strlen(key));
}

// A slow device makes frames late: with sound the copies are skipped (the
// sound's clock is never moved), unless /N; every frame is still decoded.
TEST_F(Play, LateFramesSkipBlitsWithSound) {
  struct Case {
    const char* sw;
    bool skips;
  };
  static const Case kCases[] = {{"", true}, {" /N", false}, {" /Z", true}};
  for (const Case& c : kCases) {
    // Each case plays 6 frames; only the frames' copies to the screen are counted as skipped,
    // never the decoding.
    ASSERT_EQ(Run(Vec(kSound) + " /S /M150000 /G /E65536" + c.sw), 0) << c.sw;
    ASSERT_EQ(g_boxes.size(), 1u);
    const std::string& t = g_boxes[0].text;
    EXPECT_EQ(SummaryValue(t, "Total frames played: "), 6) << t;
    EXPECT_EQ(SummaryValue(t, "Skipped blits: ") > 0, c.skips) << c.sw << "\n" << t;
    EXPECT_EQ(SummaryValue(t, "Skipped frames: "), 0);
  }
}

}  // namespace

namespace {

// The card is seen where it belongs, whatever display the last picture had:
// a new one for a small picture, the primary or a stretched one that is
// large enough, the whole screen, a video mode too small for it.
TEST_F(Play, EndCardOnScreen) {
  static const char* const kCases[] = {"",           "/W-2 /H-2", "/B2 /W-2 /H-2", "/R /W-2 /H-2",
                                       "/B10 /W-3 /H-3", "/B4 /W-2 /H-2", "/B5 /W-3", "/D2", "/D11 /R"};
  for (const char* sw : kCases) {
    // Esc at 150 ms ends playback, and the card is dismissed at 450 ms.
    ASSERT_EQ(Run(Vec(kSmall) + " /L " + sw, "150 key esc\n450 key esc\n"), 0) << sw;
    EXPECT_TRUE(St().endCardShown) << sw;
    uint32_t c = St().endCardPixel;
    // This is the same orange test as the end card's own picture test.
    EXPECT_TRUE((c >> 16 & 255) > 200 && (c & 255) < 80) << sw << " " << std::hex << c;
  }
}

// Closing the window, or a quit (SIGINT, SIGTERM), ends at once.
TEST_F(Play, ClosingTheWindowEndsWithTheSummary) {
  for (bool signal : {false, true}) {
    std::atomic<bool> done(false);
    // After 300 ms, when signal is set, a quit event is pushed every 100 ms until the run returns.
    std::thread quit([&] {
      PlatSleep(300);
      // Until it is seen: the event queue may not be there yet.
      for (; signal && !done; PlatSleep(100)) {
        SDL_Event e = {};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
      }
    });
    EXPECT_EQ(Run(Vec(kSmall) + " /L /S", signal ? "" : "300 close\n"), 0);
    done = true;
    quit.join();
    // Quit events pushed after the run ended are dropped so they do not end the next run.
    SDL_FlushEvent(SDL_QUIT);
    EXPECT_FALSE(St().endCardShown);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Vorn Playback Summary");
    EXPECT_GT(SummaryValue(g_boxes[0].text, "Total frames played: "), 0) << g_boxes[0].text;
  }
}

// /#N: the window is the child of the front end behind descriptor N.
TEST_F(Play, ParentDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Closing the pipe's write end makes the read end report end of file, which is what ends the
  // player here.
  std::thread closer([&] {
    PlatSleep(300);
    close(fds[1]);
  });
  EXPECT_EQ(Run(Vec(kSmall) + " /L /S /#" + std::to_string(fds[0])), 0);
  closer.join();
  close(fds[0]);
  EXPECT_LT(elapsed_, 2000u);  // gone with the front end
  EXPECT_FALSE(St().endCardShown);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Vorn Playback Summary");
  // A descriptor that is not open: no window.
  const int kNotOpen = 900;
  // Descriptor 900 is checked to be closed, so the player cannot attach to it.
  ASSERT_EQ(fcntl(kNotOpen, F_GETFD), -1);
  EXPECT_EQ(Run(Vec(kSmall) + " /#" + std::to_string(kNotOpen)), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  // A window that cannot be created is reported under its own caption and exits with 1.
  EXPECT_EQ(g_boxes[0].caption, "Windows");
  EXPECT_EQ(g_boxes[0].text, "Error creating window.");
}

}  // namespace
