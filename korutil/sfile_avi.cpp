// SFile sources of kind 3: a PCM sound stream of an AVI file, read by
// whole blocks from its position.
#include <stdio.h>
#include <string.h>

#include "korutil/avi.h"
#include "korutil/sfile.h"

// Reports a non-null text at level 1, closes the movie and declines, so the next kind in the table
// is tried.
static int Refuse(SFile* s, const char* text) {
  if (s->callback && text) s->callback(text, 1);
  AviClose((AviFile*)s->movie);
  s->movie = nullptr;
  return SFILE_NOT_MINE;
}

static int OpenAvi(SFile* s, int32_t track, int32_t, int32_t) {
  KORAVIInit();
  AviFile* a = AviOpen(s->name, nullptr);
  if (!a) return SFILE_NOT_MINE;
  s->movie = a;
  // Track 0 and 1 are the first sound stream, n the n-th.
  const int stream = AviFindStream(a, FourCC("auds"), track > 1 ? (uint32_t)track - 1 : 0);
  if (stream < 0) return Refuse(s, nullptr);
  AviSound f;
  // A sound stream whose format cannot be read fails outright, and no other kind is tried.
  if (!AviSoundFormat(a, stream, &f, nullptr)) {
    SFileError(s, "Error reading AVI file.");
    return SFILE_FAILED;
  }
  char text[320];
  if (f.tag != 1) {
    snprintf(text, sizeof text, "The sound in '%s' is not PCM (format %u).", s->name, f.tag);
    return Refuse(s, text);
  }
  // Sound alone must run at its own sample rate.
  const AviStream* st = &a->streams[stream];
  // Files with a picture size are not checked here.
  if (!a->width && !a->height && (!st->scale || st->rate / st->scale != f.rate)) return Refuse(s, nullptr);
  // The block must match the sample layout, so 16-bit stereo must have a block of 4.
  if ((f.bits != 8 && f.bits != 16) || (f.channels != 1 && f.channels != 2) || f.block != f.bits / 8 * f.channels ||
      !f.rate || f.rate > 1000000) {
    snprintf(text, sizeof text, "The sound in '%s' (%u channels of %u bits) cannot be read; only 8- and 16-bit mono and stereo.",
             s->name, f.channels, f.bits);
    return Refuse(s, text);
  }
  if (a->warning[0] && s->callback) s->callback(a->warning, 1);  // what could not be read
  strcpy(s->type, "AVI");
  s->movieStream = stream;
  s->inRate = f.rate;
  s->inBits = f.bits;
  s->inChannels = f.channels;
  s->inBlock = f.block;
  const uint64_t total = (uint64_t)f.length * f.block;
  // Capped below 2^32 while staying a multiple of the block: a block of 4 gives 0xFFFFFFF0.
  s->total = total > 0xFFFFFFF0u ? 0xFFFFFFF0u / f.block * f.block : (uint32_t)total;
  const int video = AviFindStream(a, FourCC("vids"), 0);
  if (video >= 0 && a->streams[video].rate)
    s->framePeriod10us = (uint32_t)(100000ull * a->streams[video].scale / a->streams[video].rate);
  s->movieStart = s->moviePos = 0;
  return SFILE_OPENED;
}

static uint32_t ReadAvi(SFile* s, uint8_t* dst, uint32_t bytes) {
  AviFile* a = (AviFile*)s->movie;
  AviSound f;
  if (!AviSoundFormat(a, s->movieStream, &f, nullptr)) return 0;
  // moviePos counts blocks, not bytes. Only whole blocks are requested, and the count is turned
  // back into bytes.
  const uint32_t got = AviSoundRead(a, s->movieStream, &f, s->moviePos, dst, bytes / s->inBlock);
  s->moviePos += got;
  return got * s->inBlock;
}

static void ResetAvi(SFile* s) { s->moviePos = s->movieStart; }

// movieStart accumulates, so repeated skips add up.
static void SkipAvi(SFile* s, uint32_t bytes) {
  s->movieStart += bytes / s->inBlock;
  s->moviePos = s->movieStart;
}

static void CloseAvi(SFile* s) {
  AviClose((AviFile*)s->movie);
  s->movie = nullptr;
}

const SFileKind SFileAvi = {SFILE_AVI, OpenAvi, ReadAvi, ResetAvi, CloseAvi, SkipAvi};
