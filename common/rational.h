// Rational numbers: greatest common divisors, reduced fractions and the
// reading of rates written as text.
#pragma once

#include <stdint.h>

// A count limited to 32 bits.
static inline uint32_t KorClampU32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v; }

#ifdef __cplusplus
#include <type_traits>

// Greatest common divisor of two unsigned values (0 when both are 0).
template <typename T>
static inline T KorGcd(T a, T b) {
  static_assert(!std::is_signed<T>::value, "unsigned values");
  while (b) {
    T t = a % b;
    a = b;
    b = t;
  }
  return a;
}

extern "C" {
#endif

// Divides both by their greatest common divisor until it is 1; nothing
// happens when either is 0. Signs stay where they are.
void KorReduce(int32_t* num, int32_t* den);

// Reads "[-]a[.b][;[-]c[.d]]": a.b is ab / 10^(digits of b), ";" divides by
// the second number. The result is reduced and brought into 32 bits (its
// sign on the numerator; a denominator of 0 becomes 1). Text that does not
// start with a digit, "." or "-" gives 0/1. Returns the position after the
// number (text itself when there is none).
const char* KorParseRational(const char* text, int32_t* num, int32_t* den);

// A positive rate as a command-line argument: "30", "29.97", "30000/1001"
// or "30000:1001", reduced. 1 on success; 0 (nothing stored) for anything
// else, zero, or a value beyond max (per second).
int KorParseRateArg(const char* text, uint32_t max, uint32_t* num, uint32_t* den);

#ifdef __cplusplus
}
#endif
