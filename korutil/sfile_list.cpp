// SFile sources of kind 4: a list file (".lst") or a name that the name
// source turns into several (a numbered pattern, a repeated line). The
// members are opened one after the other in the list's format, each cut to
// the frames its line gives, and read through their own conversion.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "korutil/names.h"
#include "korutil/sfile.h"

// A list whose names add up to more members than kMostMembers (through
// patterns and repeats) is refused rather than opened member by member.
enum { kListBuffer = 4096, kMostNesting = 8, kMostMembers = 100000 };

struct ListState {
  KorNames names;
  KORFile* file;   // the list file, or null for a pattern
  SFile* member;   // the member being read
  int32_t rate, bits, channels, track;  // the format the members are opened in
  KORCallback callback;
};

// Lists inside lists stop here (a list that names itself would not end).
static thread_local int32_t t_nesting;

// The bytes a member delivers in its output format.
static uint64_t MemberBytes(const SFile* m) {
  const uint64_t in = m->total / m->inBlock;
  return in * m->outRate / m->inRate * m->outBlock;
}

static SFile* OpenMember(ListState* l, const KorName& name, KORCallback callback) {
  t_nesting++;
  SFile* m = SFileOpen(name.name, l->rate, l->bits, l->channels, name.start ? -name.start : 0,
                       name.end ? -name.end : 0, l->track, 0, 0, callback);
  t_nesting--;
  if (m) m->callback = nullptr;  // progress is the list's
  return m;
}

static bool IsListName(const char* name) {
  const char* ext = HasExtension(name);
  if (ext && !strcasecmp(ext, ".lst")) return true;
  KorNames n;
  KorNamesInit(&n, nullptr, name);
  KorName first;
  return KorNamesNext(&n, &first) && first.multiple;
}

static void CloseList(SFile* s) {
  ListState* l = (ListState*)s->list;
  if (!l) return;
  SFileClose(l->member);
  if (l->file) KORFileClose(l->file);
  korfree(l);
  s->list = nullptr;
}

static int OpenList(SFile* s, int32_t track, int32_t, int32_t) {
  if (!IsListName(s->name)) return SFILE_NOT_MINE;
  if (t_nesting >= kMostNesting) {
    SFileError(s, "The list files are nested too deeply.");
    return SFILE_FAILED;
  }
  ListState* l = (ListState*)kormalloc(sizeof(ListState));
  if (!l) return SFILE_FAILED;
  memset(l, 0, sizeof *l);
  s->list = l;
  const char* ext = HasExtension(s->name);
  if (ext && !strcasecmp(ext, ".lst")) {
    // A list file that cannot be opened fails without a message.
    l->file = KORFileOpen(kListBuffer, s->name, KORFILE_READ);
    if (!l->file) return SFILE_FAILED;
  }
  KorNamesInit(&l->names, l->file, l->file ? nullptr : s->name);
  strcpy(s->type, "List");
  l->rate = s->outRate;
  l->bits = (int32_t)s->outBits;
  l->channels = (int32_t)s->outChannels;
  l->track = track;
  l->callback = s->callback;

  // Every member once, for the list's format and length; a repeated line
  // counts as often as it is used without being opened again.
  uint64_t total = 0, last = 0;
  bool first = true;
  uint32_t opened = 0;
  KorName name;
  while (KorNamesNext(&l->names, &name)) {
    if (name.again && !first) {
      // A plain repeated line: all its further uses at once.
      total += last * (1 + (uint64_t)l->names.repeats);
      l->names.repeats = 0;
    } else {
      if (++opened > kMostMembers) {
        SFileError(s, "The list names too many files.");
        return SFILE_FAILED;
      }
      SFile* m = OpenMember(l, name, s->callback);
      if (!m) return SFILE_FAILED;
      if (first) {
        l->rate = (int32_t)m->outRate;
        l->bits = (int32_t)m->outBits;
        l->channels = (int32_t)m->outChannels;
        s->framePeriod10us = m->framePeriod10us;
        first = false;
      }
      last = MemberBytes(m);
      total += last;
      SFileClose(m);
    }
    if (total > 0xFFFFFFFFull) total = 0xFFFFFFFFull;
  }
  if (first || !total) {
    SFileError(s, "No files in the list file.");
    return SFILE_FAILED;
  }
  s->inRate = (uint32_t)l->rate;
  s->inBits = (uint32_t)l->bits;
  s->inChannels = (uint32_t)l->channels;
  s->inBlock = s->inBits * s->inChannels / 8;
  s->total = (uint32_t)(total / s->inBlock * s->inBlock);
  KorNamesRewind(&l->names);
  return SFILE_OPENED;
}

static uint32_t ReadList(SFile* s, uint8_t* dst, uint32_t bytes) {
  ListState* l = (ListState*)s->list;
  uint32_t done = 0;
  while (done < bytes) {
    if (!l->member) {
      KorName name;
      if (!KorNamesNext(&l->names, &name)) break;
      l->member = OpenMember(l, name, nullptr);
      if (!l->member) continue;  // gone since the open: the next one
      // Whole members before the start of the range are passed over.
      const uint64_t size = MemberBytes(l->member);
      if (s->dropLeft && size <= s->dropLeft) {
        s->dropLeft -= (uint32_t)size;
        SFileClose(l->member);
        l->member = nullptr;
        continue;
      }
    }
    uint8_t scratch[4096];
    const bool dropping = s->dropLeft > 0;
    uint32_t want = dropping ? (s->dropLeft < sizeof scratch ? s->dropLeft : (uint32_t)sizeof scratch) : bytes - done;
    const int32_t got = SFileGet(l->member, dropping ? scratch : dst + done, (int32_t)want);
    if (got <= 0) {
      SFileClose(l->member);
      l->member = nullptr;
      continue;
    }
    if (dropping)
      s->dropLeft -= (uint32_t)got;
    else
      done += (uint32_t)got;
  }
  return done;
}

static void ResetList(SFile* s) {
  ListState* l = (ListState*)s->list;
  SFileClose(l->member);
  l->member = nullptr;
  KorNamesRewind(&l->names);
}

static void SkipList(SFile* s, uint32_t bytes) { s->drop += bytes; }

const SFileKind SFileList = {SFILE_LIST, OpenList, ReadList, ResetList, CloseList, SkipList};
