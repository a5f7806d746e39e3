// The command area a player program carries: a packaging tool finds the
// marker ("KOR:NAME:CMDLINE:NN" and its 0) in a copy of the program and
// writes a command line of at most PLAYER_STORED - 1 characters, ended by
// "~" or a 0, into the text after it. The working command line is that text
// followed by the process's own.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { PLAYER_STORED = 512 };

template <size_t N>
struct PlayerStoredArea {
  char marker[N];
  char text[PLAYER_STORED];
};

// The area of a marker, its text all "~". An adapter keeps one as
// `__attribute__((used)) static const` data so that it stays in the program.
template <size_t N>
constexpr PlayerStoredArea<N> PlayerMakeStored(const char (&marker)[N]) {
  PlayerStoredArea<N> a{};
  for (size_t i = 0; i < N; i++) a.marker[i] = marker[i];
  for (size_t i = 0; i < PLAYER_STORED; i++) a.text[i] = '~';
  return a;
}

// The area's text as the program file holds it now (read through volatile:
// the bytes may have been patched), in a static copy ended by a 0; size:
// the area's bytes (at most PLAYER_STORED).
const char* PlayerStoredText(const volatile char* text, uint32_t size = PLAYER_STORED);

// The working command line into line (size bytes): the stored text up to
// its "~" (null: none), then cmdline.
void PlayerCommandLine(char* line, uint32_t size, const char* stored, const char* cmdline);
// Appends more to line after a blank, cut at size - 1 characters.
void PlayerAppend(char* line, const char* more, uint32_t size);
// A program's arguments as one command line (into line, size bytes):
// separated by blanks, an argument with white space in double quotes so
// that it stays one name.
void PlayerJoinArguments(char* line, uint32_t size, int argc, char** argv);
// 1 when an argument asks for the help ("--help", "-h").
int PlayerWantsHelp(int argc, char** argv);
