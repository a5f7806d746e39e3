// Choosing the output palette of 8-bit GFile output: the source's own
// palette mapped into the palette window, or a palette computed over the
// frames ahead through a second, analysing GFile.
#include <stdio.h>
#include <string.h>

#include "korutil/gfile_internal.h"
#include "korutil/palette.h"

// Frames per palette from this many on keep one palette (no analysis
// unless asked for).
static bool NeedsComputed(const GState* g) {
  return g->paletteFile[0] || g->paletteMode || g->framesPerPalette < GFILE_FPP_FIXED ||
         g->pub.inDepth > 8 || g->pub.frameDepth > 8;
}

// Adds the picture part of the analyser's 32-bit frame to the histogram.
static void Count(const GFile* a, uint32_t* hist) {
  for (int32_t y = a->dstY; y < a->dstY + a->copyHeight; y++) {
    const uint8_t* row = a->frame + (size_t)y * (size_t)a->pitch + (size_t)a->dstX * 4;
    for (int32_t x = 0; x < a->copyWidth; x++, row += 4) hist[KORPaletteKey(row[2], row[1], row[0])]++;
  }
}

// Returns 0 on failure or cancel, 65536 once the input is used up, and otherwise the number of
// frames this palette covers (at least 1). The window is curFirst/curSize when set, else
// paletteFirst/paletteSize.
extern "C" int32_t GFileBestPalette(GFile* analyser, uint8_t* palette, const uint8_t* frame,
                                    int32_t width, int32_t height, int32_t pitch, int32_t x,
                                    int32_t y, int32_t marginRight, int32_t marginBottom) {
  if (!analyser || !palette) return 0;
  GState* a = GSt(analyser);
  GFile& p = a->pub;
  const int32_t first = a->curSize ? a->curFirst : a->paletteFirst;
  const int32_t size = a->curSize ? a->curSize : a->paletteSize;
  // Without a palette mode, a frames-per-palette below GFILE_FPP_FIXED or deep input, the
  // analyser's own input palette is used for one frame.
  if (!(a->paletteMode || a->framesPerPalette < GFILE_FPP_FIXED || p.inDepth > 8)) {
    // The source's own palette.
    if (!a->held && p.outFramesDone < p.outFrames && !GFileGet(analyser)) return 0;
    a->held = 0;
    // Only the window's entries are copied; the rest of palette keeps its bytes.
    memcpy(palette + 3 * first, p.inPalette + 3 * first, 3 * (size_t)size);
    if (a->systemColours == 1) KORPaletteSystemColours(palette);
    return p.outFramesDone >= p.outFrames ? 65536 : 1;
  }
  // One 32-bit count per 18-bit key: 262144 x 4 bytes.
  uint32_t* hist = (uint32_t*)kormalloc(KOR_KEYS * 4);
  if (!hist) return 0;
  memset(hist, 0, KOR_KEYS * 4);
  KORCallback callback = a->callback;
  // Restored below on both the cancel and the normal path.
  a->callback = nullptr;  // the progress lines are this loop's own
  int32_t n = 0;
  bool end = false, cancelled = false;
  while (n < a->framesPerPalette) {
    if (!a->held) {
      if (p.outFramesDone >= p.outFrames) {
        end = true;
        break;
      }
      if (callback) {
        char text[400];
        const long at = p.outFramesDone + 1, all = p.outFrames;
        snprintf(text, sizeof text, "%s frame %li of %li...", a->action, at, all);
        // The second argument is 1 only for the first report of an analysis; a nonzero answer
        // cancels.
        if (callback(text, n ? 0 : 1)) {
          cancelled = true;
          break;
        }
      }
      // A failed read is treated like a cancel, so the call returns 0.
      if (!GFileGet(analyser)) {
        cancelled = true;
        break;
      }
      // A new input palette starts the next analysis (palette mode 2).
      if (n && a->paletteMode == 2 && a->outPaletteChanged) {
        a->held = 1;
        break;
      }
    }
    a->held = 0;
    Count(&p, hist);
    n++;
  }
  a->callback = callback;
  if (cancelled) {
    korfree(hist);
    return 0;
  }
  // Input that ran out exactly at the last frame counted still reports the end.
  if (!a->held && p.outFramesDone >= p.outFrames) end = true;
  int32_t freeStart = 0, freeEnd = 0;
  if (a->systemColours != 2) {
    // System colours fill 0-9 and 246-255, and the window's overlap with them is kept out of the
    // cut: first 0 and size 256 give 10 and 10, leaving 236 colours.
    if (first < 10) freeStart = 10 - first;
    if (first + size > 246) freeEnd = first + size - 246;
    if (freeStart + freeEnd >= size) freeStart = freeEnd = 0;  // nothing would be left
    KORPaletteSystemColours(palette);
  }
  // Counts each index in the picture area of the current frame, so KORQuantise can keep heavily
  // used slots close to their colours.
  uint32_t usage[256] = {};
  if (frame)
    for (int32_t v = y; v < height - marginBottom; v++)
      for (int32_t u = x; u < width - marginRight; u++) usage[frame[(size_t)v * (size_t)pitch + u]]++;
  // A cancel inside the cut only yields fewer colours, so its result is not checked.
  KORQuantise(palette, hist, first, size, freeStart, freeEnd, frame ? usage : nullptr, callback);
  korfree(hist);
  // n is reported even when it is 0, as 1, so a finished analysis never reads as a failure.
  return end ? 65536 : (n ? n : 1);
}

