#include "platform/process.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <mutex>

// The first copy to need the table publishes its address in $KOR_PLAT_HOOKS
// with the process id and a key of the program image (the kernel's random
// bytes, new at every exec and the same for every copy in one image); every
// copy of that image then uses that table. A program started by exec keeps
// the process id and the variable, but not the key, so it makes its own.
static PlatProcess g_own;
static std::mutex g_publish;

static unsigned long long ImageKey(void) {
  unsigned long long key = 0;
  const void* random = (const void*)getauxval(AT_RANDOM);
  if (random) memcpy(&key, random, sizeof key);
  return key;
}

PlatProcess* PlatProcessTable(void) {
  std::lock_guard<std::mutex> lock(g_publish);
  const char* e = getenv("KOR_PLAT_HOOKS");
  const unsigned long long key = ImageKey();
  unsigned long pid;
  unsigned long long published;
  void* table;
  if (e && sscanf(e, "%lu:%llx:%p", &pid, &published, &table) == 3 && pid == (unsigned long)getpid() &&
      published == key)
    return (PlatProcess*)table;
  char value[80];
  snprintf(value, sizeof value, "%lu:%llx:%p", (unsigned long)getpid(), key, (void*)&g_own);
  setenv("KOR_PLAT_HOOKS", value, 1);
  return &g_own;
}
