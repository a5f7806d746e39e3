// Fork and join over the processors: a stage hands out its items one at a
// time through an atomic counter to the calling thread and count - 1 more.
#pragma once

#include <stdint.h>

#include "platform/plat.h"

struct VmkStage {
  uint32_t items;
  volatile int32_t next;
  // Runs on every thread: claims items with VmkStageClaim until none is left.
  void (*worker)(VmkStage* stage);
};

// Takes the processor count from the system, once.
void VmkCpuInit(void);
uint32_t VmkCpuCount(void);

// The speed VornMakeSetSpeed set (a new handle takes it).
uint32_t VmkSpeed(void);

// Runs the stage's worker on the processor count's threads and returns when
// every item is done.
void VmkStageRun(VmkStage* stage);

// The next item number, or a number >= items when the stage is done.
static inline uint32_t VmkStageClaim(VmkStage* s) { return (uint32_t)(PlatAtomicAdd(&s->next, 1) - 1); }

// Runs fn(ctx, item) for items 0 .. count - 1 as a stage.
void VmkParallelFor(uint32_t count, void (*fn)(void* ctx, uint32_t item), void* ctx);

// Histograms of whole planes are made in bands, merged in band order: 8 of
// a full-size plane (luminance, alpha), 4 of a chroma plane, so that short
// stages still spread over the threads. Full-size planes are planes 0 and 3.
enum { VMK_FULL_BANDS = 8, VMK_CHROMA_BANDS = 4, VMK_HISTOGRAM_BANDS = 2 * VMK_FULL_BANDS + 2 * VMK_CHROMA_BANDS };
static inline uint32_t VmkPlaneBands(int plane) {
  return plane == 0 || plane == 3 ? (uint32_t)VMK_FULL_BANDS : (uint32_t)VMK_CHROMA_BANDS;
}
