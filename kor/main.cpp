// kor: the command-line front end of the KOR video tool kit.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "kor/kor.h"
#include "kor/outfile.h"

#ifndef KOR_VERSION
// Printed by --version when the build defines no KOR_VERSION.
#define KOR_VERSION "0.0"
#endif

// Both the order of the --help listing and the order of lookup; main runs the first entry whose
// name matches exactly.
static const KorCommand kCommands[] = {
    {"help", "show this help", KorCmdHelp},
    {"info", "describe a picture source (a Vorn or Wender file in detail)", KorCmdInfo},
    {"convert", "encode any picture source into a Vorn or Wender file, or decode one (Vorn to YUV4MPEG2, Wender to PNG, sound to WAV)", KorCmdConvertAny},
    {"mix", "replace, remove or add the sound tracks of a Vorn or Wender file", KorCmdMix},
    {"play", "play Vorn and Wender files with their player", KorCmdPlay},
    {"pack", "make a self-playing program: the player with the movie inside", KorCmdPack},
    {"unpack", "take the movie out of a self-playing program", KorCmdUnpack},
    {"tune", "write a short generated piece of music as a WAV file", KorCmdTune},
    {"demo", "draw, encode, measure and play a clip of its own", KorCmdDemo},
};
const KorCommand* const kKorCommands = kCommands;
const int kKorCommandCount = sizeof kCommands / sizeof kCommands[0];

static void Usage(FILE* out) {
  fprintf(out,
          "kor - the KOR video tool kit\n"
          "\n"
          "usage: kor COMMAND [ARGUMENTS]\n"
          "\n"
          "commands:\n");
  // Names are padded to 10 columns so the descriptions line up.
  for (const KorCommand& c : kCommands) fprintf(out, "  %-10s %s\n", c.name, c.help);
  fprintf(out, "\n'kor COMMAND --help' (or 'kor help COMMAND') tells more about one command.\n");
}

// A missing argument or --help prints the general usage; other words starting with '-' go to
// KorHelpMore. A command name runs that command with argv {name, "--help"}. help itself is
// skipped, so "kor help help" reports an unknown command with code 2.
int KorCmdHelp(int argc, char** argv) {
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    Usage(stdout);
    return 0;
  }
  if (argv[1][0] == '-') return KorHelpMore(argc, argv);
  for (const KorCommand& c : kCommands)
    if (!strcmp(argv[1], c.name) && c.run != KorCmdHelp) {
      char help[] = "--help";
      char* args[] = {argv[1], help, nullptr};
      return c.run(2, args);
    }
  fprintf(stderr, "kor help: unknown command '%s' (try 'kor --help')\n", argv[1]);
  return 2;
}

int main(int argc, char** argv) {
  // --version is checked on the raw words, before any splitting.
  if (argc >= 2 && !strcmp(argv[1], "--version")) {
    printf("kor %s\n", KOR_VERSION);
    return 0;
  }
  // --name=value is --name value (the first '=' splits).
  std::vector<std::string> split;
  // After "--" every word is a name: "--name=value" is not split there, and
  // (but for kor play, which reads "--" itself) a name that begins with '-'
  // becomes "./-name" so that no command takes it for an option.
  const bool ownDashes = argc >= 2 && !strcmp(argv[1], "play");
  bool names = false;
  // Starts at 0, so the program name is copied too. "kor convert --size=640x480 a b" becomes
  // "--size", "640x480", "a", "b"; only words starting with "--" are split, so "-s=3" stays whole.
  for (int i = 0; i < argc; i++) {
    if (names) {
      // After "--", "-x" becomes "./-x", while a lone "-" stays as it is and still means standard
      // input.
      split.emplace_back(std::string(argv[i][0] == '-' && argv[i][1] ? "./" : "") + argv[i]);
      continue;
    }
    // The test starts at the second word, so "--" is never taken as the command; kor play keeps
    // "--" as an ordinary word.
    if (i >= 2 && !strcmp(argv[i], "--") && !ownDashes) {
      names = true;
      continue;
    }
    const char* eq = argv[i][0] == '-' && argv[i][1] == '-' ? strchr(argv[i], '=') : nullptr;
    if (eq) {
      split.emplace_back(argv[i], (size_t)(eq - argv[i]));
      split.emplace_back(eq + 1);
    } else {
      split.emplace_back(argv[i]);
    }
  }
  std::vector<char*> args;
  // The char pointers point into split's strings, which live until main returns; split must not
  // grow after this, or the pointers would no longer be valid.
  for (std::string& a : split) args.push_back(a.data());
  args.push_back(nullptr);
  argc = (int)split.size();
  argv = args.data();
  KorSignalsCatch();
  // Without a command the usage goes to standard error with code 2; an asked-for --help goes to
  // standard output with code 0.
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const KorCommand& c : kCommands)
    if (!strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  fprintf(stderr, "kor: unknown command '%s' (try 'kor --help')\n", argv[1]);
  return 2;
}
