/*
 * Creates and finishes command output files through the platform layer, first checking each output
 * name against the command's inputs. KorOutOpen either uses standard output for "-" or wraps a
 * temporary in a stream with a 1 MiB buffer for KorOutPut. KorOutReserve instead closes the
 * temporary's descriptor so another writer can fill o.out.temp by name. KorOutCommit flushes and
 * hands the temporary to PlatOutputCommit, and KorOutDiscard drops it. KorConvertFinish chooses
 * between them from the status and prints the closing line.
 */
#include "kor/outfile.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

// Returns 1 when name may be written given the inputs; otherwise prints the reason and returns 0.
int KorOutCheck(const char* cmd, const char* name, const char* const* inputs, int count) {
  char why[4200];
  if (PlatOutputCheck(name, inputs, count, why, sizeof why)) return 1;
  fprintf(stderr, "%s: %s\n", cmd, why);
  return 0;
}

static int Open(KorOut* o, const char* cmd, const char* name, const char* const* inputs, int count) {
  memset(o, 0, sizeof *o);
  o->cmd = cmd;
  // The empty values are set before anything can fail, so Commit and Discard never see stale
  // handles.
  o->watch = -1;
  o->out.file = PLAT_FILE_INVALID;
  o->out.slot = -1;
  char why[4200];
  if (!PlatOutputCheck(name, inputs, count, why, sizeof why) || !PlatOutputOpen(&o->out, name, why, sizeof why)) {
    fprintf(stderr, "%s: %s\n", cmd, why);
    return 0;
  }
  return 1;
}

int KorOutOpen(KorOut* o, const char* cmd, const char* name, const char* const* inputs, int count) {
  if (!strcmp(name, "-")) {
    memset(o, 0, sizeof *o);
    o->cmd = cmd;
    o->watch = -1;
    o->out.file = PLAT_FILE_INVALID;
    o->out.slot = -1;
    // Standard output has no temporary; Commit and Discard only flush it.
    o->stdout_ = 1;
    o->f = stdout;
    return 1;
  }
  if (!Open(o, cmd, name, inputs, count)) return 0;
  o->f = fdopen(o->out.file, "wb");
  if (!o->f) {
    fprintf(stderr, "%s: cannot create %s: out of memory\n", cmd, name);
    PlatOutputDiscard(&o->out);
    return 0;
  }
  o->out.file = PLAT_FILE_INVALID;  // the stream owns the descriptor now
  setvbuf(o->f, nullptr, _IOFBF, 1 << 20);
  return 1;
}

int KorOutReserve(KorOut* o, const char* cmd, const char* name, const char* const* inputs, int count) {
  if (!Open(o, cmd, name, inputs, count)) return 0;
  // The descriptor is closed because the command's writer opens the temporary by name.
  PlatFileClose(o->out.file);
  o->out.file = PLAT_FILE_INVALID;
  // Unwatch later unlinks this ".tmp" name and ends the watch.
  o->watch = PlatOutputWatch((std::string(o->out.temp) + ".tmp").c_str());
  return 1;
}

static void Unwatch(KorOut* o) {
  if (o->watch < 0) return;
  unlink((std::string(o->out.temp) + ".tmp").c_str());
  PlatOutputUnwatch(o->watch);
  o->watch = -1;
}

int KorOutPut(KorOut* o, const void* p, size_t n) {
  // The first write error sticks: nothing more is written and Commit reports it.
  if (o->err) return 0;
  errno = 0;
  if (fwrite(p, 1, n, o->f) == n) {
    o->bytes += n;
    return 1;
  }
  // A short write that leaves errno at 0 is recorded as EIO.
  o->err = errno ? errno : EIO;
  return 0;
}

