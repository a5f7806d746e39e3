// The options every conversion takes for its picture source: which frames
// (--start, --end; --from and --to name the same) and which part of the
// picture (--crop).
#pragma once

#include <stdint.h>

struct KorSourceOpts {
  int32_t first, last;             // 1-based frames, 0: the start and the end
  int32_t x, y, width, height;     // the window; width, height 0: the whole picture
};

// Takes option a with its value v (null when there is none). 1 when a was
// one of these and v was good, -1 after a message when v was bad, 0 when a
// is none of these.
int KorSourceOption(KorSourceOpts* s, const char* a, const char* v);
// The lines of these options for a command's help.
extern const char kKorSourceHelp[];
// After the source is open (it has `frames` frames): 0 when the range fits,
// else the exit code after a message (2: --start after --end; 1: --start
// past the last frame).
int KorSourceCheck(const KorSourceOpts* s, int32_t frames, const char* in);
