// The background worker: steps while the run flag is 1; on leaving it sets
// the flag to 2.
#include "playcore/worker.h"

static void ThreadProc(void* arg) {
  PcWorker* w = (PcWorker*)arg;
  while (PlatAtomicLoad(&w->runFlag) == 1) {
    uint32_t sleep = w->step(w->user);
    if (sleep) PlatSleep(sleep);
  }
  PlatAtomicStore(&w->runFlag, 2);
}

extern "C" int PcWorkerStart(PcWorker* w, PcWorkerStep step, void* user) {
  w->step = step;
  w->user = user;
  PlatAtomicStore(&w->runFlag, 1);
  w->thread = PlatThreadCreate(ThreadProc, w);
  if (!w->thread) PlatAtomicStore(&w->runFlag, 0);
  return w->thread != nullptr;
}

extern "C" void PcWorkerStop(PcWorker* w) {
  if (PlatAtomicLoad(&w->runFlag) == 1) {
    PlatAtomicStore(&w->runFlag, 0);
    while (PlatAtomicLoad(&w->runFlag) == 0) PlatSleep(1);
  }
  if (w->thread) PlatThreadJoin(w->thread);
  w->thread = nullptr;
}
