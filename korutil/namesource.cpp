// List lines, patterns and repeats.
#include "korutil/namesource.h"

#include <stdio.h>
#include <string.h>

// Every field starts at zero, so no sequence or repeat runs and the own name is not yet handed
// out; an own name longer than the field is cut to fit.
void KORNameStart(KORNameSource* s, KORFile* list, const char* own) {
  memset(s, 0, sizeof *s);
  s->list = list;
  if (own) snprintf(s->own, sizeof s->own, "%s", own);
}

void KORNameRewind(KORNameSource* s) {
  if (s->list) KORFileSetPos(s->list, 0);
  s->ownDone = 0;
  s->inSequence = 0;
  s->repeat = 0;
}

void KORNameClose(KORNameSource* s) {
  KORFileClose(s->list);
  s->list = nullptr;
}

// The pattern with its "?"s replaced by the number's digits, the last "?"
// taking the units.
static void Fill(const char* pattern, uint32_t number, char* out) {
  strcpy(out, pattern);
  for (size_t i = strlen(out); i-- > 0;)
    if (out[i] == '?') {
      out[i] = (char)('0' + number % 10);
      number /= 10;
    }
}

// A line (switches removed, trimmed): a pattern starts a sequence.
static int Take(KORNameSource* s, char* line, char* out, bool repeated) {
  if (!strchr(line, '?')) {
    strcpy(out, line);
    return repeated ? 2 : 1;
  }
  // "name???.ext*FIRST-LAST": the "*" cuts the name.
  uint32_t first = 0, last = 0;
  bool hasLast = false;
  // Only a "*" after the last "?" cuts the line; one before it stays part of the name.
  char* star = strchr(strrchr(line, '?'), '*');
  if (star) {
    *star = 0;
    const char* p = star + 1;
    while (*p == ' ') p++;
    first = atou32(p);
    while (*p >= '0' && *p <= '9') p++;
    while (*p == ' ') p++;
    if (*p == '-') {
      last = atou32(p + 1);
      hasLast = true;
    }
    Trim(line);
  }
  if (!hasLast || last < first) last = first;
  strcpy(s->pattern, line);
  // The first number is handed out now and the rest by KORNameNext: for "*7-9" current becomes 8
  // and end 9, so 8 and 9 follow; "*7" or "*9-7" gives 7 alone.
  s->current = first + 1;
  s->end = last;
  s->inSequence = s->current <= s->end;
  Fill(s->pattern, first, out);
  return 2;
}

int KORNameNext(KORNameSource* s, char* out) {
  out[0] = 0;
  if (s->inSequence) {
    Fill(s->pattern, s->current, out);
    s->inSequence = s->current++ < s->end;
    return 2;
  }
  char line[KOR_NAME_SIZE];
  for (;;) {
    bool repeated = false;
    if (s->repeat) {
      s->repeat--;
      strcpy(line, s->saved);
      s->first = s->savedFirst;
      s->last = s->savedLast;
      repeated = true;
    } else {
      if (s->list) {
        if (KORFileAtEnd(s->list)) {
          KORNameRewind(s);
          return 0;
        }
        KORFileGetLine(s->list, line, sizeof line);
      } else {
        if (s->ownDone) return 0;  // a pattern of its own runs once
        s->ownDone = 1;
        strcpy(line, s->own);
      }
      s->first = GetSwitchNum(line, 'S', 0);
      s->last = GetSwitchNum(line, 'E', 0);
      const int32_t uses = GetSwitchNum(line, 'L', 0);
      Trim(line);
      // Comment and blank lines are skipped, so an own name that is blank or begins with "#"
      // yields no name at all.
      if (line[0] == '#' || !line[0]) continue;
      if (uses > 1) {
        // /L3 gives this use plus two saved ones, all marked as repeated; a repeated pattern runs
        // its whole sequence again on each use, since a running sequence is served before the
        // repeat count.
        s->repeat = (uint32_t)uses - 1;
        strcpy(s->saved, line);
        s->savedFirst = s->first;
        s->savedLast = s->last;
        repeated = true;
      }
    }
    return Take(s, line, out, repeated);
  }
}
