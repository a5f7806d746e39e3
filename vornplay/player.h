// The Vorn player: the Vorn adapter of the player (player/player.h), its
// switches and help. The program's main only hands its command line to
// VornPlayRun.
#pragma once

#include <stdint.h>

#include "platform/plat.h"
#include "player/display.h"
#include "player/player.h"
#include "player/switches.h"
#include "vorn/vorn.h"

// Switch values as parsed.
typedef struct PlayerSwitches {
  int32_t preload, loops, rateNum, rateDen, track, waveOut, summary;
  int32_t x, y, wNum, wDen, hNum, hDen;
  int32_t fullScreen, hideCursor, readSpeed, readBuffer, noFill, noThread, controls;
  int32_t neverSkip, stats, noFocusPause, windowStyle, displayOption, videoMode, style;
  int32_t parent, quick;
} PlayerSwitches;

// A run of the Vorn player.
struct PlayerState : PlayerRun {
  PlayerSwitches sw;
  uint32_t openFlags;
  VornHandle* handle;        // the open file (the run's movie)
  PlatFile file;             // opened by the player for ':' and '|' names
  VornTotals summary;        // the snapshot the summary reports
  // What happened, for tests.
  int32_t pictureWidth, pictureHeight;  // handle size of the last file
  uint32_t handleFlags, rate, rateDivisor;
};

// The help (PlayerHelp with the Vorn player's text and caption).
void PlayerShowHelp(void);
// Runs the player on a stored command line (null: the program's own) and
// the process command line; returns the exit code. VornPlayRunState runs on
// the caller's state (which keeps what the run did).
int VornPlayRun(const char* stored, const char* cmdline);
int VornPlayRunState(PlayerState* st, const char* stored, const char* cmdline);

// Builds the working command line and parses the switches into st; 1 when
// names remain and every switch was recognised (else the help box applies).
int PlayerParse(PlayerState* st, const char* stored, const char* cmdline);
// The program's stored command line area (512 bytes, "~" padded).
const char* PlayerStoredLine(void);
// Help text and summary text.
const char* PlayerHelpText(void);
void PlayerSummaryText(char* out, uint32_t size, const VornTotals* t, const PlayerDisplay* d);

// The Vorn player's sound systems: the looping buffer ("DirectSound") and
// the queue of headers ("waveOut", /Z).
VornSoundTrackOpen VornDirectSoundOutput(void* arg);
VornSoundTrackOpen VornWaveOutOutput(void* arg);
