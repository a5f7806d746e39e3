// Debug lines of the decoder, to the debugger output when the ini's
// [Wender] Debug key is 1.
#include <stdio.h>

#include <atomic>
#include <mutex>

#include "platform/plat.h"
#include "wender/internal.h"

static std::once_flag g_read;
static std::atomic<int32_t> g_on;

void WendLogReadSetting(void) {
  std::call_once(g_read, [] { g_on = (PlatProfileInt("Wender", "Debug", 0) & 255) == 1; });
}

int32_t WendLogOn(void) { return g_on; }

void WendLog(const char* text) {
  if (g_on) PlatDebugOut(text);
}

void WendLogNumber(const char* text, long long n) {
  if (!g_on) return;
  char line[256];
  snprintf(line, sizeof line, "%s%lld\r\n", text, n);
  PlatDebugOut(line);
}

void WendLogText(const char* text, const char* value) {
  if (!g_on) return;
  char line[512];
  snprintf(line, sizeof line, "%s%s\r\n", text, value);
  PlatDebugOut(line);
}
