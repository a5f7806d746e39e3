/*
 * Holds the processor count and speed that every session shares, and runs stages on threads. The
 * calling thread and up to count - 1 created threads all run the stage's worker. The worker claims
 * item numbers from the stage's counter until they run out, and the caller joins the created
 * threads before returning. VmkParallelFor wraps a plain per-item function in such a stage.
 */
#include "vornmake/parallel.h"

#include "vornmake/vornmake.h"

enum { kMaxThreads = 32 };

static uint32_t g_cpuCount = 1;
static int g_cpuKnown;

void VmkCpuInit(void) {
  if (g_cpuKnown) return;
  g_cpuKnown = 1;
  uint32_t n = PlatCpuCount();
  if (n) g_cpuCount = n;
}

uint32_t VmkCpuCount(void) { return g_cpuCount; }

extern "C" uint32_t VornMakeSetMaxCPUs(uint32_t count) {
  VmkCpuInit();
  uint32_t old = g_cpuCount;
  // A count outside 1 to 32 leaves the setting as it was, and the old value is still returned.
  if (count >= 1 && count <= kMaxThreads) g_cpuCount = count;
  return old;
}

static uint32_t g_speed = VORNMAKE_SPEED_DEFAULT;

uint32_t VmkSpeed(void) { return g_speed; }

extern "C" uint32_t VornMakeSetSpeed(uint32_t speed) {
  uint32_t old = g_speed;
  if (speed <= VORNMAKE_SPEED_MAX) g_speed = speed;
  return old;
}

static void ThreadMain(void* arg) {
  VmkStage* s = (VmkStage*)arg;
  s->worker(s);
}

void VmkStageRun(VmkStage* stage) {
  stage->next = 0;
  PlatThread* threads[kMaxThreads];
  uint32_t n = g_cpuCount > (uint32_t)kMaxThreads ? (uint32_t)kMaxThreads : g_cpuCount;
  // No more threads than items: the extra ones would find nothing to do.
  if (n > stage->items) n = stage->items ? stage->items : 1;
  uint32_t created = 0;
  for (uint32_t i = 1; i < n; i++) {
    PlatThread* t = PlatThreadCreate(ThreadMain, stage);
    // A thread that can't be created is skipped, so fewer threads share the items.
    if (t) threads[created++] = t;
  }
  stage->worker(stage);
  for (uint32_t i = 0; i < created; i++) PlatThreadJoin(threads[i]);
}

namespace {
struct ForStage {
  VmkStage stage;  // first: the worker gets the stage pointer
  void (*fn)(void* ctx, uint32_t item);
  void* ctx;
};
void ForWorker(VmkStage* st) {
  ForStage* f = (ForStage*)st;
  for (uint32_t i; (i = VmkStageClaim(st)) < st->items;) f->fn(f->ctx, i);
}
}  // namespace

void VmkParallelFor(uint32_t count, void (*fn)(void* ctx, uint32_t item), void* ctx) {
  if (!count) return;
  ForStage f;
  f.stage.items = count;
  f.stage.next = 0;
  f.stage.worker = ForWorker;
  f.fn = fn;
  f.ctx = ctx;
  VmkStageRun(&f.stage);
}
