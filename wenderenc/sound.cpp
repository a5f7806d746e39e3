// Sound chunks of every frame, made before the video passes so that the
// data rate control knows them: each frame asks each track for the sound of
// its own time span. With several tracks a frame carries a chunk of every
// track or of none (a decoder moves no track's sound in a frame that lacks
// the chunk of its first open track); requests wait for the next frame
// until all tracks can give a chunk, and at the last frame a transform-coded
// track that is ahead codes one block more.
#include <stdio.h>
#include <string.h>

#include "wenderenc/session.h"

namespace {

// Sound the track can still be asked for.
uint64_t Left(const CSFile* c) {
  if (c->loopAll) return UINT64_MAX;
  if (c->transform) return (uint64_t)c->leadIn + c->pass - c->asked;
  return (uint64_t)c->leadInLeft + c->passLeft;
}

// Whether a request of `bytes` makes the track write a chunk.
bool GivesChunk(const CSFile* c, uint64_t bytes) {
  const uint64_t left = Left(c);
  if (bytes > left) bytes = left;
  if (c->storeRaw) return !left || c->carry + bytes >= 4;
  if (c->transform) return (!left && c->owed <= 0) || c->owed + (int64_t)bytes > 0;
  return !left || bytes >= c->block;  // a track that has ended is no reason to wait
}

}  // namespace

bool WmkMakeSound(WendMake* m) {
  const bool ring = m->flags & WENDMAKE_RING;
  m->out.assign(m->frames + (ring ? 1 : 0), WmkFrameOut{});
  uint32_t tracks = 0;
  for (CSFile* c : m->sound) tracks += c != nullptr;
  if (!tracks) return true;
  if (!m->period) {
    WmkError(m, "Sound needs a frame rate: an untimed Wender file cannot carry it.");
    return false;
  }
  m->soundSpool = nullptr;
  {
    char dir[KOR_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", m->name);
    for (uint32_t attempt = 0; attempt < 64 && !m->soundSpool; attempt++) {
      char* slash = strrchr(dir, '/');
      const char* folder = slash ? (slash == dir ? "/" : (*slash = 0, dir)) : ".";
      if (!GetTempName(m->soundSpoolName, folder, "~WDS", (uint32_t)(uintptr_t)m * 31u + attempt)) break;
      m->soundSpool = KORFileCreateWithRead(1 << 18, m->soundSpoolName);
    }
  }
  if (!m->soundSpool) {
    WmkError(m, "Couldn't create a temporary file for the sound beside the output.");
    return false;
  }
  for (CSFile* c : m->sound)
    if (c) CSFileSetOutput(c, m->soundSpool);

  uint64_t pending[WMK_TRACKS] = {}, done[WMK_TRACKS] = {};
  for (uint32_t k = 0; k < m->frames; k++) {
    bool ready = true;
    for (uint32_t t = 0; t < WMK_TRACKS; t++) {
      const CSFile* c = m->sound[t];
      if (!c) continue;
      // Sample frames due by the end of frame k.
      const uint64_t due = (uint64_t)c->rate * (k + 1) * m->period / 100000;
      pending[t] += (due - done[t]) * c->block;
      done[t] = due;
      ready = ready && GivesChunk(c, pending[t]);
    }
    if (tracks > 1 && !ready) {
      if (k + 1 < m->frames) continue;
      // The last frame cannot wait: a transform-coded track that is ahead
      // codes one block more.
      for (uint32_t t = 0; t < WMK_TRACKS; t++) {
        const CSFile* c = m->sound[t];
        if (c && c->transform && !GivesChunk(c, pending[t])) pending[t] = (uint64_t)(-c->owed) + c->block;
      }
    }
    for (uint32_t t = 0; t < WMK_TRACKS; t++) {
      CSFile* c = m->sound[t];
      if (!c) continue;
      // The last raw chunk takes the few bytes a multiple of 4 leaves over.
      if (c->storeRaw && k + 1 == m->frames) pending[t] += (4 - (c->carry + pending[t]) % 4) % 4;
      const uint32_t at = KORFileGetPos(m->soundSpool);
      const uint64_t ask = pending[t] < 0x40000000u ? pending[t] : 0x40000000u;
      pending[t] -= ask;
      const int32_t r = CSFilePut(c, (int32_t)ask);
      if (r < 0) {
        WmkError(m, "Couldn't compress the sound (out of memory).");
        return false;
      }
      if (r > 0) m->out[k].sound[t] = WmkChunk{at, (uint32_t)r, c->decoded};
    }
    if (WmkProgress(m, "Compressing sound for", k + 1, m->frames)) {
      m->failed = 1;
      return false;
    }
  }
  // The ring frame stands in for frame 0: the same sound.
  if (ring) {
    for (uint32_t t = 0; t < WMK_TRACKS; t++) m->out[m->frames].sound[t] = m->out[0].sound[t];
  }
  KORFileFlush(m->soundSpool, 0);
  if (m->soundSpool->write_failed) {
    WmkError(m, "Couldn't write the sound to its temporary file (the disk may be full).");
    return false;
  }
  return true;
}
