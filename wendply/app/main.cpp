// wendply: the Wender player program.
#include "player/command.h"
#include "wendply/wendply.h"

int main(int argc, char** argv) {
  if (PlayerWantsHelp(argc, argv)) {
    WendPlayShowHelp();
    return 0;
  }
  // An interrupt ends the playback with the summary, as closing does.
  PlatSignalsCatch();
  static char line[PLAYER_LINE];
  PlayerJoinArguments(line, sizeof line, argc, argv);
  return WendPlayRun(nullptr, line);
}
