/*
 * Exercises the platform layer against the real file system, environment and standard error: file
 * handles and times, renames and deletes within and across file systems, path normalisation, the
 * case-insensitive ini profile and where it is found, debug output, the message-box hook and
 * headless fallback, threads with atomic counters, the millisecond clock, and the sound-output
 * probe. Tests that touch files work in a fresh directory from TestTempDir. Tests that change
 * environment variables set them before each call they check, and most put the old values back at
 * the end. Some tests skip themselves when the machine cannot show the case.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/plat.h"
#include "test_util.h"

TEST(PlatFile, ReadWriteSeekAndTimes) {
  std::string dir = TestTempDir();
  std::string a = dir + "/a.bin", b = dir + "/b.bin";
  // CREATE makes the missing file, and READ|WRITE lets the same handle read back what it wrote.
  PlatFile f = PlatFileOpen(a.c_str(), PLAT_FILE_READ | PLAT_FILE_WRITE | PLAT_FILE_CREATE);
  ASSERT_NE(f, PLAT_FILE_INVALID);
  EXPECT_EQ(PlatFileWrite(f, "hello world", 11), 11u);
  EXPECT_EQ(PlatFileSize(f), 11);
  EXPECT_EQ(PlatFileSeek(f, 6, 0), 6);
  // Zeroed so the five bytes read stay NUL-terminated for EXPECT_STREQ.
  char buf[16] = {};
  // From offset 6 only "world" remains, so asking for 16 bytes returns the 5 actually read.
  EXPECT_EQ(PlatFileRead(f, buf, 16), 5u);
  EXPECT_STREQ(buf, "world");
  // Windows file time with only a high part, as the bit-file layer sets it.
  uint64_t t = (uint64_t)0x01D00000 << 32;
  EXPECT_TRUE(PlatFileSetTime(f, t));
  // Only the high 32 bits are compared, so the stored time may differ in its low part.
  EXPECT_EQ(PlatFileGetTime(f) >> 32, t >> 32);
  PlatFileClose(f);

  // Rename and delete return 0 on success and 1 when the source is gone, which the second call of
  // each pair hits.
  EXPECT_EQ(PlatFileRename(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(PlatFileRename(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(PlatFileDelete(b.c_str()), 0);
  EXPECT_EQ(PlatFileDelete(b.c_str()), 1);
  // A directory is expected not to open as a file.
  EXPECT_EQ(PlatFileOpen(dir.c_str(), PLAT_FILE_READ), PLAT_FILE_INVALID);
}

// A move to another file system is a copy with the times kept, then a
// delete; a target that exists still refuses.
TEST(PlatFile, RenameAcrossFileSystems) {
  std::string dir = TestTempDir();
  struct stat a, b;
  // Runs only when /dev/shm is on another device than the temp directory, since only then does the
  // rename cross file systems.
  if (stat(dir.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string from = dir + "/m.bin";
  // The process id keeps runs apart in the shared /dev/shm.
  std::string to = "/dev/shm/kortest_move_" + std::to_string(getpid());
  ASSERT_TRUE(TestWriteFile(from, "moved", 5));
  PlatFile f = PlatFileOpen(from.c_str(), PLAT_FILE_READ | PLAT_FILE_WRITE);
  const uint64_t t = (uint64_t)0x01D00000 << 32;
  ASSERT_TRUE(PlatFileSetTime(f, t));
  PlatFileClose(f);
  ASSERT_EQ(PlatFileRename(from.c_str(), to.c_str()), 0);
  EXPECT_FALSE(PlatFileExists(from.c_str()));
  EXPECT_EQ(TestReadFile(to), std::vector<unsigned char>({'m', 'o', 'v', 'e', 'd'}));
  f = PlatFileOpen(to.c_str(), PLAT_FILE_READ);
  // All 64 bits are compared here: the copy keeps the time exactly.
  EXPECT_EQ(PlatFileGetTime(f), t);
  PlatFileClose(f);
  ASSERT_TRUE(TestWriteFile(from, "x", 1));
  // The source is written again first, so the 2 can only come from the existing target.
  EXPECT_EQ(PlatFileRename(from.c_str(), to.c_str()), 2);
  // The target lies outside the temp directory, so nothing else removes it.
  EXPECT_EQ(PlatFileDelete(to.c_str()), 0);
}

TEST(PlatFile, FullPath) {
  char out[4096];
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"}, {"/..", "/"}, {"/a//b/", "/a/b/"}, {"/", "/"},
  };
  // Each case folds "." and "..", merges repeated slashes and keeps a trailing one; ".." at the
  // root stays at "/".
  for (const Case& c : cases) {
    ASSERT_TRUE(PlatFullPath(c.in, out, sizeof out)) << c.in;
    EXPECT_STREQ(out, c.want) << c.in;
  }
  // A relative name is made absolute, so the result starts with '/'.
  ASSERT_TRUE(PlatFullPath("x", out, sizeof out));
  EXPECT_EQ(out[0], '/');
  // "/abc" needs 5 bytes with its terminator; a 3-byte buffer makes the call fail.
  EXPECT_FALSE(PlatFullPath("/abc", out, 3));
}

TEST(PlatProfile, CaseInsensitiveSectionsAndKeys) {
  std::string dir = TestTempDir();
  std::string ini = dir + "/win.ini";
  const char* text =
      "; comment\n[Other]\nVornQuickPlay=no\n[KOR Video Tools]\r\n  vornquickplay = /L /Q  \n"
      "Number=-42\nQuoted=\"a b\"\n[wender]\nDebug=1\n";
  ASSERT_TRUE(TestWriteFile(ini, text, strlen(text)));
  // KOR_INI points every profile call that follows at this file.
  setenv("KOR_INI", ini.c_str(), 1);
  char buf[64];
  // 5 is the length of "/L /Q" once the spaces around the value are trimmed.
  EXPECT_EQ(PlatProfileString("kor video tools", "VORNQUICKPLAY", "", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "/L /Q");
  PlatProfileString("KOR Video Tools", "Quoted", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "a b");
  PlatProfileString("KOR Video Tools", "Missing", "dflt", buf, sizeof buf);
  EXPECT_STREQ(buf, "dflt");
  // A 3-byte buffer holds two characters and the terminator.
  PlatProfileString("KOR Video Tools", "VornQuickPlay", "", buf, 3);
  EXPECT_STREQ(buf, "/L");
  EXPECT_EQ(PlatProfileInt("Wender", "Debug", 0), 1);
  EXPECT_EQ(PlatProfileInt("KOR Video Tools", "Number", 0), -42);
  EXPECT_EQ(PlatProfileInt("Nowhere", "Debug", 7), 7);

  // Writes find section and key regardless of case and add a section that is missing; the check of
  // [Other] shows a same-named key elsewhere is untouched.
  EXPECT_TRUE(PlatProfileWrite("wender", "DEBUG", "0"));
  EXPECT_TRUE(PlatProfileWrite("New", "Key", "v"));
  EXPECT_EQ(PlatProfileInt("Wender", "Debug", 5), 0);
  PlatProfileString("new", "key", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "v");
  PlatProfileString("Other", "VornQuickPlay", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "no");

  // With the file missing, every lookup yields its default.
  setenv("KOR_INI", (dir + "/missing.ini").c_str(), 1);
  EXPECT_EQ(PlatProfileInt("Wender", "Debug", 3), 3);
  unsetenv("KOR_INI");
}

// The ini file: $KOR_INI, else $XDG_CONFIG_HOME/kor/win.ini, else
// ~/.config/kor/win.ini.
TEST(PlatProfile, WhereTheFileIs) {
  std::string dir = TestTempDir();
  // The three variables are saved so they can be restored on the last line.
  const char* vars[] = {"KOR_INI", "XDG_CONFIG_HOME", "HOME"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char* v = getenv(vars[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  struct Case {
    const char *ini, *xdg, *home;
    std::string want;
  } cases[] = {
      {"/x/a.ini", "/xdg", "/home/u", "/x/a.ini"},
      {nullptr, "/xdg", "/home/u", "/xdg/kor/win.ini"},
      {"", "", "/home/u", "/home/u/.config/kor/win.ini"},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.ini, c.xdg, c.home};
    // A null value unsets the variable; the third case shows empty KOR_INI and XDG_CONFIG_HOME
    // fall through to HOME.
    for (int i = 0; i < 3; i++) values[i] ? setenv(vars[i], values[i], 1) : unsetenv(vars[i]);
    char path[256];
    PlatProfilePath(path, sizeof path);
    EXPECT_EQ(std::string(path), c.want);
  }
  // And it is read from there.
  unsetenv("KOR_INI");
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // The kor folder must exist before the ini can be written into it.
  ASSERT_EQ(mkdir((dir + "/kor").c_str(), 0777), 0);
  ASSERT_TRUE(TestWriteFile(dir + "/kor/win.ini", "[Wender]\nDebug=1\n", 17));
  EXPECT_EQ(PlatProfileInt("WENDER", "debug", 0), 1);
  for (int i = 0; i < 3; i++) had[i] ? setenv(vars[i], saved[i].c_str(), 1) : unsetenv(vars[i]);
}

TEST(PlatDebug, WrittenOnlyWhenEnabled) {
  // Saved so the test leaves the debug switch as it found it.
  int was = PlatDebugEnabled();
  for (int on : {0, 1}) {
    PlatDebugEnable(on);
    testing::internal::CaptureStderr();
    PlatDebugOut("line\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), on ? "line\n" : "") << on;
  }
  PlatDebugEnable(was);
}

static std::string g_caption, g_text;
// Records the box and answers Yes without showing anything.
static int Capture(const char* caption, const char* text, unsigned) {
  g_caption = caption;
  g_text = text;
  return PLAT_ID_YES;
}

TEST(PlatMessageBox, HookCapturesAndRestores) {
  PlatMessageBoxHook old = PlatMessageBoxSetHook(Capture);
  EXPECT_EQ(PlatMessageBox("Cap", "Text", PLAT_MB_YESNO), PLAT_ID_YES);
  EXPECT_EQ(g_caption, "Cap");
  EXPECT_EQ(g_text, "Text");
  // Setting the old hook back returns Capture, which shows the first call swapped it in.
  EXPECT_EQ(PlatMessageBoxSetHook(old), Capture);
  // Without a display (the test environment is headless) a box is its
  // caption and text on standard error.
  if (!PlatHasDisplay()) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlatMessageBox("Memory Error", "Error: ran out of memory!", PLAT_MB_ICONERROR), PLAT_ID_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Memory Error: Error: ran out of memory!\n");
  }
  // Headless (set by the test environment): no display, and a question has
  // no terminal to ask, so the answer is No.
  FILE* tty = fopen("/dev/tty", "r");
  if (tty) {
    fclose(tty);
  } else if (!PlatHasDisplay()) {
    EXPECT_EQ(PlatMessageBox("Cap", "Question?", PLAT_MB_YESNO), PLAT_ID_NO);
  }
}

// Two threads running this must total exactly 200000, which only holds if no increment is lost.
static void Bump(void* p) {
  for (int i = 0; i < 100000; i++) PlatAtomicInc((volatile int32_t*)p);
}

TEST(PlatThread, CountersAndClock) {
  volatile int32_t n = 0;
  PlatThread* a = PlatThreadCreate(Bump, (void*)&n);
  PlatThread* b = PlatThreadCreate(Bump, (void*)&n);
  ASSERT_TRUE(a && b);
  PlatThreadJoin(a);
  PlatThreadJoin(b);
  EXPECT_EQ(n, 200000);
  uint32_t t0 = PlatClockMs();
  PlatSleep(20);
  // 19 allows one millisecond of slack against the 20 ms sleep.
  EXPECT_GE(PlatClockMs() - t0, 19u);
  EXPECT_GE(PlatCpuCount(), 1u);
}

TEST(PlatSound, OutputLikelyOnlyWithAServerOrADevice) {
  // Skipped when /dev/snd exists.
  if (PlatIsDirectory("/dev/snd")) GTEST_SKIP() << "this machine has sound devices";
  const std::string dir = TestTempDir();
  const char* keep[] = {"XDG_RUNTIME_DIR", "PULSE_SERVER"};
  std::string saved[2];
  bool had[2];
  for (int i = 0; i < 2; i++) {
    const char* v = getenv(keep[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  unsetenv("PULSE_SERVER");
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // With no PULSE_SERVER and an empty runtime directory the probe reports 0; once
  // $XDG_RUNTIME_DIR/pulse/native exists, even as an empty regular file, it reports 1.
  EXPECT_EQ(PlatSoundOutputLikely(), 0);
  ASSERT_EQ(mkdir((dir + "/pulse").c_str(), 0755), 0);
  ASSERT_TRUE(TestWriteFile(dir + "/pulse/native", "", 0));
  EXPECT_EQ(PlatSoundOutputLikely(), 1);
  for (int i = 0; i < 2; i++)
    if (had[i]) setenv(keep[i], saved[i].c_str(), 1);
    else unsetenv(keep[i]);
}
