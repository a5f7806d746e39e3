// kor info for movies and sound of today's codings: MP4/MOV and WebM/
// Matroska tracks with their codings, profiles, sizes, rates and lengths;
// AVI streams; what libsndfile reads.
#include "kor/media_info.h"

#include <sndfile.h>
#include <stdio.h>
#include <string.h>

#include "kor/kor.h"
#include "korutil/avi.h"
#include "korutil/korutil.h"
#include "korutil/qt.h"
#include "korutil/webm.h"

// Fills out from the QuickTime reader and returns false only when QtOpen rejects the file, before
// anything is written, so KorMediaRead can go on to the next reader. Tracks with neither a picture
// nor a sound handler are skipped. A track whose decoder cannot be opened still gets a record,
// with the reason in error.
static bool QtRead(const char* name, KorMedia* out) {
  char why[MOVIE_WHY_SIZE] = "";
  QtMovie* m = QtOpen(name, why);
  if (!m) return false;
  out->kind = "MP4 / QuickTime movie";
  // A time scale of 0 leaves the length at 0 (unknown) instead of dividing by zero; a duration of
  // 90000 at scale 600 gives 150 s.
  out->seconds = m->timeScale ? (double)m->duration / m->timeScale : 0;
  uint32_t sounds = 0;
  for (uint32_t i = 0; i < m->trackCount; i++) {
    const QtTrack* t = &m->tracks[i];
    KorMediaTrack r = {};
    r.id = t->id;
    r.seconds = t->timeScale ? (double)t->mediaDuration / t->timeScale : 0;
    if (t->handler == FourCC("vide")) {
      r.video = true;
      if (QtVideo* v = QtVideoOpen(m, (int)i, why)) {
        r.codec = v->codecText;
        r.width = v->width;
        r.height = v->height;
        r.frames = v->count;
        // The rate is derived from the count: 250 frames over 10 s gives 25; a track with no
        // length keeps 0.
        r.fps = r.seconds > 0 ? v->count / r.seconds : 0;
        QtVideoClose(v);
      } else {
        r.error = why;
      }
    } else if (t->handler == FourCC("soun")) {
      // Counted before the open, so the first sound track is passed as 1 and the second as 2.
      sounds++;
      char code[5];
      // code is the buffer MovieFourCCText writes into; assigning to r.codec copies the text
      // before code goes out of scope.
      r.codec = t->format == FourCC("Opus") ? "Opus" : MovieFourCCText(t->format, code);
      if (QTSFile* s = QTSFileOpenWhy(name, (int32_t)sounds, why)) {
        r.rate = (uint32_t)s->rate;
        r.channels = (uint32_t)s->channels;
        r.bits = (uint32_t)s->bits;
        // 1764000 bytes in blocks of 4 gives 441000 sample frames; a block size of 0 leaves the
        // count at 0.
        r.sampleFrames = s->blockBytes > 0 ? s->totalBytes / (uint32_t)s->blockBytes : 0;
        QTSFileClose(s);
      } else {
        r.error = why;
      }
    } else {
      continue;
    }
    out->tracks.push_back(r);
    // why is cleared after each track so a later track that fails without a message does not carry
    // this track's reason.
    why[0] = 0;
  }
  QtClose(m);
  return true;
}

