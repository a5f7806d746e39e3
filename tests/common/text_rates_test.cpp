// Rates as command-line arguments, the WAV header and switch rules.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/rational.h"
#include "common/switches.h"
#include "common/wav.h"
#include "test_util.h"

namespace {

// Failing cases expect both outputs to stay 0; "29.97" becomes 2997/100 and "50/2" is reduced to
// 25/1, "1001" is rejected above a maximum of 1000, and "4294967296" does not fit in 32 bits.
TEST(Rational, RateArguments) {
  struct Case {
    const char* text;
    uint32_t max;
    int ok;
    uint32_t num, den;
  } cases[] = {
      {"25", 1000, 1, 25, 1},         {"29.97", 1000, 1, 2997, 100}, {"30000:1001", 1000, 1, 30000, 1001},
      {"30000/1001", 1000, 1, 30000, 1001}, {"50/2", 1000, 1, 25, 1},  {"0", 1000, 0, 0, 0},
      {"0/1", 1000, 0, 0, 0},         {"5/0", 1000, 0, 0, 0},        {"-5", 1000, 0, 0, 0},
      {"2.5/2", 1000, 0, 0, 0},       {"25x", 1000, 0, 0, 0},        {"", 1000, 0, 0, 0},
      {"1001", 1000, 0, 0, 0},        {"4294967296", 0xFFFFFFFFu, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The outputs start at 0, so a rejected case passes only if the parser leaves them at 0.
    uint32_t n = 0, d = 0;
    EXPECT_EQ(KorParseRateArg(c.text, c.max, &n, &d), c.ok) << c.text;
    EXPECT_EQ(n, c.num) << c.text;
    EXPECT_EQ(d, c.den) << c.text;
  }
}

TEST(Wav, HeaderDescribesTheSound) {
  uint8_t h[KOR_WAV_HEADER_BYTES];
  // 22050 Hz, 8 bits, 2 channels and 1000 data bytes, followed by 1000 bytes of 0x80, then read
  // back through TestReadWav.
  KorWavHeader(h, 22050, 8, 2, 1000);
  std::vector<unsigned char> file(h, h + sizeof h);
  file.resize(file.size() + 1000, 0x80);
  TestWav w;
  ASSERT_TRUE(TestReadWav(file, &w));
  EXPECT_EQ(w.rate, 22050u);
  EXPECT_EQ(w.bits, 8u);
  EXPECT_EQ(w.channels, 2u);
  EXPECT_EQ(w.data.size(), 1000u);
}

int Space(char c) { return c == ' '; }
// A word that begins with "/tmp" counts as a path, so its slashes start no switch.
int IsPath(const char* word, size_t n) { return n >= 4 && !memcmp(word, "/tmp", 4); }

// The two kinds of rules: switches at word starts only (values may hold
// "/"), or every "/" of a switch word (paths excepted).
TEST(Switches, RulesDecideWhereSwitchesStart) {
  // The expected result is the index of the switch's slash: with the word rules, "/P/Q" has no Q
  // and a quoted "/Q" is passed over; with the slash rules, "x/Q" gives -1 because the word does
  // not begin with a slash.
  const KorSwitchRules words = {Space, 1, nullptr, 0};
  const KorSwitchRules slashes = {Space, 0, IsPath, 1};
  struct Case {
    const KorSwitchRules* rules;
    const char* line;
    char letter;
    int at;
  } cases[] = {
      {&words, "a/b /C", 'C', 4},       {&words, "/P/Q", 'Q', -1},    {&slashes, "/P/Q", 'Q', 2},
      {&slashes, "/tmp/q /Q", 'Q', 7}, {&words, "\"x /Q\" /Q", 'Q', 7}, {&slashes, "x/Q", 'Q', -1},
  };
  for (const Case& c : cases) EXPECT_EQ(KorSwitchFind(c.line, c.letter, nullptr, c.rules), c.at) << c.line;
  struct Cancel {
    const KorSwitchRules* rules;
    const char* line;
    const char* rest;
  } cancels[] = {
      {&words, "/Tabc x /-T", " x "},       {&words, "/Px /Q /-", "/Px /Q "},
      {&slashes, "/Pa/Q /-P", "/Q "},      {&words, "/O\"a b\" /-O", " "},
      {&words, "/- x", " x"},
  };
  // The line is copied into a writable buffer because KorSwitchCancel edits it in place; "/-T"
  // removes earlier /T switches and their values, quoted values included, while a bare "/-"
  // removes only itself.
  for (const Cancel& c : cancels) {
    char line[64];
    strcpy(line, c.line);
    KorSwitchCancel(line, c.rules);
    EXPECT_STREQ(line, c.rest) << c.line;
  }
}

}  // namespace
