// The packed real DFT against a direct double-precision evaluation (the
// SIMD kernels are held to the reference by the harness, vorn.fft).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vorn/rdft.h"

namespace {

// Holds one transform and its tables; the vector has 8 floats (32 bytes) beyond the size asked
// for, so the start can be rounded up to a 32-byte boundary without leaving the vector, and `ok`
// keeps what VornRdftInit returned.
struct Rdft {
  VornRdft t;
  std::vector<float> tables;
  explicit Rdft(uint32_t n) : tables(VornRdftTableBytes(n) / 4 + 8) {
    // Rounds the address up to the next multiple of 32, for example 0x1004 becomes 0x1020, at most
    // 28 bytes further on.
    void* p = (void*)(((uintptr_t)tables.data() + 31) & ~(uintptr_t)31);
    ok = VornRdftInit(&t, n, p);
  }
  int ok;
};

// Seeded generator, so each length gets the same inputs on every run, spread over [-1000, 1000).
std::vector<float> Random(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// cos and sin of 2 pi j / n for j < n.
struct Angles {
  std::vector<double> c, s;
  explicit Angles(size_t n) : c(n), s(n) {
    for (size_t j = 0; j < n; j++) {
      c[j] = cos(2 * M_PI * (double)j / n);
      s[j] = sin(2 * M_PI * (double)j / n);
    }
  }
};

// Packed reference layout: a[0] is the sum of all inputs, a[1] the sum with alternating signs, and
// for 0 < k < n/2 the pair a[2k], a[2k+1] holds the cosine and sine sums. Indexing the angles with
// k*i % n reuses one table of n entries; for n = 8, k = 3 and i = 5 it reads entry 7.
std::vector<double> DirectForward(const std::vector<float>& x) {
  const size_t n = x.size();
  const Angles w(n);
  std::vector<double> a(n, 0.0);
  for (size_t i = 0; i < n; i++) {
    a[0] += x[i];
    a[1] += i & 1 ? -x[i] : x[i];
  }
  for (size_t k = 1; k < n / 2; k++)
    for (size_t i = 0; i < n; i++) {
      a[2 * k] += x[i] * w.c[k * i % n];
      a[2 * k + 1] += x[i] * w.s[k * i % n];
    }
  return a;
}

// Halves the first two values and adds the cosine and sine terms with no 1/n factor, so forward
// followed by this gives n/2 times the input.
std::vector<double> DirectInverse(const std::vector<float>& a) {
  const size_t n = a.size();
  const Angles w(n);
  std::vector<double> y(n);
  for (size_t i = 0; i < n; i++) {
    double s = (a[0] + (i & 1 ? -a[1] : a[1])) / 2.0;
    for (size_t k = 1; k < n / 2; k++)
      s += a[2 * k] * w.c[k * i % n] + a[2 * k + 1] * w.s[k * i % n];
    y[i] = s;
  }
  return y;
}

// Largest difference relative to the largest reference magnitude.
template <typename T>
double RelError(const std::vector<float>& got, const std::vector<T>& want) {
  // The error is taken against the largest reference magnitude, not each element, so small
  // coefficients are not judged on their own relative error.
  double err = 0, big = 0;
  for (size_t i = 0; i < got.size(); i++) {
    err = std::max(err, fabs(got[i] - (double)want[i]));
    big = std::max(big, fabs((double)want[i]));
  }
  return err / big;
}

TEST(VornRdft, Lengths) {
  // A table size of 0 marks a length the transform refuses; 4, 1000 and 131072 are refused, while
  // 8 and 65536 get tables.
  EXPECT_EQ(VornRdftTableBytes(4), 0u);
  EXPECT_EQ(VornRdftTableBytes(1000), 0u);
  EXPECT_EQ(VornRdftTableBytes(131072), 0u);
  EXPECT_GT(VornRdftTableBytes(8), 0u);
  EXPECT_GT(VornRdftTableBytes(65536), 0u);
}

TEST(VornRdft, MatchesDirectTransform) {
  // Each length is also the seed of its input, so a failure can be replayed with the same data.
  for (uint32_t n : {8u, 16u, 64u, 512u, 1024u, 2048u, 4096u}) {
    SCOPED_TRACE(n);
    Rdft r(n);
    ASSERT_TRUE(r.ok);
    std::vector<float> x = Random(n, n);

    std::vector<float> a = x;
    VornRdftForward(&r.t, a.data());
    EXPECT_LT(RelError(a, DirectForward(x)), 2e-6);

    std::vector<float> y = x;
    VornRdftInverse(&r.t, y.data());
    EXPECT_LT(RelError(y, DirectInverse(x)), 2e-6);

    std::vector<float> back = a;
    VornRdftInverse(&r.t, back.data());
    std::vector<double> scaled(x.begin(), x.end());
    // Forward then inverse scales by n/2, for example by 4 when n is 8, so the reference is scaled
    // the same way.
    for (double& v : scaled) v *= n / 2;
    EXPECT_LT(RelError(back, scaled), 2e-6);
  }
}

}  // namespace
