// The command buffer and its switches; the summary's text; the controller's
// closing record.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "common/bytes.h"
#include "test_util.h"
#include "wendply/wendply.h"

namespace {

// Parses a stored area and a command line into a fresh state: the state lives on the heap and is
// reset to its defaults before WendPlayParse, and ok keeps the parser's result.
struct Parsed {
  std::unique_ptr<WendPlayState> st = std::make_unique<WendPlayState>();
  int ok = 0;
  Parsed(const char* stored, const char* line) {
    *st = WendPlayState{};
    ok = WendPlayParse(st.get(), stored, line);
  }
  // The names left in the state's line, trimmed of spaces at both ends, so "a /T5" gives "a".
  std::string Names() const {
    std::string s = st->line;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
};

TEST(WendPlayParse, SwitchesAndTheirValues) {
  // A line without /T opens every track.
  const uint32_t kAll = WEND_OPEN_TRACKS;
  // /T5 opens tracks 0 and 2, as 5 is binary 101; /F alone sets the rate flag with rate 0, while
  // /F-1 keeps the default -1 without the flag; /L alone gives 0 loops; /M0 and /A7 add no flag.
  struct Case {
    const char* line;
    uint32_t openFlags;
    int32_t rate, loops;
  } cases[] = {
      {"a", kAll, -1, 1},
      {"a /T5", WEND_OPEN_TRACK(0) | WEND_OPEN_TRACK(2), -1, 1},
      {"a /T0", 0, -1, 1},
      {"a /F", kAll | WEND_OPEN_RATE, 0, 1},
      {"a /F-50", kAll | WEND_OPEN_RATE, -50, 1},
      {"a /F-1", kAll, -1, 1},
      {"a /f12", kAll | WEND_OPEN_RATE, 12, 1},
      {"a /L", kAll, -1, 0},
      {"a /l3", kAll, -1, 3},
      {"a /P /G /N", kAll | WEND_OPEN_PRELOAD | WEND_OPEN_FILL | WEND_OPEN_NOSKIP, -1, 1},
      {"a /M1000", kAll | WEND_OPEN_SIMULATE, -1, 1},
      {"a /M0", kAll, -1, 1},
      {"a /A1", kAll | WEND_OPEN_INTERLACE, -1, 1},
      {"a /A2", kAll | WEND_OPEN_DOUBLE, -1, 1},
      {"a /A3", kAll | WEND_OPEN_NOSCALE, -1, 1},
      {"a /A7", kAll, -1, 1},
  };
  for (const Case& c : cases) {
    Parsed p(nullptr, c.line);
    ASSERT_TRUE(p.ok) << c.line;
    EXPECT_EQ(p.st->sw.openFlags, c.openFlags) << c.line;
    EXPECT_EQ(p.st->sw.rate, c.rate) << c.line;
    EXPECT_EQ(p.st->sw.loops, c.loops) << c.line;
    // Switches never reach the names.
    EXPECT_EQ(p.Names(), "a") << c.line;
  }
}

TEST(WendPlayParse, VideoTypesAndModifiers) {
  // /V's value holds the type in its low bits and modifiers above: 132 = 4 + 128 gives section
  // with interlacing, 260 = 4 + 256 smoothing. /B turns the 200-line direct type into the full one
  // with double buffering, and /O, sound only, forces standard DIBs.
  struct Case {
    const char* line;
    uint32_t flags;
  } cases[] = {
      {"a", WENDPLY_TYPE_AUTO},
      {"a /V1", WENDPLY_TYPE_FULL240},
      {"a /V2", WENDPLY_TYPE_DIRECT200},
      {"a /V2 /B", WENDPLY_TYPE_FULL200 | WENDPLY_DOUBLE_BUFFER},
      {"a /V3", WENDPLY_TYPE_DIBS},
      {"a /V4", WENDPLY_TYPE_SECTION},
      {"a /V132", WENDPLY_TYPE_SECTION | WENDPLY_INTERLACED},
      {"a /V260", WENDPLY_TYPE_SECTION | WENDPLY_SMOOTH},
      {"a /V388", WENDPLY_TYPE_SECTION | WENDPLY_NO_ACCEL},
      {"a /V4 /C", WENDPLY_TYPE_SECTION | WENDPLY_KEEP},
      // Sound only: the standard memory picture whatever /V says.
      {"a /V4 /O", WENDPLY_TYPE_DIBS},
  };
  for (const Case& c : cases) {
    Parsed p(nullptr, c.line);
    ASSERT_TRUE(p.ok) << c.line;
    EXPECT_EQ(p.st->sw.displayFlags, c.flags) << c.line;
  }
}

// Every line here is rejected: the parse returns 0.
TEST(WendPlayParse, HelpCasesLeaveSomethingBehind) {
  // No names, a stray "/", a numeric switch without its digits, a flag
  // followed by a letter, a repeated flag.
  for (const char* line : {"", "   ", "/S", "a /", "a /Lx", "a /Px", "a /S /S", "a /Y", "a /V"}) {
    Parsed p(nullptr, line);
    EXPECT_FALSE(p.ok) << line;
  }
}

TEST(WendPlayParse, CancellingAndTheBuiltInArea) {
  // The built-in area's /P cancelled by the command line's /-P.
  Parsed a("/P", "/-p film");
  // The stored area is read before the line, and a lower-case /-p cancels its /P.
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.st->sw.openFlags & WEND_OPEN_PRELOAD, 0u);
  EXPECT_EQ(a.Names(), "film");
  // Not cancelled: it holds.
  Parsed b("/P :1234", "");
  // With an empty line the names come from the stored area.
  ASSERT_TRUE(b.ok);
  EXPECT_NE(b.st->sw.openFlags & WEND_OPEN_PRELOAD, 0u);
  EXPECT_EQ(b.Names(), ":1234");
  // A "/-" at the very end cuts the buffer there.
  Parsed c("film /S", "/-");
  ASSERT_TRUE(c.ok);
  // The stored /S still holds after the cut.
  EXPECT_EQ(c.st->sw.summary, 1);
  // The controller's switch is taken before anything else.
  Parsed d(nullptr, "/#7 film");
  // /#7 ahead of the name sets controller 7.
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.st->sw.controller, 7);
  // The plain program's area is empty.
  EXPECT_STREQ(WendPlayStoredLine(), "");
}

