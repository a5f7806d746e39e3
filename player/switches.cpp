/*
 * Finds, parses and cuts player switches out of a writable command line, using the shared switch
 * helpers with player rules. Under these rules every byte up to a space except NUL is a blank, and
 * a word naming an existing path is not read for switches. PlayerTakeSwitch tries the form's
 * shapes in turn (number, rational, bare flag) and removes just the characters it used.
 */
#include "player/switches.h"

#include <string.h>

#include "common/rational.h"
#include "platform/plat.h"
#include "player/player.h"

static int Blank(char c) { return (unsigned char)c <= ' ' && c; }

// "/Z" with no such file puts the last slash at the start, so it stays a switch. "/music/new.wav"
// counts as a path when /music is a folder. Words too long for the buffer are never paths.
static int PathWord(const char* word, size_t len) {
  char buf[PLAYER_LINE];
  // A "/" alone is a stray switch, not the root folder.
  if (len <= 1 || len >= sizeof buf) return 0;
  memcpy(buf, word, len);
  buf[len] = 0;
  if (PlatFileExists(buf)) return 1;
  char* slash = strrchr(buf, '/');
  if (!slash || slash == buf) return 0;
  *slash = 0;
  return PlatIsDirectory(buf) != 0;
}

const KorSwitchRules kPlayerSwitchRules = {Blank, 0, PathWord, 1};

int PlayerParseRational(const char* text, int32_t* num, int32_t* den) {
  if (!KorSwitchIsNumber(text)) return 0;
  return (int)(KorParseRational(text, num, den) - text);
}

int PlayerTakeSwitch(char* text, char letter, PlayerSwitchForm form, int32_t* a, int32_t* b) {
  int at = KorSwitchFind(text, letter, nullptr, &kPlayerSwitchRules);
  if (at < 0) return 0;
  const char* arg = text + at + 2;
  // The number is tried before the flag, so "/X5" under a NUMBER_OR_FLAG form is taken as the
  // number 5.
  const bool number = form == PLAYER_SW_NUMBER || form == PLAYER_SW_NUMBER_OR_FLAG;
  const bool rational = form == PLAYER_SW_RATIONAL || form == PLAYER_SW_RATIONAL_OR_FLAG;
  const bool flag = form == PLAYER_SW_FLAG || form == PLAYER_SW_NUMBER_OR_FLAG || form == PLAYER_SW_RATIONAL_OR_FLAG;
  if (number && KorSwitchIsNumber(arg)) {
    const char* end;
    *a = KorSwitchNumber(arg, &end);
    // The cut runs from the "/" to the number's end.
    KorSwitchCut(text, at, (int)(end - text) - at);
    return 1;
  }
  if (rational && KorSwitchIsNumber(arg)) {
    int used = PlayerParseRational(arg, a, b);
    KorSwitchCut(text, at, 2 + used);
    return 1;
  }
  if (flag && KorSwitchIsFlag(arg, &kPlayerSwitchRules)) {
    *a = 1;
    *b = 0;
    KorSwitchCut(text, at, 2);
    return 2;
  }
  return 0;
}

int PlayerLineEmpty(const char* text) {
  while (Blank(*text)) text++;
  return *text == 0;
}
