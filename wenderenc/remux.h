// Re-muxing a Wender file: every picture byte copied as it stands, the sound
// tracks kept, removed, replaced or added, their chunks scheduled as the
// encoder schedules them for a new file.
#pragma once

#include <stdint.h>

#include "korutil/korutil.h"

enum { WENDREMUX_TRACKS = 7 };

// Writes the Wender file `in` again as `out` (under a temporary name beside
// it, renamed when complete; out may name in, which is then replaced only by
// the finished file). For each track t (0-6): sound[t], when given, replaces
// or adds it (the call owns every given compressor, also on failure); else
// bit t of removeMask leaves it out; else the input's track t, if it has
// one, is kept, coded again from its decoded sound in its own format (raw
// and delta-coded tracks exactly, transform-coded ones at the finest level).
// Returns out's size in bytes; 0 on failure or cancel (errors go to the
// callback at level 2 and name the file; progress at levels 0 and 1, where
// a non-zero return cancels).
uint32_t WendMakeRemux(const char* in, const char* out, CSFile* const sound[WENDREMUX_TRACKS],
                       uint32_t removeMask, KORCallback callback);