// Fills out from the WebM reader; the durations are divided by 1e9 to give seconds. Unlike QtRead,
// every track is listed: type 1 counts as video and any other type as sound.
static bool WebmRead(const char* name, KorMedia* out) {
  char why[MOVIE_WHY_SIZE] = "";
  WebmMovie* m = WebmOpen(name, why);
  if (!m) return false;
  out->kind = "WebM / Matroska";
  out->seconds = m->duration / 1e9;
  uint32_t videos = 0, sounds = 0;
  for (uint32_t i = 0; i < m->trackCount; i++) {
    const WebmTrack* t = &m->tracks[i];
    KorMediaTrack r = {};
    r.id = t->number;
    r.seconds = WebmTrackLength(m, t) / 1e9;
    r.codec = t->codec;
    if (t->type == 1) {
      r.video = true;
      // The first video track is the one converted; later ones are listed.
      WebmFile* w = videos++ ? nullptr : WebmFileOpen(name, why);
      if (w) {
        r.codec = w->codecText;
        r.width = (uint32_t)w->width;
        r.height = (uint32_t)w->height;
        r.frames = (uint32_t)w->frames;
        r.fps = w->rateDen ? (double)w->rateNum / w->rateDen : 0;
        WebmFileClose(w);
      } else {
        // Without a decoder only the track's stored fields are shown; fps -1 tells KorMediaInfo to
        // print no rate or length.
        r.width = t->width;
        r.height = t->height;
        r.frames = t->count;
        r.fps = -1;  // not read: only the stored fields
        r.error = why;
      }
    } else {
      // Sound tracks are numbered from 1 in file order for WebmSoundOpen, as in QtRead.
      sounds++;
      if (WebmSound* s = WebmSoundOpen(name, (int32_t)sounds, why)) {
        // "Opus, 48000 Hz, 2 channels": the coding is before the comma.
        r.label = s->codecText;
        // A label with no comma makes find return npos, so substr keeps the whole label.
        r.codec = r.label.substr(0, r.label.find(','));
        r.rate = s->rate;
        r.channels = s->channels;
        // Bits per sample from the block size: 4 bytes over 2 channels gives 4 / 2 * 8 = 16; 0
        // channels gives 0.
        r.bits = s->channels ? s->blockBytes / s->channels * 8 : 0;
        r.sampleFrames = s->blockBytes ? s->totalBytes / s->blockBytes : 0;
        WebmSoundClose(s);
      } else {
        // The open can fail without a message; a fixed one keeps error non-empty, which is what
        // KorMediaInfo tests to print a failed track.
        r.error = why[0] ? why : "cannot be read";
      }
    }
    out->tracks.push_back(r);
    why[0] = 0;
  }
  WebmClose(m);
  return true;
}

// Fills out from the AVI reader; ids are stream indexes, and only picture and sound streams are
// listed.
static bool AviRead(const char* name, KorMedia* out) {
  char why[MOVIE_WHY_SIZE] = "";
  AviFile* a = AviOpen(name, why);
  if (!a) return false;
  out->kind = "AVI";
  // 1500 frames at 40000 microseconds each gives 60 s.
  out->seconds = (double)a->totalFrames * a->usPerFrame / 1e6;
  for (uint32_t i = 0; i < a->streamCount; i++) {
    const AviStream& st = a->streams[i];
    KorMediaTrack r = {};
    r.id = i;
    // The length is counted in scale/rate units: length 1500, scale 1, rate 25 gives 60 s; a rate
    // of 0 leaves 0.
    r.seconds = st.rate ? (double)st.length * st.scale / st.rate : 0;
    char code[5];
    if (st.type == FourCC("vids")) {
      r.video = true;
      if (AviVideo* v = AviVideoOpen(a, (int)i, why)) {
        // A compression code of 0 is shown as DIB.
        r.codec = v->compression ? MovieFourCCText(v->compression, code) : "DIB";
        r.width = v->width;
        r.height = v->height;
        r.frames = v->frames;
        r.fps = v->rateDen ? (double)v->rateNum / v->rateDen : 0;
        AviVideoClose(v);
      } else {
        r.error = why;
      }
    } else if (st.type == FourCC("auds")) {
      AviSound s;
      if (AviSoundFormat(a, (int)i, &s, why)) {
        char tag[16];
        snprintf(tag, sizeof tag, "0x%04x", s.tag);
        // Only tag 1 is named; any other tag is shown in hex, tag 2 as "0x0002".
        r.codec = s.tag == 1 ? "PCM" : tag;
        r.rate = s.rate;
        r.channels = s.channels;
        r.bits = s.bits;
        r.sampleFrames = s.length;
        // The sound format's own length replaces the stream header's: 441000 frames at 44100 Hz
        // gives 10 s.
        if (s.rate) r.seconds = (double)s.length / s.rate;
      } else {
        r.error = why;
      }
    } else {
      continue;
    }
    out->tracks.push_back(r);
    why[0] = 0;
  }
  AviClose(a);
  return true;
}

