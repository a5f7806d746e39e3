// The outputs of kor's commands: checked against the inputs, written under a
// temporary name and renamed into place when complete ("-": standard output,
// written directly). Messages go to standard error as "kor CMD: ...".
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "platform/plat.h"

struct KorOut {
  PlatOutput out;
  FILE* f;        // the stream to write; null for a reserved name
  int stdout_;    // 1: standard output
  uint64_t bytes; // bytes written (or, for a reserved name, set by the caller)
  int err;        // errno of the first failed write, 0 while none failed
  int watch;      // slot of the library's own temporary beside ours, -1
  const char* cmd;
};

// Refuses (0 after a message) an output that cannot take the result: one of
// the inputs, a folder, a protected file.
int KorOutCheck(const char* cmd, const char* name, const char* const* inputs, int count);
// Opens name for writing. inputs are the command's input files (none may be
// the output). 0 after a message.
int KorOutOpen(KorOut* o, const char* cmd, const char* name, const char* const* inputs, int count);
// Reserves a temporary name (o->out.temp) for a library that writes the file
// itself, through its own "NAME.tmp" and a rename; both are removed on a
// signal. 0 after a message.
int KorOutReserve(KorOut* o, const char* cmd, const char* name, const char* const* inputs, int count);
// Writes n bytes unless a write has failed; 0 once one has.
int KorOutPut(KorOut* o, const void* p, size_t n);
// Flushes, closes and renames into place. 0 after a message (nothing is left).
int KorOutCommit(KorOut* o);
// Removes the temporary.
void KorOutDiscard(KorOut* o);
// Standard input copied into an unnamed temporary file (for inputs read
// twice), rewound; null after a message prefixed with cmd.
FILE* KorSpoolStdin(const char* cmd);
// Catches SIGINT, SIGTERM and SIGHUP for the commands.
void KorSignalsCatch(void);
// The exit code of an interrupted command (128 + the signal), 0 when none
// was caught.
int KorInterrupted(void);

// Ends a conversion's outputs (second may be null). Status 0 commits them
// and prints the closing line (unless quiet). A failure (1) or an
// interruption (128 + signal) commits them only when keepPartial is set and
// frames were done, else removes them; either way it says which. Returns
// the exit code: status, or 1 when a commit failed.
int KorConvertFinish(KorOut* first, KorOut* second, int status, int keepPartial, int quiet,
                     uint32_t frames, double fps, uint64_t startUs);
