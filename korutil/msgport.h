// The receiving end of a window handle: a pipe whose write end is the
// KORWindow that others send CopyData records to, read without blocking by
// the window's owner.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "korutil/korutil.h"

struct MsgPort {
  int32_t readFd, writeFd;  // -1 when closed
  uint8_t head[8];          // the record head being read
  uint32_t headFill;
  uint32_t code, size;      // of the record whose data is being read
  uint32_t dataFill;
  char data[1024];          // its data, cut to fit
};

bool MsgPortOpen(MsgPort* p);
void MsgPortClose(MsgPort* p);
// The window handle to give out.
static inline KORWindow MsgPortWindow(const MsgPort* p) { return p->writeFd; }
// The next complete record: its code and data (cut to 1023 bytes and
// NUL-terminated). False when none is waiting.
bool MsgPortNext(MsgPort* p, uint32_t* code, const char** data);
// Waits until a record may be waiting or `ms` milliseconds have passed.
void MsgPortWait(MsgPort* p, uint32_t ms);
