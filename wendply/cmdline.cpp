// The command buffer: the built-in area, the string resource and the
// command line; cancellations, /! and the switches.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "player/command.h"
#include "player/switches.h"
#include "wendply/wendply.h"

// ---------------------------------------------------------------- built-in area
// "SELFPLAY" and 208 zero bytes a packaging tool may fill with a command
// line (ended by a 0).
struct SelfPlayArea {
  // The 8 marker bytes lie directly before the text, so a tool that finds the marker in the
  // program's bytes also finds where to write.
  char marker[8];
  char text[WENDPLY_STORED];
};
// The used attribute keeps the compiler from discarding the object.
__attribute__((used)) static const SelfPlayArea kSelfPlay = {{'S', 'E', 'L', 'F', 'P', 'L', 'A', 'Y'}, {}};

const char* WendPlayStoredLine(void) { return PlayerStoredText(kSelfPlay.text, WENDPLY_STORED); }

// The string resource: empty in a plain build; copied up to its first "~"
// (at most 511 characters).
static const char kResource[] = "";

const char kWendPlayNotice[] = "Wender Player for the KOR video tool kit";

// ---------------------------------------------------------------- help
const char* WendPlayHelpTitle(void) {
  // A static buffer keeps the returned pointer valid after the call; each call rebuilds it, and
  // snprintf cuts anything past 127 characters.
  static char title[128];
  snprintf(title, sizeof title, "WendPlay  V 4.0g - %s", kWendPlayNotice);
  return title;
}

const char* WendPlayHelpText(void) {
  return "  SYNTAX: WendPly <Wend1 Wend2...> [/Switches]\r\n"
         "  Switches:\r\n"
         "    /P  \t- Preload the entire Wender animation.\r\n"
         "    /L##\t- Loop the animation (/L for infinite).\r\n"
         "    /F##\t- Use this frame rate (/F for fast).\r\n"
         "    /T##\t- Play the specified sound tracks.\r\n"
         "    /S  \t- Show the playback summary when finished.\r\n"
         "    /X##\t- Specifies the X coordinate of the playback.\r\n"
         "    /Y##\t- Specifies the Y coordinate of the playback.\r\n"
         "    /B  \t- Double-buffer (slower, but reduces tearing).\r\n"
         "    /M##\t- Simulate this read speed (in bytes/second).\r\n"
         "    /E##\t- Use this much extra memory for buffering.\r\n"
         "    /G  \t- Fill the extra memory buffer in WendOpen.\r\n"
         "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\r\n"
         "    /N  \t- Never skip frames when falling behind.\r\n"
         "    /C  \t- Don't clear the buffer in between animations.\r\n"
         "    /O  \t- Play sound tracks only - no video.\r\n"
         "    /K  \t- Only show differences between frames.\r\n"
         "    /A##\t- Height scaling: 1=Interlace, 2=Double, 3=Force none.\r\n"
         "    /Z  \t- Use DirectSound for sound output.\r\n"
         "    /Q  \t- Show current frame number in caption.\r\n"
         "    /I# \t- Window style: 1=thin border, 2=thin, no caption, 3=no caption, 4=nothing.\r\n"
         "        \t  Add 100 for always-on-top.  Add 1000 to hide the cursor.\r\n"
         "    /J  \t- Don't pause the video when the focus is lost.\r\n"
         "    /R##\t- Remap options: 1=remap to current system palette, 2=don't remap at all.\r\n"
         "    /W##\t- Stretch to this width in pixels (slow!!)\r\n"
         "    /H##\t- Stretch to this height in pixels (slow!!)\r\n"
         "    /@  \t- Don't use MMX (even if supported by the CPU).\r\n"
         "    /D##\t- Display resolution: 1=640x400, 2=640x480, 3=800x600, 4=1024x768.\r\n"
         "    /V##\t- Video type: 1=320x240, 2=320x200, 3=Standard, 4=DIBSection.\r\n"
         "        \t  Add 128 for interlaced, 256 for smoothing, or 384 for no DirectDraw.";
}

void WendPlayShowHelp(void) {
  // The terminal gets plain line ends; the box the text as it stands.
  PlayerHelp(WendPlayHelpText(), WendPlayHelpTitle());
}