// With /! on the line, switches come from WendQuickPlay in the [KOR Video Tools] section of the
// ini that KOR_INI names; /x5 there sets x to 5.
TEST(WendPlayParse, QuickPlayFromTheIni) {
  const std::string dir = TestTempDir(), ini = dir + "/win.ini";
  const char text[] = "[KOR Video Tools]\nWendQuickPlay=/S /L3 /x5\n";
  ASSERT_TRUE(TestWriteFile(ini, text, sizeof text - 1));
  const char* before = getenv("KOR_INI");
  std::string saved = before ? before : "";
  setenv("KOR_INI", ini.c_str(), 1);
  Parsed p(nullptr, "film /!");
  // KOR_INI is restored before any assertion, so a failing case cannot leave it pointing at this
  // test's file for later tests.
  if (before)
    setenv("KOR_INI", saved.c_str(), 1);
  else
    unsetenv("KOR_INI");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.st->sw.summary, 1);
  EXPECT_EQ(p.st->sw.loops, 3);
  EXPECT_EQ(p.st->sw.x, 5);
  EXPECT_EQ(p.Names(), "film");
}

TEST(WendPlayHelp, LinesInTheirForm) {
  const std::string help = WendPlayHelpText();
  // The help starts with the syntax line and the switch header; lines end in CR LF, and each
  // switch line is indented four spaces with a tab before the dash.
  EXPECT_EQ(help.rfind("  SYNTAX: WendPly <Wend1 Wend2...> [/Switches]\r\n  Switches:\r\n", 0), 0u);
  for (const char* line : {"    /P  \t- Preload the entire Wender animation.\r\n",
                           "    /I# \t- Window style: 1=thin border, 2=thin, no caption, 3=no caption, 4=nothing.\r\n",
                           "    /@  \t- Don't use MMX (even if supported by the CPU).\r\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
  // The last line has no line end.
  EXPECT_NE(help.back(), '\n');
  EXPECT_EQ(std::string(WendPlayHelpTitle()).rfind("WendPlay  V 4.0g - ", 0), 0u);
}

TEST(WendPlaySummary, TextAsWritten) {
  // 30 frames over 2500 ms give 12.0 a second; 500 of 2500 ms is 20.0 percent, and 3 ms of idle
  // reading, 0.12 percent, prints as 0.1. A 30 ms slowest frame gives 1000 / 30 = 33.3. 2500 ms
  // prints as 2 seconds and 1200 ms as 1 second, with no s.
  WendStats s{};
  s.playMs = 2500;
  s.period = 6667;
  s.openMs = 1200;
  s.framesDecoded = 30;
  s.framesSkipped = 2;
  s.soundSkips = 1;
  s.videoMs = 500;
  s.audioMs = 125;
  s.blitMs = 250;
  s.readMs = 10;
  s.idleReadMs = 3;
  s.deviceSpeed = 4000000;
  s.slowestMs = 30;
  s.secondSlowestMs = 0;
  s.slowestFrame = 7;
  s.secondSlowestFrame = 9;
  s.averageFrame = 5000;
  s.peakMemory = 123456;
  s.ringSize = 65536;
  s.ringHigh = 40960;
  char out[4096];
  WendPlaySummaryText(out, sizeof out, &s, 80000, 3, 65536, "DIBSection");
  EXPECT_STREQ(out,
               "  Frame rate: 14.9\r\n  Frame rate obtained: 12.0\r\n  Total frames played: 30\r\n"
               "  Skipped frames: 2\r\n  Sound skips: 1\r\n  Total playback time: 2 seconds\r\n"
               "  Total open time: 1 second\r\n\r\n  Average frame size: 5000\r\n"
               "  Highest one second data rate: 80000\r\n  Highest one second data rate start frame: 3\r\n"
               "  Speed of playback device: 4000000\r\n  Memory used for playback: 123456\r\n"
               "  Total extra buffering memory: 65536\r\n  Highest extra buffering memory used: 40960\r\n\n"
               "  Percentage spent decompressing video: 20.0\r\n  Percentage spent decompressing audio: 5.0\r\n"
               "  Percentage spent blitting: 10.0\r\n  Percentage spent reading: 0.4\r\n"
               "  Percentage spent background reading: 0.1 (when idle)\r\n\n"
               "  Slowest frame: 7  Frame rate: 33.3\r\n  Second slowest frame: 9  Frame rate: 1000.0\r\n\r\n"
               "  Screen colors: 65536\r\n  Display blitter: DIBSection");
  // Untimed, one frame: no second slowest; nothing played: no text.
  s.period = 0;
  // Period 0 prints "As fast as possible." and one decoded frame leaves out the second slowest
  // line.
  s.framesDecoded = 1;
  WendPlaySummaryText(out, sizeof out, &s, 0, 0, 256, "Standard Windows DIBs");
  EXPECT_EQ(std::string(out).rfind("  Frame rate: As fast as possible.\r\n", 0), 0u) << out;
  EXPECT_EQ(strstr(out, "Second slowest"), nullptr);
  // No frames decoded gives an empty string.
  s.framesDecoded = 0;
  WendPlaySummaryText(out, sizeof out, &s, 0, 0, 256, "");
  EXPECT_STREQ(out, "");
}

// The record is two little-endian words, 0x1234 and the text length plus 16, then the text with
// its terminating zero, so n is 8 + length + 1; a 10-byte buffer is too small and gives 0.
TEST(WendPlayController, ClosingRecord) {
  uint8_t msg[256];
  uint32_t n = WendPlayControllerMessage(msg, sizeof msg);
  ASSERT_GT(n, 8u);
  const std::string text = (const char*)msg + 8;
  EXPECT_EQ(text.rfind("WendPlay - V4.0g  ", 0), 0u);
  EXPECT_EQ(KorLe32(msg), 0x1234u);
  EXPECT_EQ(KorLe32(msg + 4), text.size() + 16);
  EXPECT_EQ(n, 8 + text.size() + 1);
  EXPECT_EQ(WendPlayControllerMessage(msg, 10), 0u);
}

}  // namespace
