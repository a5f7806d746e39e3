// Tokens, quotes, trimming and decimal numbers.
#include <string.h>

#include "korutil/korutil.h"
#include "korutil/kstr.h"

// Moves the text left over its leading blanks in place, terminator included (strlen(p) + 1 bytes),
// so the pointer given is the one returned; a null pointer comes back as it is.
extern "C" char* TrimL(char* text) {
  if (!text) return text;
  char* p = text;
  while (KorBlank(*p)) p++;
  if (p != text) memmove(text, p, strlen(p) + 1);
  return text;
}

extern "C" char* Trim(char* text) {
  if (!text) return text;
  TrimL(text);
  // Counts back over trailing blanks; a text that was all blanks is already empty after TrimL, so
  // n starts at 0.
  size_t n = strlen(text);
  while (n > 0 && KorBlank(text[n - 1])) n--;
  text[n] = 0;
  return text;
}

extern "C" char* TrimAscii(char* text) { return Trim(text); }

extern "C" char* RemoveQuotes(char* text) {
  if (!Trim(text)) return text;
  size_t n = strlen(text);
  // Only one pair of quotes that opens and closes the trimmed text is taken off: for "ab" in
  // quotes (n = 4) the two bytes ab move to the front and the terminator goes at index 2; a lone
  // quote (n = 1) stays.
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    memmove(text, text + 1, n - 2);
    text[n - 2] = 0;
  }
  return text;
}

// Moves the first token of src into dst and leaves the rest, trimmed, in src: "ab, cd" gives dst
// "ab" and src "cd". dst must have room for the whole token.
static void TakeFirst(char* dst, char* src, bool quoted) {
  if (!dst) return;
  *dst = 0;
  if (!src) return;
  TrimL(src);
  const char* from = src;
  char* p = src;
  size_t len;
  bool comma = false;
  // Without a closing quote the quoted form falls back to a blank-separated word, quote kept.
  const char* close = quoted && *p == '"' ? strchr(p + 1, '"') : nullptr;
  if (close) {
    from = p + 1;
    len = (size_t)(close - from);
    p = (char*)close + 1;
  } else {
    while (*p && !KorBlank(*p)) p++;
    len = (size_t)(p - src);
    // A "," that ends the word separates it from the next one.
    comma = len > 0 && from[len - 1] == ',';
    if (comma) len--;
  }
  memmove(dst, from, len);
  dst[len] = 0;
  // The blanks after the token and one "," go with it; the "," separates and
  // is not part of the token.
  while (KorBlank(*p)) p++;
  // A comma standing apart also goes: "ab , cd" gives "ab" and "cd".
  if (!comma && *p == ',') p++;
  memmove(src, p, strlen(p) + 1);
  TrimL(src);
  Trim(dst);
}

extern "C" void GetAndRemoveFirst(char* dst, char* src) { TakeFirst(dst, src, false); }
extern "C" void GetAndRemoveFirstQuoted(char* dst, char* src) { TakeFirst(dst, src, true); }

// Null text or a character whose low byte is zero gives null, so the terminator is never found.
extern "C" char* findchar(const char* text, int32_t ch) {
  if (!text || (char)ch == 0) return nullptr;
  return (char*)strchr(text, (char)ch);
}

extern "C" char* u32toa(char* buf, uint32_t value) {
  if (!buf) return buf;
  // Ten places hold the largest value, 4294967295.
  char tmp[10];
  int n = 0;
  do {
    tmp[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *buf++ = tmp[--n];
  *buf = 0;
  // Returns the terminator, not the start, so further text can be appended there.
  return buf;
}

// Skips leading blanks and reads digits up to the first non-digit; no sign is taken, and text
// without digits gives 0.
extern "C" uint32_t atou32(const char* text) {
  if (!text) return 0;
  while (KorBlank(*text)) text++;
  uint32_t v = 0;
  while (KorDigit(*text)) v = v * 10 + (uint32_t)(*text++ - '0');
  return v;
}
