// SFile sources of kind 2: a sound track of a Wender file, its chunks
// decoded frame by frame in order.
#include <stdio.h>
#include <string.h>

#include "korutil/sfile.h"
#include "wender/wender.h"

// The decoded buffer starts at the header's largest chunk (at least
// kLeastDecoded) and grows for a larger chunk up to kMostDecoded: coded
// silence is small whatever its length, so only this bound keeps a damaged
// size from taking all memory (64 MB is minutes of sound for one frame).
static const uint32_t kLeastDecoded = 65536, kMostDecoded = 64u << 20;

static Wend* W(const SFile* s) { return (Wend*)s->wend; }


static void Report(SFile* s, const char* fmt, uint32_t frame, uint32_t value = 0) {
  char text[400];
  snprintf(text, sizeof text, fmt, frame, s->name, value);
  SFileError(s, text);
}

static bool HasSound(const WendHeader& h, uint32_t t) { return h.soundMax[t] && WendTrackUsable(h.track[t]); }

// Opens the file again at frame 0 with a fresh decoder (the transform
// decoder's state starts anew); false when either cannot be opened.
static bool Restart(SFile* s) {
  WendClose(W(s));
  WendSoundDecoderClose((WendSoundDecoder*)s->audio);
  s->audio = nullptr;
  s->wend = WendOpen(s->name, 0, -1);
  if (s->wend) s->audio = WendSoundDecoderOpen(W(s)->header.track[s->track]);
  s->frame = 0;
  s->decodedRead = s->decodedFill = 0;
  return s->audio != nullptr;
}

// The decoded bytes of the track over the whole file (frames that cannot
// be read end the sum).
static uint64_t TrackBytes(Wend* w, uint32_t t) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < w->header.frames; i++) {
    if (i) WendAdvance(w);
    if (w->readError) break;
    const uint32_t n = WendSoundChunkSize(w, (int32_t)t);
    sum += n < kMostDecoded ? n : kMostDecoded;
  }
  return sum;
}

static int OpenWender(SFile* s, int32_t track, int32_t, int32_t) {
  s->wend = WendOpen(s->name, 0, -1);
  if (!s->wend) {
    if (!WendIsWenderFile(s->name)) return SFILE_NOT_MINE;
    char text[400];
    snprintf(text, sizeof text, "%s cannot be read as a Wender file: %s.", s->name, WendLastError());
    SFileError(s, text);
    return SFILE_FAILED;
  }
  const WendHeader h = W(s)->header;
  uint32_t chosen = WEND_TRACKS;
  if (track > 0) {
    const uint32_t t = track > WEND_TRACKS ? WEND_TRACKS - 1 : (uint32_t)track - 1;
    if (!HasSound(h, t)) {
      SFileError(s, "No sound found in the specified Wender track.");
      return SFILE_FAILED;
    }
    chosen = t;
  } else {
    for (uint32_t t = 0; t < WEND_TRACKS && chosen == WEND_TRACKS; t++)
      if (HasSound(h, t)) chosen = t;
    if (chosen == WEND_TRACKS) {
      SFileError(s, "No sound found in the Wender file.");
      return SFILE_FAILED;
    }
    strcpy(s->type, "Wender");
  }
  const uint32_t d = h.track[chosen];
  s->track = chosen;
  s->inRate = d & WEND_TRACK_RATE_MASK;
  s->inBits = d & WEND_TRACK_16BIT ? 16 : 8;
  s->inChannels = d & WEND_TRACK_STEREO ? 2 : 1;
  s->inBlock = s->inBits / 8 * s->inChannels;
  s->framePeriod10us = W(s)->period;
  // Coded sound lasts as long as the pictures; raw chunks (and the sound of
  // a file without a rate) are counted.
  uint64_t total;
  if ((d & WEND_TRACK_COMPRESSED) && s->framePeriod10us) {
    const unsigned __int128 bytes = (unsigned __int128)h.frames * s->framePeriod10us * s->inRate * s->inBlock / 100000;
    total = bytes > 0xFFFFFFFCu ? 0xFFFFFFFCu : (uint64_t)bytes & ~(uint64_t)3;
  } else {
    total = TrackBytes(W(s), chosen);
    if (!Restart(s)) {
      SFileError(s, "Error opening the audio input file.");
      return SFILE_FAILED;
    }
  }
  if (total > 0xFFFFFFFCu) total = 0xFFFFFFFCu;
  s->total = (uint32_t)total / s->inBlock * s->inBlock;
  if (!s->audio) s->audio = WendSoundDecoderOpen(d);
  uint32_t size = h.soundMax[chosen];
  size = size < kLeastDecoded ? kLeastDecoded : size > kMostDecoded ? kMostDecoded : size;
  s->decoded = (uint8_t*)kormalloc((int32_t)size);
  if (!s->audio || !s->decoded) {
    SFileError(s, "Out of memory");
    return SFILE_FAILED;
  }
  s->decodedSize = size;
  s->frame = 0;
  return SFILE_OPENED;
}

// Decodes the next frame's chunk of the track; false after the last frame
// or when a frame cannot be read (reported).
static bool NextChunk(SFile* s) {
  Wend* w = W(s);
  if (!w || s->frame >= w->header.frames) return false;
  if (s->frame) WendAdvance(w);
  s->frame++;
  s->decodedRead = s->decodedFill = 0;
  const uint32_t frames = w->header.frames;
  if (w->readError) {
    Report(s, "Frame %u of %s cannot be read (the file is truncated or damaged).", s->frame);
    s->frame = frames;
    return false;
  }
  const uint32_t n = WendSoundChunkSize(w, (int32_t)s->track);
  if (n > kMostDecoded) {
    Report(s, "The sound of frame %u of %s claims %u bytes.", s->frame, n);
    s->frame = frames;
    return false;
  }
  if (n > s->decodedSize) {
    uint8_t* more = (uint8_t*)kormalloc((int32_t)n);
    if (!more) {
      SFileError(s, "Out of memory");
      s->frame = frames;
      return false;
    }
    korfree(s->decoded);
    s->decoded = more;
    s->decodedSize = n;
  }
  int32_t damaged = 0;
  if (n) s->decodedFill = WendSoundDecode((WendSoundDecoder*)s->audio, w, (int32_t)s->track, s->decoded, n, &damaged);
  // What decoded of a damaged chunk is kept; later frames go on.
  if ((damaged || s->decodedFill != n) && !s->damagedChunks++)
    Report(s, "The sound of frame %u of %s is damaged.", s->frame);
  return true;
}

static uint32_t ReadWender(SFile* s, uint8_t* dst, uint32_t bytes) { return SFileFromDecoded(s, dst, bytes, NextChunk); }

static void ResetWender(SFile* s) {
  if (!Restart(s)) {
    SFileError(s, "Error opening the audio input file.");
    WendClose(W(s));
    s->wend = nullptr;
  }
}

static void SkipWender(SFile* s, uint32_t bytes) { s->drop += bytes; }

static void CloseWender(SFile* s) {
  WendSoundDecoderClose((WendSoundDecoder*)s->audio);
  WendClose(W(s));
  korfree(s->decoded);
  s->audio = s->wend = nullptr;
  s->decoded = nullptr;
}

const SFileKind SFileWender = {SFILE_WENDER, OpenWender, ReadWender, ResetWender, CloseWender, SkipWender};
