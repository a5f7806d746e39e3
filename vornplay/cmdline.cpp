// Working command line: the stored part, cancellations, switches, names.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/rational.h"
#include "common/switches.h"
#include "player/command.h"
#include "player/switches.h"
#include "vornplay/player.h"

// ---------------------------------------------------------------- stored line
__attribute__((used)) static const auto kStored = PlayerMakeStored("KOR:VORNPLAY:CMDLINE:01");

// The stored part of the command line, as PlayerStoredText reads it from kStored's text.
const char* PlayerStoredLine(void) { return PlayerStoredText(kStored.text); }

// ---------------------------------------------------------------- help
const char* PlayerHelpText(void) {
  return "VornPlay 1.0q - Vorn Video Player for the KOR video tool kit\n"
         "  SYNTAX: VornPlay <Vorn1 Vorn2 ...> [/Switches]:\n"
         "    /P  \t- Preload the entire Vorn video into memory.\n"
         "    /L##\t- Loop the animation (just/L for infinite).\n"
         "    /F#.#\t- Use this frame rate (just /F for fast).\n"
         "    /T##\t- Play the specified sound track.\n"
         "    /Z  \t- Use waveOut instead of DirectSound for audio output.\n"
         "    /S  \t- Show the playback summary when finished.\n"
         "    /X##\t- Specifies the X coordinate of the playback.\n"
         "    /Y##\t- Specifies the Y coordinate of the playback.\n"
         "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative numbers for\n"
         "         \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').\n"
         "    /H#.#\t- Stretch to this height in pixels (can be slow).\n"
         "    /R   \t- Fill the screen with a black background.\n"
         "    /C   \t- Hide the cursor when in the Vorn window.\n"
         "    /M##\t- Simulate this read speed (in bytes/second).\n"
         "    /E##\t- Specified the amount of memory for read buffering.\n"
         "    /G  \t- Don't load the read buffer when opening the Vorn (faster opening).\n"
         "    /K  \t- Do not use multi-threaded device reading.\n"
         "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\n"
         "    /N  \t- Never skip frames when falling behind.\n"
         "    /Q  \t- Show run-time playback statistics.\n"
         "    /J  \t- Don't pause the video when the focus is lost.\n"
         "    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"
         "    /A##\t- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width doubled,\n"
         "        \t    4=2x width and height doubled, 5=2x width doubled and height interlaced,\n"
         "        \t    6=1x height interlaced, 7=force none. Add 100 for grayscale.\n"
         "    /D##\t- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,\n"
         "        \t    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,\n"
         "        \t    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,\n"
         "        \t    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least\n"
         "        \t    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),\n"
         "        \t    and 600 for true-color only (32, then 24).\n"
         "    /B##\t- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,\n"
         "        \t    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,\n"
         "        \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
         "        \t    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,\n"
         "        \t    10=DirectDraw RGB system memory off-screen.\n";
}

// ---------------------------------------------------------------- switches
enum Form {
  // Each Form value equals its PlayerSwitchForm counterpart, so Take can pass it on with a plain
  // cast.
  kFlag = PLAYER_SW_FLAG,
  kNumber = PLAYER_SW_NUMBER,
  kRational = PLAYER_SW_RATIONAL,
  kNumberOrFlag = PLAYER_SW_NUMBER_OR_FLAG,
  kRationalOrFlag = PLAYER_SW_RATIONAL_OR_FLAG,
};

// Takes switch letter from the working line, with its value in a (and b for a rational). By the
// uses below, a bare switch of an "or flag" form returns 2, and zero means the switch was not
// found.
static int Take(char* text, char letter, Form form, int32_t* a, int32_t* b) {
  return PlayerTakeSwitch(text, letter, (PlayerSwitchForm)form, a, b);
}

