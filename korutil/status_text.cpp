// Reading progress out of status texts, and laying out the terminal line.
#include <stdio.h>
#include <string.h>

#include "korutil/kstr.h"
#include "korutil/status_view.h"

// A decimal number with optional "," between digit groups, at p; its value
// (at most 2^53, so a double holds it exactly) and its end.
static const char* Number(const char* p, double* value) {
  if (!KorDigit(*p)) return nullptr;
  double v = 0;
  while (KorDigit(*p) || (*p == ',' && KorDigit(p[1]))) {
    if (*p != ',' && v < 9007199254740992.0) v = v * 10 + (*p - '0');
    p++;
  }
  *value = v;
  return p;
}

bool StatusTextProgress(const char* text, double* fraction) {
  if (!text) return false;
  for (const char* p = text; *p; p++) {
    if (!KorDigit(*p) || (p > text && KorDigit(p[-1]))) continue;
    double a, b;
    const char* e = Number(p, &a);
    if (*e == '%') {
      *fraction = a > 100 ? 1 : a / 100;
      return true;
    }
    if (!strncmp(e, " of ", 4) && Number(e + 4, &b) && b > 0) {
      *fraction = a >= b ? 1 : a / b;
      return true;
    }
  }
  return false;
}

void StatusTextShape(const char* text, char* out, size_t size) {
  if (!size) return;
  size_t n = 0;
  for (const char* p = text ? text : ""; *p && n + 1 < size; p++)
    if (!KorDigit(*p)) out[n++] = *p;
  out[n] = 0;
}

void StatusTextLine(const char* text, int32_t width, double fraction, int32_t secondsLeft, char* out,
                    size_t size) {
  if (!size) return;
  if (!text) text = "";
  if (width > (int32_t)size - 1) width = (int32_t)size - 1;
  char right[96] = "";
  if (fraction >= 0) {
    const int pct = (int)(fraction * 100 + 1e-9);
    // The bar takes a fifth of the line, 10 to 30 cells; narrow lines keep
    // only the percentage.
    int cells = width / 5;
    cells = cells > 30 ? 30 : cells;
    int n = 0;
    if (cells >= 10) {
      const int fill = (int)(fraction * cells + 1e-9);
      n += snprintf(right + n, sizeof right - n, " [");
      for (int i = 0; i < cells; i++) right[n++] = i < fill ? '#' : '.';
      n += snprintf(right + n, sizeof right - n, "]");
    }
    n += snprintf(right + n, sizeof right - n, " %3d%%", pct > 100 ? 100 : pct);
    if (secondsLeft >= 0) {
      const int h = secondsLeft / 3600, m = secondsLeft / 60 % 60, s = secondsLeft % 60;
      if (h)
        snprintf(right + n, sizeof right - n, "  %d:%02d:%02d left", h, m, s);
      else
        snprintf(right + n, sizeof right - n, "  %d:%02d left", m, s);
    }
  }
  int32_t rlen = (int32_t)strlen(right);
  if (rlen > width) rlen = 0, right[0] = 0;
  const int32_t room = width - rlen;
  int32_t tlen = (int32_t)strlen(text);
  if (tlen <= room) {
    snprintf(out, size, "%s%s", text, right);
  } else if (room >= 4) {
    snprintf(out, size, "%.*s...%s", (int)(room - 3), text, right);
  } else {
    snprintf(out, size, "%.*s%s", (int)(room > 0 ? room : 0), text, right);
  }
}
