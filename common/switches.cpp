/*
 * Locates, tests and removes "/" switches in a writable command line under rules given per
 * program. KorSwitchNext walks the words, passing over quoted text, and decides which slashes
 * start switches. KorSwitchFind uses it to find a letter, KorSwitchValueEnd measures a value, and
 * KorSwitchCut removes bytes in place. KorSwitchCancel combines all of these to handle "/-"
 * cancels, and the last helpers classify and read values.
 */
#include "common/switches.h"

#include <string.h>

static bool Digit(char c) { return c >= '0' && c <= '9'; }
static int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

extern "C" int KorSwitchNext(const char* line, int from, const KorSwitchRules* r) {
  if (!line) return -1;
  bool quoted = false, switchWord = false;
  int word = -1;
  for (int i = 0; line[i]; i++) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    // Quoted bytes leave the word state alone, so a blank inside quotes does not end a word.
    if (quoted) continue;
    if (r->blank(c)) {
      word = -1;
      continue;
    }
    if (word < 0) {
      word = i;
      size_t len = 0;
      while (line[i + len] && !r->blank(line[i + len])) len++;
      switchWord = c == '/' && !(r->isPath && r->isPath(line + i, len));
    }
    // Slashes before from still update the word state, because the scan always starts at 0 and
    // must know the word of each byte.
    if (c != '/' || i < from) continue;
    if (r->wordStart ? i == word : switchWord) return i;
  }
  return -1;
}

extern "C" int KorSwitchFind(const char* line, int letter, int (*test)(const char*), const KorSwitchRules* r) {
  const int want = Upper(letter & 0xFF);
  for (int i = KorSwitchNext(line, 0, r); i >= 0; i = KorSwitchNext(line, i + 1, r)) {
    if (!line[i + 1] || Upper((unsigned char)line[i + 1]) != want) continue;
    if (!test || test(line + i + 2)) return i;
  }
  return -1;
}

extern "C" void KorSwitchCut(char* line, int at, int n) {
  // The + 1 also moves the terminator.
  memmove(line + at, line + at + n, strlen(line + at + n) + 1);
}

extern "C" const char* KorSwitchValueEnd(const char* v, const KorSwitchRules* r) {
  if (*v == '"') {
    const char* q = strchr(v + 1, '"');
    if (q) return q + 1;
  }
  while (*v && !r->blank(*v) && !(r->slashEndsValue && *v == '/')) v++;
  return v;
}

extern "C" void KorSwitchCancel(char* line, const KorSwitchRules* r) {
  if (!line) return;
  // Each search resumes at i, because after a cut i holds the next unread byte; only a non-cancel
  // is stepped past.
  for (int i = KorSwitchNext(line, 0, r); i >= 0; i = KorSwitchNext(line, i, r)) {
    if (line[i + 1] != '-') {
      i++;
      continue;
    }
    const char x = line[i + 2];
    if (!x) {
      line[i] = 0;  // "/-" at the very end
      return;
    }
    if (r->blank(x)) {
      KorSwitchCut(line, i, 2);
      continue;
    }
    // Every cut shifts the indices, so each earlier X is searched for from the start again, and i
    // moves left by the bytes removed.
    for (int j = KorSwitchFind(line, (unsigned char)x, nullptr, r); j >= 0 && j < i;
         j = KorSwitchFind(line, (unsigned char)x, nullptr, r)) {
      const char* end = KorSwitchValueEnd(line + j + 2, r);
      // The value is clipped at the cancel. When values end only at blanks, "/Q1/-Q" has /Q1's
      // value running to the line end; clipping cuts 3 bytes, and then the "/-Q" goes too, leaving
      // "".
      if (end > line + i) end = line + i;
      const int n = (int)(end - (line + j));
      KorSwitchCut(line, j, n);
      i -= n;
    }
    KorSwitchCut(line, i, 3);
  }
}

extern "C" int KorSwitchIsFlag(const char* v, const KorSwitchRules* r) {
  // Bytes below "0" include the NUL, "+", "-" and "/", so "/A", "/A+" and "/A-" all count as
  // flags.
  return (unsigned char)*v < '0' || r->blank(*v);
}

extern "C" int KorSwitchIsNumber(const char* v) { return Digit(v[0]) || (v[0] == '-' && Digit(v[1])); }

extern "C" int32_t KorSwitchNumber(const char* v, const char** end) {
  const bool neg = *v == '-';
  if (neg) v++;
  int64_t n = 0;
  for (; Digit(*v); v++)
    if (n <= INT32_MAX) n = n * 10 + (*v - '0');
  if (neg) n = -n;
  if (end) *end = v;
  return (int32_t)(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
}
