/*
 * Builds the player's working command line from the stored command area and the process's
 * arguments, and opens movies embedded in a file. PlayerStoredText snapshots the area's bytes;
 * PlayerCommandLine cuts that text at its "~" and appends the process's own line through
 * PlayerAppend, which PlayerJoinArguments also uses to fit its quoted arguments into a fixed
 * buffer. PlayerOpenEmbedded turns a ":offset" or "path|offset" name into a file already
 * positioned at that offset.
 */
#include "player/command.h"
#include "player/player.h"

#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <string>

// The copy is one static buffer, so each call overwrites the text an earlier call returned.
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
  // The blank goes in only after existing text and only if it fits. With size 8, line "abc" and
  // more "defgh", the blank gives n 4, and 4 + 5 >= 8 cuts m to 3, so the result is "abc def".
  if (n && n + 1 < size) line[n++] = ' ';
  if (n + m >= size) m = size - 1 - n;
  memcpy(line + n, more, m);
  line[n + m] = 0;
}

void PlayerCommandLine(char* line, uint32_t size, const char* stored, const char* cmdline) {
  line[0] = 0;
  if (stored) {
    // An unpatched area is all "~", so it yields an empty line.
    size_t n = strcspn(stored, "~");
    if (n > PLAYER_STORED - 1) n = PLAYER_STORED - 1;
    if (n > size - 1) n = size - 1;
    memcpy(line, stored, n);
    line[n] = 0;
  }
  PlayerAppend(line, cmdline ? cmdline : "", size);
}

void PlayerJoinArguments(char* line, uint32_t size, int argc, char** argv) {
  std::string all;
  for (int i = 1; i < argc; i++) {
    if (!all.empty()) all += ' ';
    // An argument that already starts with a double quote is left as it is.
    const bool quote = strpbrk(argv[i], " \t") != nullptr && argv[i][0] != '"';
    if (quote) all += '"';
    all += argv[i];
    if (quote) all += '"';
  }
  line[0] = 0;
  PlayerAppend(line, all.c_str(), size);
}

int PlayerWantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return 1;
  return 0;
}

// Returns 0 for a name of neither form, so the caller treats it as a plain file. Returns -1 for a
// bad offset or a failed open or seek. ":4096" means the running module at byte 4096, and
// "a.pak|4096" means "a.pak" there, split at the last "|".
int PlayerOpenEmbedded(const PlayerRun* run, const char* name, PlatFile* file) {
  const char* bar = strrchr(name, '|');
  if (name[0] != ':' && !bar) return 0;
  char path[PLAYER_NAME];
  const char* offset;
  if (name[0] == ':') {
    snprintf(path, sizeof path, "%s", run->module);
    offset = name + 1;
  } else {
    snprintf(path, sizeof path, "%.*s", (int)(bar - name), name);
    offset = bar + 1;
  }
  char* end;
  const long long at = strtoll(offset, &end, 10);
  // The whole rest of the name must be a decimal number of at least one digit, and it must not be
  // negative.
  if (end == offset || *end || at < 0) return -1;
  PlatFile f = PlatFileOpen(path, PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_SEQUENTIAL);
  if (f == PLAT_FILE_INVALID) return -1;
  if (PlatFileSeek(f, at, 0) != at) {
    PlatFileClose(f);
    return -1;
  }
  *file = f;
  return 1;
}

void PlayerDefaultExtension(char* name, uint32_t size, const char* ext) {
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  // Only the last path component is checked for a dot, and the extension is added only when the
  // result fits in size.
  if (!strchr(base, '.') && strlen(name) + strlen(ext) < size) strcat(name, ext);
}
