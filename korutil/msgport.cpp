// Window handles that can receive: a non-blocking pipe of CopyData records
// (code and size as little-endian 32-bit words, then the data).
#include "korutil/msgport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

// Opens a pipe whose write end is the window handle and whose read end is read without waiting.
// MsgPortNext builds each record across calls, gathering head bytes and then data with fill counts
// kept in the port. A record that arrives in pieces is therefore finished by a later call.
bool MsgPortOpen(MsgPort* p) {
  memset(p, 0, sizeof *p);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    p->readFd = p->writeFd = -1;
    return false;
  }
  // Only the read end is non-blocking, so an empty pipe makes ReadSome return 0 instead of
  // stalling the owner.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  p->readFd = fds[0];
  p->writeFd = fds[1];
  return true;
}

void MsgPortClose(MsgPort* p) {
  if (p->readFd >= 0) close(p->readFd);
  if (p->writeFd >= 0) close(p->writeFd);
  p->readFd = p->writeFd = -1;
}

// Reads up to n bytes without waiting; the count read.
static uint32_t ReadSome(MsgPort* p, void* dst, uint32_t n) {
  if (p->readFd < 0 || !n) return 0;
  ssize_t r;
  // Interrupted reads are retried; other errors and end of file both count as 0 bytes.
  do r = read(p->readFd, dst, n);
  while (r < 0 && errno == EINTR);
  return r > 0 ? (uint32_t)r : 0;
}

bool MsgPortNext(MsgPort* p, uint32_t* code, const char** data) {
  for (;;) {
    if (p->headFill < 8) {
      const uint32_t got = ReadSome(p, p->head + p->headFill, 8 - p->headFill);
      // Nothing waiting: headFill keeps the bytes gathered so far for the next call.
      if (!got) return false;
      p->headFill += got;
      if (p->headFill < 8) continue;
      p->code = p->head[0] | p->head[1] << 8 | p->head[2] << 16 | (uint32_t)p->head[3] << 24;
      p->size = p->head[4] | p->head[5] << 8 | p->head[6] << 16 | (uint32_t)p->head[7] << 24;
      p->dataFill = 0;
    }
    // Data past what the record keeps is read and dropped.
    while (p->dataFill < p->size) {
      char drop[256];
      // One byte is kept for the NUL; a 2000-byte record keeps 1023 bytes and reads the other 977
      // into drop in pieces of at most 256.
      const uint32_t keep = sizeof p->data - 1;
      const uint32_t want = p->size - p->dataFill;
      uint32_t got;
      if (p->dataFill < keep) {
        got = ReadSome(p, p->data + p->dataFill, want < keep - p->dataFill ? want : keep - p->dataFill);
      } else {
        got = ReadSome(p, drop, want < sizeof drop ? want : (uint32_t)sizeof drop);
      }
      if (!got) return false;
      p->dataFill += got;
    }
    const uint32_t kept = p->size < sizeof p->data - 1 ? p->size : (uint32_t)sizeof p->data - 1;
    p->data[kept] = 0;
    p->headFill = 0;
    *code = p->code;
    *data = p->data;
    return true;
  }
}

void MsgPortWait(MsgPort* p, uint32_t ms) {
  if (p->readFd < 0) return;
  struct pollfd f = {p->readFd, POLLIN, 0};
  poll(&f, 1, (int)ms);
}