// ---------------------------------------------------------------- switches
static int Take(char* line, char letter, PlayerSwitchForm form, int32_t* a) {
  // The switch's second value is taken into b and dropped.
  int32_t b = 0;
  return PlayerTakeSwitch(line, letter, form, a, &b);
}

static int Flag(char* line, char letter) {
  int32_t a;
  return Take(line, letter, PLAYER_SW_FLAG, &a) != 0;
}

// The /V value as display flags: the type, and the modifiers.
static uint32_t VideoType(int32_t v, int doubleBuffer) {
  // Indexed by the type in the low 7 bits of /V: 0 chooses automatically, and 1-4 follow the
  // help's list.
  static const uint8_t kTypes[5] = {WENDPLY_TYPE_AUTO, WENDPLY_TYPE_FULL240, WENDPLY_TYPE_FULL200,
                                    WENDPLY_TYPE_DIBS, WENDPLY_TYPE_SECTION};
  uint32_t t = (uint32_t)(v & 127);
  uint32_t flags = t <= 4 ? kTypes[t] : (uint32_t)WENDPLY_TYPE_MASK;  // unknown types open nothing
  // Type 2 (320x200) without /B is opened as WENDPLY_TYPE_DIRECT200 instead.
  if (t == 2 && !doubleBuffer) flags = WENDPLY_TYPE_DIRECT200;
  // Only one modifier is kept: both bits (384) mean no acceleration, otherwise 128 means
  // interlaced and 256 means smoothing; e.g. /V387 gives kTypes[3], WENDPLY_TYPE_DIBS, with
  // WENDPLY_NO_ACCEL.
  if ((v & 384) == 384)
    flags |= WENDPLY_NO_ACCEL;
  else if (v & 128)
    flags |= WENDPLY_INTERLACED;
  else if (v & 256)
    flags |= WENDPLY_SMOOTH;
  return flags;
}

