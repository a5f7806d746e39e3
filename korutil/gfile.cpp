// GFile: opening any picture source, the range, window, staging and rates;
// one output frame per GFileGet; rewinding and closing.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "korutil/gfile_internal.h"

// Output frames are bounded so that the buffer's size fits 31 bits.
enum { kMostOutputSide = 16384 };

// GReport returns 0 when there is no callback, so callers never see a cancel in that case. Text
// longer than the 400-byte buffer is cut short by vsnprintf.
int32_t GReport(GState* g, int32_t level, const char* fmt, ...) {
  if (!g->callback) return 0;
  char text[400];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return g->callback(text, level);
}

// A source position converted to the output rate.
static int64_t ToOutput(const GState* g, int64_t n) {
  const GFile& p = g->pub;
  // Converts n from play-rate frames to out-rate frames, truncating. For example, with play 15/1,
  // out 30/1 and n = 10, the result is 10*30*1/(15*1) = 20. The 128-bit product keeps large counts
  // from overflowing.
  return (int64_t)((__int128)n * p.outRateNum * p.playRateDen / ((__int128)p.playRateNum * p.outRateDen));
}

void GReportSkip(GState* g, uint32_t index, bool firstReport) {
  // The message counts from 1 in output frames. The first skip of a run is reported at level 1 and
  // later skips at level 0.
  GReport(g, firstReport ? 1 : 0, "Skipping frame %li...", (long)(ToOutput(g, index) + 1));
}

void GRateFromValue(int32_t v, int32_t* num, int32_t* den) {
  // INT32_MIN has no positive negation, so INT32_MAX stands in for it. For example, v = 40 gives
  // 1000/40, which reduces to 25/1.
  if (v < 0) {
    *num = 100000;
    *den = v == INT32_MIN ? INT32_MAX : -v;
  } else if (v > 0) {
    *num = 1000;
    *den = v;
  } else {
    *num = 15;  // no rate in the file
    *den = 1;
  }
  GCDNums(num, den);
}

bool GWithExt(const char* name, const char* ext, char* out) {
  const size_t n = strlen(name);
  const bool add = ext && !HasExtension(name);
  // The total must stay below KOR_NAME_SIZE so that the terminator also fits.
  if (n + (add ? strlen(ext) : 0) >= KOR_NAME_SIZE) return false;
  memcpy(out, name, n + 1);
  if (add) strcat(out, ext);
  return true;
}

void GSourceEnded(GState* g) {
  g->ended = 1;
  g->pub.inputFinished = 1;
}

bool GBuffer(GState* g, uint32_t bytes) {
  // A buffer that is already large enough is kept, so the buffer only ever grows. A new one loses
  // the old contents and starts zeroed. A size of zero, or one of 0x7FFFFFE0 or more, leaves no
  // buffer and returns false.
  if (g->buffer && g->bufferBytes >= bytes) return true;
  korfree(g->buffer);
  g->buffer = bytes && bytes < 0x7FFFFFE0u ? (uint8_t*)kormalloc((int32_t)bytes) : nullptr;
  g->bufferBytes = g->buffer ? bytes : 0;
  if (g->buffer) memset(g->buffer, 0, bytes);
  return g->buffer != nullptr;
}

