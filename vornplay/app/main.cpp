// vornplay: the Vorn player program.
#include "player/command.h"
#include "vornplay/player.h"

// Shows help and exits 0 when asked; otherwise joins all arguments into one line for VornPlayRun.
int main(int argc, char** argv) {
  if (PlayerWantsHelp(argc, argv)) {
    PlayerShowHelp();
    return 0;
  }
  static char line[PLAYER_LINE];
  PlayerJoinArguments(line, sizeof line, argc, argv);
  return VornPlayRun(nullptr, line);
}
