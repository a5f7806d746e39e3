// The status window and the dialog host in their text forms: the terminal
// line (on a pseudo-terminal), plain lines, cancel questions, Ctrl-C, the
// closing banner, and the dialog's worker thread, questions and timer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "platform/plat.h"
#include "test_util.h"

namespace {

struct Box {
  std::string caption, text;
  unsigned flags;
};
std::vector<Box> g_boxes;
std::vector<int> g_answers;  // popped front to back; PLAT_ID_NO when empty
pthread_t g_boxThread;

int CatchBox(const char* caption, const char* text, unsigned flags) {
  g_boxes.push_back({caption ? caption : "", text ? text : "", flags});
  g_boxThread = pthread_self();
  if (g_answers.empty()) return PLAT_ID_NO;
  const int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}
int NeverAsked(const char*) { return 0; }

int g_cancels;
void OnCancel() { g_cancels++; }

// Hooks for boxes, and a terminal that could answer (so Ctrl-C asks).
class StatusTest : public testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_answers.clear();
    g_cancels = 0;
    oldBox = PlatMessageBoxSetHook(CatchBox);
    oldAsk = PlatAskTerminalSetHook(NeverAsked);
    StatusInit(nullptr, 0, 0);
  }
  void TearDown() override {
    StatusClose(0);
    PlatMessageBoxSetHook(oldBox);
    PlatAskTerminalSetHook(oldAsk);
  }
  PlatMessageBoxHook oldBox;
  PlatAskHook oldAsk;
};

// Everything readable from a descriptor without waiting.
std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, (size_t)n);
  return s;
}

TEST_F(StatusTest, CancelAsksUntilAnsweredYes) {
  ASSERT_EQ(StatusOpen("Conv", "a to b", OnCancel), 1);
  g_answers = {PLAT_ID_NO};
  EXPECT_EQ(StatusDoCancel(), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Do you want to cancel?");
  EXPECT_EQ(g_boxes[0].caption, "Conv");
  EXPECT_EQ(g_boxes[0].flags & 0x30F, (unsigned)(PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2));
  g_answers = {PLAT_ID_YES};
  EXPECT_EQ(StatusDoCancel(), 1);
  EXPECT_EQ(g_cancels, 1);
  EXPECT_EQ(StatusDoCancel(), 1);  // no third question
  EXPECT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_cancels, 1);
}

TEST_F(StatusTest, BannerCarriesTheAnsweredQuestion) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  StatusInit(nullptr, fds[1], 0);
  ASSERT_EQ(StatusOpen("Conv", "a to b", nullptr), 1);
  g_answers = {PLAT_ID_NO};
  EXPECT_EQ(StatusAsk("Go on?", 1), 0);
  StatusClose(1);
  const std::string text = "Conv - a to b\r\n  Go on? No.";
  std::string expect("\x34\x12\0\0", 4);
  expect += (char)(text.size() + 1);
  expect += std::string("\0\0\0", 3) + text + '\0';
  EXPECT_EQ(Drain(fds[0]), expect);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(StatusTest, CtrlCAsksAndACancelClosesTheWindow) {
  ASSERT_EQ(StatusOpen("Conv", "", OnCancel), 1);
  StatusSet("Processing frame 1 of 9...");
  EXPECT_NE(StatusGetHWND(), 0);
  raise(SIGINT);  // counted by the handler, asked at the next call
  g_answers = {PLAT_ID_NO};
  StatusSet("Processing frame 2 of 9...");
  EXPECT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(StatusCheck(), 0);
  raise(SIGINT);
  g_answers = {PLAT_ID_YES};
  EXPECT_EQ(StatusCheck(), 1);
  EXPECT_EQ(g_cancels, 1);
  EXPECT_EQ(StatusCheck(), 0);     // reported once
  EXPECT_EQ(StatusGetHWND(), 0);   // the window is gone: the parent
}

