// The name source of list files, numbered patterns and repeated lines.
#include "korutil/names.h"

#include <string.h>

#include "korutil/kstr.h"

void KorNamesInit(KorNames* n, KORFile* list, const char* own) {
  memset(n, 0, sizeof *n);
  n->list = list;
  if (own) {
    strncpy(n->own, own, sizeof n->own - 1);
  }
}

void KorNamesRewind(KorNames* n) {
  n->ownDone = 0;
  n->numbering = 0;
  n->repeats = 0;
  if (n->list) KORFileSetPos(n->list, 0);
}

// Decimal digits at p (wrapping like a 32-bit register); p moves past them.
static uint32_t Digits(const char** p) {
  uint32_t v = 0;
  while (KorDigit(**p)) v = v * 10 + (uint32_t)(*(*p)++ - '0');
  return v;
}

// The pattern with its "?"s filled from the right with the number's digits.
static void Fill(const char* pattern, uint32_t number, char* out) {
  strcpy(out, pattern);
  for (size_t i = strlen(out); i-- > 0;) {
    if (out[i] != '?') continue;
    out[i] = (char)('0' + number % 10);
    number /= 10;
  }
}

// Takes a line (switches already removed): a pattern starts numbering, any
// other line is a name. False when the line yields nothing.
static bool TakeLine(KorNames* n, const char* line, int32_t start, int32_t end, bool multiple, KorName* out) {
  const char* q = strchr(line, '?');
  if (!q) {
    strcpy(out->name, line);
    out->start = start;
    out->end = end;
    out->multiple = multiple;
    return true;
  }
  const char* star = strchr(q, '*');
  size_t len = star ? (size_t)(star - line) : strlen(line);
  memcpy(n->pattern, line, len);
  n->pattern[len] = 0;
  Trim(n->pattern);
  n->number = n->last = 0;
  if (star) {
    const char* p = star + 1;
    n->number = n->last = Digits(&p);
    while (KorBlank(*p)) p++;
    if (*p == '-') {
      p++;
      while (KorBlank(*p)) p++;
      n->last = Digits(&p);
    }
  }
  n->numbering = n->number <= n->last;
  n->savedStart = start;
  n->savedEnd = end;
  return false;
}

bool KorNamesNext(KorNames* n, KorName* out) {
  memset(out, 0, sizeof *out);
  for (;;) {
    if (n->numbering) {
      Fill(n->pattern, n->number, out->name);
      out->start = n->savedStart;
      out->end = n->savedEnd;
      out->multiple = 1;
      if (n->number++ == n->last) n->numbering = 0;
      return true;
    }
    if (n->repeats) {
      n->repeats--;
      if (TakeLine(n, n->saved, n->savedStart, n->savedEnd, true, out)) {
        out->again = 1;
        return true;
      }
      continue;
    }
    char line[KOR_NAME_SIZE];
    if (n->list) {
      if (KORFileAtEnd(n->list)) {
        KorNamesRewind(n);
        return false;
      }
      KORFileGetLine(n->list, line, sizeof line);
    } else {
      if (n->ownDone) return false;
      n->ownDone = 1;
      strcpy(line, n->own);
    }
    const int32_t start = GetSwitchNum(line, 'S', 0), end = GetSwitchNum(line, 'E', 0);
    const int32_t uses = GetSwitchNum(line, 'L', 0);
    Trim(line);
    if (!line[0] || line[0] == '#') continue;
    if (uses > 1) {
      // The line's first use is this one.
      strcpy(n->saved, line);
      n->savedStart = start;
      n->savedEnd = end;
      n->repeats = (uint32_t)uses - 1;
    }
    if (TakeLine(n, line, start, end, uses > 1, out)) return true;
  }
}