// The window against the current source size.
void GWindow(GState* g) {
  GFile& p = g->pub;
  // A negative offset shifts the picture right or down inside the output and leaves a margin. For
  // example, x = -10, width 100 and inWidth 50 give srcX 0, dstX 10, copyWidth min(90, 50) = 50
  // and marginRight 40. With x = 30 instead, the result is srcX 30, dstX 0, copyWidth 20 and
  // marginRight 80.
  const int64_t x = g->argX, y = g->argY;
  p.offX = g->argX;
  p.offY = g->argY;
  p.srcX = x > 0 ? (int32_t)x : 0;
  p.srcY = y > 0 ? (int32_t)y : 0;
  p.dstX = x < 0 ? (int32_t)(-x > p.width ? p.width : -x) : 0;
  p.dstY = y < 0 ? (int32_t)(-y > p.height ? p.height : -y) : 0;
  int64_t w = (x + p.width < p.inWidth ? x + p.width : p.inWidth) - p.srcX;
  int64_t h = (y + p.height < p.inHeight ? y + p.height : p.inHeight) - p.srcY;
  // When the window lies wholly outside the source, nothing is copied and the whole row becomes
  // margin.
  if (w < 0 || p.srcX >= p.inWidth) w = 0;
  if (h < 0 || p.srcY >= p.inHeight) h = 0;
  if (w > p.width - p.dstX) w = p.width - p.dstX;
  if (h > p.height - p.dstY) h = p.height - p.dstY;
  p.copyWidth = (int32_t)w;
  p.copyHeight = (int32_t)h;
  p.marginRight = p.width - p.dstX - p.copyWidth;
  p.marginBottom = p.height - p.dstY - p.copyHeight;
}

static void FreeState(GState* g) {
  // The kind's close runs first, while its handle and buffers still exist. The nested analyser and
  // list member GFiles are then closed like any other GFile, and the state is zeroed before it is
  // freed.
  if (g->kindOps && g->kindOps->close) g->kindOps->close(g);
  GFileClose(g->analyser);
  GFileClose(g->member);
  KORNameClose(&g->names);
  KORImageFree(&g->image);
  korfree(g->pub.frame);
  korfree(g->stage);
  korfree(g->buffer);
  korfree(g->remap);
  korfree(g->cache);
  if (g->fd >= 0) close(g->fd);
  memset(g, 0, sizeof *g);
  korfree(g);
}

extern "C" void GFileClose(GFile* gf) {
  if (gf) FreeState(GSt(gf));
}

// The kinds in the order they are tried for one name.
static const GKind* const* Order(size_t* count) {
  static const GKind* kinds[32];
  static size_t n = 0;
  // The list is filled once, on the first call, and reused after that. Order matters because the
  // first kind whose open answers anything but GK_NOT_MINE wins. GKindSoundAny and GKindRaw come
  // last.
  if (!n) {
    const GKind* list[] = {&GKindSoundWav,          &GKindFlic,
                           &GKindWender,            &GKindVorn,
                           &GKindProgram,           &GKindY4m,
                           GKindImage(GFILE_BMP),   GKindImage(GFILE_PCX),
                           GKindImage(GFILE_PNG),   GKindImage(GFILE_TGA),
                           &GKindAviMovie,          &GKindQtMovie,
                           &GKindWebm,              GKindImage(GFILE_TIF),   GKindImage(GFILE_GIF),
                           GKindImage(GFILE_JPEG),  &GKindSoundAny,
                           &GKindRaw};
    for (const GKind* k : list) kinds[n++] = k;
  }
  *count = n;
  return kinds;
}

// A rate given as num/den (both positive), else the fallback; reduced.
static void ChooseRate(int32_t num, int32_t den, int32_t fallNum, int32_t fallDen, int32_t* outNum,
                       int32_t* outDen) {
  // A zero or negative part in either the numerator or the denominator selects the whole fallback.
  const bool given = num > 0 && den > 0;
  *outNum = given ? num : fallNum;
  *outDen = given ? den : fallDen;
  GCDNums(outNum, outDen);
}

static bool Exists(const char* name) { return access(name, F_OK) == 0; }

