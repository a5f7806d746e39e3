// GFile sources of kind 256: list files and "?" patterns. Each member is a
// GFile of its own; the list's frames are its members' frames in turn.
#include <stdio.h>
#include <string.h>

#include "korutil/gfile_internal.h"

// Lists may name lists, up to this depth (a list naming itself ends here).
enum { kMostNesting = 8 };
static thread_local int t_nesting;

static GFile* OpenMember(GState* g, const char* name, int32_t mode) {
  if (t_nesting >= kMostNesting) {
    GReport(g, 2, "%s: lists nested too deep", name);
    return nullptr;
  }
  t_nesting++;
  GFile* m = GFileOpen(name, mode, g->argPlayNum, g->argPlayDen, g->argOutNum, g->argOutDen, 0, 0, 0, 0,
                       g->names.first, g->names.last, 0, GFILE_FPP_DEFAULT, 0, 256, 0, 2, 2, nullptr, "",
                       g->callback);
  t_nesting--;
  return m;
}

static int Open(GState* g, const char* name) {
  GFile& p = g->pub;
  g->isList = 1;
  snprintf(p.name, sizeof p.name, "%s", name);
  GReport(g, 0, "Opening %s...", name);
  char member[KOR_NAME_SIZE];
  int64_t total = 0;
  uint64_t size = 0;
  bool firstMember = true;
  while (KORNameNext(&g->names, member)) {
    GFile* m = OpenMember(g, member, g->mode);
    if (!m) return GK_FAILED;
    if (m->width > p.inWidth) p.inWidth = m->width;
    if (m->height > p.inHeight) p.inHeight = m->height;
    if (m->inDepth > p.inDepth) p.inDepth = m->inDepth;
    if (firstMember) {
      p.inRateNum = m->outRateNum;
      p.inRateDen = m->outRateDen;
      firstMember = false;
    }
    p.hasSound |= m->hasSound;
    total += m->outFrames;
    size += m->fileSize;
    GFileClose(m);
    if (total > GFILE_LAST_DEFAULT) total = GFILE_LAST_DEFAULT;
  }
  if (!total) {
    GReport(g, 2, "No files in the list file.");
    return GK_FAILED;
  }
  KORNameRewind(&g->names);
  p.totalFrames = (int32_t)total;
  p.fileSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
  g->position = 0;
  return GK_OPENED;
}

// The next frame of the list into the current member; false at the end.
// Members that lie wholly before index are passed over unread.
static bool Consume(GState* g, uint32_t index) {
  for (;;) {
    if (g->member && g->memberFramesLeft > 0) break;
    // The frame in use goes with its member.
    if (g->member) g->src = nullptr;
    GFileClose(g->member);
    g->member = nullptr;
    char name[KOR_NAME_SIZE];
    if (!KORNameNext(&g->names, name)) return false;
    // Deep sources arrive in true colour; the list maps them once.
    GFile* m = OpenMember(g, name, g->mode | (g->pub.inDepth > 8 ? GFILE_TRUECOLOUR : 0));
    if (!m) return false;
    if (g->position + (uint32_t)m->outFrames <= index) {
      g->position += (uint32_t)m->outFrames;
      GFileClose(m);
      continue;
    }
    g->member = m;
    g->memberFramesLeft = m->outFrames;
    g->pub.inPaletteChanged = 1;  // a new member brings its own palette
  }
  if (!GFileGet(g->member)) return false;
  g->memberFramesLeft--;
  g->position++;
  return true;
}

static bool Read(GState* g, uint32_t index) {
  GFile& p = g->pub;
  bool firstSkip = true;
  while (g->position < index) {
    GReportSkip(g, g->position, firstSkip);
    firstSkip = false;
    if (!Consume(g, index)) {
      GSourceEnded(g);
      return false;
    }
  }
  if (!Consume(g, index)) {
    GSourceEnded(g);
    return false;
  }
  GFile* m = g->member;
  GState* ms = GSt(m);
  if (ms->outPaletteChanged) p.inPaletteChanged = 1;
  memcpy(p.inPalette, m->palette, 768);
  p.inWidth = m->width;
  p.inHeight = m->height;
  GWindow(g);
  g->src = m->frame;
  g->srcPitch = m->pitch;
  p.frameDepth = m->trueColour ? 32 : 8;
  p.frameDataSize = m->frameDataSize;
  return true;
}

static void Reset(GState* g) {
  g->src = nullptr;
  GFileClose(g->member);
  g->member = nullptr;
  g->memberFramesLeft = 0;
  g->position = 0;
  KORNameRewind(&g->names);
}

static void Close(GState* g) {
  GFileClose(g->member);
  g->member = nullptr;
}

const GKind GKindList = {GFILE_LIST, "List", nullptr, Open, Read, Reset, Close};
