/*
 * Checks korutil's path and file helpers against fixed cases and files in a scratch directory from
 * TestTempDir. Several helpers rewrite the caller's buffer in place and return it, so results are
 * read back from that buffer. The overwrite prompt is answered through PlatAskTerminalSetHook with
 * Answer and its globals, and the earlier hook is put back afterwards. A forked child without a
 * terminal covers the prompt with no hook. CopyData is checked by reading its records back from a
 * pipe.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "korutil/korutil.h"
#include "platform/plat.h"
#include "test_util.h"

// The dot must sit in the last path component, so "a/b.c/d" and "dir.d/file" have none. A hidden
// file's leading dot counts, and with several dots the last one is returned.
TEST(Paths, HasExtension) {
  struct Case {
    const char* name;
    int at;  // -1: none
  } cases[] = {{"x.tar.gz", 5}, {"a/b.c/d", -1}, {"dir.d/file", -1}, {"d/.hidden", 2}, {"noext", -1}};
  for (const Case& c : cases) {
    char* e = HasExtension(c.name);
    EXPECT_EQ(e ? (int)(e - c.name) : -1, c.at) << c.name;
  }
}

TEST(Paths, ExpandFileNameBoundedTo256) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  char name[KOR_PATH_SIZE] = "./sub/../x.avi";
  // The relative name is joined to the working directory, and the "sub/.." step is collapsed.
  ASSERT_EQ(ExpandFileName(name), name);
  EXPECT_EQ(std::string(name), std::string(cwd) + "/x.avi");
  std::string lng = "/" + std::string(KOR_PATH_SIZE - 1, 'a');  // 256 characters
  std::string buf = lng;
  // KOR_PATH_SIZE characters leave no room for the terminator, so expansion returns null and the
  // buffer is unchanged.
  EXPECT_EQ(ExpandFileName(buf.data()), nullptr);
  EXPECT_EQ(buf, lng);
}

TEST(Paths, AddBackslashAndDrive) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" /tmp ", "/tmp/"}, {"/tmp/", "/tmp/"}, {"", ""}, {"rel", "rel/"}};
  for (const Case& c : cases) {
    char buf[32];
    strcpy(buf, c.in);
    // Surrounding spaces are trimmed, and a "/" is added only when one is missing; an empty path
    // stays empty.
    EXPECT_STREQ(AddBackslash(buf), c.out);
  }
  // GetDrive gives '/' for any non-empty path, relative or absolute, and 0 for an empty one.
  EXPECT_EQ(GetDrive("/a/b"), '/');
  EXPECT_EQ(GetDrive("rel"), '/');
  EXPECT_EQ(GetDrive(""), 0);
}

TEST(Paths, IsDirectory) {
  std::string dir = TestTempDir();
  TestWriteFile(dir + "/f.txt", "x", 1);
  char p[KOR_PATH_SIZE];
  snprintf(p, sizeof p, "%s/", dir.c_str());
  // With 0, the trailing "/" is dropped and the path is only tested; the root keeps its single
  // "/". With 1, as checked below, the call also changes into the directory. A file fails either
  // way.
  EXPECT_TRUE(IsDirectory(p, 0));
  EXPECT_EQ(std::string(p), dir);  // full path, no trailing "/"
  strcpy(p, "/");
  EXPECT_TRUE(IsDirectory(p, 0));
  EXPECT_STREQ(p, "/");
  snprintf(p, sizeof p, "%s/f.txt", dir.c_str());
  EXPECT_FALSE(IsDirectory(p, 1));
  char cwd[4096], now[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  snprintf(p, sizeof p, "%s", dir.c_str());
  EXPECT_TRUE(IsDirectory(p, 0));
  ASSERT_TRUE(getcwd(now, sizeof now));
  EXPECT_STREQ(now, cwd);
  EXPECT_TRUE(IsDirectory(p, 1));
  ASSERT_TRUE(getcwd(now, sizeof now));
  EXPECT_EQ(std::string(now), dir);
  // Restores the working directory so later tests resolve relative paths from where they began.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(Paths, GetFilePieces) {
  std::string dir = TestTempDir();
  std::string file = dir + "/clip.tar.gz";
  TestWriteFile(file, "x", 1);
  struct Case {
    std::string path;
    int drive, d, n, e;
    std::string want;
  } cases[] = {
      {file, 0, 1, 0, 0, dir + "/"},
      {file, 0, 0, 1, 0, "clip.tar"},
      {file, 0, 0, 0, 1, ".gz"},
      {file, 1, 1, 1, 1, file},
      {file, 1, 0, 0, 0, ""},
      {dir, 0, 1, 1, 1, dir + "/"},
      {dir + "/", 0, 0, 1, 1, ""},
  };
  // The flags pick drive, directory, name and extension. The name loses only its last extension, a
  // drive on its own yields "" here, and an existing directory named without "/" comes back whole
  // as the directory piece.
  for (const Case& c : cases) {
    char buf[KOR_PATH_SIZE];
    snprintf(buf, sizeof buf, "%s", c.path.c_str());
    ASSERT_EQ(GetFilePieces(buf, c.drive, c.d, c.n, c.e), buf) << c.path;
    EXPECT_EQ(std::string(buf), c.want) << c.path << c.drive << c.d << c.n << c.e;
  }
}

TEST(Paths, GetTempName) {
  char dst[KOR_NAME_SIZE];
  // Each of the eight name positions not taken by the prefix gets 'A' plus that position's nibble
  // of the number. Positions 2 to 7 of 0x12345678 hold nibbles 6 down to 1, which gives GFEDCB,
  // and a number of 0 gives all A.
  EXPECT_STREQ(GetTempName(dst, "/tmp", "KO", 0x12345678), "/tmp/KOGFEDCB.AAA");
  EXPECT_STREQ(GetTempName(dst, "/tmp/", nullptr, 0), "/tmp/AAAAAAAA.AAA");
  // A prefix longer than 8 runs on past the "." (which stays at 8).
  EXPECT_STREQ(GetTempName(dst, "", "LONGPREFIX", 0xF), "LONGPREF.XAA");
  std::string lng(120, 'd');
  // A directory too long for KOR_NAME_SIZE gives null and leaves dst empty.
  EXPECT_EQ(GetTempName(dst, lng.c_str(), "x", 1), nullptr);
  EXPECT_STREQ(dst, "");
}

// State for the Answer hook: how many questions were asked, the last question's text, and the
// reply to give.
static int g_asked;
static std::string g_question;
static int g_answer;
static int Answer(const char* q) {
  g_asked++;
  g_question = q;
  return g_answer;
}

TEST(Paths, CheckForDup) {
  std::string dir = TestTempDir();
  std::string in = dir + "/in.avi";
  TestWriteFile(in, "x", 1);
  ASSERT_EQ(symlink(in.c_str(), (dir + "/link.avi").c_str()), 0);
  struct Case {
    std::string out;
    int ok;
  } cases[] = {{dir + "/./in.avi", 0}, {dir + "/link.avi", 0}, {dir + "/IN.avi", 1}, {dir + "/out.avi", 1}};
  for (const Case& c : cases) {
    // Stderr is captured so the message can be checked to appear only on a rejection.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckForDup(in.c_str(), c.out.c_str()), c.ok) << c.out;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.ok ? "" : "Output filename must be different than the input filename.\n");
  }
}

TEST(Paths, Overwrite) {
  std::string dir = TestTempDir();
  std::string name = dir + "/out.avi";
  // The earlier hook is kept and put back before the fork, so later tests get the hook they
  // expect.
  PlatAskHook old = PlatAskTerminalSetHook(Answer);
  g_asked = 0;
  EXPECT_EQ(overwrite(name.c_str(), 0), 1);  // missing: no question
  EXPECT_EQ(g_asked, 0);
  TestWriteFile(name, "x", 1);
  // In both dialog modes the question text is the same, and the reply alone decides the result.
  for (int dialog : {0, 1})
    for (int yes : {0, 1}) {
      g_answer = yes;
      EXPECT_EQ(overwrite(name.c_str(), dialog), yes);
      EXPECT_EQ(g_question, "File " + name + " exists, overwrite?");
    }
  PlatAskTerminalSetHook(old);

  // With no terminal the answer is No, so a script never blocks.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new session has no controlling terminal, so the child reaches the prompt without one.
    // _exit skips the test framework's exit handlers in the child, and exit status 0 means
    // overwrite returned 0.
    setsid();
    _exit(overwrite(name.c_str(), 0) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CopyData, WritesOneRecord) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A record is a 4-byte little-endian id, a 4-byte little-endian length, then the data. Here
  // 0x1234 and 5 give 34 12 00 00 05 00 00 00 followed by "hello", and the empty record adds 8
  // bytes, for 21 in all.
  EXPECT_EQ(CopyData(fds[1], 0, 0x1234, 5, "hello"), 1);
  EXPECT_EQ(CopyData(fds[1], 0, 7, 0, nullptr), 1);
  unsigned char got[21];
  ASSERT_EQ(read(fds[0], got, sizeof got), (ssize_t)sizeof got);
  const unsigned char want[21] = {0x34, 0x12, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o',
                                  7,    0,    0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(got, want, sizeof want), 0);
  // A negative descriptor or a negative length returns 0.
  EXPECT_EQ(CopyData(-1, 0, 1, 1, "x"), 0);
  EXPECT_EQ(CopyData(fds[1], 0, 1, -1, "x"), 0);
  // A receiver that has gone: a failure, not a SIGPIPE.
  close(fds[0]);
  // The process must survive this write, since a SIGPIPE left at its default action would end the
  // test binary.
  EXPECT_EQ(CopyData(fds[1], 0, 1, 1, "x"), 0);
  close(fds[1]);
}
