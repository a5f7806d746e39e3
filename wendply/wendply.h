// The Wender player: the Wender adapter of the player (player/player.h):
// the command buffer and its switches, the movie operations over the
// decoder (palettes, remapping, the differences-only and sound-only modes,
// the frame caption), the display types, the summary, the controller's
// handshake and the closing animation. The program's main only hands its
// command line to WendPlayRun.
#pragma once

#include <stdint.h>

#include "platform/plat.h"
#include "player/display.h"
#include "player/player.h"
#include "playcore/sound.h"
#include "wender/wender.h"

// Display flags of the video types (low 5 bits: the type code).
enum {
  WENDPLY_TYPE_AUTO = 0,
  WENDPLY_TYPE_FULL240 = 1,     // full screen, a 320 x 240 picture
  WENDPLY_TYPE_FULL200 = 2,     // full screen, a 320 x 200 picture
  WENDPLY_TYPE_DIRECT200 = 3,   // full screen 320 x 200, written straight to the screen
  WENDPLY_TYPE_DIBS = 4,        // an indexed memory picture scaled onto the window
  WENDPLY_TYPE_SECTION = 5,     // a texture fed by the blitter's conversions
  WENDPLY_TYPE_MASK = 0x1F,
  WENDPLY_NO_ACCEL = 0x20,
  WENDPLY_SMOOTH = 0x40,
  WENDPLY_INTERLACED = 0x80,
  WENDPLY_DOUBLE_BUFFER = 0x100,
  WENDPLY_KEEP = 0x1000,        // the picture stays between files
};

// Control mask (/U) and remap modes (/R).
enum { WENDPLY_REMAP_SYSTEM = 1, WENDPLY_REMAP_NEVER = 2 };

// The switches as parsed, with the defaults of a plain command line.
typedef struct WendSwitches {
  int32_t x, y;                 // -1 centred
  int32_t extraBytes;           // -1 automatic
  int32_t loops;                // 0 endless
  int32_t rate;                 // -1 none; the /F value as given
  uint32_t openFlags;
  int32_t readSpeed;
  int32_t controls;             // PLAYER_NO_*
  int32_t remap;                // WENDPLY_REMAP_*
  uint32_t displayFlags;        // WENDPLY_*
  int32_t stretchWidth, stretchHeight;  // 0 none, -1 the screen, -n n times
  int32_t resolution;           // 0 unchanged, 1-4
  int32_t windowStyle;          // /I as given
  int32_t summary, differences, captionCounter, soundOnly, noFocusPause;
  int32_t directSound, noMMX, quick;
  int32_t controller;           // descriptor of /#; 0 none
} WendSwitches;

// A run of the Wender player.
struct WendPlayState : PlayerRun {
  PlayerProgram programCopy;    // the program as this run shows it
  uint32_t closingMs;           // how long the closing animation runs (0: 2200 ms); kept by a run
  WendSwitches sw;
  Wend* wend;                   // the open file (the run's movie)
  PlatFile file;                // opened by the player for ':' and '|' names
  PlayerDisplay* target;        // the display the decoder writes into
  int32_t held;                 // the open movie is held (paused, or the file ended)
  // The blitter's path (the automatic type and type 5): the decoder writes
  // into the picture, the blitter converts the changed rectangles into the
  // display (doubled when the output is exactly twice the picture).
  WendBlitter* blitter;
  uint8_t* picture;
  int32_t picturePitch;
  int32_t blitScale;            // 1 or 2; 0: the decoder writes into the display
  int32_t rectCount;
  PlatRect rects[PLAYER_MAX_RECTS];  // the last frame's, in picture pixels
  char blitterName[64];
  // /C: the last file's picture (the display's indices) for the next one.
  uint8_t* keptPicture;
  int32_t keptWidth, keptHeight;
  WendStats stats;              // the snapshot the summary reports
  uint32_t peakRate, peakFrame;
  int32_t haveStats;
  char describe[128];           // the display's description at the snapshot
  uint32_t screenColours;
  // What happened, for tests.
  int32_t pictureWidth, pictureHeight;
  uint32_t wendFlags;           // open flags of the last file in force
  uint32_t paletteSets;         // palettes handed to the display
  uint32_t remaps;              // remap tables built
  uint32_t lateFrames;          // WendDecodeFrame said late
  int32_t videoType;            // the type the last display took
  int32_t controllerForgotten;
  int32_t controllerTold;       // the closing message went out
  uint32_t tracksOpened;        // bit t: sound track t opened (last file)
  uint32_t barFilled;           // pixels of colour 9 in the sound-only bar
  // At the end of a file: sample points of the picture as the screen shows
  // them and as the file's palette gives them (0xRRGGBB).
  int32_t samples;
  uint32_t shown[64], expected[64];
};

// Runs the player on a built-in command area (null: the program's own) and
// the process command line; returns the exit code. WendPlayRunState runs on
// the caller's state (which keeps what the run did).
int WendPlayRun(const char* stored, const char* cmdline);
int WendPlayRunState(WendPlayState* st, const char* stored, const char* cmdline);

// The command buffer: the built-in area, the string resource, the command
// line; cancellations, /!, and the switches into st. 1 when names remain
// and no switch is left (else the help applies).
int WendPlayParse(WendPlayState* st, const char* stored, const char* cmdline);
// The program's built-in command area ("SELFPLAY" and 208 bytes).
const char* WendPlayStoredLine(void);
enum { WENDPLY_STORED = 208 };
// Help text and its title.
const char* WendPlayHelpText(void);
const char* WendPlayHelpTitle(void);
void WendPlayShowHelp(void);
// The notice line of the banner and the help title.
extern const char kWendPlayNotice[];

// The summary of a snapshot; "" when no frame was played.
void WendPlaySummaryText(char* out, uint32_t size, const WendStats* s, uint32_t peakRate, uint32_t peakFrame,
                         uint32_t screenColours, const char* display);
// "a / b" with one decimal as the summary writes it (b 0 taken as 1).
void WendPlayTenths(char* out, uint32_t size, uint64_t a, uint64_t b);

// Sound: installs the decoder's back end, the looping ("DirectSound") style
// when looping is 1, else the queue ("waveOut"); a style stays while
// tracks are open.
void WendPlaySoundInstall(int looping);
int WendPlaySoundLooping(void);
// Tests: the device back end the styles open instead of the player's own
// (null: theirs).
void WendPlaySoundUseBackEnd(PcSoundTrackOpen open);

// The palette the display shows under /R1 (the system's), 256 x RGB.
const uint8_t* WendPlaySystemPalette(void);

// The controller behind descriptor fd: the greeting at the start (1 when
// the controller answered that it wants no more), and the closing message.
int WendPlayControllerHello(int32_t fd);
void WendPlayControllerTell(int32_t fd);
// The closing message's record: identifier 0x1234, length, text.
uint32_t WendPlayControllerMessage(uint8_t* out, uint32_t size);

// The closing animation (256 x 248, 25 frames), made at build time.
enum { WENDPLY_CLOSING_WIDTH = 256, WENDPLY_CLOSING_HEIGHT = 248, WENDPLY_CLOSING_FRAMES = 25 };
extern const uint8_t kWendPlayClosing[];
extern const uint32_t kWendPlayClosingBytes;
