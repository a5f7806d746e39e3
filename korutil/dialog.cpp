// The dialog host: the dialog runs on the caller's thread and the worker on
// a thread of its own. The worker reaches the dialog only by records sent to
// its window and by questions, which it hands to the dialog's thread and
// waits for; the timer runs on the dialog's thread.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "korutil/korutil.h"
#include "korutil/msgport.h"
#include "korutil/status_view.h"
#include "platform/plat.h"

namespace {

// A question from another thread, answered on the dialog's thread.
struct Question {
  const char* text;
  uint32_t flags;
  int32_t answer;
  volatile int32_t state;  // 0 free, 1 taken, 2 posted, 3 answered
};

struct Dialog {
  StatusView view;
  MsgPort port;
  pthread_t thread;          // the dialog's thread
  void* arg;
  KORDialogWorker worker;
  KORDialogCommand command;
  volatile int32_t finished; // the worker returned
  int32_t result;
  KORDialogTimer volatile timer;
  volatile int32_t interval; // ms; 0: no timer
  Question question;
};

Dialog* volatile g_dialog;

bool OnDialogThread() {
  Dialog* d = g_dialog;
  return d && pthread_equal(d->thread, pthread_self());
}

int32_t Show(const char* text, uint32_t flags) {
  Dialog* d = g_dialog;
  if (!d) return PlatMessageBox("", text, flags | StatusBoxFlags());
  if (!OnDialogThread()) {
    // Hands the question to the dialog's thread, one at a time.
    Question* q = &d->question;
    int32_t free_ = 0;
    while (!__atomic_compare_exchange_n(&q->state, &free_, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
      free_ = 0;
      PlatSleep(5);
    }
    q->text = text;
    q->flags = flags;
    PlatAtomicStore(&q->state, 2);
    while (PlatAtomicLoad(&q->state) != 3) PlatSleep(5);
    const int32_t r = q->answer;
    PlatAtomicStore(&q->state, 0);
    return r;
  }
  d->view.ops->hide(&d->view);
  StatusAsking(true);
  const int32_t r = PlatMessageBox(d->view.caption, text, flags | d->view.ops->boxFlags);
  StatusAsking(false);
  d->view.ops->draw(&d->view, true);
  return r;
}

void AnswerQuestion(Dialog* d) {
  Question* q = &d->question;
  if (PlatAtomicLoad(&q->state) != 2) return;
  q->answer = Show(q->text, q->flags);
  PlatAtomicStore(&q->state, 3);
}

void RunWorker(void* p) {
  Dialog* d = (Dialog*)p;
  d->result = d->worker ? d->worker(d->arg, MsgPortWindow(&d->port)) : 0;
  PlatAtomicStore(&d->finished, 1);
}

// Records, questions, Ctrl-C, window events and the timer; returns false
// once the dialog is to close.
bool Pump(Dialog* d, uint64_t* nextTickUs) {
  const KORWindow self = MsgPortWindow(&d->port);
  uint32_t code;
  const char* data;
  bool changed = false;
  while (MsgPortNext(&d->port, &code, &data)) {
    char* field = code == KOR_MSG_TEXT      ? d->view.text
                  : code == KOR_MSG_CAPTION ? d->view.caption
                  : code == KOR_MSG_TITLE   ? d->view.title
                                            : nullptr;
    if (field) StatusViewSetText(field, data), changed = true;
  }
  if (changed) d->view.ops->draw(&d->view, false);
  AnswerQuestion(d);
  bool open = true;
  const bool running = !PlatAtomicLoad(&d->finished);
  // Ctrl-C and the close box: while the worker runs they are handed to the
  // command callback as command 2 and do not close.
  for (int32_t n = StatusTakeInterrupts(); n > 0; n--) {
    if (!running) return false;
    if (d->command) d->command(self, 2);
  }
  for (int e; open && (e = d->view.ops->poll(&d->view)) != STATUS_EVENT_NONE;) {
    if (e == STATUS_EVENT_RESTORED) {
      continue;
    } else if (e == STATUS_EVENT_CLOSE && running) {
      if (d->command) d->command(self, 2);
    } else if (e == STATUS_EVENT_CLOSE) {
      open = false;
    } else {
      open = !d->command || d->command(self, 2) != 0;
    }
  }
  const int32_t ms = PlatAtomicLoad(&d->interval);
  const KORDialogTimer timer = d->timer;
  if (ms > 0 && timer) {
    const uint64_t now = PlatClockUs();
    if (!*nextTickUs) *nextTickUs = now + (uint64_t)ms * 1000;
    if (now >= *nextTickUs) {
      *nextTickUs = now + (uint64_t)ms * 1000;
      timer(self);
    }
  } else {
    *nextTickUs = 0;
  }
  return open;
}

// The program's name for the caption.
void ProgramName(char* out, size_t size) {
  char path[KOR_PATH_SIZE];
  if (!PlatProgramPath(path, sizeof path)) snprintf(path, sizeof path, "KOR");
  const char* slash = strrchr(path, '/');
  snprintf(out, size, "%s", slash ? slash + 1 : path);
}

}  // namespace

extern "C" int32_t KORDialogInit(const void* instance, KORWindow owner, void* arg, int32_t show,
                                 int32_t closeWhenDone, KORDialogWorker worker, KORDialogCommand command) {
  (void)owner;
  if (g_dialog) return 0;  // one dialog at a time
  Dialog* d = (Dialog*)kormalloc(sizeof(Dialog));
  if (!d) return 0;
  memset(d, 0, sizeof *d);
  d->view.ops = StatusViewChoose(instance != nullptr);
  if (!MsgPortOpen(&d->port) || !d->view.ops->open(&d->view)) {
    MsgPortClose(&d->port);
    korfree(d);
    PlatMessageBox("", "Couldn't create window.", PLAT_MB_ICONERROR | StatusBoxFlags());
    return 0;
  }
  ProgramName(d->view.caption, sizeof d->view.caption);
  snprintf(d->view.button, sizeof d->view.button, "&Cancel");
  d->view.visible = show != 0;
  d->thread = pthread_self();
  d->arg = arg;
  d->worker = worker;
  d->command = command;
  g_dialog = d;
  StatusCatchInterrupt(true);
  d->view.ops->draw(&d->view, true);
  PlatThread* t = PlatThreadCreate(RunWorker, d);
  if (!t) RunWorker(d);

  uint64_t nextTick = 0;
  bool open = true, done = false;
  while (open) {
    open = Pump(d, &nextTick);
    if (open && !done && PlatAtomicLoad(&d->finished)) {
      done = true;
      if (closeWhenDone || d->result) break;
      char caption[STATUS_TEXT_SIZE];
      snprintf(caption, sizeof caption, "%.200s - Done!", d->view.caption);
      StatusViewSetText(d->view.caption, caption);
      snprintf(d->view.button, sizeof d->view.button, "&Done");
      d->view.ops->draw(&d->view, true);
      // Text back ends have no button to wait for: Done counts as pressed.
      if (d->view.ops->boxFlags & PLAT_MB_TERMINAL) {
        if (d->command) d->command(MsgPortWindow(&d->port), 2);
        break;
      }
    }
    if (open) MsgPortWait(&d->port, 20);
  }
  // A dialog closed early waits for its worker, still answering its
  // questions.
  while (!PlatAtomicLoad(&d->finished)) {
    AnswerQuestion(d);
    PlatSleep(5);
  }
  if (t) PlatThreadJoin(t);
  StatusCatchInterrupt(false);
  g_dialog = nullptr;
  const int32_t result = d->result;
  d->view.ops->draw(&d->view, true);
  d->view.ops->close(&d->view);
  MsgPortClose(&d->port);
  korfree(d);
  return result;
}

extern "C" int32_t KORDialogSetTimer(KORDialogTimer timer, int32_t ms) {
  Dialog* d = g_dialog;
  if (!d) return 0;
  d->timer = timer;
  PlatAtomicStore(&d->interval, timer && ms > 0 ? ms : 0);
  return 1;
}

extern "C" int32_t KORDialogAsk(const char* text, int32_t type) {
  const bool cancel = type >= 32 && type <= 63;
  const int def = type & 31;
  // Buttons Yes, No[, Cancel]; the default by its place.
  uint32_t flags = (cancel ? PLAT_MB_YESNOCANCEL : PLAT_MB_YESNO) | PLAT_MB_ICONQUESTION;
  if (def == 0) flags |= PLAT_MB_DEFBUTTON2;
  if (def == 2 && cancel) flags |= PLAT_MB_DEFBUTTON3;
  const int32_t r = Show(text, flags);
  return r == PLAT_ID_YES ? 1 : r == PLAT_ID_NO ? 0 : 2;
}

extern "C" int32_t KORDialogMessage(const char* text, int32_t type) {
  const bool cancel = type >= 32 && type <= 63;
  uint32_t flags = (cancel ? PLAT_MB_OKCANCEL : PLAT_MB_OK) | PLAT_MB_ICONINFO;
  if (cancel && (type & 31) == 2) flags |= PLAT_MB_DEFBUTTON2;
  return Show(text, flags) == PLAT_ID_OK ? 0 : 2;
}
