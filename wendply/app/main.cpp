// wendply: the Wender player program.
#include <string.h>

#include <string>

#include "wendply/wendply.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      WendPlayShowHelp();
      return 0;
    }
  // An interrupt ends the playback with the summary, as closing does.
  PlatSignalsCatch();
  // One command line as the player parses it; arguments with white space
  // are quoted so they stay one name.
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (!line.empty()) line += ' ';
    bool quote = strpbrk(argv[i], " \t") != nullptr && argv[i][0] != '"';
    if (quote) line += '"';
    line += argv[i];
    if (quote) line += '"';
  }
  return WendPlayRun(nullptr, line.c_str());
}
