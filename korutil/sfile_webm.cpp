// SFile sources of kind 7: a Vorbis or Opus sound track of a WebM or
// Matroska file, through WebmSound.
#include <stdio.h>
#include <string.h>

#include "korutil/sfile.h"
#include "korutil/webm.h"

static int OpenWebm(SFile* s, int32_t track, int32_t, int32_t) {
  char why[MOVIE_WHY_SIZE] = "";
  WebmSound* w = WebmSoundOpen(s->name, track, why);
  if (!w) {
    // Only a WebM file's own trouble is worth telling; other files just
    // fail.
    if (s->callback && strcmp(why, "The file is not a WebM or Matroska file.") &&
        strcmp(why, "The file cannot be opened.")) {
      char text[MOVIE_WHY_SIZE + 160];
      snprintf(text, sizeof text, "'%s': %s", s->name, why);
      s->callback(text, 1);
    }
    return SFILE_NOT_MINE;
  }
  s->movie = w;
  strcpy(s->type, "WebM");
  s->inRate = w->rate;
  s->inBits = 16;
  s->inChannels = w->channels;
  s->inBlock = w->blockBytes;
  s->total = w->totalBytes;
  s->framePeriod10us = w->framePeriod10us;
  s->movieStart = 0;
  return SFILE_OPENED;
}

static uint32_t ReadWebm(SFile* s, uint8_t* dst, uint32_t bytes) {
  return WebmSoundRead((WebmSound*)s->movie, dst, bytes);
}

static void ResetWebm(SFile* s) { WebmSoundSeek((WebmSound*)s->movie, s->movieStart); }

static void SkipWebm(SFile* s, uint32_t bytes) {
  s->movieStart = bytes / s->inBlock;
  ResetWebm(s);
}

static void CloseWebm(SFile* s) {
  WebmSoundClose((WebmSound*)s->movie);
  s->movie = nullptr;
}

const SFileKind SFileWebm = {SFILE_WEBM, OpenWebm, ReadWebm, ResetWebm, CloseWebm, SkipWebm};