// The last fallback, through libsndfile: a single track whose length is also the file's length.
static bool SoundRead(const char* name, KorMedia* out) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(name, SFM_READ, &info);
  if (!f) return false;
  SF_FORMAT_INFO major = {}, sub = {};
  major.format = info.format & SF_FORMAT_TYPEMASK;
  sub.format = info.format & SF_FORMAT_SUBMASK;
  sf_command(f, SFC_GET_FORMAT_INFO, &major, sizeof major);
  sf_command(f, SFC_GET_FORMAT_INFO, &sub, sizeof sub);
  // The sample size of the plain codings; 0 for compressed ones.
  static const struct {
    int sub, bits;
  } kBits[] = {{SF_FORMAT_PCM_S8, 8},  {SF_FORMAT_PCM_U8, 8},  {SF_FORMAT_PCM_16, 16}, {SF_FORMAT_PCM_24, 24},
               {SF_FORMAT_PCM_32, 32}, {SF_FORMAT_FLOAT, 32},  {SF_FORMAT_DOUBLE, 64}};
  out->kind = "Sound file";
  KorMediaTrack r = {};
  // The container and coding names joined by a comma, with "?" for a name the query left unset.
  r.codec = std::string(major.name ? major.name : "?") + ", " + (sub.name ? sub.name : "?");
  r.rate = (uint32_t)info.samplerate;
  r.channels = (uint32_t)info.channels;
  // A coding not in kBits leaves bits at 0.
  for (const auto& b : kBits)
    if (sub.format == b.sub) r.bits = (uint32_t)b.bits;
  r.sampleFrames = (uint64_t)info.frames;
  r.seconds = info.samplerate ? (double)info.frames / info.samplerate : 0;
  out->seconds = r.seconds;
  out->tracks.push_back(r);
  sf_close(f);
  return true;
}

// Readers are tried in a fixed order and the first that accepts the file wins; m is reset first,
// and every reader returns false before writing to it. AVI is tried only when avi is true.
bool KorMediaRead(const char* name, bool avi, KorMedia* m) {
  *m = KorMedia{};
  return QtRead(name, m) || WebmRead(name, m) || (avi && AviRead(name, m)) || SoundRead(name, m);
}

bool KorMediaInfo(const char* name, bool head) {
  KorMedia m;
  if (!KorMediaRead(name, true, &m)) return false;
  // kind is compared as text, so these literals must match what the readers set.
  const bool sound = !strcmp(m.kind, "Sound file");
  if (head) {
    printf("File:            %s\n", name);
    if (!sound) printf("Kind:            %s\n", m.kind);
    if (!sound && m.seconds > 0) printf("Duration:        %.3f s\n", m.seconds);
  }
  const bool webm = !strcmp(m.kind, "WebM / Matroska");
  uint32_t listed = 0;
  for (const KorMediaTrack& t : m.tracks) {
    listed++;
    if (sound) {
      printf("Coding:          %s\n", t.codec.c_str());
      printf("Sound format:    %u Hz, %u channel%s, %llu sample frames\n", t.rate, t.channels,
             t.channels == 1 ? "" : "s", (unsigned long long)t.sampleFrames);
      if (t.seconds > 0) printf("Duration:        %.3f s\n", t.seconds);
      continue;
    }
    printf("Track %llu:         ", (unsigned long long)t.id);
    // A failed video track outside WebM shows only its reason; a WebM video track that failed or
    // was not decoded (fps -1) shows its stored fields and any reason.
    if (t.video && !t.error.empty() && !webm) {
      printf("video, %s\n", t.error.c_str());
    } else if (t.video && (!t.error.empty() || t.fps < 0)) {
      printf("video %s, %u x %u, %u frames%s%s\n", t.codec.c_str(), t.width, t.height, t.frames,
             t.error.empty() ? "" : ": ", t.error.c_str());
    } else if (t.video) {
      printf("video %s, %u x %u, %u frames", t.codec.c_str(), t.width, t.height, t.frames);
      // Rate and length are printed when the length is known, and always for WebM, whose rate
      // comes from the decoder.
      if (t.seconds > 0 || webm) printf(", %.3f frames per second, %.3f s", t.fps, t.seconds);
      printf("\n");
    } else if (!t.error.empty()) {
      // For WebM a failed sound shows its coding, then the reason; other kinds show only the
      // reason.
      printf(webm ? "sound %s: %s\n" : "sound, %s\n", webm ? t.codec.c_str() : t.error.c_str(), t.error.c_str());
    } else if (webm) {
      printf("sound %s, %.3f s\n", t.label.c_str(), t.seconds);
    } else {
      printf("sound %s, %u Hz, %u channel%s, %.3f s\n", t.codec.c_str(), t.rate, t.channels,
             t.channels == 1 ? "" : "s", t.seconds);
    }
  }
  // listed counts records, so this line appears only when every track was skipped or there were
  // none.
  if (!listed && !sound) printf("Tracks:          none with pictures or sound\n");
  return true;
}
