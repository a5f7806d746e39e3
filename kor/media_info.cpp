// kor info for movies and sound of today's codings: MP4/MOV and WebM/
// Matroska tracks with their codings, profiles, sizes, rates and lengths;
// what libsndfile reads.
#include <sndfile.h>
#include <stdio.h>
#include <string.h>

#include "kor/kor.h"
#include "korutil/qt.h"
#include "korutil/webm.h"

static void Duration(double seconds) {
  if (seconds > 0) printf("Duration:        %.3f s\n", seconds);
}

static bool QtInfo(const char* name, bool head) {
  char why[MOVIE_WHY_SIZE] = "";
  QtMovie* m = QtOpen(name, why);
  if (!m) return false;
  if (head) {
    printf("File:            %s\n", name);
    printf("Kind:            MP4 / QuickTime movie\n");
    Duration(m->timeScale ? (double)m->duration / m->timeScale : 0);
  }
  uint32_t videos = 0, sounds = 0;
  for (uint32_t i = 0; i < m->trackCount; i++) {
    const QtTrack* t = &m->tracks[i];
    const double length = t->timeScale ? (double)t->mediaDuration / t->timeScale : 0;
    if (t->handler == FourCC("vide")) {
      videos++;
      QtVideo* v = QtVideoOpen(m, (int)i, why);
      if (!v) {
        printf("Track %u:         video, %s\n", t->id, why);
        continue;
      }
      printf("Track %u:         video %s, %u x %u, %u frames", t->id, v->codecText, v->width, v->height, v->count);
      if (length > 0) printf(", %.3f frames per second, %.3f s", v->count / length, length);
      printf("\n");
      QtVideoClose(v);
    } else if (t->handler == FourCC("soun")) {
      sounds++;
      QTSFile* s = QTSFileOpenWhy(name, (int32_t)sounds, why);
      if (!s) {
        printf("Track %u:         sound, %s\n", t->id, why);
        continue;
      }
      char code[5];
      printf("Track %u:         sound %s, %d Hz, %d channel%s, %.3f s\n", t->id,
             t->format == FourCC("Opus") ? "Opus" : MovieFourCCText(t->format, code), s->rate, s->channels,
             s->channels == 1 ? "" : "s", length);
      QTSFileClose(s);
    }
  }
  if (!videos && !sounds) printf("Tracks:          none with pictures or sound\n");
  QtClose(m);
  return true;
}

static bool WebmInfo(const char* name, bool head) {
  char why[MOVIE_WHY_SIZE] = "";
  WebmMovie* m = WebmOpen(name, why);
  if (!m) return false;
  if (head) {
    printf("File:            %s\n", name);
    printf("Kind:            WebM / Matroska\n");
    Duration(m->duration / 1e9);
  }
  uint32_t videos = 0, sounds = 0;
  for (uint32_t i = 0; i < m->trackCount; i++) {
    const WebmTrack* t = &m->tracks[i];
    const double length = WebmTrackLength(m, t) / 1e9;
    if (t->type == 1) {
      // The first video track is the one converted; later ones are listed.
      WebmFile* w = videos++ ? nullptr : WebmFileOpen(name, why);
      if (w) {
        printf("Track %llu:         video %s, %d x %d, %d frames, %.3f frames per second, %.3f s\n",
               (unsigned long long)t->number, w->codecText, w->width, w->height, w->frames,
               (double)w->rateNum / w->rateDen, length);
        WebmFileClose(w);
      } else {
        printf("Track %llu:         video %s, %u x %u, %u frames%s%s\n", (unsigned long long)t->number, t->codec,
               t->width, t->height, t->count, why[0] ? ": " : "", why);
      }
    } else {
      sounds++;
      WebmSound* s = WebmSoundOpen(name, (int32_t)sounds, why);
      if (s) {
        printf("Track %llu:         sound %s, %.3f s\n", (unsigned long long)t->number, s->codecText, length);
        WebmSoundClose(s);
      } else {
        printf("Track %llu:         sound %s: %s\n", (unsigned long long)t->number, t->codec, why);
      }
    }
    why[0] = 0;
  }
  WebmClose(m);
  return true;
}

static bool SoundInfo(const char* name, bool head) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(name, SFM_READ, &info);
  if (!f) return false;
  SF_FORMAT_INFO major = {}, sub = {};
  major.format = info.format & SF_FORMAT_TYPEMASK;
  sub.format = info.format & SF_FORMAT_SUBMASK;
  sf_command(f, SFC_GET_FORMAT_INFO, &major, sizeof major);
  sf_command(f, SFC_GET_FORMAT_INFO, &sub, sizeof sub);
  if (head) printf("File:            %s\n", name);
  printf("Coding:          %s, %s\n", major.name ? major.name : "?", sub.name ? sub.name : "?");
  printf("Sound format:    %d Hz, %d channel%s, %lld sample frames\n", info.samplerate, info.channels,
         info.channels == 1 ? "" : "s", (long long)info.frames);
  if (head) Duration(info.samplerate ? (double)info.frames / info.samplerate : 0);
  sf_close(f);
  return true;
}

bool KorMediaInfo(const char* name, bool head) {
  return QtInfo(name, head) || WebmInfo(name, head) || SoundInfo(name, head);
}