// Tries every kind on name; GK_OPENED, GK_FAILED or GK_NOT_MINE.
static int OpenKinds(GState* g, const char* name) {
  size_t count;
  const GKind* const* kinds = Order(&count);
  size_t i = 0;
  if (g->mode & GFILE_KEEPALPHA) {
    // QuickTime first; a name without an extension and without a ".mov"
    // file goes on with TIF.
    char mov[KOR_NAME_SIZE];
    g->kindOps = &GKindQtMovie;
    const int r = GKindQtMovie.open(g, name);
    // GK_FAILED ends the search just as GK_OPENED does. Only GK_NOT_MINE lets later kinds try.
    if (r != GK_NOT_MINE) return r;
    g->kindOps = nullptr;
    // Jumping i to the TIF entry means no kind listed before TIF in Order is tried. If the ".mov"
    // file exists, every kind except QuickTime is tried.
    if (!HasExtension(name) && (!GWithExt(name, ".mov", mov) || !Exists(mov))) {
      while (i < count && kinds[i]->kind != GFILE_TIF) i++;
    }
  }
  for (; i < count; i++) {
    if (kinds[i] == &GKindQtMovie && (g->mode & GFILE_KEEPALPHA)) continue;  // tried already
    // kindOps is set before open so that, if open fails part-way, FreeState calls this kind's
    // close.
    g->kindOps = kinds[i];
    const int r = kinds[i]->open(g, name);
    if (r != GK_NOT_MINE) return r;
    g->kindOps = nullptr;
  }
  return GK_NOT_MINE;
}

