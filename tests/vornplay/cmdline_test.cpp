// Working command line: switch forms, cancellations, names, output sizes,
// duration texts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "test_util.h"
#include "vornplay/player.h"

namespace {

// One parse case: the switches stored from before, the command line, the expected result, and what
// st.line holds afterwards.
struct ParseCase {
  const char* stored;
  const char* line;
  int ok;
  // Accepted switches are removed from the line with the spaces around them left, so "a.vrn /P"
  // leaves "a.vrn ".
  const char* names;  // what is left
};

TEST(PlayerParse, AcceptsOrShowsHelp) {
  // An empty line, or one with only switches, fails. A misspelt switch fails and leaves the line
  // as given. Of a repeated /P the first is taken out and the second left, and the parse fails.
  // Unknown /D values fail, while stored "/P~~~~~" and a bare "/-" are accepted.
  static const ParseCase kCases[] = {
      {"", "", 0, ""},
      {"", "/P /S", 0, " "},                // only switches
      {"", "a.vrn /Pq", 0, "a.vrn /Pq"},    // misspelt switch
      {"", "a.vrn /P /P", 0, "a.vrn  /P"},  // repeated switch
      {"", "a.vrn /P", 1, "a.vrn "},
      {"", "/S a.vrn,b.vrn", 1, " a.vrn,b.vrn"},
      {"/P~~~~~", "a.vrn", 1, " a.vrn"},
      {"/P", "/-P a.vrn", 1, "  a.vrn"},
      {"", "a.vrn /D14", 0, "a.vrn "},      // no such resolution
      {"", "a.vrn /D708", 0, "a.vrn "},     // no such depth
      {"", "a.vrn /-", 1, "a.vrn "},
  };
  for (const ParseCase& c : kCases) {
    // A fresh state for each case, so no case sees another's switches.
    PlayerState st = {};
    EXPECT_EQ(PlayerParse(&st, c.stored, c.line), c.ok) << c.line;
    EXPECT_STREQ(st.line, c.names) << c.line;
  }
}

TEST(PlayerParse, SwitchValues) {
  PlayerState st = {};
  // A bare /L gives loops 0 and a bare /F gives a 0/0 rate. /H1.5 becomes 3/2, and /W-2 becomes
  // -2/1 with the sign kept in the numerator.
  ASSERT_EQ(PlayerParse(&st, "", "a /L /F /T7 /X-10 /Y20 /W-2 /H1.5 /M5000 /E-1 /U7 /I101 /A102 /B3 /#9"), 1);
  const PlayerSwitches& s = st.sw;
  EXPECT_EQ(s.loops, 0);
  EXPECT_EQ(s.rateNum, 0);
  EXPECT_EQ(s.rateDen, 0);
  EXPECT_EQ(s.track, 7);
  EXPECT_EQ(s.x, -10);
  EXPECT_EQ(s.y, 20);
  EXPECT_EQ(s.wNum, -2);
  EXPECT_EQ(s.wDen, 1);
  EXPECT_EQ(s.hNum, 3);
  EXPECT_EQ(s.hDen, 2);
  EXPECT_EQ(s.readSpeed, 5000);
  EXPECT_EQ(s.readBuffer, -1);
  EXPECT_EQ(s.controls, 7);
  EXPECT_EQ(s.windowStyle, 101);
  EXPECT_EQ(s.style, 3);
  EXPECT_EQ(s.parent, 9);
  // The flags are compared as one value, so any extra flag fails the test.
  EXPECT_EQ(st.openFlags, (uint32_t)(VORN_OPEN_RATE | VORN_OPEN_TRACK | VORN_OPEN_SIMULATE |
                                     VORN_OPEN_OPTION(2) | VORN_OPEN_GRAY));
  // Parsing again into the same state replaces the flags, so the track flag set above is gone.
  // /F30;1.001 scales both parts by 1000, giving 30000/1001.
  ASSERT_EQ(PlayerParse(&st, "", "a /L3 /F30;1.001 /P /A9"), 1);
  EXPECT_EQ(st.sw.loops, 3);
  EXPECT_EQ(st.sw.rateNum, 30000);
  EXPECT_EQ(st.sw.rateDen, 1001);
  EXPECT_EQ(st.openFlags, (uint32_t)(VORN_OPEN_RATE | VORN_OPEN_PRELOAD | VORN_OPEN_OPTION(7)));
}

TEST(PlayerParse, CancelsStoredSwitches) {
  PlayerState st = {};
  // Stored switches are cancelled by /- forms in either letter case; x falls back to -3000, and no
  // open flag stays set.
  ASSERT_EQ(PlayerParse(&st, "/P /T5 /X\"12\"", "/-p /-t /-X a.vrn"), 1);
  EXPECT_EQ(st.sw.preload, 0);
  EXPECT_EQ(st.sw.track, 0);
  EXPECT_EQ(st.sw.x, -3000);
  EXPECT_EQ(st.openFlags, 0u);
}

TEST(PlayerParse, QuickPlayFromIni) {
  std::string dir = TestTempDir();
  std::string ini = dir + "/win.ini";
  // 39 is the length of the ini text: an 18-byte section line and a 21-byte key line.
  ASSERT_TRUE(TestWriteFile(ini, "[KOR Video Tools]\nVornQuickPlay=/S /L2\n", 39));
  const char* old = getenv("KOR_INI");
  std::string saved = old ? old : "";
  // KOR_INI points the parser at this file, and /! takes its switches from the VornQuickPlay key.
  // The old value is put back afterwards; if it was unset, it becomes empty.
  setenv("KOR_INI", ini.c_str(), 1);
  PlayerState st = {};
  EXPECT_EQ(PlayerParse(&st, "", "a.vrn /!"), 1);
  EXPECT_EQ(st.sw.summary, 1);
  EXPECT_EQ(st.sw.loops, 2);
  setenv("KOR_INI", saved.c_str(), 1);
}

TEST(PlayerParse, PathsAreNotSwitches) {
  std::string dir = TestTempDir();
  PlayerState st = {};
  // The temporary directory path contains slashes, which must not be read as switches, while the
  // trailing /S still is one.
  std::string line = dir + "/clip.vrn /S";
  ASSERT_EQ(PlayerParse(&st, "", line.c_str()), 1);
  EXPECT_EQ(st.sw.summary, 1);
  char name[256];
  ASSERT_TRUE(PlayerTakeName(st.line, name, sizeof name));
  EXPECT_EQ(std::string(name), dir + "/clip.vrn");
}

TEST(PlayerTakeName, FormsAndSeparators) {
  // Spaces separate names and quotes keep a space inside one. " , " and " ,c" also separate, while
  // "e,f", ":1234" and "d|5" stay whole. Each call consumes one name from text and returns false
  // once none is left.
  char text[128] = "  \"my clip.vrn\" , b.vrn ,c :1234 d|5 e,f";
  static const char* const kNames[] = {"my clip.vrn", "b.vrn", "c", ":1234", "d|5", "e,f"};
  char name[64];
  for (const char* want : kNames) {
    ASSERT_TRUE(PlayerTakeName(text, name, sizeof name));
    EXPECT_STREQ(name, want);
  }
  EXPECT_FALSE(PlayerTakeName(text, name, sizeof name));
}

TEST(PlayerParseRational, Forms) {
  struct Case {
    const char* text;
    int32_t num, den;
    int used;
  };
  // used counts the characters read. "29.97" gives 2997/100 and "12.50" is reduced to 25/2. "5;0"
  // drops the zero divisor and reads only "5;". "-1 x" stops at the space, and "x" reads nothing,
  // so n and d are not checked for it.
  static const Case kCases[] = {
      {"30", 30, 1, 2},          {"29.97", 2997, 100, 5}, {"30;1.001", 30000, 1001, 8},
      {"-2", -2, 1, 2},          {"-1 x", -1, 1, 2},      {"12.50", 25, 2, 5},
      {"5;0", 5, 1, 3},          {"x", 0, 0, 0},
  };
  for (const Case& c : kCases) {
    int32_t n = 0, d = 0;
    EXPECT_EQ(PlayerParseRational(c.text, &n, &d), c.used) << c.text;
    if (c.used) {
      EXPECT_EQ(n, c.num) << c.text;
      EXPECT_EQ(d, c.den) << c.text;
    }
  }
}

TEST(PlayerClassify, Axis) {
  struct Case {
    int32_t num, den, size;
    int32_t target;
    uint32_t bits;
  };
  // PLAYER_W_REDUCE is passed as the axis's base bit and 1024 as the limit.
  const uint32_t b = PLAYER_W_REDUCE;
  // 0/0 keeps the size. A negative num gives a multiple of the size, so -3/2 of 320 is 480, while
  // -1 gives the limit 1024. A positive num/den is the target itself. Bits are b * 8 for exactly
  // double, b * 2 for exactly half, b * 4 for other growth, b for other shrinking and 0 when
  // unchanged.
  static const Case kCases[] = {
      {0, 0, 320, 320, 0},           {-2, 1, 320, 640, b * 8},  {-1, 1, 320, 1024, b * 4},
      {640, 1, 320, 640, b * 8},     {160, 1, 320, 160, b * 2}, {400, 1, 320, 400, b * 4},
      {300, 1, 320, 300, b},         {320, 1, 320, 320, 0},     {-3, 2, 320, 480, b * 4},
  };
  for (const Case& c : kCases) {
    uint32_t bits = 0;
    EXPECT_EQ(PlayerClassify(c.num, c.den, c.size, b, 1024, &bits), c.target) << c.num << "/" << c.den;
    EXPECT_EQ(bits, c.bits) << c.num << "/" << c.den;
  }
}

TEST(PlayerDuration, Units) {
  struct Case {
    uint32_t ms;
    const char* text;
  };
  // Units are singular at 1, and 59999 ms is cut to 59 seconds. From one minute on, the seconds
  // follow; from one hour on, the minutes follow instead.
  static const Case kCases[] = {
      {1, "1 millisecond"},        {999, "999 milliseconds"},
      {1000, "1 second"},          {59999, "59 seconds"},
      {60000, "1 minute 0 seconds"}, {125000, "2 minutes 5 seconds"},
      {3600000, "1 hour 0 minutes"}, {7260000, "2 hours 1 minute"},
  };
  char out[64];
  for (const Case& c : kCases) {
    PlayerDuration(out, sizeof out, c.ms);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(PlayerSummary, Text) {
  VornTotals t = {};
  // 30000/1001 is shown truncated to 29.9, and 30 frames in 2 seconds give the 15.0 obtained.
  t.width = 320, t.height = 240, t.playTime = 2000, t.fileRate = 30000, t.fileRateDivisor = 1001;
  t.rate = 15, t.rateDivisor = 1, t.openTime = 12, t.frames = 60, t.framesPlayed = 30;
  // Percentages are of the 2000 ms play time: videoTime 500 gives 25.0, audio 250 gives 12.5,
  // blits 100 give 5.0 and frame reads 40 give 2.0. backgroundTime 60 gives the 3.0 of reading
  // while idle, and busyReadAheadTime 20 gives the 1.0 of reading in background.
  t.skippedBlits = 4, t.soundSkips = 1, t.blitTime = 100, t.frameReadTime = 40, t.videoTime = 500;
  t.audioTime = 250, t.backgroundTime = 60, t.busyReadAheadTime = 20, t.deviceSpeed = 123456;
  // A slowest frame of 80 ms is shown as 1000 / 80 = 12.5 frames/sec, and a second slowest of 0 is
  // reported as not measured.
  t.slowest = 80, t.secondSlowest = 0, t.slowestFrame = 7, t.secondSlowestFrame = 9;
  t.averageDataRate = 150000, t.averageFrameSize = 5000, t.totalMemory = 400000;
  t.readBufferSize = 65536, t.highestFill = 60000, t.peakSecondBytes = 170000, t.peakSecondFrame = 31;
  PlayerDisplay d = {};
  // Style 2 is reported as a memory surface copied to the window.
  d.style = 2;
  d.screenWidth = 800, d.screenHeight = 600, d.screenBits = 32;
  char out[2048];
  PlayerSummaryText(out, sizeof out, &t, &d);
  EXPECT_STREQ(out,
               "Video: 320 x 240 at 29.9 frames/sec\nTotal frames: 60\n\nTotal frames played: 30\n"
               "Frame rate played: 15.0 frames/sec\nFrame rate obtained: 15.0 frames/sec\nSkipped frames: 0\n"
               "Skipped blits: 4\nSound skips: 1\n\nPercentage spent decompressing video: 25.0\n"
               "Percentage spent decompressing audio: 12.5\nPercentage spent blitting: 5.0\n"
               "Percentage spent reading: 2.0\nPercentage spent reading while idle: 3.0\n"
               "Percentage spent reading in background: 1.0\nSpeed of playback device: 123456 bytes/sec\n\n"
               "Total playback time: 2 seconds\nTotal open time: 12 milliseconds\n"
               "Slowest frame: 7 (12.5 frames/sec)\nSecond slowest frame: 9 (under 2 ms, not measured)\n"
               "Average data rate: 150000\nAverage frame size: 5000\nPeak data rate: 170000 bytes/sec (frame: 31)\n\n"
               "Total memory used: 400000\nTotal input memory: 65536\nHighest input memory used: 60000\n\n"
               "Blitting style: memory surface copied to the window\nVideo mode: none (no display)\n");
  // One frame played: no second slowest line.
  t.framesPlayed = 1;
  PlayerSummaryText(out, sizeof out, &t, &d);
  EXPECT_EQ(strstr(out, "Second slowest"), nullptr);
  EXPECT_NE(strstr(out, "(12.5 frames/sec)\nAverage data rate"), nullptr);
  // What was not measured is said so, not made up.
  t.deviceSpeed = 0, t.slowest = 1;
  // No device speed and a slowest frame of 1 ms, under the 2 ms threshold, produce the "not
  // available" texts.
  PlayerSummaryText(out, sizeof out, &t, &d);
  EXPECT_NE(strstr(out, "Speed of playback device: not available (reads too fast to measure)\n"), nullptr) << out;
  EXPECT_NE(strstr(out, "Slowest frame: not available (under 2 ms, not measured)\n"), nullptr) << out;
}

TEST(PlayerFit, LargerThanTheScreenKeepsItsAspect) {
  struct Case {
    int32_t w, h, sw, sh, fw, fh;
  } cases[] = {
      {640, 480, 1024, 768, 640, 480},     // fits: kept
      {2560, 1440, 1280, 1024, 1280, 720},  // width limits
      {1280, 1920, 1280, 1024, 682, 1024},  // height limits
      {2048, 1536, 1024, 768, 1024, 768},   // exactly half
      {1024, 768, 1024, 768, 1024, 768},    // exactly the screen
      {4000, 2, 1000, 1000, 1000, 1},       // never below one pixel
  };
  for (const Case& c : cases) {
    int32_t w = c.w, h = c.h;
    // Scales both sides by the tighter of the two screen ratios and truncates. 1280 x 1920 on a
    // 1024-high screen gives 1280 * 1024 / 1920 = 682.67, so 682; 4000 x 2 on a 1000-wide screen
    // halves the height to 1 and no lower.
    PlayerFitToScreen(&w, &h, c.sw, c.sh);
    EXPECT_EQ(w, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fh) << c.w << "x" << c.h;
  }
}

TEST(PlayerHelp, Layout) {
  const char* h = PlayerHelpText();
  // Checks fixed lines of the help text, including their tabs and leading spaces.
  EXPECT_NE(strstr(h, "  SYNTAX: VornPlay <Vorn1 Vorn2 ...> [/Switches]:\n"), nullptr);
  EXPECT_NE(strstr(h, "    /P  \t- Preload the entire Vorn video into memory.\n"), nullptr);
  EXPECT_NE(strstr(h, "\n         \t    scaling (i.e. for 2x, use '/w-2')."), nullptr);
  EXPECT_NE(strstr(h, "10=DirectDraw RGB system memory off-screen.\n"), nullptr);
  // The display options as the converter does them: 4 repeats rows, 5
  // writes every other line.
  EXPECT_NE(strstr(h, "4=2x width and height doubled, 5=2x width doubled and height interlaced,"), nullptr);
}

}  // namespace
