// WebM / Matroska pictures (WebmFile) and sound (WebmSound).
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "common/rational.h"
#include "korutil/korutil.h"
#include "korutil/webm.h"

// ---------------------------------------------------------------- pictures
static const VdecCodec* VideoCodec(const WebmTrack* t) {
  // H.264 is added here on top of the VP8, VP9 and AV1 decoders that WebmVideoCodec gives.
  // WebmFileOpen hands it the track's codec private data.
  if (!strcmp(t->codec, "V_MPEG4/ISO/AVC")) return &VdecH264;
  return WebmVideoCodec(t);
}

static const char* CodingName(const char* codec) {
  static const struct {
    const char* id;
    const char* name;
  } kNames[] = {{"V_MPEGH/ISO/HEVC", "HEVC (H.265)"}, {"V_MPEG4/ISO/ASP", "MPEG-4 Visual"},
                {"V_MPEG2", "MPEG-2"},               {"V_THEORA", "Theora"},
                {"V_PRORES", "ProRes"},              {"A_AAC", "AAC"},
                {"A_AC3", "AC-3"},                   {"A_EAC3", "E-AC-3"},
                {"A_MPEG/L3", "MP3"},                {"A_FLAC", "FLAC"},
                {"A_DTS", "DTS"},                    {"A_TRUEHD", "TrueHD"}};
  // Matches by prefix, so longer ids that start with a listed id get that name. An id with no
  // match is returned as it stands.
  for (const auto& n : kNames)
    if (!strncmp(codec, n.id, strlen(n.id))) return n.name;
  return codec;
}

// Accepts null. The stepper is closed first because its track refers to the movie's file and frame
// arrays, which WebmClose frees.
void WebmFileClose(WebmFile* w) {
  if (!w) return;
  VdecStepperClose(&w->step);
  korfree(w->picture);
  korfree(w->shown);
  WebmClose(w->movie);
  memset(w, 0, sizeof *w);
  korfree(w);
}

static WebmFile* FailFile(WebmFile* w) {
  WebmFileClose(w);
  return nullptr;
}

WebmFile* WebmFileOpen(const char* name, char* why) {
  WebmMovie* m = WebmOpen(name, why);
  if (!m) return nullptr;
  WebmFile* w = (WebmFile*)kormalloc(sizeof(WebmFile));
  if (!w) {
    MovieWhy(why, "Out of memory");
    WebmClose(m);
    return nullptr;
  }
  memset(w, 0, sizeof *w);
  w->movie = m;
  // Pictures always come from the first video track.
  w->track = WebmFindTrack(m, 1, 0);
  if (w->track < 0) {
    MovieWhy(why, "The file has no video track.");
    return FailFile(w);
  }
  const WebmTrack* t = &m->tracks[w->track];
  const VdecCodec* codec = VideoCodec(t);
  if (!codec) {
    MovieWhy(why, "Video coded as %s cannot be read; convert it to y4m, or to AV1, VP9 or VP8, first.",
             CodingName(t->codec));
    return FailFile(w);
  }
  if (t->encoded) {
    MovieWhy(why, "The video frames are compressed or encrypted in the file and cannot be read.");
    return FailFile(w);
  }
  // Rejects pictures above 64 Mi pixels. At 4 bytes per pixel that is 256 MiB, which still fits
  // the int32 size passed to kormalloc. The parser already allows sides of up to 16384 (256 Mi
  // pixels), so this bound is tighter.
  if (!t->width || !t->height || (uint64_t)t->width * t->height > 64ull << 20) {
    MovieWhy(why, "The video picture size %u x %u cannot be read.", t->width, t->height);
    return FailFile(w);
  }
  if (!t->count) {
    MovieWhy(why, "The video track has no frames.");
    return FailFile(w);
  }
  w->width = (int32_t)t->width;
  w->height = (int32_t)t->height;
  w->depth = 32;
  w->pitch = w->width * 4;
  w->frames = (int32_t)t->count;
  const size_t bytes = (size_t)w->pitch * t->height;
  w->picture = (uint8_t*)kormalloc((int32_t)bytes);
  // count is at most 1 << 24, so 4 bytes each stays within int32.
  w->shown = (uint32_t*)kormalloc((int32_t)(t->count * 4ull));
  if (!w->picture || !w->shown) {
    MovieWhy(why, "Out of memory");
    return FailFile(w);
  }
  memset(w->picture, 0, bytes);
  // Sets the fourth byte of every pixel to 255, so the blank picture is opaque black.
  for (size_t k = 3; k < bytes; k += 4) w->picture[k] = 255;
  // shown lists frame indices by presentation time. The stable sort keeps stored order among equal
  // times. For example, times 0, 40, 20 give shown 0, 2, 1.
  for (uint32_t i = 0; i < t->count; i++) w->shown[i] = i;
  const int64_t* time = t->time;
  std::stable_sort(w->shown, w->shown + t->count, [time](uint32_t a, uint32_t b) { return time[a] < time[b]; });
  // The earliest presentation time, which all later times are measured from.
  w->start = time[w->shown[0]];
  w->length = WebmTrackLength(m, t);
  // When no length can be found, 25 frames per second is assumed: count × 1e9 / 25 ns.
  if (w->length <= 0) w->length = (int64_t)t->count * 1000000000 / 25;
  // Frames per second = frames x 1e9 / length, reduced into 31 bits.
  uint64_t num = (uint64_t)t->count * 1000000000ull, den = (uint64_t)w->length;
  // For example, 250 frames over 10 s gives num 250e9 and den 1e10. Their gcd is 1e10, which
  // leaves 25/1.
  const uint64_t g = KorGcd<uint64_t>(num, den);
  num /= g, den /= g;
  while (num > 0x7FFFFFFF || den > 0x7FFFFFFF) num = (num + 1) / 2, den = (den + 1) / 2;
  w->rateNum = (int32_t)(num ? num : 1);
  w->rateDen = (int32_t)(den ? den : 1);
  // hasSound is set when any sound track has a decoder, not only the first one.
  for (uint32_t k = 0; k < m->trackCount; k++)
    if (m->tracks[k].type == 2 && WebmSoundCodec(&m->tracks[k])) w->hasSound = 1;

  VdecStepper* st = &w->step;
  st->dec.codec = codec;
  st->dec.matrixCode = t->matrixCode;
  st->dec.fullRange = t->fullRange;
  st->dec.width = t->width;
  st->dec.height = t->height;
  // Only H.264 gets the codec private data as decoder configuration.
  if (codec == &VdecH264) {
    st->dec.config = t->priv;
    st->dec.configSize = t->privSize;
  }
  // The stepper reads the track's own frame arrays, which stay owned by the movie.
  st->track = {&m->file, t->offset, t->size, t->time, t->key, t->count};
  st->picture = w->picture;
  st->pitch = w->pitch;
  st->width = t->width;
  st->height = t->height;
  // Starts as the bare codec name and gains the profile once the first picture has been decoded.
  snprintf(w->codecText, sizeof w->codecText, "%s", codec->name);
  if (!VdecStepperOpen(st, why)) return FailFile(w);
  // The first picture now: a stream the decoder refuses fails here.
  if (!VdecStepperShow(st, w->shown[0], why)) return FailFile(w);
  if (st->dec.profile[0]) snprintf(w->codecText, sizeof w->codecText, "%s (%s)", codec->name, st->dec.profile);
  return w;
}