extern "C" GFile* GFileOpen(const char* name, int32_t mode, int32_t playNum, int32_t playDen,
                            int32_t outNum, int32_t outDen, int32_t x, int32_t y, int32_t width,
                            int32_t height, int32_t first, int32_t last, int32_t paletteMode,
                            int32_t framesPerPalette, int32_t paletteFirst, int32_t paletteSize,
                            int32_t shift, int32_t systemColours, int32_t staging,
                            const char* paletteFile, const char* action, KORCallback callback) {
  GState* g = (GState*)kormalloc(sizeof(GState));
  if (!g) return nullptr;
  memset(g, 0, sizeof *g);
  // With fd at -1, FreeState does not close descriptor 0 for kinds that never open one.
  g->fd = -1;
  GFile& p = g->pub;
  g->callback = callback;
  g->mode = mode;
  p.trueColour = mode & GFILE_TRUECOLOUR;
  p.keepAlpha = (mode & GFILE_KEEPALPHA) != 0;
  g->argPlayNum = playNum;
  g->argPlayDen = playDen;
  g->argOutNum = outNum;
  g->argOutDen = outDen;
  g->argX = x;
  g->argY = y;
  g->argWidth = width > 0 ? width : 0;
  g->argHeight = height > 0 ? height : 0;
  g->argFirst = first;
  g->argLast = last;
  // Palette parameters: a range inside the 256 entries; the shift takes
  // at most half of it.
  if (paletteFirst < 0 || paletteFirst > 255) paletteFirst = 0;
  // For example, paletteFirst 10 with size 0 gives size 246. A shift of 200 is then limited to
  // (246+1)/2 = 123, and the stored size becomes 246 - 123 = 123.
  if (paletteSize <= 0 || paletteSize > 256 - paletteFirst) paletteSize = 256 - paletteFirst;
  if (shift < 0) shift = 0;
  if (shift > (paletteSize + 1) / 2) shift = (paletteSize + 1) / 2;
  g->paletteMode = paletteMode;
  g->framesPerPalette = framesPerPalette > 0 ? framesPerPalette : GFILE_FPP_DEFAULT;
  g->paletteFirst = paletteFirst;
  g->paletteSize = paletteSize - shift;
  g->shift = shift;
  g->systemColours = systemColours;
  g->staging = staging;
  if (paletteFile && *paletteFile) snprintf(g->paletteFile, sizeof g->paletteFile, "%s", paletteFile);
  snprintf(g->action, sizeof g->action, "%s", action ? action : "Processing");

  const char* shown = name ? name : "";
  char resolved[KOR_NAME_SIZE];
  int r = GK_NOT_MINE;
  // An empty name, a null name or one too long for KOR_NAME_SIZE leaves r at GK_NOT_MINE. That
  // ends in the error report below.
  if (name && *name && strlen(name) < KOR_NAME_SIZE) {
    KORNameStart(&g->names, nullptr, name);
    const int from = KORNameNext(&g->names, resolved);
    const char* ext = HasExtension(resolved);
    // When KORNameNext answers 2, the list kind opens the original name after the name source is
    // rewound. A resolved ".lst" name is opened as a file and becomes the name source.
    if (from == 2) {
      KORNameRewind(&g->names);
      g->kindOps = &GKindList;
      r = GKindList.open(g, name);
    } else if (from && ext && !strcasecmp(ext, ".lst")) {
      KORFile* list = KORFileOpen(4096, resolved, KORFILE_READ);
      if (list) {
        KORNameStart(&g->names, list, nullptr);
        g->kindOps = &GKindList;
        r = GKindList.open(g, resolved);
      }
    } else if (from) {
      r = OpenKinds(g, resolved);
    }
  }
  if (r != GK_OPENED) {
    // Only GK_NOT_MINE is reported here. A GK_FAILED result is freed without a message from this
    // function.
    if (r == GK_NOT_MINE) GReport(g, 2, "Error opening: %s", shown);
    FreeState(g);
    return nullptr;
  }
  p.kind = g->kindOps->kind;
  snprintf(p.type, sizeof p.type, "%s", g->kindOps->typeName);
  // A kind may already have stored a name, for example an image with its default extension added.
  // Otherwise the given name is used.
  if (!p.name[0]) snprintf(p.name, sizeof p.name, "%s", name);
  if (p.kind != GFILE_LIST && p.kind != GFILE_Y4M) p.fileSize = korfilesize(p.name);

  // Range.
  const int32_t total = p.totalFrames > 0 ? p.totalFrames : 1;
  int32_t f = first > 0 ? first : 1, l = last > 0 ? last : GFILE_LAST_DEFAULT;
  if (f > total) f = total;
  if (l > total) l = total;
  p.frames = (l > f ? l : f) - f + 1;
  g->first = (uint32_t)(f - 1);

  // Window.
  p.width = g->argWidth ? g->argWidth : p.inWidth;
  p.height = g->argHeight ? g->argHeight : p.inHeight;
  // The output size falls back to the source size. A zero size, or a side over 16384, fails the
  // open.
  if (p.width <= 0 || p.height <= 0 || p.width > kMostOutputSide || p.height > kMostOutputSide) {
    GReport(g, 2, "Error opening: %s", shown);
    FreeState(g);
    return nullptr;
  }
  // Rows are rounded up to a multiple of 4 pixels. For example, width 101 gives a pitch of 104
  // bytes, or 416 bytes in true colour.
  p.pitch = ((p.width + 3) & ~3) * (p.trueColour ? 4 : 1);
  GWindow(g);

  // Staging: 24-bit copies of every frame.
  if (p.trueColour || staging)
    g->staging = staging == 1;
  else
    g->staging = p.inDepth > 8 && p.frames > 9;

  // Rates.
  GCDNums(&p.inRateNum, &p.inRateDen);
  // A source without a usable rate is taken as 15 frames per second.
  if (p.inRateNum <= 0 || p.inRateDen <= 0) {
    p.inRateNum = 15;
    p.inRateDen = 1;
  }
  ChooseRate(playNum, playDen, p.inRateNum, p.inRateDen, &p.playRateNum, &p.playRateDen);
  ChooseRate(outNum, outDen, p.playRateNum, p.playRateDen, &p.outRateNum, &p.outRateDen);
  // For example, 100 frames played at 15/1 and output at 30/1 give 100*1*30/(1*15) = 200 output
  // frames. The result is clamped to the range 1 to INT32_MAX.
  const __int128 out = (__int128)p.frames * p.playRateDen * p.outRateNum / ((__int128)p.outRateDen * p.playRateNum);
  p.outFrames = out < 1 ? 1 : out > INT32_MAX ? INT32_MAX : (int32_t)out;
  // The period uses 100000 units per second, so 25/1 gives 4000. It is stored negated, the form
  // GRateFromValue reads as a negative value.
  const int64_t period = 100000LL * p.outRateDen / p.outRateNum;
  p.frameDuration = -(int32_t)(period > INT32_MAX ? INT32_MAX : period);
  p.depth = p.trueColour ? 32 : 8;
  return &p;
}

