/*
 * Turns decimal text and integer pairs into reduced 32-bit fractions. ReadDecimal reads one
 * decimal as an integer over a power of ten. KorParseRational divides two such numbers in 128-bit
 * arithmetic, reduces the result, shrinks it into 32 bits and finishes with KorReduce.
 * KorParseRateArg accepts only positive rates that fit under a caller's limit.
 */
#include "common/rational.h"

#include <stdlib.h>

typedef unsigned __int128 u128;

static bool Digit(char c) { return c >= '0' && c <= '9'; }

// Absolute values are taken as unsigned so that INT32_MIN has one. The loop repeats until the gcd
// is 1; for example, -6/4 becomes -3/2.
extern "C" void KorReduce(int32_t* num, int32_t* den) {
  if (!num || !den || *num == 0 || *den == 0) return;
  for (;;) {
    uint32_t an = *num < 0 ? 0u - (uint32_t)*num : (uint32_t)*num;
    uint32_t ad = *den < 0 ? 0u - (uint32_t)*den : (uint32_t)*den;
    uint32_t g = KorGcd(an, ad);
    if (g <= 1) return;
    *num /= (int32_t)g;
    *den /= (int32_t)g;
  }
}

// "[-]digits[.digits]" as n / d. The whole part saturates above 32 bits and
// fraction digits past nine are dropped, so n stays below 2^63.
static const char* ReadDecimal(const char* p, uint64_t* n, uint64_t* d, bool* neg) {
  *n = 0;
  *d = 1;
  *neg = *p == '-';
  if (*neg) p++;
  for (; Digit(*p); p++)
    if (*n < (1ull << 32)) *n = *n * 10 + (uint64_t)(*p - '0');
  if (*p == '.') {
    for (p++; Digit(*p); p++) {
      if (*d >= 1000000000ull) continue;
      *n = *n * 10 + (uint64_t)(*p - '0');
      *d *= 10;
    }
  }
  return p;
}

static bool StartsNumber(const char* p) { return Digit(*p) || *p == '.' || *p == '-'; }

extern "C" const char* KorParseRational(const char* text, int32_t* num, int32_t* den) {
  int32_t rn = 0, rd = 1;
  const char* p = text;
  if (p && StartsNumber(p)) {
    uint64_t n1, d1, n2 = 1, d2 = 1;
    bool neg1, neg2 = false;
    p = ReadDecimal(p, &n1, &d1, &neg1);
    // The second number is read only when ";" is followed by something that starts a number;
    // otherwise p stays on the ";".
    if (*p == ';' && StartsNumber(p + 1)) p = ReadDecimal(p + 1, &n2, &d2, &neg2);
    // (n1 / d1) / (n2 / d2), reduced, then brought into 32 bits.
    u128 n = (u128)n1 * d2, d = (u128)d1 * n2;
    // The gcd is skipped when either part is 0. Example: "-1.5;2" gives 15 over 20, which the gcd
    // of 5 reduces to 3/4; the sign step makes it -3/4.
    u128 g = n && d ? KorGcd(n, d) : 1;
    n /= g;
    d /= g;
    // Halving both parts keeps the ratio roughly. A large numerator over 1 cannot shrink this way,
    // so it is clamped just below.
    while (d > 0x7FFFFFFF || (n > 0x7FFFFFFF && d > 1)) {
      n >>= 1;
      d >>= 1;
    }
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    rn = (int32_t)n;
    rd = d ? (int32_t)d : 1;
    if (neg1 != neg2) rn = -rn;
    // Halving can leave a common factor, so the result is reduced again.
    KorReduce(&rn, &rd);
  }
  if (num) *num = rn;
  if (den) *den = rd;
  return p;
}

extern "C" int KorParseRateArg(const char* text, uint32_t max, uint32_t* num, uint32_t* den) {
  if (!text || !Digit(*text)) return 0;
  uint64_t n, d, n2 = 1, d2 = 1;
  bool neg;
  const char* p = ReadDecimal(text, &n, &d, &neg);
  if (*p == '/' || *p == ':') {
    const char* q = p + 1;
    if (!Digit(*q)) return 0;
    p = ReadDecimal(q, &n2, &d2, &neg);
    if (d2 != 1 || d != 1) return 0;  // a fraction of whole numbers only
  }
  if (*p || !n || !n2) return 0;
  // Example: "29.97" gives 2997 over 100, with a gcd of 1. It is accepted when 2997 <= max x 100,
  // that is, when max is at least 30.
  u128 a = (u128)n * d2, b = (u128)d * n2;
  u128 g = KorGcd(a, b);
  a /= g;
  b /= g;
  if (a > 0xFFFFFFFFu || b > 0xFFFFFFFFu || a > (u128)max * b) return 0;
  *num = (uint32_t)a;
  *den = (uint32_t)b;
  return 1;
}