int WendPlayParse(WendPlayState* st, const char* stored, const char* cmdline) {
  WendSwitches& s = st->sw;
  // Every call starts from the defaults; -1 in x, y, extraBytes and rate means the switch was not
  // given.
  s = WendSwitches{};
  s.x = s.y = -1;
  s.extraBytes = -1;
  s.loops = 1;
  s.rate = -1;
  s.openFlags = WEND_OPEN_TRACKS;
  char* line = st->line;
  int32_t a = 0;
  // The built-in area, the resource up to its "~", the command line.
  char resource[512];
  // The resource is taken up to its first ~ and at most 511 bytes, so the copy in resource always
  // ends with a 0.
  size_t n = strcspn(kResource, "~");
  if (n > sizeof resource - 1) n = sizeof resource - 1;
  memcpy(resource, kResource, n);
  resource[n] = 0;
  // The line is joined in order: the built-in area, then the resource, then the real command line
  // appended last.
  PlayerCommandLine(line, PLAYER_LINE, stored, resource);
  PlayerAppend(line, cmdline ? cmdline : "", PLAYER_LINE);
  if (Take(line, '#', PLAYER_SW_NUMBER, &a)) s.controller = a;
  KorSwitchCancel(line, &kPlayerSwitchRules);
  // /! appends the profile's WendQuickPlay entry after KorSwitchCancel has run; the switches in it
  // are then taken by the steps below like any others.
  if (Flag(line, '!')) {
    char ini[257];
    PlatProfileString("KOR Video Tools", "WendQuickPlay", "", ini, sizeof ini);
    PlayerAppend(line, ini, PLAYER_LINE);
    s.quick = 1;
  }
  if (Flag(line, 'P')) s.openFlags |= WEND_OPEN_PRELOAD;
  // Take returns 2 for the bare flag: /L alone sets loops to 0, which the help calls infinite, and
  // /F alone sets rate 0, which the help calls fast.
  int r = Take(line, 'L', PLAYER_SW_NUMBER_OR_FLAG, &a);
  if (r) s.loops = r == 2 ? 0 : a;
  r = Take(line, 'F', PLAYER_SW_NUMBER_OR_FLAG, &a);
  if (r) s.rate = r == 2 ? 0 : a;
  if (s.rate != -1) s.openFlags |= WEND_OPEN_RATE;
  // /T replaces the default WEND_OPEN_TRACKS with its low 7 bits moved up to bit 13; e.g. /T5
  // gives 5 << 13 = 0xA000.
  if (Take(line, 'T', PLAYER_SW_NUMBER, &a)) s.openFlags = (s.openFlags & ~WEND_OPEN_TRACKS) | ((uint32_t)a & 127) << 13;
  if (Flag(line, 'S')) s.summary = 1;
  if (Take(line, 'X', PLAYER_SW_NUMBER, &a)) s.x = a;
  if (Take(line, 'Y', PLAYER_SW_NUMBER, &a)) s.y = a;
  if (Flag(line, 'B')) s.displayFlags |= WENDPLY_DOUBLE_BUFFER;
  // /M0 stores a read speed of 0 but leaves simulation off.
  if (Take(line, 'M', PLAYER_SW_NUMBER, &a)) {
    s.readSpeed = a;
    if (a) s.openFlags |= WEND_OPEN_SIMULATE;
  }
  if (Take(line, 'E', PLAYER_SW_NUMBER, &a)) s.extraBytes = a;
  if (Flag(line, 'G')) s.openFlags |= WEND_OPEN_FILL;
  if (Take(line, 'U', PLAYER_SW_NUMBER, &a)) s.controls = a;
  if (Flag(line, 'N')) s.openFlags |= WEND_OPEN_NOSKIP;
  if (Flag(line, 'C')) s.displayFlags |= WENDPLY_KEEP;
  if (Flag(line, 'O')) s.soundOnly = 1;
  if (Flag(line, 'K')) s.differences = 1;
  // /A1 to /A3 put the table's bit in place of the WEND_OPEN_NOSCALE bits; 0, negative values and
  // 4-254 clear those bits, and 255 or more leaves them as they were.
  if (Take(line, 'A', PLAYER_SW_NUMBER, &a)) {
    static const uint32_t kScale[4] = {0, WEND_OPEN_INTERLACE, WEND_OPEN_DOUBLE, WEND_OPEN_NOSCALE};
    if (a >= 1 && a <= 3)
      s.openFlags = (s.openFlags & ~WEND_OPEN_NOSCALE) | kScale[a];
    else if (a < 255)
      s.openFlags &= ~WEND_OPEN_NOSCALE;
  }
  if (Flag(line, 'Z')) s.directSound = 1;
  if (Flag(line, 'Q')) s.captionCounter = 1;
  if (Take(line, 'I', PLAYER_SW_NUMBER, &a)) s.windowStyle = a;
  if (Flag(line, 'J')) s.noFocusPause = 1;
  if (Take(line, 'R', PLAYER_SW_NUMBER, &a)) s.remap = a;
  if (Take(line, 'W', PLAYER_SW_NUMBER, &a)) s.stretchWidth = a;
  if (Take(line, 'H', PLAYER_SW_NUMBER, &a)) s.stretchHeight = a;
  if (Flag(line, '@')) s.noMMX = 1;
  // A /D outside 1-4 stores 0.
  if (Take(line, 'D', PLAYER_SW_NUMBER, &a)) s.resolution = a >= 1 && a <= 4 ? a : 0;
  // /B is taken before this, so VideoType can see it; without /V the automatic type is used with
  // no modifier.
  if (Take(line, 'V', PLAYER_SW_NUMBER, &a)) s.displayFlags |= VideoType(a, (s.displayFlags & WENDPLY_DOUBLE_BUFFER) != 0);
  else s.displayFlags |= VideoType(0, 0);
  // Sound-only playback keeps the other display flags but always uses the DIBS type.
  if (s.soundOnly) s.displayFlags = (s.displayFlags & ~(uint32_t)WENDPLY_TYPE_MASK) | WENDPLY_TYPE_DIBS;
  // Anything left that looks like a switch was unknown, repeated or in the
  // wrong form.
  if (KorSwitchNext(line, 0, &kPlayerSwitchRules) >= 0) return 0;
  // Returns 1 only when some text is left once every switch is gone; an empty line returns 0.
  return !PlayerLineEmpty(line);
}
