#include "platform/process.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

// The first copy to need the table publishes its address with the process
// id in $KOR_PLAT_HOOKS; every copy then uses that table.
static PlatProcess g_own;
static std::mutex g_publish;

PlatProcess* PlatProcessTable(void) {
  std::lock_guard<std::mutex> lock(g_publish);
  const char* e = getenv("KOR_PLAT_HOOKS");
  unsigned long pid;
  void* table;
  if (e && sscanf(e, "%lu:%p", &pid, &table) == 2 && pid == (unsigned long)getpid())
    return (PlatProcess*)table;
  char value[64];
  snprintf(value, sizeof value, "%lu:%p", (unsigned long)getpid(), (void*)&g_own);
  setenv("KOR_PLAT_HOOKS", value, 1);
  return &g_own;
}
