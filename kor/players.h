// The players kor starts and packs: which one plays a movie, where its
// program lies, and where a copy of it carries a command line of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct KorPlayer {
  const char* program;  // file name beside kor ("vornplay")
  const char* kind;     // "Vorn"
  const char* marker;   // bytes that precede the command area in the program
  size_t markerSize;    // with its 0 where it has one
  size_t areaSize;      // bytes of the command area
  char fill;            // what an unwritten area holds ('~' or 0)
};

extern const KorPlayer kKorPlayers[];
extern const int kKorPlayerCount;

// The player for a movie, from its first bytes; null when it is neither a
// Vorn nor a Wender file.
const KorPlayer* KorPlayerForData(const uint8_t* head, size_t n);
// The same for a file; null (why set) when it cannot be read or is neither.
const KorPlayer* KorPlayerForFile(const char* name, std::string* why);
// The player's program beside the running kor; empty (why set) when there
// is none.
std::string KorPlayerPath(const KorPlayer* p, std::string* why);
// The command area of a player program held in memory: its offset, or -1
// when the program carries none.
long KorPlayerArea(const KorPlayer* p, const uint8_t* data, size_t n);

// The movie a self-playing program carries: the first player whose command
// area names an offset (":N") of the program holding a whole movie of its
// kind. Null (why set) when there is none or it is cut short.
const KorPlayer* KorProgramMovie(const uint8_t* data, size_t n, size_t* offset, std::string* why);

// A whole regular file mapped for reading; Open says why not (prefixed with
// cmd) on standard error.
struct KorMapped {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ~KorMapped();
  bool Open(const char* cmd, const char* name);
};
