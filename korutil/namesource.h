// The name source of list files and "?" patterns: list lines with their
// S (first frame), E (last frame) and L (repeat) switches, comments,
// numbered sequences and repeats. Shared by the picture and sound inputs.
#pragma once

#include <stdint.h>

#include "korutil/korutil.h"

struct KORNameSource {
  KORFile* list;                 // the list file, or null for one own name
  char own[KOR_NAME_SIZE];       // the own name (no list file)
  int32_t ownDone;               // the own name has been handed out
  char pattern[KOR_NAME_SIZE];   // a running sequence's pattern
  uint32_t current, end;         // its next and last number
  int32_t inSequence;
  uint32_t repeat;               // further uses of the saved line
  char saved[KOR_NAME_SIZE];
  int32_t savedFirst, savedLast;
  int32_t first, last;           // the range of the current line
};

// Starts on a list file (owned; closed by KORNameClose) or on one name.
void KORNameStart(KORNameSource* s, KORFile* list, const char* own);
// The next name into out (KOR_NAME_SIZE bytes) with its range in
// s->first and s->last; returns 1 (2 when it came from a pattern or a
// repeat), or 0 with out empty at the end (the list is rewound).
int KORNameNext(KORNameSource* s, char* out);
// Back to the first line; any sequence or repeat stops.
void KORNameRewind(KORNameSource* s);
void KORNameClose(KORNameSource* s);