// The analysing source: the palette file, or the input itself in true colour.
static GFile* OpenAnalyser(GState* g) {
  const bool file = g->paletteFile[0] != 0;
  // A palette file wins over the input; a reopen name wins over the input's own name.
  const char* name = file ? g->paletteFile : g->reopen[0] ? g->reopen : g->pub.name;
  GFile* a = file ? GFileOpen(name, GFILE_TRUECOLOUR, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, g->paletteMode,
                              g->framesPerPalette, g->paletteFirst, g->paletteSize + g->shift,
                              g->shift, g->systemColours, 2, nullptr, "Analyzing colors in", g->callback)
                  : GFileOpen(name, GFILE_TRUECOLOUR, g->argPlayNum, g->argPlayDen, g->argOutNum,
                              g->argOutDen, g->argX, g->argY, g->argWidth, g->argHeight, g->argFirst,
                              g->argLast, g->paletteMode, g->framesPerPalette, g->paletteFirst,
                              g->paletteSize + g->shift, g->shift, g->systemColours, 2, nullptr,
                              "Analyzing colors in", g->callback);
  if (!a) return nullptr;
  GState* s = GSt(a);
  // Its true-colour frames are always counted, whatever the source's depth.
  s->pub.inDepth = s->pub.inDepth > 8 ? s->pub.inDepth : 24;
  return a;
}

bool GChoosePalette(GState* g) {
  GFile& p = g->pub;
  // The 256-byte remap table is allocated once and reused by later calls.
  if (!g->remap) {
    g->remap = (uint8_t*)kormalloc(256);
    if (!g->remap) return false;
  }
  if (!NeedsComputed(g)) {
    // The source's palette; rows are copied when nothing has to move.
    if (g->remapValid && !g->paletteChanged) return true;
    memcpy(p.palette, p.inPalette, 768);
    if (g->systemColours == 1) KORPaletteSystemColours(p.palette);
    g->curFirst = g->paletteFirst;
    g->curSize = g->paletteSize;
    // remapValid 2 marks the identity case (whole palette, no system colours), where rows are
    // copied as they are.
    if (g->systemColours != 1 && g->paletteFirst == 0 && g->paletteSize == 256) {
      g->remapValid = 2;
    } else {
      KORPaletteRemap(g->remap, p.inPalette, p.palette, g->curFirst, g->curSize);
      g->remapValid = 1;
    }
    return true;
  }
  bool fresh = false;
  // Each call spends one of the frames the current palette still covers.
  if (g->framesLeft > 0) {
    g->framesLeft--;
  } else if (!g->analysisDone || !g->curSize) {
    if (!g->analyser) {
      g->analyser = OpenAnalyser(g);
      if (!g->analyser) {
        if (g->paletteFile[0]) GReport(g, 2, "Error opening palette graphics file.");
        return false;
      }
    }
    // Alternation: each new palette takes the other window.
    g->curFirst = g->paletteFirst + (g->shift && g->alternate ? g->shift : 0);
    g->curSize = g->paletteSize;
    if (g->shift) g->alternate ^= 1;
    GState* a = GSt(g->analyser);
    a->curFirst = g->curFirst;
    a->curSize = g->curSize;
    // Slot usage comes from the current frame only after more than one frame was output.
    const int32_t count = GFileBestPalette(g->analyser, p.palette, g->pub.outFramesDone > 1 ? p.frame : nullptr,
                                           p.width, p.height, p.pitch, p.dstX, p.dstY, p.marginRight,
                                           p.marginBottom);
    if (!count) return false;
    // The count includes the frame of this call.
    g->framesLeft = count - 1;
    // Only the end-of-input value 65536 exceeds 32768: the analyser is closed and the palette
    // kept.
    if (count > 32768) {
      GFileClose(g->analyser);
      g->analyser = nullptr;
      g->analysisDone = 1;
      g->framesLeft = INT32_MAX;
    }
    fresh = true;
  }
  if (p.inDepth > 8 || p.frameDepth > 8) {
    if (!g->cache) {
      g->cache = (uint16_t*)kormalloc(KOR_KEYS * 2);
      if (!g->cache) return false;
      fresh = true;
    }
    // Cached answers name entries of the old palette, so a new palette or a new cache starts all
    // unknown.
    if (fresh) memset(g->cache, 0, KOR_KEYS * 2);
  }
  // An 8-bit frame needs a real table (remapValid 1); the identity form 2 is replaced.
  if (p.frameDepth <= 8 && (fresh || g->paletteChanged || g->remapValid != 1)) {
    KORPaletteRemap(g->remap, p.inPalette, p.palette, g->curFirst, g->curSize);
    g->remapValid = 1;
  }
  return true;
}