bool WebmFileGet(WebmFile* w, char* why) {
  if (!w) return false;
  const WebmTrack* t = &w->movie->tracks[w->track];
  // Hostile times may reach the ends of int64: the sum is capped.
  const __int128 at = (__int128)w->start + (__int128)w->next * w->length / w->frames;
  const int64_t want = at > INT64_MAX ? INT64_MAX : (int64_t)at;
  // The last frame (by presentation time) starting at or before the time.
  uint32_t lo = 0, hi = t->count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t->time[w->shown[mid]] <= want) lo = mid + 1;
    else hi = mid;
  }
  const uint32_t s = w->shown[lo ? lo - 1 : 0];
  // Advances even when the decode below fails, so the next call moves on.
  w->next++;
  w->dataSize = (int32_t)t->size[s];
  return VdecStepperShow(&w->step, s, why);
}

void WebmFileGoto(WebmFile* w, int32_t frame) {
  // Negative frames are clamped to 0, and the caller's value is not bounded above. WebmFileGet
  // turns a time past the end into the last frame.
  if (w) w->next = frame < 0 ? 0 : frame;
}

// ---------------------------------------------------------------- sound
void WebmSoundClose(WebmSound* s) {
  // Accepts null. The reader is closed before the first-frame table and the movie it refers to are
  // freed.
  if (!s) return;
  AdecReaderClose(&s->reader);
  korfree(s->first);
  WebmClose(s->movie);
  memset(s, 0, sizeof *s);
  korfree(s);
}

