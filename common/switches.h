// Command-line switches: "/" and a letter (any case) followed directly by
// the switch's value, cut out of the line as they are parsed so that the
// names remain. Each program states its rules: what separates words, where
// a switch may start, and where a value ends. Double-quoted text is one
// word and holds no switches.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorSwitchRules {
  // A byte that separates words (never the NUL).
  int (*blank)(char c);
  // 1: a switch's "/" must begin a word ("dir/t1" holds none). 0: every "/"
  // of a word that begins with "/" starts one ("/P/Q" holds two).
  int wordStart;
  // With wordStart 0: a word beginning with "/" that names a path holds no
  // switches (null: none does).
  int (*isPath)(const char* word, size_t length);
  // A value ends at a blank, and with this also at a "/".
  int slashEndsValue;
} KorSwitchRules;

// Index of the first switch "/" at or after `from` (also a "/" that ends
// the line), or -1.
int KorSwitchNext(const char* line, int from, const KorSwitchRules* r);
// Index of the first switch of this letter (any case) whose value (the text
// after the letter) passes test (null: the first one at all), or -1.
int KorSwitchFind(const char* line, int letter, int (*test)(const char* value), const KorSwitchRules* r);
// Removes n bytes at `at`.
void KorSwitchCut(char* line, int at, int n);
// End of a value: past the closing quote of a quoted one, else the first
// blank (or "/", by the rules).
const char* KorSwitchValueEnd(const char* value, const KorSwitchRules* r);
// "/-X" removes every earlier switch X with its value, then itself; "/-"
// followed by a blank goes alone; "/-" at the very end cuts the line there.
void KorSwitchCancel(char* line, const KorSwitchRules* r);

// Value forms.
// A flag: the letter is followed by a byte below "0" or a blank.
int KorSwitchIsFlag(const char* value, const KorSwitchRules* r);
// A number: a digit, or "-" and a digit.
int KorSwitchIsNumber(const char* value);
// Reads "[-]digits" as a number limited to 32 bits; *end gets the position
// after it.
int32_t KorSwitchNumber(const char* value, const char** end);

#ifdef __cplusplus
}
#endif
