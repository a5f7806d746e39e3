// Command-line switches: "/" and a letter followed directly by the value.
// "/" also separates paths here, so a switch's "/" must begin a word:
// "dir/t-1.avi" holds no T switch. Switches are written apart ("/P /Q").
#include <string.h>

#include "common/rational.h"
#include "common/switches.h"
#include "korutil/korutil.h"
#include "korutil/kstr.h"

static int Blank(char c) { return KorBlank(c); }

static const KorSwitchRules kRules = {Blank, 1, nullptr, 0};

static int IsFlag(const char* v) { return KorSwitchIsFlag(v, &kRules); }
static int StartsFraction(const char* v) { return KorSwitchIsNumber(v) || (v[0] == '.' && KorDigit(v[1])); }
static int HasValue(const char* v) { return *v && !KorBlank(*v); }

extern "C" int32_t GetSwitch(char* line, int32_t letter) {
  int at = KorSwitchFind(line, letter, IsFlag, &kRules);
  if (at < 0) return 0;
  KorSwitchCut(line, at, 2);
  return 1;
}

extern "C" int32_t GetSwitchNum(char* line, int32_t letter, int32_t def) {
  int at = KorSwitchFind(line, letter, KorSwitchIsNumber, &kRules);
  if (at < 0) return def;
  const char* end;
  int32_t v = KorSwitchNumber(line + at + 2, &end);
  KorSwitchCut(line, at, (int)(end - line) - at);
  return v;
}

extern "C" void GetSwitchFractional(char* line, int32_t letter, int32_t* num, int32_t* den,
                                    int32_t def_num, int32_t def_den) {
  int32_t n = def_num, d = def_den;
  int at = KorSwitchFind(line, letter, StartsFraction, &kRules);
  if (at >= 0) {
    const char* end = KorParseRational(line + at + 2, &n, &d);
    KorSwitchCut(line, at, (int)(end - line) - at);
  }
  if (num) *num = n;
  if (den) *den = d;
}

static void CopyCut(char* dst, const char* src, size_t len) {
  if (len >= KOR_NAME_SIZE) len = KOR_NAME_SIZE - 1;
  memcpy(dst, src, len);
  dst[len] = 0;
}

extern "C" int32_t GetSwitchStr(char* line, int32_t letter, char* dst, const char* def) {
  int at = KorSwitchFind(line, letter, HasValue, &kRules);
  if (at >= 0) {
    const char* v = line + at + 2;
    const char* end = KorSwitchValueEnd(v, &kRules);
    bool quoted = *v == '"' && end > v + 1 && end[-1] == '"';
    const char* from = quoted ? v + 1 : v;
    size_t len = (size_t)(end - from) - (quoted ? 1 : 0);
    // A value too long for a name field stays in the line, where it fails
    // as a name instead of being cut into a different one.
    if (len < KOR_NAME_SIZE) {
      if (dst) CopyCut(dst, from, len);
      KorSwitchCut(line, at, (int)(end - line) - at);
      return 1;
    }
  }
  if (dst) CopyCut(dst, def ? def : "", def ? strlen(def) : 0);
  return 0;
}

extern "C" void RemoveMinusSwitches(char* line) { KorSwitchCancel(line, &kRules); }
