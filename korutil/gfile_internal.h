// GFile's private state and the table of input kinds behind GFileOpen.
#pragma once

#include <stdint.h>

#include "korutil/image.h"
#include "korutil/korutil.h"
#include "korutil/namesource.h"

enum { GK_OPENED = 1, GK_NOT_MINE = 0, GK_FAILED = -1 };
enum { GFILE_LAST_DEFAULT = 16777215, GFILE_FPP_DEFAULT = 65536, GFILE_FPP_FIXED = 32000 };

struct GState;

// One input kind. open fills the source fields of the record (input size,
// depth, rate, total frames, has-sound) and returns GK_*; read leaves the
// source frame `index` (0-based, never below the last one read) in src,
// srcPitch (bytes, negative for bottom-up rows), frameDepth and the input
// palette; false when it could not (the frame stays as it was).
struct GKind {
  int32_t kind;
  const char* typeName;
  const char* ext;  // default extension, or null
  int (*open)(GState* g, const char* name);
  bool (*read)(GState* g, uint32_t index);
  void (*reset)(GState* g);
  void (*close)(GState* g);
};

struct GState {
  GFile pub;
  const GKind* kindOps;
  KORCallback callback;
  char action[64];
  // Arguments kept for list members and the palette analysis.
  int32_t mode;
  int32_t argPlayNum, argPlayDen, argOutNum, argOutDen;
  int32_t argX, argY, argWidth, argHeight, argFirst, argLast;
  // Palette parameters and state.
  int32_t paletteMode, framesPerPalette, paletteFirst, paletteSize, shift, systemColours;
  int32_t alternate;         // the next palette uses the shifted window
  int32_t framesLeft;        // further frames on the current palette
  int32_t analysisDone;      // the analysing source reached the end
  GFile* analyser;
  char paletteFile[KOR_NAME_SIZE];
  char reopen[KOR_NAME_SIZE];  // the name the analysis opens (when not pub.name)
  int32_t curFirst, curSize;   // the palette window in use
  int32_t outPaletteChanged;   // frames read by the last GFileGet changed the palette
  int32_t held;                // the analyser's frame is read but not yet analysed
  int32_t ended;               // the source's data ran out before its frame count
  uint8_t* remap;            // 256 entries
  int32_t remapValid;
  uint16_t* cache;           // colour cache, 262144 entries
  int32_t paletteChanged;    // a frame read since the last output changed the palette
  // Staging.
  int32_t staging;
  uint8_t* stage;
  int32_t stagePitch;
  // The current source frame.
  const uint8_t* src;
  int32_t srcPitch;
  uint32_t first;            // first frame of the range, 0-based
  int32_t reading;           // frames are being skipped for the first read
  // Per kind.
  void* handle;              // FLIC reader, Vorn handle, ...
  uint8_t* buffer;           // a decoded frame
  uint32_t bufferBytes;
  uint32_t position;         // frames the kind has decoded (sequential kinds)
  int32_t fd;                // player program descriptor or -1
  uint32_t offset;           // movie offset in a player program
  KORImage image;
  KORFile* file;             // raw frames
  uint32_t rawFrame;         // raw: 0-based index of the next frame in the file
  void* extra;               // kind-specific record
  // Lists.
  KORNameSource names;
  int32_t isList;
  GFile* member;
  int32_t memberFramesLeft;
  uint32_t listSkipped;      // frames of the range already skipped
};

static inline GState* GSt(GFile* g) { return (GState*)g; }

// Reports at a level through the callback (if any); returns its answer.
int32_t GReport(GState* g, int32_t level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// "Skipping frame %li..." for source frame index (0-based).
void GReportSkip(GState* g, uint32_t index, bool firstReport);
// A fraction from a rate value: negative v is 100000/(-v) frames per
// second, any other 1000/v (0: 15 frames per second).
void GRateFromValue(int32_t v, int32_t* num, int32_t* den);
// name plus ext into out (KOR_NAME_SIZE) when name has no extension; false
// when it would not fit.
bool GWithExt(const char* name, const char* ext, char* out);
// The source's data ran out (a file cut short): the frames read so far are
// all there are, and the current output frame is the last.
void GSourceEnded(GState* g);
// Ensures g->buffer holds bytes; false when memory runs out.
bool GBuffer(GState* g, uint32_t bytes);

// Places the window on the current source size (inWidth, inHeight).
void GWindow(GState* g);
// The row converters and staging of gfile_convert.cpp.
bool GStage(GState* g);
void GConvert(GState* g);
// Palette choice for 8-bit output (palette.cpp); false when cancelled or
// the palette file cannot be opened.
bool GChoosePalette(GState* g);

// A Wender file on g->fd at g->offset (a player program's movie): GK_*;
// when opened, g->kindOps becomes the Wender kind.
int GWenderOpenProgram(GState* g);

extern const GKind GKindFlic, GKindWender, GKindVorn, GKindProgram, GKindY4m, GKindAviMovie,
    GKindQtMovie, GKindWebm, GKindRaw, GKindSoundWav, GKindSoundAny, GKindList;
// Still images, one entry per format (gfile_image.cpp).
const GKind* GKindImage(int32_t kind);