int KorOutCommit(KorOut* o) {
  if (o->stdout_) {
    if (o->err || fflush(stdout) != 0) {
      fprintf(stderr, "%s: cannot write to standard output: %s\n", o->cmd, strerror(o->err ? o->err : errno));
      return 0;
    }
    return 1;
  }
  Unwatch(o);
  int err = o->err;
  if (o->f) {
    // A stream error becomes EIO if none was kept; a failing flush replaces the error; close only
    // adds one when there is none.
    if (ferror(o->f) && !err) err = EIO;
    errno = 0;
    if (fflush(o->f) != 0) err = errno ? errno : EIO;
    if (fclose(o->f) != 0 && !err) err = errno ? errno : EIO;
    o->f = nullptr;
  }
  if (err) {
    fprintf(stderr, "%s: cannot write %s: %s\n", o->cmd, o->out.name, strerror(err));
    PlatOutputDiscard(&o->out);
    return 0;
  }
  char why[4200];
  if (!PlatOutputCommit(&o->out, why, sizeof why)) {
    fprintf(stderr, "%s: %s\n", o->cmd, why);
    return 0;
  }
  return 1;
}

void KorOutDiscard(KorOut* o) {
  if (o->stdout_) {
    fflush(stdout);
    return;
  }
  Unwatch(o);
  if (o->f) fclose(o->f);
  o->f = nullptr;
  PlatOutputDiscard(&o->out);
}

FILE* KorSpoolStdin(const char* cmd) {
  FILE* t = PlatSpoolStdin();
  if (!t) {
    if (errno == EINTR)
      fprintf(stderr, "%s: cannot read standard input: interrupted\n", cmd);
    else
      fprintf(stderr, "%s: cannot keep standard input: %s\n", cmd, strerror(errno));
  }
  return t;
}

void KorSignalsCatch(void) { PlatSignalsCatch(); }

int KorInterrupted(void) {
  int sig = PlatSignalCaught();
  // The shell convention: SIGINT (2) gives 130.
  return sig ? 128 + sig : 0;
}

static const char* Shown(const KorOut* o) { return o->stdout_ ? "standard output" : o->out.name; }

int KorConvertFinish(KorOut* first, KorOut* second, int status, int keepPartial, int quiet,
                     uint32_t frames, double fps, uint64_t startUs) {
  KorOut* outs[2] = {first, second};
  const char* cmd = first->cmd;
  if (!status)
    for (KorOut* o : outs)
      if (o && o->err) {
        fprintf(stderr, "%s: cannot write %s: %s\n", cmd, Shown(o), strerror(o->err));
        status = 1;
      }
  // Outputs are kept on success, or when partial output was asked for and at least one frame was
  // written.
  const bool keep = !status || (keepPartial && frames);
  int ok = 1;
  for (KorOut* o : outs) {
    if (!o) continue;
    // The commit comes before && so every output is committed even after one fails.
    if (keep) ok = KorOutCommit(o) && ok;
    else KorOutDiscard(o);
  }
  // Only KorInterrupted gives statuses above 128.
  const bool interrupted = status > 128;
  if (interrupted && !keep) fprintf(stderr, "%s: interrupted: nothing was written\n", cmd);
  if (status && keep && ok)
    fprintf(stderr, "%s: %s: %s holds the %u frame%s done so far\n", cmd, interrupted ? "interrupted" : "stopped",
            Shown(first), frames, frames == 1 ? "" : "s");
  if (!status && ok && !quiet) {
    const double elapsed = (PlatClockUs() - startUs) / 1e6;
    const double seconds = fps > 0 ? frames / fps : 0;
    fprintf(stderr, "%s: wrote %s: %u frame%s, %llu bytes", cmd, Shown(first), frames, frames == 1 ? "" : "s",
            (unsigned long long)first->bytes);
    // 5000000 bytes over 10 s prints 500000 bytes per second.
    if (seconds > 0) fprintf(stderr, ", %.0f bytes per second over %.2f s", first->bytes / seconds, seconds);
    fprintf(stderr, "; took %.1f s\n", elapsed);
  }
  if (status) return status;
  return ok ? 0 : 1;
}
