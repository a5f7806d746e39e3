// The read-ahead ring: taking, skipping, filling with the logical-end rule,
// the foreground read and the simulated read speed; the frame schedule.
#include "wender/ring.h"

#include <string.h>

void WendRingReset(WendRing* r, uint64_t offset) {
  r->read = r->write = r->mem;
  r->end = r->mem + r->size;
  r->held = 0;
  r->offset = offset;
}

// Moves the read pointer by k bytes (k up to the logical end).
static void Advance(WendRing* r, uint32_t k) {
  r->read += k;
  r->held -= k;
  r->offset += k;
  if (r->read == r->end) {
    r->read = r->mem;
    r->end = r->mem + r->size;
  }
  // An emptied ring starts again at its start.
  if (!r->held) WendRingReset(r, r->offset);
}

uint32_t WendRingTake(WendRing* r, uint8_t* dst, uint32_t n) {
  uint32_t done = 0;
  while (done < n && r->held) {
    uint32_t k = n - done;
    if (k > r->held) k = r->held;
    uint32_t tail = (uint32_t)(r->end - r->read);
    if (k > tail) k = tail;
    memcpy(dst + done, r->read, k);
    done += k;
    Advance(r, k);
  }
  return done;
}

uint32_t WendRingSkip(WendRing* r, uint64_t n) {
  uint64_t done = 0;
  while (done < n && r->held) {
    uint64_t k = n - done;
    if (k > r->held) k = r->held;
    uint32_t tail = (uint32_t)(r->end - r->read);
    if (k > tail) k = tail;
    Advance(r, (uint32_t)k);
    done += k;
  }
  return (uint32_t)done;
}

uint32_t WendRingFill(WendRing* r, PlatFile f, uint32_t n) {
  uint32_t got = f == PLAT_FILE_INVALID ? 0 : PlatFileRead(f, r->write, n);
  r->write += got;
  r->held += got;
  if (r->write >= r->mem + r->size) {
    r->end = r->write;
    r->write = r->mem;
  }
  if (r->held > r->high) r->high = r->held;
  return got;
}

uint32_t WendRingRead(WendRing* r, PlatFile f, uint8_t* dst, uint32_t n, void (*service)(void*), void* user,
                      uint64_t* fromFile) {
  uint32_t done = 0;
  *fromFile = 0;
  if (!r->mem) {
    done = f == PLAT_FILE_INVALID ? 0 : PlatFileRead(f, dst, n);
    *fromFile = done;
    return done;
  }
  for (;;) {
    done += WendRingTake(r, dst + done, n - done);
    if (done == n) return done;
    if (service) service(user);
    // The ring is empty: large parts go straight to the destination.
    while (n - done > WEND_RING_BLOCK) {
      uint32_t k = (n - done) & ~(uint32_t)(WEND_RING_BLOCK - 1);
      if (k > WEND_RING_DIRECT) k = WEND_RING_DIRECT;
      uint32_t got = f == PLAT_FILE_INVALID ? 0 : PlatFileRead(f, dst + done, k);
      *fromFile += got;
      done += got;
      r->offset += got;
      if (service) service(user);
      if (got < k) return done;
    }
    // The rest, up to one block, through the ring.
    uint32_t need = n - done;
    uint32_t got = WendRingFill(r, f, (need + WEND_RING_BLOCK - 1) & ~(uint32_t)(WEND_RING_BLOCK - 1));
    *fromFile += got;
    if (got < need) return done + WendRingTake(r, dst + done, got);
  }
}

void WendRingPace(uint32_t speed, uint32_t t0, uint64_t bytes, uint32_t (*clock)(void),
                  void (*service)(void*), void* user) {
  if (!speed || !bytes) return;
  uint64_t until = (uint64_t)t0 + bytes * 1000 / speed;
  while ((uint64_t)clock() < until) {
    if (service) service(user);
    PlatSleep(1);
  }
}

int32_t WendScheduleEarly(int64_t* due, uint32_t period, int32_t* used, int64_t now) {
  if (*used) return 0;
  if (*due < 0) {
    *due = now + period;
    return 1;
  }
  if (now < *due) return 1;
  *due += period;
  if (now - *due > (int64_t)period) *due = now + period;
  *used = 1;
  return 0;
}
