// kor demo, run as a program headless on a short clip: its report, the file
// it writes and the player's summary.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Runs kor demo with DISPLAY and WAYLAND_DISPLAY unset, so it finds no display and plays headless,
// and captures standard output and error together. *status gets the exit code, or -1 if the
// program ended by a signal.
std::string RunDemo(const std::string& args, int* status) {
  std::string out;
  FILE* p = popen((std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + KOR_BIN_DIR + "/kor demo " + args + " 2>&1").c_str(),
                  "r");
  // If popen fails, the empty text comes back and *status keeps the caller's value, which is -1 in
  // every test here.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int r = pclose(p);
  *status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  return out;
}

// Reads the number that follows the first occurrence of key; atof stops at the first character
// that cannot be part of a number, so "File size: 5120 bytes" gives 5120. A missing key gives -1,
// which fails every lower bound below.
double After(const std::string& s, const std::string& key) {
  const size_t at = s.find(key);
  return at == std::string::npos ? -1 : atof(s.c_str() + at + key.size());
}

}  // namespace

TEST(Demo, EncodesMeasuresAndPlaysHeadless) {
  const std::string path = TestTempDir() + "/demo.vrn";
  int status = -1;
  const std::string out = RunDemo("--seconds 1 --size 160x120 --rate 40000 --quiet --out " + path, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Encoded 25 frames"), std::string::npos) << out;
  EXPECT_NE(out.find("music included"), std::string::npos) << out;
  const double size = After(out, "File size: ");
  EXPECT_GT(size, 1000);
  const std::vector<uint8_t> file = TestReadFile(path);
  // The size the report prints must equal the bytes actually on disk.
  EXPECT_EQ(size, (double)file.size()) << out;
  ASSERT_GT(file.size(), 44u);
  // Byte 40 of the written header is taken as the count of sound tracks.
  EXPECT_EQ(file[40], 1) << "one sound track";
  for (const char* plane : {"Y ", "Cb ", "Cr "}) {
    // Each plane's figure is read after its label, and must lie in 25..100.
    const double db = After(out, std::string(plane));
    EXPECT_GT(db, 25) << plane << out;
    EXPECT_LT(db, 100) << plane << out;
  }
  EXPECT_NE(out.find("No display: playing it headless."), std::string::npos) << out;
  EXPECT_NE(out.find("Total frames played: 25"), std::string::npos) << out;
  // The music's WAV is named after the output plus ".wav" and must be gone once the demo ends.
  EXPECT_EQ(access((path + ".wav").c_str(), F_OK), -1) << "the music's WAV file is removed";
}

// Without music the rate control keeps the data rate near the one asked for.
TEST(Demo, KeepsItsDataRate) {
  const std::string path = TestTempDir() + "/quiet.vrn";
  int status = -1;
  const std::string out =
      RunDemo("--seconds 1 --size 160x120 --rate 40000 --quiet --no-sound --no-play --out " + path, &status);
  EXPECT_EQ(status, 0) << out;
  const double rate = After(out, "data rate: ");
  // Within 20% of the rate asked for, so between 32000 and 48000.
  EXPECT_GT(rate, 40000 * 0.8) << out;
  EXPECT_LT(rate, 40000 * 1.2) << out;
  EXPECT_EQ(out.find("playing"), std::string::npos) << out;
}

// Low rates are met (with the music counted in), down to the smallest one
// the picture allows; below that the demo says so before it starts.
TEST(Demo, MeetsLowRatesOrSaysItCannot) {
  const std::string path = TestTempDir() + "/low.vrn";
  struct Case {
    int rate;
    const char* sound;
    bool met;
  } cases[] = {
      {12000, "--no-sound", true}, {8000, "--no-sound", true}, {5000, "--no-sound", true},
      {50000, "", true},           {1000, "--no-sound", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    int status = -1;
    const std::string out = RunDemo("--seconds 2 --size 480x360 --quiet --no-play " + std::string(c.sound) +
                                        " --rate " + std::to_string(c.rate) + " --out " + path,
                                    &status);
    EXPECT_EQ(status, 0) << out;
    const double rate = After(out, "data rate: ");
    const size_t warned = out.find("the smallest rate for this picture size is about ");
    if (c.met) {
      // Within 10%, so 5000 asked must land in 4500..5500.
      EXPECT_NEAR(rate, c.rate, c.rate * 0.1) << out;
      EXPECT_EQ(warned, std::string::npos) << out;
    } else {
      EXPECT_NE(warned, std::string::npos) << out;
    }
  }
}

TEST(Demo, RejectsBadOptions) {
  int status = -1;
  // Each is a usage error, so each must exit 2; the text is not checked.
  for (const char* args : {"--seconds 0", "--size 10x10", "--rate x", "--frobnicate"}) {
    RunDemo(args, &status);
    EXPECT_EQ(status, 2) << args;
  }
}
