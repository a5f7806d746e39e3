// SFile sources of kind 8: what libsndfile reads (AIFF, FLAC, Ogg Vorbis
// and Opus, and the WAV files the Wave kind leaves: other codings, more
// than two channels), as 16-bit samples. Of more than two channels the
// first two are kept. Mono and stereo integer or float PCM in WAV is the
// Wave kind's alone: when it refused such a file, its reason stands.
#include <sndfile.h>
#include <stdio.h>
#include <string.h>

#include "korutil/sfile.h"

namespace {

enum { kMostChannels = 64, kChunkFrames = 1024 };

struct Snd {
  SNDFILE* f;
  uint32_t channels;     // stored
  int16_t wide[kChunkFrames * kMostChannels];
};

const char* TypeOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG: return "Ogg";
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: return "Wave";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_W64: return "W64";
    case SF_FORMAT_CAF: return "CAF";
    default: return "Sound";
  }
}

int Open(SFile* s, int32_t, int32_t rawFlags, int32_t) {
  if (rawFlags) return SFILE_NOT_MINE;  // raw data is the WAV kind's
  if (!strcmp(s->name, "-")) return SFILE_NOT_MINE;  // standard input is the WAV kind's
  SF_INFO info;
  memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(s->name, SFM_READ, &info);
  if (!f) return SFILE_NOT_MINE;
  const int type = info.format & SF_FORMAT_TYPEMASK, sub = info.format & SF_FORMAT_SUBMASK;
  const bool pcm = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 ||
                   sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT ||
                   sub == SF_FORMAT_DOUBLE;
  if ((type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) && pcm && info.channels <= 2) {
    sf_close(f);
    return SFILE_NOT_MINE;
  }
  if (info.channels < 1 || info.channels > kMostChannels || info.samplerate < 1 || info.samplerate > 1000000 ||
      info.frames <= 0) {
    sf_close(f);
    return SFILE_NOT_MINE;
  }
  Snd* d = (Snd*)kormalloc(sizeof(Snd));
  if (!d) {
    sf_close(f);
    return SFILE_FAILED;
  }
  d->f = f;
  d->channels = (uint32_t)info.channels;
  // Floating-point sources: full scale is 1.0, louder samples are clipped.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  s->movie = d;
  snprintf(s->type, sizeof s->type, "%s", TypeOf(info.format));
  s->inRate = (uint32_t)info.samplerate;
  s->inBits = 16;
  s->inChannels = d->channels == 1 ? 1 : 2;
  s->inBlock = 2 * s->inChannels;
  const uint64_t total = (uint64_t)info.frames * s->inBlock;
  s->total = total > 0xFFFFFFF0u ? 0xFFFFFFF0u / s->inBlock * s->inBlock : (uint32_t)total;
  s->movieStart = 0;
  return SFILE_OPENED;
}

uint32_t Read(SFile* s, uint8_t* dst, uint32_t bytes) {
  Snd* d = (Snd*)s->movie;
  const uint32_t frames = bytes / s->inBlock;
  if (d->channels <= 2) {
    const sf_count_t got = sf_readf_short(d->f, (short*)dst, frames);
    return got > 0 ? (uint32_t)got * s->inBlock : 0;
  }
  int16_t* out = (int16_t*)dst;
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t want = frames - done < (uint32_t)kChunkFrames ? frames - done : (uint32_t)kChunkFrames;
    const sf_count_t got = sf_readf_short(d->f, d->wide, want);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; i++) {
      out[2 * (done + i)] = d->wide[i * d->channels];
      out[2 * (done + i) + 1] = d->wide[i * d->channels + 1];
    }
    done += (uint32_t)got;
  }
  return done * s->inBlock;
}

void Reset(SFile* s) { sf_seek(((Snd*)s->movie)->f, (sf_count_t)s->movieStart, SEEK_SET); }

void Skip(SFile* s, uint32_t bytes) {
  s->movieStart = bytes / s->inBlock;
  Reset(s);
}

void Close(SFile* s) {
  Snd* d = (Snd*)s->movie;
  if (!d) return;
  sf_close(d->f);
  korfree(d);
  s->movie = nullptr;
}

}  // namespace

const SFileKind SFileSndfile = {SFILE_SNDFILE, Open, Read, Reset, Close, Skip};
