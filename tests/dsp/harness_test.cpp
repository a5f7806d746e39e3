// Every SIMD routine against its C reference, on random inputs, at every
// level this machine has.
#include <gtest/gtest.h>

#include "common/cpu.h"
#include "dspcheck.h"

namespace {

class Harness : public testing::TestWithParam<const KorDspFamily*> {};

TEST_P(Harness, EveryLevelMatchesTheReference) {
  const KorDspFamily* f = GetParam();
  for (uint32_t level = 1; level < KOR_LEVELS; level++) {
    if (!(KorDspLevelsToCheck(f) >> level & 1)) continue;
    SCOPED_TRACE(KorCpuLevelName(level));
    const uint32_t trials = f->trials ? f->trials : 200;
    for (uint64_t seed = 1; seed <= trials; seed++) {
      KorRng rng(seed);
      std::string diff = f->check(level, rng);
      ASSERT_EQ(diff, "") << "seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, Harness, testing::ValuesIn(KorDspFamilies()),
                         [](const testing::TestParamInfo<const KorDspFamily*>& p) {
                           std::string n = p.param->name;
                           for (char& c : n)
                             if (c == '.') c = '_';
                           return n;
                         });

TEST(Harness, MaskedLevelsFallBackToTheReference) {
  // With every feature masked, the level is C whatever the machine has.
  uint32_t old = KorCpuMask();
  KorCpuSetMask(0xFFFFFFFFu);
  EXPECT_EQ(KorCpuLevel(), (uint32_t)KOR_LEVEL_C);
  EXPECT_EQ(KorCpuFlags(), 0u);
  KorCpuSetMask(old);
}

}  // namespace
