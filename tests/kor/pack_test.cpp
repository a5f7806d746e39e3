// kor pack, unpack and play: a self-playing program plays headless and gives
// its movie back byte for byte; kor play starts the right player with the
// switches passed through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kor_run.h"
#include "test_util.h"

namespace {

// Runs a command line through the shell headless; its exit code, and all it
// printed in *out.
int Shell(const std::string& cmd, std::string* out) {
  const std::string all = TestTempDir() + "/shell.out";
  const int r = system(("KOR_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + cmd + " >" + all + " 2>&1").c_str());
  std::vector<unsigned char> text = TestReadFile(all);
  out->assign(text.begin(), text.end());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// A small Vorn movie of `frames` frames.
std::string MakeMovie(const std::string& dir, uint32_t frames) {
  const std::string y4m = dir + "/clip.y4m", vrn = dir + "/clip.vrn", s = KorTestY4m(32, 16, frames, "420jpeg");
  EXPECT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string errors;
  EXPECT_EQ(KorRun("convert " + y4m + " " + vrn + " --quiet", &errors), 0) << errors;
  return vrn;
}

TEST(Pack, PlaysHeadlessAndUnpacksToTheSameBytes) {
  const std::string dir = TestTempDir(), movie = MakeMovie(dir, 5), prog = dir + "/selfplay";
  std::string out;
  ASSERT_EQ(Shell(KorPath() + " pack " + movie + " " + prog + " --switches '/F /S'", &out), 0) << out;
  struct stat st;
  ASSERT_EQ(stat(prog.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The stored switches play it as fast as possible with the summary; the
  // ones given at the start add to them.
  ASSERT_EQ(Shell(prog, &out), 0) << out;
  EXPECT_NE(out.find("Total frames played: 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("As fast as possible"), std::string::npos) << out;
  ASSERT_EQ(Shell(prog + " /L2", &out), 0) << out;
  EXPECT_NE(out.find("Total frames played: 10\n"), std::string::npos) << out;
  // Its movie is what went in; kor reads the program as a movie too.
  ASSERT_EQ(Shell(KorPath() + " unpack " + prog + " " + dir + "/back.vrn", &out), 0) << out;
  EXPECT_EQ(TestReadFile(dir + "/back.vrn"), TestReadFile(movie));
  ASSERT_EQ(KorRun("unpack " + prog + " - > " + dir + "/piped.vrn", &out), 0) << out;
  EXPECT_EQ(TestReadFile(dir + "/piped.vrn"), TestReadFile(movie));
  ASSERT_EQ(Shell(KorPath() + " info " + prog, &out), 0) << out;
  EXPECT_NE(out.find("Frames:          5"), std::string::npos) << out;
}

TEST(Pack, RefusesWhatCannotBePackedOrUnpacked) {
  const std::string dir = TestTempDir() + "/p", movie = (mkdir(dir.c_str(), 0700), MakeMovie(dir, 2)), bin = KOR_BIN_DIR;
  const std::string wav = dir + "/t.wav", cut = dir + "/cut";
  std::string out;
  ASSERT_EQ(KorRun("tune " + wav + " --seconds 1 --rate 8000 --mono", &out), 0) << out;
  ASSERT_EQ(Shell(KorPath() + " pack " + movie + " " + dir + "/full", &out), 0) << out;
  // The program cut short inside its movie.
  std::vector<unsigned char> full = TestReadFile(dir + "/full");
  ASSERT_TRUE(TestWriteFile(cut, full.data(), full.size() - TestReadFile(movie).size() / 2 - 1));
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"pack " + wav + " " + dir + "/o", 1, "is neither a Vorn nor a Wender file"},
      {"pack " + movie + " " + movie, 1, movie},
      {"pack " + movie + " " + dir + "/o --player " + dir + "/clip.y4m", 1, "has no command area of the Vorn player"},
      {"pack " + movie + " " + dir + "/o --player " + dir + "/full", 1, "already carries a command line"},
      {"pack " + movie + " " + dir + "/o --switches '" + std::string(520, 'x') + "'", 2, "too long"},
      {"pack " + movie + " " + dir + "/o --switches '/L~'", 2, "may not hold '~'"},
      {"unpack " + bin + "/vornplay " + dir + "/o", 1, "names no movie inside the program"},
      {"unpack " + movie + " " + dir + "/o", 1, "not a self-playing program"},
      {"unpack " + cut + " " + dir + "/o", 1, "the movie is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Shell(KorPath() + " " + c.args, &out), c.code) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_TRUE(TestReadFile(dir + "/o").empty());
  }
  // Nothing but the inputs and the good program is left.
  EXPECT_EQ(TestListDir(dir), (std::vector<std::string>{"clip.vrn", "clip.y4m", "cut", "full", "t.wav"}));
}

// A Wender movie goes with wendply (refused with the reason where it is not
// built). With a stand-in player holding the 208-byte command area after
// its marker: the movie comes back byte for byte, and a program cut short
// inside the movie's frames is refused.
TEST(Pack, WenderMoviesGoWithTheirPlayer) {
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m", wdr = dir + "/a.wdr", s = KorTestY4m(16, 16, 3, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  std::string out;
  ASSERT_EQ(KorRun("convert " + y4m + " " + wdr + " --quiet --ring", &out), 0) << out;
  if (access((std::string(KOR_BIN_DIR) + "/wendply").c_str(), X_OK) != 0) {
    EXPECT_EQ(Shell(KorPath() + " pack " + wdr + " " + dir + "/w.run", &out), 1) << out;
    EXPECT_NE(out.find("no wendply (the Wender player) beside kor"), std::string::npos) << out;
  }
  const std::string stand = std::string("\x7f" "ELF stand-in ") + "SELF" + "PLAY" + std::string(208, '\0') + "end";
  ASSERT_TRUE(TestWriteFile(dir + "/wendply", stand.data(), stand.size()));
  ASSERT_EQ(Shell(KorPath() + " pack " + wdr + " " + dir + "/w.run --player " + dir + "/wendply --switches /S", &out), 0)
      << out;
  std::vector<unsigned char> run = TestReadFile(dir + "/w.run");
  const std::string area = ":" + std::to_string(stand.size()) + " /S";
  ASSERT_GT(run.size(), stand.size());
  const long at = (long)stand.find("PLAY") + 4;
  EXPECT_EQ(std::string(run.begin() + at, run.begin() + at + (long)area.size() + 1), area + std::string(1, '\0'));
  ASSERT_EQ(Shell(KorPath() + " unpack " + dir + "/w.run " + dir + "/back.wdr", &out), 0) << out;
  EXPECT_EQ(TestReadFile(dir + "/back.wdr"), TestReadFile(wdr));
  ASSERT_TRUE(TestWriteFile(dir + "/cut.run", run.data(), run.size() - 3));
  EXPECT_EQ(Shell(KorPath() + " unpack " + dir + "/cut.run " + dir + "/cut.wdr", &out), 1) << out;
  EXPECT_NE(out.find("the movie is cut short"), std::string::npos) << out;
}

TEST(Play, StartsThePlayerWithTheSwitches) {
  const std::string dir = TestTempDir(), movie = MakeMovie(dir, 3);
  std::string out;
  ASSERT_EQ(Shell(KorPath() + " pack " + movie + " " + dir + "/self.run", &out), 0) << out;
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {movie + " /F /S", 0, "Total frames played: 3\n"},
      // Two movies in one player; a word after -- is a movie.
      {movie + " " + movie + " /F /S", 0, "Total frames played: 3\n"},
      {movie + " /F -- /S", 1, "cannot open /S"},
      {movie + " /Pq", 1, "SYNTAX: VornPlay"},
      // A program made by kor pack plays itself, with the switches.
      {dir + "/self.run /F /S", 0, "Total frames played: 3\n"},
      {dir + "/clip.y4m", 1, "is neither a Vorn nor a Wender file (make one with 'kor convert"},
      {dir + "/none.vrn", 1, "cannot open " + dir + "/none.vrn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Shell(KorPath() + " play " + c.args, &out), c.code) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

}  // namespace
