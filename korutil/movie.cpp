// Random-access reads and small helpers of the movie readers.
#include "korutil/movie.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "korutil/korutil.h"

// Opens a file and records its size, then serves reads at any offset that are refused when they
// would run past that size. Helpers shared by the readers sit beside it: error text that returns
// false, printable four-character codes, doubling record arrays bounded by a limit and by the
// allocator's signed 32-bit count, and a buffer whose old contents are dropped when it grows.
bool MovieFileOpen(MovieFile* f, const char* name) {
  f->fd = PlatFileOpen(name, PLAT_FILE_READ | PLAT_FILE_SHARE_READ);
  if (f->fd == PLAT_FILE_INVALID) return false;
  const int64_t size = PlatFileSize(f->fd);
  if (size < 0) {
    PlatFileClose(f->fd);
    f->fd = PLAT_FILE_INVALID;
    return false;
  }
  f->size = (uint64_t)size;
  return true;
}

void MovieFileClose(MovieFile* f) {
  if (f->fd != PLAT_FILE_INVALID) PlatFileClose(f->fd);
  f->fd = PLAT_FILE_INVALID;
}

bool MovieFileRead(MovieFile* f, uint64_t offset, void* dst, uint32_t n) {
  // Written as n > size - offset so that offset + n is never summed and cannot wrap; with size 100
  // and offset 90, an n of 10 passes and 11 fails.
  if (offset > f->size || n > f->size - offset) return false;
  if (!n) return true;
  if (PlatFileSeek(f->fd, (int64_t)offset, 0) != (int64_t)offset) return false;
  return PlatFileRead(f->fd, dst, n) == n;
}

bool MovieWhy(char* why, const char* format, ...) {
  if (!why) return false;
  va_list ap;
  va_start(ap, format);
  vsnprintf(why, MOVIE_WHY_SIZE, format, ap);
  va_end(ap);
  return false;
}

const char* MovieFourCCText(uint32_t code, char out[5]) {
  for (int i = 0; i < 4; i++) {
    const uint8_t c = (uint8_t)(code >> (24 - 8 * i));
    out[i] = c >= 32 && c < 127 ? (char)c : '?';
  }
  out[4] = 0;
  return out;
}

bool MovieGrow(void** data, uint32_t count, uint32_t* capacity, uint32_t itemSize, uint64_t most) {
  if (count < *capacity) return true;
  // Capacity goes 0, 64, 128, 256 and so on, then is clamped to most.
  uint64_t cap = *capacity ? (uint64_t)*capacity * 2 : 64;
  if (cap > most) cap = most;
  // kormalloc takes a signed 32-bit count.
  if (cap * itemSize > 0x7FFFFFE0u) cap = 0x7FFFFFE0u / itemSize;
  // Fails when the clamps leave no room past count, as when count already equals most.
  if (cap <= count) return false;
  uint8_t* d = (uint8_t*)kormalloc((int32_t)(cap * itemSize));
  if (!d) return false;
  if (count) memcpy(d, *data, (size_t)count * itemSize);
  korfree(*data);
  *data = d;
  *capacity = (uint32_t)cap;
  return true;
}

void* MovieArrayGrow(MovieArray* a, uint32_t most) {
  if (!MovieGrow((void**)&a->data, a->count, &a->capacity, a->itemSize, most)) return nullptr;
  void* item = a->data + (size_t)a->count * a->itemSize;
  memset(item, 0, a->itemSize);
  a->count++;
  return item;
}

void MovieArrayFree(MovieArray* a) {
  korfree(a->data);
  a->data = nullptr;
  a->count = a->capacity = 0;
}

bool MovieRoom(uint8_t** buffer, uint32_t* size, uint64_t need, char* why) {
  if (need <= *size) return true;
  if (need > 0x7FFFFF00u) return MovieWhy(why, "A frame of %llu bytes is too large.", (unsigned long long)need);
  // Size is zeroed before allocating, so a failed allocation leaves a null buffer of size 0 that
  // the next call fills afresh.
  korfree(*buffer);
  *size = 0;
  *buffer = (uint8_t*)kormalloc((int32_t)need);
  if (!*buffer) return MovieWhy(why, "Out of memory");
  *size = (uint32_t)need;
  return true;
}
