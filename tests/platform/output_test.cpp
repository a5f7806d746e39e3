// Outputs under temporary names: the checks against inputs, commit and
// discard, and the signals that remove what is unfinished.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/plat.h"
#include "test_util.h"

namespace {


TEST(PlatOutput, CheckRefusesInputsFoldersAndProtectedFiles) {
  const std::string dir = TestTempDir();
  const std::string in = dir + "/in.vrn", other = dir + "/other.wav";
  ASSERT_TRUE(TestWriteFile(in, "data", 4));
  ASSERT_TRUE(TestWriteFile(other, "x", 1));
  ASSERT_EQ(link(in.c_str(), (dir + "/hard.y4m").c_str()), 0);
  ASSERT_EQ(symlink("in.vrn", (dir + "/soft.y4m").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/folder.vrn").c_str(), 0755), 0);
  ASSERT_TRUE(TestWriteFile(dir + "/locked.y4m", "x", 1));
  ASSERT_EQ(chmod((dir + "/locked.y4m").c_str(), 0444), 0);
  const char* inputs[] = {other.c_str(), in.c_str()};
  struct Case {
    std::string out;
    int ok;
    const char* says;
  } cases[] = {
      {in, 0, "are the same file"},
      {dir + "/hard.y4m", 0, "are the same file"},
      {dir + "/soft.y4m", 0, "are the same file"},
      {dir + "/folder.vrn", 0, "Is a directory"},
      {dir + "/locked.y4m", 0, "Permission denied"},
      {dir + "/new.y4m", 1, ""},
      {other + "x", 1, ""},
      {"-", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    char why[512] = "";
    EXPECT_EQ(PlatOutputCheck(c.out.c_str(), inputs, 2, why, sizeof why), c.ok);
    EXPECT_NE(strstr(why, c.says), nullptr) << why;
  }
}

TEST(PlatOutput, CommitReplacesDiscardLeavesNothing) {
  const std::string dir = TestTempDir();
  const std::string out = dir + "/o.y4m";
  ASSERT_TRUE(TestWriteFile(out, "old", 3));
  char why[512];
  PlatOutput o;
  ASSERT_TRUE(PlatOutputOpen(&o, out.c_str(), why, sizeof why)) << why;
  EXPECT_EQ(PlatFileWrite(o.file, "partial", 7), 7u);
  // Until the commit the old file stands.
  EXPECT_EQ(TestReadFile(out).size(), 3u);
  PlatOutputDiscard(&o);
  EXPECT_EQ(TestListDir(dir), std::vector<std::string>{"o.y4m"});
  EXPECT_EQ(TestReadFile(out).size(), 3u);

  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ASSERT_TRUE(PlatOutputOpen(&o, out.c_str(), why, sizeof why)) << why;
  EXPECT_EQ(PlatFileWrite(o.file, "complete", 8), 8u);
  ASSERT_TRUE(PlatOutputCommit(&o, why, sizeof why)) << why;
  EXPECT_EQ(TestListDir(dir), std::vector<std::string>{"o.y4m"});
  EXPECT_EQ(TestReadFile(out).size(), 8u);
  struct stat replaced;
  ASSERT_EQ(stat(out.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 07777, 0640u) << "the replaced file's permissions stay";

  // Through a symbolic link the file it names is replaced, not the link.
  ASSERT_EQ(symlink("o.y4m", (dir + "/link.y4m").c_str()), 0);
  ASSERT_TRUE(PlatOutputOpen(&o, (dir + "/link.y4m").c_str(), why, sizeof why)) << why;
  EXPECT_EQ(PlatFileWrite(o.file, "v3", 2), 2u);
  ASSERT_TRUE(PlatOutputCommit(&o, why, sizeof why)) << why;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/link.y4m").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TestReadFile(out).size(), 2u);

  // A missing folder is named with the system's reason.
  EXPECT_FALSE(PlatOutputOpen(&o, (dir + "/none/o.vrn").c_str(), why, sizeof why));
  EXPECT_EQ(std::string(why), "cannot create " + dir + "/none/o.vrn: No such file or directory");
  // A rename that cannot happen (a folder in the way) leaves no temporary.
  ASSERT_EQ(mkdir((dir + "/sub.vrn").c_str(), 0755), 0);
  ASSERT_TRUE(TestWriteFile(dir + "/sub.vrn/x", "x", 1));
  ASSERT_TRUE(PlatOutputOpen(&o, (dir + "/sub.vrn").c_str(), why, sizeof why));
  EXPECT_FALSE(PlatOutputCommit(&o, why, sizeof why));
  EXPECT_NE(strstr(why, "cannot create"), nullptr) << why;
  EXPECT_EQ(TestListDir(dir), (std::vector<std::string>{"link.y4m", "o.y4m", "sub.vrn"}));
}

// In a child: one signal is recorded for the command to see; a second
// removes the open temporaries (its own and a watched one) and ends the
// process by that signal.
TEST(PlatOutput, SignalsRecordedThenTemporariesRemoved) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const std::string dir = TestTempDir();
    const std::string out = dir + "/o.vrn", extra = dir + "/lib.tmp";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PlatSignalsCatch();
      char why[512];
      PlatOutput o;
      if (!PlatOutputOpen(&o, out.c_str(), why, sizeof why)) _exit(10);
      if (!TestWriteFile(extra, "x", 1) || PlatOutputWatch(extra.c_str()) < 0) _exit(11);
      raise(sig);
      if (PlatSignalCaught() != sig) _exit(12);
      raise(sig);
      _exit(13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(TestListDir(dir).empty());
  }
}

}  // namespace

// A program that execs another keeps its process id: the new program must
// not take the old one's table of temporaries (its address means nothing
// there) but make its own, and still remove its temporary on a signal.
TEST(PlatOutput, AnExecutedProgramMakesItsOwnTable) {
  const std::string dir = TestTempDir(), y4m = dir + "/in.y4m";
  std::string s = "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n";
  for (int f = 0; f < 2; f++) s += "FRAME\n" + std::string(16 * 16 * 3 / 2, (char)(60 + f));
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  const std::string kor = std::string(KOR_BIN_DIR) + "/kor", out = dir + "/o.vrn";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char why[256];
    PlatOutputCheck(out.c_str(), nullptr, 0, why, sizeof why);  // publishes this image's table
    PlatOutputWatch((dir + "/never").c_str());
    execl(kor.c_str(), "kor", "convert", y4m.c_str(), out.c_str(), "--quiet", (char*)nullptr);
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(TestReadFile(out).empty());
}
