// The name source of the inputs: the lines of a list file, or one name of
// the caller's, each possibly a numbered pattern ("pic????.bmp*7-9" gives
// pic0007.bmp to pic0009.bmp: every "?" one digit, "*" the first number, "-"
// the last) or a line used several times (/L), with its own range (/S, /E).
// Shared by the picture and the sound inputs.
#pragma once

#include <stdint.h>

#include "korutil/korutil.h"

struct KorNames {
  KORFile* list;                  // the list file; null: `own` is the only line
  char own[KOR_NAME_SIZE];
  int32_t ownDone;                // the own name was handed out
  char pattern[KOR_NAME_SIZE];    // with its "?"s
  uint32_t number, last;          // the next and the last number of the pattern
  int32_t numbering;              // a pattern is being numbered
  char saved[KOR_NAME_SIZE];      // the line of a repetition, switches removed
  int32_t savedStart, savedEnd;
  uint32_t repeats;               // further uses of the saved line
};

struct KorName {
  char name[KOR_NAME_SIZE];  // empty at the end
  int32_t start, end;        // the line's /S and /E values (0 when absent)
  int32_t multiple;          // from a pattern or a repeated line
  int32_t again;             // the same name as the one before, by repetition
};

// The list file stays the caller's to close.
void KorNamesInit(KorNames* n, KORFile* list, const char* own);
// The next name; false with an empty name at the end, where a list file is
// rewound (so the next call starts again).
bool KorNamesNext(KorNames* n, KorName* out);
// Back to the first line.
void KorNamesRewind(KorNames* n);