// One input frame of the range.
static void ReadInput(GState* g) {
  GFile& p = g->pub;
  // The index counts from the start of the range, not from the start of the file.
  const uint32_t index = g->first + (uint32_t)p.inFramesRead;
  p.inPaletteChanged = 0;
  const bool ok = g->kindOps->read(g, index);
  p.inFramesRead++;
  // A frame is counted, and the end is detected, even when its read fails. A failed read leaves
  // the previous frame in src.
  if (p.inFramesRead >= p.frames) p.inputFinished = 1;
  if (!ok) return;
  g->paletteChanged |= p.inPaletteChanged;
  // Staging turns every frame that is not already 24-bit into a 24-bit copy through GStage.
  if (g->staging && p.frameDepth != 24) GStage(g);
}

extern "C" uint8_t GFileGet(GFile* gf) {
  if (!gf) return 0;
  GState* g = GSt(gf);
  GFile& p = g->pub;
  if (g->callback) {
    // For example, with first = 0 and no frames read yet, the progress shows frame 1. A nonzero
    // low byte in the callback's answer cancels the call, and it returns 0.
    const long at = (long)ToOutput(g, (int64_t)g->first + p.inFramesRead) + 1;
    const long all = (long)ToOutput(g, (int64_t)g->first + p.frames);
    if (GReport(g, 0, "%s frame %li of %li...", g->action, at, all) & 0xFF) return 0;
  }
  g->paletteChanged = 0;
  // The first call always reads one frame. Later calls read up to the source frame that matches
  // this output frame. For example, at play 30 and out 15 with one output frame done, want =
  // 1*30/15 + 1 = 3, so a frame is dropped. At play 15 and out 30, want = 1, no read happens and
  // the frame repeats.
  if (!p.inFramesRead) {
    ReadInput(g);
  } else {
    const __int128 want = (__int128)p.outFramesDone * p.playRateNum * p.outRateDen /
                              ((__int128)p.playRateDen * p.outRateNum) + 1;
    while (!p.inputFinished && p.inFramesRead < want) ReadInput(g);
  }
  p.outFramesDone++;
  // When the source is cut short, the counts shrink to what was produced, so the caller sees this
  // as the last frame.
  if (g->ended) {
    p.frames = p.inFramesRead;
    p.outFrames = p.outFramesDone;
  }
  // The frame is allocated on the first call and zeroed, so the margins outside the copied window
  // stay zero.
  if (!p.frame) {
    const size_t bytes = (size_t)p.pitch * (size_t)((p.height + 3) & ~3);
    p.frame = (uint8_t*)kormalloc((int32_t)bytes);
    if (!p.frame) return 0;
    memset(p.frame, 0, bytes);
  }
  g->outPaletteChanged = g->paletteChanged;
  // Only 8-bit output needs a palette. When GChoosePalette fails, the call returns 0 before
  // anything is converted.
  if (!p.trueColour && !GChoosePalette(g)) return 0;
  // With no source frame, the conversion is skipped and the output keeps its earlier contents.
  if (g->src) GConvert(g);
  return 1;
}

extern "C" void GFileReset(GFile* gf) {
  if (!gf) return;
  GState* g = GSt(gf);
  GFile& p = g->pub;
  // After this, the next GFileGet reads the first frame of the range again. Closing the analyser
  // makes the palette analysis start over, and the kind's reset rewinds its own reader.
  p.inFramesRead = p.outFramesDone = 0;
  p.inputFinished = 0;
  p.inPaletteChanged = 0;
  memset(p.palette, 0, sizeof p.palette);
  memset(p.inPalette, 0, sizeof p.inPalette);
  if (p.frame) memset(p.frame, 0, (size_t)p.pitch * (size_t)((p.height + 3) & ~3));
  GFileClose(g->analyser);
  g->analyser = nullptr;
  g->analysisDone = 0;
  g->framesLeft = 0;
  g->alternate = 0;
  g->remapValid = 0;
  g->paletteChanged = 0;
  g->src = nullptr;
  g->ended = 0;
  if (g->kindOps && g->kindOps->reset) g->kindOps->reset(g);
}
