// Ctrl-C while a status window or dialog is up: the handler only counts the
// presses; the status calls ask "Do you want to cancel?" on the caller's
// thread. A press while that question is asked ends the program through the
// handler that was there before.
#include <signal.h>
#include <string.h>

#include "korutil/status_view.h"
#include "platform/plat.h"

static volatile sig_atomic_t g_presses, g_asking;
static struct sigaction g_before;
static int32_t g_nest;

static void OnInterrupt(int) {
  if (g_asking) {
    // Delivered again when this handler returns (SIGINT is blocked in it).
    sigaction(SIGINT, &g_before, nullptr);
    raise(SIGINT);
    return;
  }
  __atomic_add_fetch(&g_presses, 1, __ATOMIC_SEQ_CST);
}

void StatusCatchInterrupt(bool on) {
  if (on) {
    if (g_nest++) return;
    struct sigaction a;
    memset(&a, 0, sizeof a);
    a.sa_handler = OnInterrupt;
    // Reads and writes in progress carry on instead of failing.
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, &g_before);
    g_presses = 0;
  } else if (g_nest > 0 && !--g_nest) {
    sigaction(SIGINT, &g_before, nullptr);
  }
}

int32_t StatusTakeInterrupts(void) {
  return __atomic_exchange_n(&g_presses, 0, __ATOMIC_SEQ_CST);
}

void StatusAsking(bool on) { g_asking = on ? 1 : 0; }
