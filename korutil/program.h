// Movies stored inside a player program: a copy of the program carries a
// command line in its stored area, and ":N" there is the byte offset of the
// movie appended to (or kept in) the program file.
#pragma once

#include <stdint.h>

// True when `name` is a player program whose stored command line gives a
// movie offset (inside the file); the offset goes to *offset.
bool KorProgramMovie(const char* name, uint32_t* offset);
