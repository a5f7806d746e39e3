// Outputs written under a temporary name beside the final one and renamed
// into place when complete; signals that end a command remove them.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/plat.h"
#include "platform/process.h"

static PlatProcess* volatile g_table;

static PlatProcess* Table(void) {
  if (!g_table) g_table = PlatProcessTable();
  return g_table;
}

int PlatOutputWatch(const char* path) {
  PlatProcess* t = Table();
  if (!path || strlen(path) >= PLAT_TEMP_PATH) return -1;
  for (int i = 0; i < PLAT_TEMP_SLOTS; i++) {
    int expected = 0;
    if (!__atomic_compare_exchange_n(&t->tempUsed[i], &expected, 2, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST))
      continue;
    strcpy(t->temp[i], path);
    __atomic_store_n(&t->tempUsed[i], 1, __ATOMIC_SEQ_CST);
    return i;
  }
  return -1;
}

void PlatOutputUnwatch(int slot) {
  if (slot >= 0 && slot < PLAT_TEMP_SLOTS) __atomic_store_n(&Table()->tempUsed[slot], 0, __ATOMIC_SEQ_CST);
}

static void Reason(char* why, size_t size, const char* verb, const char* name, int err) {
  if (why && size) snprintf(why, size, "%s %s: %s", verb, name, strerror(err));
}

int PlatOutputCheck(const char* name, const char* const* inputs, int count, char* why, size_t size) {
  struct stat out, in;
  if (!name || !strcmp(name, "-") || stat(name, &out) != 0) return 1;
  for (int i = 0; i < count; i++) {
    if (!inputs[i] || stat(inputs[i], &in) != 0) continue;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      if (why && size)
        snprintf(why, size, "will not write over an input: %s and %s are the same file", name, inputs[i]);
      return 0;
    }
  }
  if (S_ISDIR(out.st_mode)) {
    Reason(why, size, "cannot create", name, EISDIR);
    return 0;
  }
  // A file without write permission is protected: it is not replaced.
  if (S_ISREG(out.st_mode) && !(out.st_mode & 0222)) {
    Reason(why, size, "cannot write over", name, EACCES);
    return 0;
  }
  return 1;
}

int PlatOutputOpen(PlatOutput* o, const char* name, char* why, size_t size) {
  memset(o, 0, sizeof *o);
  o->file = PLAT_FILE_INVALID;
  o->slot = -1;
  if (!name || !*name || strlen(name) >= sizeof o->name) {
    Reason(why, size, "cannot create", name ? name : "", ENAMETOOLONG);
    return 0;
  }
  // A symbolic link keeps pointing where it did: the file it names is
  // replaced, not the link.
  struct stat st;
  char real[PLAT_TEMP_PATH];
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, real) && strlen(real) < sizeof o->name)
    strcpy(o->name, real);
  else
    strcpy(o->name, name);
  const char* slash = strrchr(o->name, '/');
  const int dirLength = slash ? (int)(slash - o->name) + 1 : 0;
  const char* base = o->name + dirLength;
  static std::atomic<unsigned> counter;
  for (int attempt = 0; attempt < 100; attempt++) {
    // A hidden name in the same folder (so the rename stays on one file
    // system), short enough for any file name limit.
    unsigned tag = (unsigned)getpid() * 2654435761u + counter.fetch_add(1) * 40503u + (unsigned)attempt;
    int n = snprintf(o->temp, sizeof o->temp, "%.*s.%.160s.%08x.part", dirLength, o->name, base, tag);
    if (n < 0 || n >= (int)sizeof o->temp) {
      Reason(why, size, "cannot create", name, ENAMETOOLONG);
      return 0;
    }
    o->slot = PlatOutputWatch(o->temp);
    if (o->slot < 0) {
      Reason(why, size, "cannot create", name, EMFILE);
      return 0;
    }
    o->file = open(o->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (o->file >= 0) {
      // A file that is replaced keeps its permissions.
      struct stat old;
      if (stat(o->name, &old) == 0 && S_ISREG(old.st_mode)) fchmod(o->file, old.st_mode & 07777);
      return 1;
    }
    int err = errno;
    PlatOutputUnwatch(o->slot);
    o->slot = -1;
    if (err != EEXIST) {
      Reason(why, size, "cannot create", name, err);
      return 0;
    }
  }
  Reason(why, size, "cannot create", name, EEXIST);
  return 0;
}

int PlatOutputCommit(PlatOutput* o, char* why, size_t size) {
  int ok = 1;
  if (o->file != PLAT_FILE_INVALID) {
    if (close(o->file) != 0) {
      Reason(why, size, "cannot write", o->name, errno);
      ok = 0;
    }
    o->file = PLAT_FILE_INVALID;
  }
  if (ok && rename(o->temp, o->name) != 0) {
    Reason(why, size, "cannot create", o->name, errno);
    ok = 0;
  }
  if (!ok) unlink(o->temp);
  PlatOutputUnwatch(o->slot);
  o->slot = -1;
  return ok;
}

void PlatOutputDiscard(PlatOutput* o) {
  if (o->file != PLAT_FILE_INVALID) close(o->file);
  o->file = PLAT_FILE_INVALID;
  if (o->slot >= 0) unlink(o->temp);
  PlatOutputUnwatch(o->slot);
  o->slot = -1;
}

// The first signal asks the command to stop (it polls PlatSignalCaught and
// cleans up); a second one removes every registered temporary at once and
// ends the process by that signal.
static void OnSignal(int sig) {
  PlatProcess* t = g_table;
  if (!t) return;
  if (!t->signal) {
    t->signal = sig;
    return;
  }
  for (int i = 0; i < PLAT_TEMP_SLOTS; i++)
    if (__atomic_load_n(&t->tempUsed[i], __ATOMIC_SEQ_CST) == 1) unlink(t->temp[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

void PlatSignalsCatch(void) {
  Table();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking read or write returns early so the command
  // sees the signal.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int s : signals) sigaction(s, &sa, nullptr);
}

int PlatSignalCaught(void) { return Table()->signal; }