// Forked: no hooks reach a child, and setsid leaves it without a terminal.
int InChild(void (*body)()) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(StatusInterrupt, WithoutATerminalCtrlCCancelsAtOnce) {
  int status = InChild([] {
    StatusInit(nullptr, 0, 0);
    StatusOpen("Conv", "", OnCancel);
    StatusSet("working");
    raise(SIGINT);
    _exit(StatusCheck() == 1 && g_cancels == 1 ? 7 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(StatusInterrupt, CtrlCDuringTheQuestionEndsTheProgram) {
  int status = InChild([] {
    signal(SIGINT, SIG_DFL);  // the handler before the status window's
    PlatMessageBoxSetHook([](const char*, const char*, unsigned) {
      raise(SIGINT);
      return (int)PlatAskTerminal("pressed");
    });
    StatusInit(nullptr, 0, 0);
    StatusOpen("Conv", "", nullptr);
    StatusAsk("Overwrite?", 1);
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST_F(StatusTest, PlainLinesOnePerActivity) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(StatusOpen("Conv", "in.vrn to out.avi", nullptr), 1);
  StatusSet("Processing frame 1 of 3...");
  StatusSet("Processing frame 2 of 3...");
  StatusSet("Processing frame 3 of 3...");
  StatusSet("Processing sound data (100%)...");
  StatusMessage("Error writing the output.", 1);
  StatusSet("Done.");
  StatusClose(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Conv - in.vrn to out.avi\n"
            "Processing frame 1 of 3...\n"
            "Processing sound data (100%)...\n"
            "Done.\n");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Conv");
  EXPECT_EQ(g_boxes[0].flags & (PLAT_MB_ICONERROR | PLAT_MB_TERMINAL), (unsigned)(PLAT_MB_ICONERROR | PLAT_MB_TERMINAL));
}

// The terminal line on a pseudo-terminal 60 columns wide: the title once,
// then each text redrawn in place, with a bar where it carries a count.
TEST_F(StatusTest, TerminalLineRedrawsInPlace) {
  int master, slave;
  struct winsize ws = {};
  ws.ws_col = 60;
  ws.ws_row = 20;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  fflush(stderr);
  const int saved = dup(2);
  dup2(slave, 2);
  StatusOpen("Conv", "t", nullptr);
  struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Processing frame 25 of 100...", "Processing frame 25 of 100... [##.........]  25%"},
      {"Processing sound data (50%)...", "Processing sound data (50%)... [#####......]  50%"},
      {"Writing the index of a very long output file name.avi",
       "Writing the index of a very long output file name.avi"},
      {"Processing frame 1,000 of 2,000 of a movie with a long name...",
       "Processing frame 1,000 of 2,000 of a ... [#####......]  50%"},
  };
  std::string expect = "Conv - t\r\n";
  for (const auto& c : cases) {
    StatusSet(c.text);
    expect += std::string("\r") + c.line + "\033[K";
  }
  StatusClose(0);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(slave);
  expect += "\r\n";
  EXPECT_EQ(Drain(master), expect);
  close(master);
}

// ---------------------------------------------------------------- dialogs

struct Job {
  pthread_t worker;
  volatile int stop = 0;
  int commands = 0, answer = -1;
  volatile int ticks = 0;
  bool timed = false;
  int result = 0;
  bool waitForStop = false;
};
Job* g_job;

int32_t Worker(void* arg, KORWindow dialog) {
  Job* j = (Job*)arg;
  j->worker = pthread_self();
  const char text[] = "Half way";
  CopyData(dialog, 0, KOR_MSG_TEXT, sizeof text, text);
  j->answer = KORDialogAsk("Keep going?", 33);
  while (j->waitForStop && !j->stop) PlatSleep(2);
  for (int ms = 0; j->timed && j->ticks < 2 && ms < 10000; ms += 2) PlatSleep(2);
  return j->result;
}
int32_t Command(KORWindow, int32_t id) {
  g_job->commands++;
  if (id == 2) g_job->stop = 1;
  return 0;
}
void Tick(KORWindow) { g_job->ticks = g_job->ticks + 1; }
int32_t StartTimer(void* arg, KORWindow dialog) {
  KORDialogSetTimer(Tick, 10);
  return Worker(arg, dialog);
}

TEST_F(StatusTest, DialogRunsTheWorkerOnItsOwnThread) {
  for (int result : {0, 5}) {
    Job job;
    job.result = result;
    job.timed = true;
    g_job = &job;
    g_boxes.clear();
    g_answers = {PLAT_ID_YES};
    EXPECT_EQ(KORDialogInit(nullptr, 0, &job, 1, 0, StartTimer, Command), result);
    EXPECT_FALSE(pthread_equal(job.worker, pthread_self()));
    // The worker's question was shown on the dialog's thread.
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_TRUE(pthread_equal(g_boxThread, pthread_self()));
    EXPECT_EQ(g_boxes[0].text, "Keep going?");
    EXPECT_EQ(job.answer, 1);
    EXPECT_GE(job.ticks, 2);
    // Done (result 0) counts as the button pressed; a non-zero result
    // closes the dialog by itself.
    EXPECT_EQ(job.commands, result ? 0 : 1);
  }
}

TEST_F(StatusTest, DialogHandsCtrlCToTheCommandCallback) {
  Job job;
  job.waitForStop = true;
  job.result = 3;
  g_job = &job;
  g_answers = {PLAT_ID_NO};
  EXPECT_EQ(KORDialogInit(nullptr, 0, &job,  1, 1,
                          [](void* arg, KORWindow dialog) {
                            raise(SIGINT);
                            return Worker(arg, dialog);
                          },
                          Command),
            3);
  EXPECT_EQ(job.commands, 1);
  EXPECT_EQ(job.answer, 0);
}

TEST_F(StatusTest, DialogBoxesByType) {
  struct {
    int32_t type;
    unsigned flags;
    int button;
    int32_t result;
  } cases[] = {
      {0, PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2, PLAT_ID_NO, 0},
      {1, PLAT_MB_YESNO, PLAT_ID_YES, 1},
      {32, PLAT_MB_YESNOCANCEL | PLAT_MB_DEFBUTTON2, PLAT_ID_YES, 1},
      {34, PLAT_MB_YESNOCANCEL | PLAT_MB_DEFBUTTON3, PLAT_ID_CANCEL, 2},
  };
  for (const auto& c : cases) {
    g_boxes.clear();
    g_answers = {c.button};
    EXPECT_EQ(KORDialogAsk("Q", c.type), c.result) << c.type;
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].flags & 0x30F, c.flags) << c.type;
    EXPECT_EQ(g_boxes[0].flags & 0xF0, (unsigned)PLAT_MB_ICONQUESTION);
  }
  g_answers = {PLAT_ID_CANCEL, PLAT_ID_OK};
  EXPECT_EQ(KORDialogMessage("M", 34), 2);
  EXPECT_EQ(g_boxes.back().flags & 0x30F, (unsigned)(PLAT_MB_OKCANCEL | PLAT_MB_DEFBUTTON2));
  EXPECT_EQ(KORDialogMessage("M", 0), 0);
  EXPECT_EQ(g_boxes.back().flags & 0x3FF, (unsigned)(PLAT_MB_OK | PLAT_MB_ICONINFO));
}

}  // namespace

// The window form under SDL's dummy driver, with scripted clicks: the
// button asks to cancel while the job runs, ends the Done wait at the
// close, and the parent hears of a restore and gets the banner.
TEST_F(StatusTest, WindowButtonCancelsAndEndsTheDoneWait) {
  const std::string script = TestTempDir() + "/script";
  // The button's centre in the 576 x 140 window.
  const std::string events = "50 click 288 67\n100 restore\n150 click 10 10\n200 key enter\n";
  ASSERT_TRUE(TestWriteFile(script, events.data(), events.size()));
  setenv("KOR_PLAT_SCRIPT", script.c_str(), 1);
  setenv("KOR_STATUS", "window", 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  StatusInit(nullptr, fds[1], 0);
  ASSERT_EQ(StatusOpen("Conv", "a to b", OnCancel), 1);
  StatusSet("Processing frame 1 of 2...");
  g_answers = {PLAT_ID_NO};
  const uint32_t t0 = PlatClockMs();
  while (g_boxes.empty() && PlatClockMs() - t0 < 5000) {
    StatusSet("Processing frame 2 of 2...");
    PlatSleep(5);
  }
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Do you want to cancel?");
  EXPECT_EQ(g_boxes[0].flags & PLAT_MB_TERMINAL, 0u) << "boxes, not terminal questions";
  EXPECT_EQ(g_cancels, 0);
  StatusClose(1);  // returns at the Enter key, not at the stray click
  EXPECT_GE(PlatClockMs() - t0, 150u);
  unsetenv("KOR_STATUS");
  unsetenv("KOR_PLAT_SCRIPT");
  const std::string got = Drain(fds[0]);
  ASSERT_GE(got.size(), 16u);
  // The banner (the status text is the last question's), then the restore.
  EXPECT_EQ(got.find("Conv - a to b\r\n  Do you want to cancel? No."), 8u) << got;
  EXPECT_EQ(got.substr(got.size() - 8), std::string("\x00\x09\0\0\0\0\0\0", 8));
  EXPECT_EQ(g_boxes.size(), 1u);
  close(fds[0]);
  close(fds[1]);
}

// The dialog in a window: after a worker that returns 0 its button becomes
// Done and the dialog stays until it is pressed; a close before the worker
// ends only reaches the command callback.
TEST_F(StatusTest, DialogWindowWaitsForDone) {
  const std::string script = TestTempDir() + "/script";
  const std::string events = "30 close\n400 click 288 67\n";
  ASSERT_TRUE(TestWriteFile(script, events.data(), events.size()));
  setenv("KOR_PLAT_SCRIPT", script.c_str(), 1);
  setenv("KOR_STATUS", "window", 1);
  Job job;
  job.waitForStop = true;
  g_job = &job;
  g_answers = {PLAT_ID_YES};
  const uint32_t t0 = PlatClockMs();
  EXPECT_EQ(KORDialogInit(nullptr, 0, &job, 1, 0, Worker, Command), 0);
  EXPECT_GE(PlatClockMs() - t0, 400u) << "closed before Done was pressed";
  // The close while the worker ran, then the Done button.
  EXPECT_EQ(job.commands, 2);
  unsetenv("KOR_STATUS");
  unsetenv("KOR_PLAT_SCRIPT");
}
