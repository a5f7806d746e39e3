// Shared pieces of the movie readers (AVI, MOV/MP4): random-access reads
// from a file, error texts and bounded arrays.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/plat.h"

// Room for a reader's error text, NUL included.
enum { MOVIE_WHY_SIZE = 256 };

struct MovieFile {
  PlatFile fd;
  uint64_t size;  // bytes, measured at open
};

// False when the file cannot be opened for reading.
bool MovieFileOpen(MovieFile* f, const char* name);
void MovieFileClose(MovieFile* f);
// Exactly n bytes at offset; false when the file holds fewer or the read
// fails.
bool MovieFileRead(MovieFile* f, uint64_t offset, void* dst, uint32_t n);

// printf into why (MOVIE_WHY_SIZE bytes) when it is not null; returns false
// so that failures read `return MovieWhy(why, ...);`.
bool MovieWhy(char* why, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Printable form of a four-character code (5 bytes with the NUL);
// unprintable bytes show as '?'.
const char* MovieFourCCText(uint32_t code, char out[5]);

// Makes *buffer hold at least `need` bytes (contents not kept); false (why
// set) when the size is too large or memory runs out.
bool MovieRoom(uint8_t** buffer, uint32_t* size, uint64_t need, char* why);

// Makes room for one more record in *data (count records of itemSize bytes,
// room for *capacity), growing by doubling up to `most` records; false when
// that is reached or memory runs out.
bool MovieGrow(void** data, uint32_t count, uint32_t* capacity, uint32_t itemSize, uint64_t most);

// A growable array of fixed-size records from kormalloc. Grow makes room for
// one more and returns it (zeroed), or null when `most` records are reached
// or memory runs out.
struct MovieArray {
  uint8_t* data;
  uint32_t count, capacity, itemSize;
};
void* MovieArrayGrow(MovieArray* a, uint32_t most);
void MovieArrayFree(MovieArray* a);
