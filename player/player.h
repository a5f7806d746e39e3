// The player: one program spine for every movie format. A format's player
// (vornplay, wendply) is an adapter: its switches and help, and a table of
// movie operations the loop calls. The loop opens each name in turn, places
// the window and display for the picture, runs the message loop (keys,
// focus, paint, the parent's hang-up) interleaved with frame steps paced by
// the movie's clock, loops a file or the list, shows the format's closing
// movie (the end card), and at the exit the summary.
#pragma once

#include <stdint.h>

#include "platform/plat.h"
#include "player/display.h"
#include "playcore/sound.h"

enum { PLAYER_LINE = 1024, PLAYER_NAME = 2048 };

// Control mask bits (/U): keys the user may not use.
enum { PLAYER_NO_PAUSE = 1, PLAYER_NO_SKIP = 2, PLAYER_NO_QUIT = 4 };
// Window style (/I): value % 100 above 0 has no caption; 100 or more stays
// on top.
enum { PLAYER_STYLE_TOPMOST = 100 };
// summaryBoxFlags: the PLAT_MB_* flags in the low byte are meant as given.
enum { PLAYER_BOX_FLAGS = 0x100 };
// The position that centres the window (/X, /Y).
enum { PLAYER_CENTRED = -3000 };

struct PlayerRun;

// The movie operations: a format's calls behind one table. `m` is what an
// open returned; every call gets the run, whose adapter state is the
// structure the run is part of.
typedef struct PlayerMovieOps {
  // Opens run->name (the adapter resolves its name forms); null with *error
  // set (empty for the default text).
  void* (*open)(PlayerRun* run, const char** error);
  // Opens the built-in closing movie (the end card); null when it cannot.
  void* (*openEndCard)(PlayerRun* run);
  void (*close)(PlayerRun* run, void* m);
  // The picture size the display shows and the output size on screen; may
  // set stretch kinds in run->displayFlags and change the movie (a format
  // can double its picture instead of stretching it).
  void (*place)(PlayerRun* run, void* m, int32_t* width, int32_t* height, int32_t* outWidth,
                int32_t* outHeight);
  // Non-zero while it is too early for the next frame.
  int (*tooEarly)(PlayerRun* run, void* m);
  // Decodes the current frame. On a read error: non-zero with where the
  // frame that cannot be read ("frame 3 of 8"); the file ends there.
  int (*decode)(PlayerRun* run, void* m, char* where, uint32_t size);
  // Converts the decoded picture into the locked display.
  void (*copy)(PlayerRun* run, void* m, PlayerDisplay* d);
  // Changed areas of the last frame in picture pixels (at most
  // PLAYER_MAX_RECTS), given the display's copy flags.
  int32_t (*changedRects)(PlayerRun* run, void* m, uint32_t copyFlags, PlatRect* rects);
  // 1 when the current frame is the last.
  int (*lastFrame)(PlayerRun* run, void* m);
  // The next frame (after the last: the first).
  void (*advance)(PlayerRun* run, void* m);
  void (*pause)(PlayerRun* run, void* m, int on);
  // Takes the snapshot the summary reports.
  void (*totals)(PlayerRun* run, void* m);
  // The statistics line (/Q) into run->statsText.
  void (*statsLine)(PlayerRun* run, void* m);
  // The summary of the snapshot into out; 0 when there is none to show.
  int (*summary)(PlayerRun* run, char* out, uint32_t size);
} PlayerMovieOps;

// What an adapter tells the loop about its program.
typedef struct PlayerProgram {
  const PlayerMovieOps* ops;
  const char* name;            // the program's name in messages on standard error
  const char* title;           // window title
  const char* errorCaption;    // caption of error boxes
  const char* summaryCaption;  // caption of the summary box
  const char* url;             // opened by a click on the end card
  int32_t endCardWidth, endCardHeight;
  uint32_t endCardMs;          // how long the end card shows
  // Where the tests look at the screen during the end card (picture pixels).
  int32_t probeX, probeY;
  // Box texts of a file that cannot be opened (a printf format taking the
  // name) and of a display that cannot be made; null: the loop's own.
  const char* openErrorFormat;
  const char* displayErrorText;
  // Flags of the summary box: 0 the information icon, else PLAYER_BOX_FLAGS
  // and the PLAT_MB_* flags.
  unsigned summaryBoxFlags;
  // A click on the end card also ends it.
  int32_t clickEndsCard;
} PlayerProgram;

