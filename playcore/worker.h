/* A background worker of an open movie: a thread that runs a step function
   over and over while its run flag is 1, sleeping after each step for as
   long as the step says. Stopping is a handshake: the flag goes to 0 and
   the thread sets it to 2 as it leaves. Compiles as C. */
#pragma once

#include <stdint.h>

#include "platform/plat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One step; returns the milliseconds to sleep before the next (0: none). */
typedef uint32_t (*PcWorkerStep)(void* user);

typedef struct PcWorker {
  PlatThread* thread;
  volatile int32_t runFlag;  /* 0 none, 1 running, 0 stop asked, 2 ended */
  PcWorkerStep step;
  void* user;
} PcWorker;

/* Starts the thread; 0 (nothing started) on failure. */
int PcWorkerStart(PcWorker* w, PcWorkerStep step, void* user);
/* Asks the thread to stop and waits until it has; nothing without one. */
void PcWorkerStop(PcWorker* w);

#ifdef __cplusplus
}
#endif
