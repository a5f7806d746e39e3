// The players' switches on the working command line: "/" and a letter (any
// case) followed directly by the value. A word starting with "/" that names
// an existing path (or lies in an existing folder) holds no switches; a "/"
// alone is a stray switch.
#pragma once

#include <stdint.h>

#include "common/switches.h"

// The rules every player parses with.
extern const KorSwitchRules kPlayerSwitchRules;

// Forms a switch may take.
enum PlayerSwitchForm {
  PLAYER_SW_FLAG,               // "/X" followed by a byte below "0"
  PLAYER_SW_NUMBER,             // "/X" and "[-]digits"
  PLAYER_SW_RATIONAL,           // "/X" and a reduced rational ("29.97", "30;1.001")
  PLAYER_SW_NUMBER_OR_FLAG,
  PLAYER_SW_RATIONAL_OR_FLAG,
};

// Looks for the first switch of the letter; when it has one of the form's
// shapes, cuts it out of text and returns 1 (value in *a, and *b for a
// rational's denominator) or 2 for the bare flag (*a = 1, *b = 0). 0 when
// absent or in another shape (it then stays in the text).
int PlayerTakeSwitch(char* text, char letter, PlayerSwitchForm form, int32_t* a, int32_t* b);
// Reduced rational from switch text ("29.97", "30;1.001", "-2"); returns the
// characters used, 0 when the text does not start with one.
int PlayerParseRational(const char* text, int32_t* num, int32_t* den);
// 1 when only blanks are left.
int PlayerLineEmpty(const char* text);
