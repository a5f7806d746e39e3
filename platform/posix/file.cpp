// Files on POSIX descriptors.
#include "platform/plat.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

PlatFile PlatFileOpen(const char* name, unsigned mode) {
  // An empty or null name fails before any system call and returns PLAT_FILE_INVALID.
  if (!name || !*name) return PLAT_FILE_INVALID;
  int flags = O_CLOEXEC;
  // Write alone opens write-only; a mode with neither read nor write opens read-only.
  if ((mode & PLAT_FILE_READ) && (mode & PLAT_FILE_WRITE))
    flags |= O_RDWR;
  else if (mode & PLAT_FILE_WRITE)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  // Create also truncates, so an existing file opened with PLAT_FILE_CREATE starts empty.
  if (mode & PLAT_FILE_CREATE) flags |= O_CREAT | O_TRUNC;
  int fd;
  // Retries only when a signal interrupted the open; any other failure falls through to the check
  // below.
  do fd = open(name, flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return PLAT_FILE_INVALID;
  struct stat st;
  // open() can succeed on a directory when reading, so it is refused here with errno set to
  // EISDIR.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return PLAT_FILE_INVALID;
  }
  // The lock is asked for without waiting; the descriptor is returned whether or not the lock was
  // granted.
  if (mode & PLAT_FILE_EXCLUSIVE) flock(fd, LOCK_EX | LOCK_NB);
  if (mode & PLAT_FILE_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

void PlatFileClose(PlatFile f) {
  if (f >= 0) close(f);
}

uint32_t PlatFileRead(PlatFile f, void* dst, uint32_t n) {
  if (f < 0) return 0;
  uint32_t done = 0;
  // Loops until n bytes arrive, end of file or an error; a count below n is the caller's only sign
  // of either.
  while (done < n) {
    ssize_t r = read(f, (char*)dst + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (uint32_t)r;
  }
  return done;
}

uint32_t PlatFileWrite(PlatFile f, const void* src, uint32_t n) {
  if (f < 0) return 0;
  uint32_t done = 0;
  // Same loop as the read: a short count means the descriptor refused more bytes.
  while (done < n) {
    ssize_t r = write(f, (const char*)src + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (uint32_t)r;
  }
  return done;
}

FILE* PlatSpoolStdin(void) {
  FILE* t = tmpfile();
  if (!t) return nullptr;
  // Static, so every call shares the one 64 KiB buffer.
  static char buffer[1 << 16];
  int err = 0;
  for (;;) {
    if (PlatSignalCaught()) {
      err = EINTR;
      break;
    }
    // A signal taken by another thread does not interrupt read(): wait for
    // data at most 100 ms at a time and look at the flag again.
    struct pollfd p = {0, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    // A timeout or an interrupted poll goes back to the signal check instead of reading.
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if (fwrite(buffer, 1, (size_t)n, t) != (size_t)n) {
      err = errno ? errno : EIO;
      break;
    }
  }
  // On success the temporary is flushed and rewound so the caller reads the spooled input from its
  // start; on failure it is closed and errno holds the cause.
  if (!err && (fflush(t) != 0 || fseek(t, 0, SEEK_SET) != 0)) err = errno ? errno : EIO;
  if (err) {
    fclose(t);
    errno = err;
    return nullptr;
  }
  return t;
}

int64_t PlatFileSeek(PlatFile f, int64_t offset, int whence) {
  if (f < 0) return -1;
  // 1 means current position, 2 means end; every other value seeks from the start.
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  off_t r = lseek(f, (off_t)offset, w);
  return r < 0 ? -1 : (int64_t)r;
}

int64_t PlatFileTell(PlatFile f) { return PlatFileSeek(f, 0, 1); }

int64_t PlatFileSize(PlatFile f) {
  struct stat st;
  if (f < 0 || fstat(f, &st) != 0) return -1;
  return (int64_t)st.st_size;
}

int PlatFileCommit(PlatFile f) { return f >= 0 && fsync(f) == 0; }

// Seconds between 1601-01-01 and 1970-01-01.
static const uint64_t kEpochDelta = 11644473600ull;

uint64_t PlatFileGetTime(PlatFile f) {
  struct stat st;
  if (f < 0 || fstat(f, &st) != 0) return 0;
  // Counts 100 ns units from 1601. A modification time of 0 s and 250 ns gives 11644473600 * 10^7
  // + 2 = 116444736000000002.
  return ((uint64_t)st.st_mtim.tv_sec + kEpochDelta) * 10000000ull + (uint64_t)st.st_mtim.tv_nsec / 100;
}

int PlatFileSetTime(PlatFile f, uint64_t filetime) {
  if (f < 0) return 0;
  // Times before 1970 clamp to the epoch. For 116444736000000015, units is 15, giving tv_sec 0 and
  // tv_nsec 1500.
  uint64_t units = filetime >= kEpochDelta * 10000000ull ? filetime - kEpochDelta * 10000000ull : 0;
  struct timespec ts[2];
  ts[0].tv_sec = (time_t)(units / 10000000ull);
  ts[0].tv_nsec = (long)(units % 10000000ull) * 100;
  ts[1] = ts[0];
  // Linux keeps no settable creation time: access and modification are set.
  return futimens(f, ts) == 0;
}

int PlatFileDelete(const char* name) {
  if (!name) return 2;
  if (unlink(name) == 0) return 0;
  // Returns 0 when removed, 1 when the name or a folder on its path is missing, 2 for any other
  // failure.
  return errno == ENOENT || errno == ENOTDIR ? 1 : 2;
}

// A move to another file system: copy the regular file with its times and
// delete the original. Nothing is left of a move that failed.
static int MoveAcross(const char* existing, const char* newname, const struct stat* st) {
  // Only regular files are copied, so a directory or link moved across file systems fails with 2.
  if (!S_ISREG(st->st_mode)) return 2;
  int in = open(existing, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 2;
  // O_EXCL makes the copy fail if something appeared at the target after the caller's check; the
  // permission bits come from the original.
  int out = open(newname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st->st_mode & 07777);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    ok = PlatFileWrite(out, buf, (uint32_t)r) == (uint32_t)r;
  }
  close(in);
  if (out >= 0) {
    struct timespec times[2] = {st->st_atim, st->st_mtim};
    // Access and modification times are copied only when all data was written.
    if (ok) futimens(out, times);
    ok = close(out) == 0 && ok;
    if (!ok) unlink(newname);
  }
  if (!ok) return 2;
  if (unlink(existing) == 0) return 0;
  unlink(newname);  // the original stays: no second copy either
  return 2;
}

int PlatFileRename(const char* existing, const char* newname) {
  if (!existing || !newname) return 2;
  struct stat st, target;
  // lstat, so a symbolic link is moved as the link itself rather than the file it names.
  if (lstat(existing, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 1 : 2;
  // MoveFile fails when the target exists; keep that.
  if (lstat(newname, &target) == 0) return 2;
  if (rename(existing, newname) == 0) return 0;
  if (errno == EXDEV) return MoveAcross(existing, newname, &st);
  return errno == ENOENT ? 1 : 2;
}

int PlatFileExists(const char* name) {
  struct stat st;
  return name && *name && stat(name, &st) == 0;
}

int PlatIsDirectory(const char* name) {
  struct stat st;
  return name && *name && stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int PlatFullPath(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) return 0;
  char buf[PATH_MAX * 2];
  size_t len = 0;
  // A relative name starts from the working directory. Resolution is only textual, so symbolic
  // links are not followed.
  if (name[0] != '/') {
    if (!getcwd(buf, PATH_MAX)) return 0;
    len = strlen(buf);
  }
  // Walk the components, resolving "." and ".." textually.
  const char* p = name;
  while (*p) {
    while (*p == '/') p++;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != '/') e++;
    size_t n = (size_t)(e - p);
    if (n == 1 && p[0] == '.') {
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (len > 0 && buf[len - 1] != '/') len--;
      if (len > 0) len--;
    } else {
      if (len + 1 + n >= sizeof buf) return 0;
      buf[len++] = '/';
      memcpy(buf + len, p, n);
      len += n;
    }
    p = e;
  }
  // With cwd "/home/u", "a/../b/" becomes "/home/u/a", then "/home/u", then "/home/u/b", and
  // "/home/u/b/" once the trailing slash is restored.
  if (len == 0) buf[len++] = '/';
  // A trailing separator in the input is kept (it names a directory).
  size_t in = strlen(name);
  if (in > 0 && name[in - 1] == '/' && buf[len - 1] != '/') buf[len++] = '/';
  buf[len] = 0;
  if (len + 1 > size) return 0;
  memcpy(out, buf, len + 1);
  return 1;
}

int PlatProgramPath(char* out, size_t size) {
  if (!out || size == 0) return 0;
  // readlink adds no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return 0;
  out[n] = 0;
  return 1;
}

void PlatTempDir(char* out, size_t size) {
  const char* t = getenv("TMPDIR");
  if (!t || !*t) t = "/tmp";
  // Adds a slash only when the directory lacks one; snprintf truncates if out is too small.
  snprintf(out, size, "%s%s", t, t[strlen(t) - 1] == '/' ? "" : "/");
}

int PlatChangeDir(const char* name) { return name && *name && chdir(name) == 0; }

int PlatSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
  // Two names are the same file when device and inode match, whatever links or paths lead to them.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint32_t PlatFileWriteNoSignal(PlatFile f, const void* src, uint32_t n) {
  // Block SIGPIPE for this thread, write, and take back a SIGPIPE the write
  // raised (one that was already pending stays for its owner).
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  uint32_t done = PlatFileWrite(f, src, n);
  if (done < n && !was_pending) {
    struct timespec zero = {0, 0};
    // A zero timeout takes the SIGPIPE this write left pending without waiting, so it is not
    // delivered once the old mask returns.
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done;
}

int PlatFileHungUp(PlatFile f) {
  if (f < 0) return 1;
  // No events are requested: poll still reports hang-up, error and invalid descriptor.
  struct pollfd p = {f, 0, 0};
  // An interrupted poll counts as still connected; any other poll failure counts as hung up.
  if (poll(&p, 1, 0) < 0) return errno != EINTR;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
