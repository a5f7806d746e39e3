#include "kor/sound.h"

#include "kor/outfile.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

bool KorParseId(const char* s, uint32_t* id) {
  if (!s || !*s) return false;
  char* end;
  unsigned long long v = strtoull(s, &end, 0);
  if (*end || v > 0xFFFFFFFFull || *s == '-') return false;
  *id = (uint32_t)v;
  return true;
}

bool KorSoundAddId(KorSounds* s, const char* name, uint32_t id, size_t length) {
  if (s->count >= KOR_MAX_SOUNDS || !name || !*name || length >= KOR_PATH_SIZE) return false;
  memcpy(s->names[s->count], name, length);
  s->names[s->count][length] = 0;
  s->ids[s->count] = id;
  s->count++;
  return true;
}

bool KorSoundAdd(KorSounds* s, const char* arg) {
  // The id follows the last comma when it is a number; otherwise the comma
  // belongs to the name.
  uint32_t id = s->count;
  const char* comma = strrchr(arg, ',');
  if (comma && KorParseId(comma + 1, &id)) return KorSoundAddId(s, arg, id, (size_t)(comma - arg));
  return KorSoundAddId(s, arg, id, strlen(arg));
}

static const char* g_who;
static const char* g_name;
// Messages of an open: why a reader passed the file over, and the error.
static int32_t Message(const char* text, int32_t level) {
  if (level == 1) fprintf(stderr, "%s: %s\n", g_who, text);
  if (level == 2) fprintf(stderr, "%s: %s: %s\n", g_who, g_name, text);
  return 0;
}

static int32_t Get(void*, intptr_t user, void* buffer, int32_t bytes) {
  return SFileGet((SFile*)user, buffer, bytes);
}

// Standard input is read once, into the platform's unnamed temporary file;
// the readers reach it by a name with an extension (a name without one is
// taken for NAME.wav): a link to the open file, removed at the close.
static bool SpoolStdin(KorSounds* s, const char* who) {
  FILE* in = KorSpoolStdin(who);
  if (!in) return false;
  const char* dir = getenv("TMPDIR");
  snprintf(s->spoolName, sizeof s->spoolName, "%s/kor-stdin-XXXXXX.wav", dir && *dir ? dir : "/tmp");
  char target[64];
  snprintf(target, sizeof target, "/proc/%d/fd/%d", (int)getpid(), fileno(in));
  // mkstemps picks a free name; the link takes its place.
  const int fd = mkstemps(s->spoolName, 4);
  bool ok = fd >= 0;
  if (ok) {
    close(fd);
    ok = unlink(s->spoolName) == 0 && symlink(target, s->spoolName) == 0;
  }
  if (!ok) {
    fprintf(stderr, "%s: cannot keep standard input in %s: %s\n", who, s->spoolName, strerror(errno));
    if (fd >= 0) unlink(s->spoolName);
    s->spoolName[0] = 0;
    fclose(in);
    return false;
  }
  s->spoolWatch = PlatOutputWatch(s->spoolName);
  s->spool = in;
  return true;
}

bool KorSoundOpen(KorSounds* s, const char* who, int32_t quality) {
  g_who = who;
  for (uint32_t i = 0; i < s->count; i++) {
    g_name = s->names[i];
    if (!strcmp(s->names[i], "-")) {
      // Standard input: kept in a temporary file with an extension (the
      // readers take a name without one for NAME.wav, so the descriptor's
      // name /proc/self/fd/N does not do).
      if (s->spool) {
        fprintf(stderr, "%s: standard input can be read only once\n", who);
        KorSoundClose(s);
        return false;
      }
      if (!SpoolStdin(s, who)) {
        KorSoundClose(s);
        return false;
      }
      snprintf(s->names[i], sizeof s->names[i], "%s", s->spoolName);
      g_name = "standard input";
    }
    const int32_t start = s->ranges[i][0], end = s->ranges[i][1];
    SFile* f = SFileOpen(s->names[i], 0, 16, 0, start, end, 0, 0, 0, Message);
    if (f && f->outRate > KOR_SOUND_MOST_RATE) {
      // A track's rate field holds at most 65535 Hz: take such sound at 48000.
      fprintf(stderr, "%s: %s: %u Hz sound is taken at %u Hz\n", who, s->names[i], f->outRate,
              (unsigned)KOR_SOUND_HIGH_RATE);
      SFileClose(f);
      f = SFileOpen(s->names[i], KOR_SOUND_HIGH_RATE, 16, 0, start, end, 0, 0, 0, Message);
    }
    if (!f) {
      KorSoundClose(s);
      return false;
    }
    f->callback = nullptr;  // errors were for the open; progress is the caller's
    s->files[i] = f;
    VornMakeTrack* t = &s->tracks[i];
    memset(t, 0, sizeof *t);
    t->id = s->ids[i];
    t->sampleRate = f->outRate;
    t->bits = f->inBits == 8 ? 8 : 16;
    t->channels = f->outChannels;
    t->quality = quality;
    t->user = (intptr_t)f;
    t->callback = Get;
  }
  return true;
}

void KorSoundClose(KorSounds* s) {
  for (uint32_t i = 0; i < s->count; i++) {
    SFileClose(s->files[i]);
    s->files[i] = nullptr;
  }
  if (s->spool) fclose(s->spool);
  s->spool = nullptr;
  if (s->spoolName[0]) {
    unlink(s->spoolName);
    PlatOutputUnwatch(s->spoolWatch);
    s->spoolName[0] = 0;
  }
}

void KorSoundReportCut(const KorSounds* s, const char* who) {
  for (uint32_t i = 0; i < s->count; i++) {
    const SFile* f = s->files[i];
    if (!f || strcmp(f->type, "Wave") || !f->inBlock || !f->inRate) continue;
    const uint64_t unread = (uint64_t)f->left + (f->bufferFill - f->bufferRead);
    const double cut = (double)(unread / f->inBlock) / f->inRate;
    if (cut < 0.01) continue;  // less than any frame: nothing worth telling
    const bool spooled = s->spoolName[0] && !strcmp(s->names[i], s->spoolName);
    fprintf(stderr, "%s: warning: %s is longer than the video: its last %.2f s were left out\n", who,
            spooled ? "the sound from standard input" : s->names[i], cut);
  }
}
