// SFile sources of kind 5: a sound track of a QuickTime or MP4 movie,
// through QTSFile.
#include <stdio.h>
#include <string.h>

#include "korutil/qt.h"
#include "korutil/sfile.h"

static int OpenQt(SFile* s, int32_t track, int32_t, int32_t) {
  char why[MOVIE_WHY_SIZE] = "";
  QTSFile* q = QTSFileOpenWhy(s->name, track, why);
  if (!q) {
    // Only a movie's own trouble is worth telling; other files just fail.
    QtMovie* m = QtOpen(s->name, nullptr);
    if (m && s->callback) {
      char text[MOVIE_WHY_SIZE + 160];
      snprintf(text, sizeof text, "'%s': %s", s->name, why);
      s->callback(text, 1);
    }
    QtClose(m);
    return SFILE_NOT_MINE;
  }
  s->movie = q;
  strcpy(s->type, "QuickTime");
  s->inRate = (uint32_t)q->rate;
  s->inBits = (uint32_t)q->bits;
  s->inChannels = (uint32_t)q->channels;
  s->inBlock = (uint32_t)q->blockBytes;
  s->total = q->totalBytes;
  // Frame period: movie duration / (video samples x time scale) seconds.
  if (q->frameBasis > 0) s->framePeriod10us = (uint32_t)((__int128)q->duration * 100000 / q->frameBasis);
  s->movieStart = 0;
  return SFILE_OPENED;
}

static uint32_t ReadQt(SFile* s, uint8_t* dst, uint32_t bytes) {
  const int32_t got = QTSFileGet((QTSFile*)s->movie, dst, (int32_t)(bytes > 0x7FFFFFF0u ? 0x7FFFFFF0u : bytes));
  return got > 0 ? (uint32_t)got : 0;
}

// The range starts movieStart sample frames into the track.
static void ResetQt(SFile* s) {
  QTSFile* q = (QTSFile*)s->movie;
  q->position = q->startSample + s->movieStart;
  q->timeLeft = q->duration - (int64_t)((uint64_t)s->movieStart * (uint32_t)q->timeScale / (uint32_t)q->rate);
  if (q->timeLeft < 0) q->timeLeft = 0;
  q->pendingBytes = 0;
}

static void SkipQt(SFile* s, uint32_t bytes) {
  s->movieStart = bytes / s->inBlock;
  ResetQt(s);
}

static void CloseQt(SFile* s) {
  QTSFileClose((QTSFile*)s->movie);
  s->movie = nullptr;
}

const SFileKind SFileQt = {SFILE_QT, OpenQt, ReadQt, ResetQt, CloseQt, SkipQt};
