#include "player/command.h"

#include <string.h>

const char* PlayerStoredText(const volatile char* text, uint32_t size) {
  static char copy[PLAYER_STORED + 1];
  if (size > PLAYER_STORED) size = PLAYER_STORED;
  for (uint32_t i = 0; i < size; i++) copy[i] = text[i];
  copy[size] = 0;
  return copy;
}

void PlayerAppend(char* line, const char* more, uint32_t size) {
  size_t n = strlen(line), m = strlen(more);
  if (!m) return;
  if (n && n + 1 < size) line[n++] = ' ';
  if (n + m >= size) m = size - 1 - n;
  memcpy(line + n, more, m);
  line[n + m] = 0;
}

void PlayerCommandLine(char* line, uint32_t size, const char* stored, const char* cmdline) {
  line[0] = 0;
  if (stored) {
    size_t n = strcspn(stored, "~");
    if (n > PLAYER_STORED - 1) n = PLAYER_STORED - 1;
    if (n > size - 1) n = size - 1;
    memcpy(line, stored, n);
    line[n] = 0;
  }
  PlayerAppend(line, cmdline ? cmdline : "", size);
}
