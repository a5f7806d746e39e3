// What kor leaves on disk: never an input written over, never a partial
// output under its final name, and interruptions that say so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kor_run.h"
#include "test_util.h"

// Passed to posix_spawn, so kor runs with the test's own environment.
extern char** environ;

namespace {


size_t Count(const std::vector<unsigned char>& data, const std::string& word) {
  size_t n = 0;
  // After each match the search restarts one byte past its start, so overlapping occurrences are
  // counted too.
  for (auto it = data.begin(); (it = std::search(it, data.end(), word.begin(), word.end())) != data.end(); ++it) n++;
  return n;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

struct Outputs : ::testing::Test {
  std::string dir = TestTempDir();
  std::string y4m = dir + "/in.y4m", vrn = dir + "/clip.vrn";
  void SetUp() override {
    const std::string s = KorTestY4m(48, 32, 12, "420jpeg");
    ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
    std::string errors;
    ASSERT_EQ(KorRun("tune " + dir + "/t.wav --seconds 1 --rate 8000 --mono", &errors), 0) << errors;
    // Every test starts from a 12-frame Vorn file with a sound track; the "of 12 frames" checks
    // and the bounds on frames kept rely on that count.
    ASSERT_EQ(KorRun("convert " + y4m + " " + vrn + " --quiet --key 0 --sound " + dir + "/t.wav", &errors), 0)
        << errors;
  }
  // bytes cuts the copy short; the default, the largest size_t, keeps the whole file.
  std::string Copy(const std::string& from, const std::string& name, size_t bytes = ~(size_t)0) {
    std::vector<unsigned char> d = TestReadFile(from);
    d.resize(std::min(bytes, d.size()));
    EXPECT_TRUE(TestWriteFile(dir + "/" + name, d.data(), d.size()));
    return dir + "/" + name;
  }
};

TEST_F(Outputs, NeverWritesOverAnInput) {
  // The copies carry names whose extensions do not match their content, so kor cannot tell by name
  // alone that an input and an output are the same.
  const std::string movie = Copy(vrn, "movie"), talk = Copy(vrn, "talk.wav"), sound = Copy(vrn, "s.vrn");
  // A hard link and a symlink give the Vorn file second names; kor must still see each as the same
  // file as its input.
  ASSERT_EQ(link(vrn.c_str(), (dir + "/hard.y4m").c_str()), 0);
  ASSERT_EQ(symlink("clip.vrn", (dir + "/soft.wav").c_str()), 0);
  ASSERT_EQ(link(y4m.c_str(), (dir + "/hard.vrn").c_str()), 0);
  // Snapshot of the directory: every refused case must leave neither an output nor a temporary
  // behind.
  const std::vector<std::string> before = TestListDir(dir);
  const std::vector<unsigned char> clip = TestReadFile(vrn), pictures = TestReadFile(y4m);
  const std::string cases[] = {
      "convert " + movie + " " + movie,
      "convert " + talk + " " + talk,
      "convert " + vrn + " " + dir + "/hard.y4m",
      "convert " + vrn + " " + dir + "/soft.wav",
      "convert " + y4m + " " + dir + "/hard.vrn",
      "convert " + y4m + " " + sound + " --sound " + sound,
      "convert " + vrn + " " + dir + "/o.y4m --alpha " + dir + "/o.y4m",
      "mix " + vrn + " " + sound + " --track 7=" + sound,
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    std::string errors;
    EXPECT_NE(KorRun(args, &errors), 0);
    // Either message counts as a refusal for the right reason.
    EXPECT_TRUE(errors.find("same file") != std::string::npos || errors.find("two outputs") != std::string::npos)
        << errors;
    EXPECT_EQ(TestListDir(dir), before);
    EXPECT_EQ(TestReadFile(movie), clip);
    EXPECT_EQ(TestReadFile(talk), clip);
    EXPECT_EQ(TestReadFile(vrn), clip);
    EXPECT_EQ(TestReadFile(y4m), pictures);
  }
  // Mixing in place stays allowed: it goes through a temporary.
  EXPECT_EQ(KorRun("mix " + movie + " " + movie + " --rate 30/1 --quiet"), 0);
  EXPECT_EQ(TestListDir(dir), before);
}

TEST_F(Outputs, FailuresLeaveNothing) {
  // Two thirds of the file, so some frames are whole and the rest are missing.
  const std::string cut = Copy(vrn, "cut.vrn", TestReadFile(vrn).size() * 2 / 3);
  ASSERT_EQ(mkdir((dir + "/folder.vrn").c_str(), 0755), 0);
  struct Case {
    std::string args, says;
  } cases[] = {
      {"convert " + cut + " " + dir + "/o.y4m", "frame"},
      {"convert " + cut + " " + dir + "/o.y4m --alpha " + dir + "/a.y4m", ""},
      {"convert " + y4m + " " + dir + "/folder.vrn", ": Is a directory"},
      {"convert " + y4m + " " + dir + "/none/o.vrn", "cannot create " + dir + "/none/o.vrn: No such file or directory"},
      {"convert " + vrn + " " + dir + "/none/o.y4m", "No such file or directory"},
      {"mix " + vrn + " " + dir + "/none/o.vrn --rate 30/1", "No such file or directory"},
  };
  // Taken after cut.vrn and folder.vrn exist, so only what the failing runs leave would show up as
  // a change.
  const std::vector<std::string> before = TestListDir(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    EXPECT_EQ(KorRun(c.args, &errors), 1);
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(TestListDir(dir), before);
  }
  // kor info tells how much of it is there.
  std::string errors;
  // Even a truncated file gets a report on standard output, while the exit code is 1 and a warning
  // goes to standard error.
  EXPECT_EQ(KorRun("info " + cut + " >" + dir + "/info.txt", &errors), 1);
  std::vector<unsigned char> info = TestReadFile(dir + "/info.txt");
  const std::string text(info.begin(), info.end());
  const size_t at = text.find("Truncated:       the file holds ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find(" of 12 frames are complete", at), std::string::npos) << text;
  EXPECT_NE(errors.find("is truncated"), std::string::npos) << errors;
  // Removed, so the report file is not counted among what the conversion below leaves behind.
  remove((dir + "/info.txt").c_str());
  // Asked for, the frames done are kept, and the exit code still tells.
  EXPECT_EQ(KorRun("convert " + cut + " " + dir + "/o.y4m --keep-partial", &errors), 1);
  // Each kept frame starts with "FRAME\n", so counting that word gives the number of frames
  // written.
  const size_t frames = Count(TestReadFile(dir + "/o.y4m"), "FRAME\n");
  EXPECT_GT(frames, 0u);
  EXPECT_LT(frames, 12u);
  EXPECT_NE(errors.find("holds the " + std::to_string(frames) + " frames done so far"), std::string::npos) << errors;
  // The frames kept must match the count of complete frames that kor info reported.
  EXPECT_NE(text.find(std::to_string(frames) + " of 12 frames are complete"), std::string::npos) << text;
}

// kor waits on standard input (a sound read from "-") after it has set up
// its output; a signal then must remove it and give the shell's exit code.
TEST_F(Outputs, SignalsLeaveNothingAndTellByTheExitCode) {
  const std::string out = dir + "/o.vrn";
  const std::vector<std::string> before = TestListDir(dir);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // kor reads its sound from the read end; the test holds the write end and writes nothing, so
    // kor blocks after creating its temporary output.
    int pipe_[2];
    ASSERT_EQ(pipe(pipe_), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_[0], 0);
    // The child must not keep the write end, or its standard input could never reach end of file.
    posix_spawn_file_actions_addclose(&actions, pipe_[1]);
    // Standard error goes to /dev/null in the child.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string kor = KorPath();
    const char* argv[] = {kor.c_str(), "convert", y4m.c_str(), out.c_str(), "--sound", "-", nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, kor.c_str(), &actions, nullptr, (char**)argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent needs only the write end.
    close(pipe_[0]);
    // Until the temporary beside o.vrn shows (bounded: 20 s).
    for (int i = 0; i < 2000 && TestListDir(dir).size() == before.size(); i++) usleep(10000);
    EXPECT_GT(TestListDir(dir).size(), before.size());
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The write end is closed only after kor has ended, so kor cannot finish early on end of input
    // before the signal arrives.
    close(pipe_[1]);
    ASSERT_TRUE(WIFEXITED(status));
    // The exit code is 128 plus the signal number, the code a shell gives for a process killed by
    // that signal.
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_EQ(TestListDir(dir), before);
  }
}

// A source damaged part way: every output kind keeps nothing, or with
// --keep-partial a file of the frames done that its readers open.
TEST_F(Outputs, KeepPartialKeepsAReadableFileOfEveryKind) {
  // Without ImageMagick the image outputs are checked only by kor info.
  const bool identify = system("identify -version >/dev/null 2>&1") == 0;
  const std::string cut = Copy(vrn, "cut.vrn", TestReadFile(vrn).size() * 2 / 3);
  struct Case {
    const char* out;
    const char* images;  // the numbered images' pattern, or null for one file
  } cases[] = {{"k.vrn", nullptr}, {"k.wdr", nullptr}, {"k.avi", nullptr}, {"k.flc", nullptr},
               {"k.y4m", nullptr}, {"k.png", "k*.png"},  {"k.gif", "k*.gif"}, {"k.bmp", "k*.bmp"}};
  const std::vector<std::string> before = TestListDir(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string out = dir + "/" + c.out;
    std::string errors;
    EXPECT_EQ(KorRun("convert " + cut + " " + out + " --quiet", &errors), 1);
    EXPECT_NE(errors.find("cut.vrn"), std::string::npos) << errors;
    EXPECT_EQ(TestListDir(dir), before);
    EXPECT_EQ(KorRun("convert " + cut + " " + out + " --quiet --keep-partial", &errors), 1);
    const size_t at = errors.find("holds the ");
    ASSERT_NE(at, std::string::npos) << errors;
    // "holds the " is 10 characters long, so atoi reads the count of frames done right after it.
    const int frames = atoi(errors.c_str() + at + 10);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 12);
    if (c.images) {
      if (identify) {
        EXPECT_EQ(KorIdentify(dir, c.images), Repeat("48x32\n", frames));
      }
      EXPECT_EQ(KorRun("info " + dir + "/" + c.images + " >/dev/null", &errors), 0) << errors;
      EXPECT_EQ(system(("rm -f " + dir + "/" + c.images).c_str()), 0);
    } else {
      const std::string info = KorToolOutput(KorPath() + " info --json " + out);
      // The JSON is searched as text, so the check depends on kor writing a space after the colon
      // and a comma after the count.
      EXPECT_NE(info.find("\"frames\": " + std::to_string(frames) + ","), std::string::npos) << info;
      remove(out.c_str());
    }
  }
}

}  // namespace