// Resets the switches to defaults, builds the working line, takes every switch, and fills
// st->openFlags and st->opt. Returns 0 for a leftover switch or a bad /D, otherwise nonzero only
// when something other than switches remains.
int PlayerParse(PlayerState* st, const char* stored, const char* cmdline) {
  PlayerSwitches& s = st->sw;
  s = PlayerSwitches{};
  // One loop by default; /L alone stores 0, which the help text calls infinite.
  s.loops = 1;
  // -1/-1 means no /F at all, kept apart from the 0/0 that a bare /F stores.
  s.rateNum = s.rateDen = -1;
  s.x = s.y = PLAYER_CENTRED;
  s.readBuffer = -1;
  char* line = st->line;
  PlayerCommandLine(line, PLAYER_LINE, stored, cmdline);
  // Cancellations are applied to the whole joined line before any switch is taken from it.
  KorSwitchCancel(line, &kPlayerSwitchRules);
  int32_t a = 0, b = 0;
  // The quick-play profile string is appended before the other switches are taken, so its switches
  // are read as if they had been typed.
  if (Take(line, '!', kFlag, &a, &b)) {
    char ini[256];
    PlatProfileString("KOR Video Tools", "VornQuickPlay", "", ini, sizeof ini);
    PlayerAppend(line, ini, PLAYER_LINE);
    s.quick = 1;
  }
  uint32_t open = 0;
  if (Take(line, 'P', kFlag, &a, &b)) s.preload = 1, open |= VORN_OPEN_PRELOAD;
  int r = Take(line, 'L', kNumberOrFlag, &a, &b);
  if (r) s.loops = r == 2 ? 0 : a;
  // /F alone gives 0/0 (fast); /F29.97 gives its numerator and denominator in a and b. Either form
  // sets VORN_OPEN_RATE.
  r = Take(line, 'F', kRationalOrFlag, &a, &b);
  if (r == 2) {
    s.rateNum = s.rateDen = 0;
  } else if (r) {
    s.rateNum = a;
    s.rateDen = b;
  }
  if (r) open |= VORN_OPEN_RATE;
  // /T0 is taken but changes nothing: no track is stored and no open flag is set.
  if (Take(line, 'T', kNumber, &a, &b) && a) s.track = a, open |= VORN_OPEN_TRACK;
  if (Take(line, 'Z', kFlag, &a, &b)) s.waveOut = 1;
  if (Take(line, 'S', kFlag, &a, &b)) s.summary = 1;
  if (Take(line, 'X', kNumber, &a, &b)) s.x = a;
  if (Take(line, 'Y', kNumber, &a, &b)) s.y = a;
  if (Take(line, 'W', kRational, &a, &b)) s.wNum = a, s.wDen = b;
  if (Take(line, 'H', kRational, &a, &b)) s.hNum = a, s.hDen = b;
  if (Take(line, 'R', kFlag, &a, &b)) s.fullScreen = 1;
  if (Take(line, 'C', kFlag, &a, &b)) s.hideCursor = 1;
  // Likewise /M0 sets no simulated read speed.
  if (Take(line, 'M', kNumber, &a, &b) && a) s.readSpeed = a, open |= VORN_OPEN_SIMULATE;
  // /E-1 stores the default -1 again and leaves VORN_OPEN_IOSIZE off.
  if (Take(line, 'E', kNumber, &a, &b)) {
    s.readBuffer = a;
    if (a != -1) open |= VORN_OPEN_IOSIZE;
  }
  if (Take(line, 'G', kFlag, &a, &b)) s.noFill = 1, open |= VORN_OPEN_NOFILL;
  if (Take(line, 'K', kFlag, &a, &b)) s.noThread = 1, open |= VORN_OPEN_NOTHREAD;
  if (Take(line, 'U', kNumber, &a, &b)) s.controls = a;
  if (Take(line, 'N', kFlag, &a, &b)) s.neverSkip = 1, open |= VORN_OPEN_NOSKIP;
  if (Take(line, 'Q', kFlag, &a, &b)) s.stats = 1;
  if (Take(line, 'J', kFlag, &a, &b)) s.noFocusPause = 1;
  if (Take(line, 'I', kNumber, &a, &b)) s.windowStyle = a;
  // The last two digits pick the display option and the hundreds digit 1 adds grey. /A105 gives
  // option 5 plus VORN_OPEN_GRAY; /A12 is clamped to option 7; 0 or a negative value sets no
  // option flag.
  if (Take(line, 'A', kNumber, &a, &b)) {
    s.displayOption = a;
    int32_t opt = a % 100;
    if (opt > 7) opt = 7;
    if (opt > 0) open |= VORN_OPEN_OPTION(opt);
    if (a / 100 == 1) open |= VORN_OPEN_GRAY;
  }
  bool badMode = false;
  if (Take(line, 'D', kNumber, &a, &b)) {
    s.videoMode = a;
    // 0 means no mode. Otherwise the last two digits must be 1 to 13 and the hundreds digit 0 to
    // 6, so /D208 passes while /D14 and /D700 fail. The error is only reported after every switch
    // has been taken.
    if (a) badMode = a < 0 || a % 100 < 1 || a % 100 > 13 || a / 100 > 6;
  }
  if (Take(line, 'B', kNumber, &a, &b)) s.style = a;
  if (Take(line, '#', kNumber, &a, &b)) s.parent = a;
  st->openFlags = open;
  // What the loop follows.
  PlayerOptions& o = st->opt;
  // Only these switches are copied for the playback loop; rate, preload, read and display flags
  // reach it through st->sw and st->openFlags.
  o.loops = s.loops;
  o.summary = s.summary;
  o.x = s.x;
  o.y = s.y;
  o.fullScreen = s.fullScreen;
  o.hideCursor = s.hideCursor;
  o.controls = s.controls;
  o.stats = s.stats;
  o.noFocusPause = s.noFocusPause;
  o.windowStyle = s.windowStyle;
  o.style = s.style;
  o.videoMode = s.videoMode;
  o.parent = s.parent;
  // Anything left that looks like a switch was unknown or repeated.
  if (KorSwitchNext(line, 0, &kPlayerSwitchRules) >= 0 || badMode) return 0;
  return !PlayerLineEmpty(line);
}
