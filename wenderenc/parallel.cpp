// Fork and join for the passes: items are claimed one at a time from a
// shared counter by the calling thread and the helpers it starts.
#include "platform/plat.h"
#include "wenderenc/session.h"

namespace {

struct Job {
  void (*fn)(void*, uint32_t);
  void* ctx;
  uint32_t count;
  volatile int32_t next;
};

void Work(void* arg) {
  Job* j = (Job*)arg;
  for (;;) {
    const uint32_t item = (uint32_t)PlatAtomicInc(&j->next) - 1;
    if (item >= j->count) return;
    j->fn(j->ctx, item);
  }
}

}  // namespace

void WmkParallel(uint32_t threads, uint32_t count, void (*fn)(void* ctx, uint32_t item), void* ctx) {
  if (!threads) threads = PlatCpuCount();
  if (threads > count) threads = count;
  if (threads > 64) threads = 64;
  Job job = {fn, ctx, count, 0};
  PlatThread* helpers[64];
  uint32_t started = 0;
  for (uint32_t i = 1; i < threads; i++)
    if ((helpers[started] = PlatThreadCreate(Work, &job))) started++;
  Work(&job);
  for (uint32_t i = 0; i < started; i++) PlatThreadJoin(helpers[i]);
}