WebmSound* WebmSoundOpen(const char* name, int32_t track, char* why) {
  WebmMovie* m = WebmOpen(name, why);
  if (!m) return nullptr;
  WebmSound* s = (WebmSound*)kormalloc(sizeof(WebmSound));
  if (!s) {
    MovieWhy(why, "Out of memory");
    WebmClose(m);
    return nullptr;
  }
  memset(s, 0, sizeof *s);
  s->movie = m;
  // Track 0 or 1 picks the first sound track, and track n picks the (n-1)th one, counted from 0.
  const int k = WebmFindTrack(m, 2, track > 1 ? (uint32_t)track - 1 : 0);
  if (k < 0) {
    MovieWhy(why, track > 1 ? "The file has no sound track %d." : "The file has no sound track.", track);
    WebmSoundClose(s);
    return nullptr;
  }
  const WebmTrack* t = &m->tracks[k];
  const AdecCodec* codec = WebmSoundCodec(t);
  if (!codec || t->encoded) {
    if (!codec) MovieWhy(why, "Sound coded as %s cannot be read; convert it to WAV, FLAC or Opus first.", CodingName(t->codec));
    else MovieWhy(why, "The sound frames are compressed or encrypted in the file and cannot be read.");
    WebmSoundClose(s);
    return nullptr;
  }
  if (!t->count) {
    MovieWhy(why, "The sound track has no frames.");
    WebmSoundClose(s);
    return nullptr;
  }
  AdecReader* r = &s->reader;
  r->dec.codec = codec;
  r->dec.config = t->priv;
  r->dec.configSize = t->privSize;
  if (!AdecReaderOpen(r, why)) {
    WebmSoundClose(s);
    return nullptr;
  }
  s->rate = r->dec.rate;
  s->channels = r->dec.channels;
  // Output is 16-bit, so each channel takes 2 bytes: stereo gives 4-byte blocks.
  s->blockBytes = 2 * s->channels;
  // Packets' first sample frames from their times.
  s->first = (uint64_t*)kormalloc((int32_t)((t->count + 1ull) * 8));
  if (!s->first) {
    MovieWhy(why, "Out of memory");
    WebmSoundClose(s);
    return nullptr;
  }
  const int64_t t0 = t->time[0];
  for (uint32_t i = 0; i < t->count; i++) {
    // Times before the first packet count as 0. For example, at 48000 Hz a packet 20 ms after the
    // first starts at sample frame 960.
    const __int128 d = t->time[i] > t0 ? (__int128)t->time[i] - t0 : 0;
    s->first[i] = (uint64_t)((__int128)d * s->rate / 1000000000);
    // Kept non-decreasing, so packets stored out of time order never make the table run backwards.
    if (i && s->first[i] < s->first[i - 1]) s->first[i] = s->first[i - 1];
  }
  const int64_t length = WebmTrackLength(m, t);
  // The end entry comes from the track length, converted the same way, and is raised to at least
  // the last packet's start.
  s->first[t->count] = (uint64_t)((__int128)(length > 0 ? length : 0) * s->rate / 1000000000);
  if (s->first[t->count] < s->first[t->count - 1]) s->first[t->count] = s->first[t->count - 1];
  r->track = {&m->file, t->offset, t->size, s->first, t->count};
  r->preroll = codec == &AdecOpus ? 4 : 2;
  // The decoder's delay (Opus pre-skip, or the track's codec delay).
  s->start = r->dec.preSkip ? r->dec.preSkip : (uint64_t)((__int128)t->codecDelay * s->rate / 1000000000);
  // end counts sample frames after start and is 0 when the delay covers the whole track.
  s->end = s->first[t->count] > s->start ? s->first[t->count] - s->start : 0;
  const uint64_t total = s->end * s->blockBytes;
  // Capped below 4 GiB and rounded down to whole blocks. With 4-byte blocks the cap is 0xFFFFFFF0.
  s->totalBytes = total > 0xFFFFFFF0u ? 0xFFFFFFF0u / s->blockBytes * s->blockBytes : (uint32_t)total;
  const int v = WebmFindTrack(m, 1, 0);
  if (v >= 0 && m->tracks[v].count) {
    const int64_t vlen = WebmTrackLength(m, &m->tracks[v]);
    // The average video frame in units of 10 µs. For example, 10 s over 250 frames gives 4000 (40
    // ms).
    s->framePeriod10us = (uint32_t)(vlen / 10000 / m->tracks[v].count);
  }
  // Shows the source's channel count, which may differ from the channels delivered.
  snprintf(s->codecText, sizeof s->codecText, "%s, %u Hz, %u channel%s", codec->name, s->rate,
           r->dec.sourceChannels, r->dec.sourceChannels == 1 ? "" : "s");
  return s;
}

uint32_t WebmSoundRead(WebmSound* s, uint8_t* dst, uint32_t bytes) {
  // Reading at or after the end gives 0, and so does a seek past it.
  if (!s || s->position >= s->end) return 0;
  // Bytes are rounded down to whole blocks, so fewer bytes than one block reads nothing.
  uint64_t frames = bytes / s->blockBytes;
  if (frames > s->end - s->position) frames = s->end - s->position;
  // The reader is addressed by absolute sample frame, so the start offset skips the decoder delay.
  const uint32_t got = AdecReaderRead(&s->reader, s->start + s->position, (int16_t*)dst, (uint32_t)frames);
  s->position += got;
  return got * s->blockBytes;
}

void WebmSoundSeek(WebmSound* s, uint64_t frame) {
  // Not clamped: a frame at or past end makes WebmSoundRead return 0.
  if (s) s->position = frame;
}