// The switches the loop follows, as the adapter parsed them.
typedef struct PlayerOptions {
  int32_t loops;         // plays of a file, or of the list; 0 endless
  int32_t summary;       // summary box at the exit
  int32_t x, y;          // window position; PLAYER_CENTRED
  int32_t fullScreen;    // a black window over the whole screen
  int32_t hideCursor;
  int32_t controls;      // PLAYER_NO_*
  int32_t stats;         // statistics line
  int32_t noFocusPause;  // keep playing without the focus
  int32_t windowStyle;   // see PLAYER_STYLE_TOPMOST
  int32_t style;         // blitting style
  int32_t videoMode;     // resolution code + 100 x depth code; 0 none
  int32_t parent;        // descriptor of the front end that controls us; 0 none
} PlayerOptions;

// A run of the player. The adapter's state is a structure that begins with
// it (it derives from it).
struct PlayerRun {
  const PlayerProgram* program;
  PcSoundSystem soundSystem;  // installed for the run (null: no sound)
  PlayerOptions opt;
  char line[PLAYER_LINE];     // working command line: the names left
  char saved[PLAYER_LINE];    // the list, restored when it loops
  char name[PLAYER_NAME];     // current name; the summary text at exit
  char module[256];           // the program's own path
  void* movie;                // the open movie
  uint32_t displayFlags;
  PlayerDisplay* display;
  PlayerDisplay* kept;        // the last file's, reused or closed by the next
  PlatWindow* window;
  int32_t fileLoops, listLoops;
  uint32_t paused;            // all ones when paused (the Space toggle)
  int32_t focus, endFlag, stop, endCard;
  uint32_t deadline;          // the end card closes then
  int32_t noBlackFill;
  int32_t x, y;               // window position, then the picture's offset
  int32_t winWidth, winHeight;  // client size
  int32_t screenWidth, screenHeight;
  PlatRect statsRect;
  int32_t haveSummary;        // the snapshot was taken
  int32_t quit;
  int32_t sleepDebt;
  // What happened, for tests.
  uint32_t framesShown;       // frame steps of real files
  uint32_t endCardFrames;     // frame steps of the end card
  int32_t endCardShown;       // the end card opened
  uint32_t endCardPixel;      // 0xRRGGBB on screen at the program's probe point
  char statsText[160];        // the last statistics line
  char lastUrl[160];          // the last page opened
  char opened[PLAYER_LINE];   // names opened, one per line
  int32_t alternateLines;     // the picture fills every other output line
  int32_t outputWidth, outputHeight;
  uint32_t stretchFlags;      // stretch kinds asked of the last display
  char styleName[64];
  uint32_t eventFrames[32];   // frames shown when each key or focus change came
  int32_t eventCount;
  char damage[PLAYER_NAME + 96];  // why a file ended early (empty: it did not)
  int32_t modeNoticeShown;    // the notice that the mode could not be changed
};

// Runs the player: the working command line and the options are parsed
// (run->line, run->opt); the program, its sound system and the first
// names are set. Returns the exit code.
int PlayerRunMain(PlayerRun* run);
// Shows a help text on standard output (tabs to the next multiple of 8
// columns) and, when there is a display, in a box with the caption.
void PlayerHelp(const char* text, const char* caption);
// Takes the next name from the front of text into out (at most size - 1
// bytes); 0 when there is none.
int PlayerTakeName(char* text, char* out, uint32_t size);
// The /D mode tables: width, height of resolution codes 1-13 and the depth
// of depth codes 0-6.
extern const int32_t kPlayerModeWidths[13], kPlayerModeHeights[13], kPlayerModeDepths[7];
// Name forms: ":N" the program's own file at byte offset N, "FILE|N" FILE
// at offset N. 1 with *file open there, 0 for a plain name (*file
// untouched), -1 when the file cannot be opened or positioned there (or N
// is not a number).
int PlayerOpenEmbedded(const PlayerRun* run, const char* name, PlatFile* file);
// Appends ext to name (a buffer of size bytes) when its last path part has
// no "." and it fits.
void PlayerDefaultExtension(char* name, uint32_t size, const char* ext);
// Duration text: "n millisecond(s)", "n second(s)", "n minute(s) n
// second(s)", "n hour(s) n minute(s)".
void PlayerDuration(char* out, uint32_t size, uint32_t ms);
