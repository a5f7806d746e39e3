// The Wender player's command buffer: a built-in area and a command line
// (the input split at its first 0) through cancelling, the switches and the
// name that comes first.
#include <stdint.h>
#include <string.h>

#include <string>

#include "wendply/wendply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WendPlayState* st = new WendPlayState;
  const std::string all((const char*)data, size);
  const size_t cut = all.find('\0');
  std::string stored = all.substr(0, cut == std::string::npos ? all.size() : cut);
  std::string line = cut == std::string::npos ? "" : all.substr(cut + 1);
  if (stored.size() > WENDPLY_STORED - 1) stored.resize(WENDPLY_STORED - 1);
  line = line.c_str();
  *st = WendPlayState{};
  if (WendPlayParse(st, stored.c_str(), line.c_str())) {
    char name[PLAYER_NAME];
    PlayerTakeName(st->line, name, sizeof name);
    PlayerDefaultExtension(name, sizeof name, ".Wdr");
  }
  return 0;
}
