// The one table per process that every copy of the platform layer shares
// (the programs and each shared library carry a copy of their own): the
// message-box hooks, the caught signal and the temporaries to remove on one.
#pragma once

#include <signal.h>

#include "platform/plat.h"

enum {
  PLAT_TEMP_SLOTS = 16,    // temporaries open at once in one process
  PLAT_TEMP_PATH = 4096,   // bytes of a temporary's path with its 0
};

struct PlatProcess {
  PlatMessageBoxHook box;
  PlatAskHook ask;
  volatile sig_atomic_t signal;      // the first signal caught, 0 before
  volatile int tempUsed[PLAT_TEMP_SLOTS];  // 0 free, 1 taken, 2 being filled
  char temp[PLAT_TEMP_SLOTS][PLAT_TEMP_PATH];
};

// The process's table, published on first use; a child process publishes
// its own instead of the one it inherited.
PlatProcess* PlatProcessTable(void);
