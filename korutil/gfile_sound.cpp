// GFile sources of kind 512: sound files shown as blank 4 x 4 frames at
// 15 frames per second, so that sound can pass through a picture pipeline.
#include <stdio.h>
#include <string.h>

#include "korutil/gfile_internal.h"

static int OpenSound(GState* g, const char* name) {
  SFile* s = SFileOpen(name, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!s) return GK_NOT_MINE;
  GFile& p = g->pub;
  snprintf(p.name, sizeof p.name, "%s", s->name);
  const uint64_t bps = (uint64_t)s->inRate * s->inBlock;
  const uint64_t frames = bps ? (uint64_t)s->total * 15 / bps + 1 : 1;
  SFileClose(s);
  p.inWidth = p.inHeight = 4;
  p.inDepth = 8;
  p.hasSound = 1;
  p.totalFrames = frames > GFILE_LAST_DEFAULT ? GFILE_LAST_DEFAULT : (int32_t)frames;
  p.inRateNum = 15;
  p.inRateDen = 1;
  return GBuffer(g, 16) ? GK_OPENED : GK_FAILED;
}

// A RIFF WAVE file goes to the sound step at once.
static int OpenWav(GState* g, const char* name) {
  char n[KOR_NAME_SIZE];
  if (!GWithExt(name, ".wav", n)) return GK_NOT_MINE;
  KORFile* f = KORFileOpen(0, n, KORFILE_READ);
  if (!f) return GK_NOT_MINE;
  uint8_t h[12];
  const bool wave = KORFileGetNB(f, h, 12) == 12 && !memcmp(h, "RIFF", 4) && !memcmp(h + 8, "WAVE", 4);
  KORFileClose(f);
  return wave ? OpenSound(g, n) : GK_NOT_MINE;
}

static bool Read(GState* g, uint32_t) {
  GFile& p = g->pub;
  g->src = g->buffer;
  g->srcPitch = 4;
  p.frameDepth = 8;
  p.frameDataSize = 16;
  return true;
}

const GKind GKindSoundWav = {GFILE_SOUND, "Sound-only", ".wav", OpenWav, Read, nullptr, nullptr};
const GKind GKindSoundAny = {GFILE_SOUND, "Sound-only", nullptr, OpenSound, Read, nullptr, nullptr};
