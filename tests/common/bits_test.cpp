// Bit streams against a bit-at-a-time model, in both orders.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/bits.h"

namespace {

// Bit i of a stream: LSB-first takes bit i % 8 of byte i / 8, MSB-first bit
// 7 - i % 8. Bits past the buffer are 0.
uint32_t ModelBit(const std::vector<uint8_t>& d, uint64_t i, bool msb) {
  if (i / 8 >= d.size()) return 0;
  return d[i / 8] >> (msb ? 7 - i % 8 : i % 8) & 1;
}

// LSB-first puts the field's first bit in bit 0, MSB-first in bit n - 1. Reading 3 MSB-first bits
// from 0xA0 gives 1, 0, 1, that is 5.
uint32_t ModelField(const std::vector<uint8_t>& d, uint64_t at, uint32_t n, bool msb) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < n; k++) {
    uint32_t b = ModelBit(d, at + k, msb);
    v |= msb ? b << (n - 1 - k) : b << k;
  }
  return v;
}

TEST(Bits, ReadersMatchTheModelUpToAndPastTheEnd) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; trial++) {
    // Buffers of 0 to 39 bytes, the empty one included.
    std::vector<uint8_t> d(rng() % 40);
    for (uint8_t& b : d) b = (uint8_t)rng();
    for (bool msb : {false, true}) {
      KorBitReader l;
      KorMsbReader m;
      KorBitsInit(&l, d.data(), d.size());
      KorMsbInit(&m, d.data(), d.size());
      uint64_t at = 0;
      // Reads run 80 bits past the end, with widths of 0 to 32 bits.
      while (at < d.size() * 8 + 80) {
        uint32_t n = rng() % 33;
        uint32_t want = ModelField(d, at, n, msb);
        uint32_t got = msb ? KorMsbGet(&m, n) : KorBitsGet(&l, n);
        ASSERT_EQ(got, want) << "trial " << trial << " bit " << at << " width " << n << (msb ? " msb" : " lsb");
        at += n;
        uint64_t used = msb ? KorMsbUsed(&m) : KorBitsUsed(&l);
        ASSERT_EQ(used, at);
        // Overrun is set exactly when the bits consumed exceed those in the buffer.
        ASSERT_EQ(msb ? KorMsbOverrun(&m) : KorBitsOverrun(&l), at > d.size() * 8);
      }
    }
  }
}

// The end is counted in whole 32-bit words: 1 bit read gives 4 bytes, 32 bits still 4, and 33 bits
// give 8.
TEST(Bits, EndWordRoundsUpToWholeWords) {
  uint8_t d[16] = {};
  KorBitReader b;
  KorBitsInit(&b, d, sizeof d);
  EXPECT_EQ(KorBitsEndWord(&b), 0u);
  KorBitsGet(&b, 1);
  EXPECT_EQ(KorBitsEndWord(&b), 4u);
  KorBitsGet(&b, 31);
  EXPECT_EQ(KorBitsEndWord(&b), 4u);
  KorBitsGet(&b, 1);
  EXPECT_EQ(KorBitsEndWord(&b), 8u);
}

TEST(Bits, WritersRoundTripAndStopAtTheirCapacity) {
  std::mt19937 rng(8);
  struct Field {
    uint32_t v, n;
  };
  std::vector<Field> fields;
  uint64_t total = 0;
  while (total < 600) {
    uint32_t n = rng() % 33;
    // The top n bits of a random word fit in n bits; n = 0 is handled apart because a 32-bit shift
    // is undefined.
    fields.push_back({n ? (uint32_t)rng() >> (32 - n) : 0, n});
    total += n;
  }
  std::vector<uint8_t> lsb(128), msb(128);
  KorBitWriter lw;
  KorMsbWriter mw;
  KorBitWriterInit(&lw, lsb.data(), (uint32_t)lsb.size());
  KorMsbWriterInit(&mw, msb.data(), msb.size());
  for (const Field& f : fields) {
    KorBitsPut(&lw, f.v, f.n);
    KorMsbPut(&mw, f.v, f.n);
  }
  EXPECT_EQ(KorBitsTell(&lw), total);
  EXPECT_EQ(KorMsbTell(&mw), total);
  KorBitsAlign(&lw);
  KorMsbAlign(&mw);
  // Alignment pads the LSB writer to a 32-bit word but the MSB writer only to a byte.
  EXPECT_EQ(KorBitsTell(&lw) % 32, 0u);
  EXPECT_EQ(KorMsbTell(&mw) % 8, 0u);
  KorBitReader lr;
  KorMsbReader mr;
  KorBitsInit(&lr, lsb.data(), lsb.size());
  KorMsbInit(&mr, msb.data(), msb.size());
  for (const Field& f : fields) {
    ASSERT_EQ(KorBitsGet(&lr, f.n), f.v);
    ASSERT_EQ(KorMsbGet(&mr, f.n), f.v);
  }
  // A copy of a stretch of the LSB stream starting at an odd bit.
  std::vector<uint8_t> copy(128);
  KorBitWriter cw;
  KorBitWriterInit(&cw, copy.data(), (uint32_t)copy.size());
  // Copies 500 bits starting at bit 13 of the written stream, checked bit by bit against the
  // source below.
  KorBitsCopy(&cw, lsb.data(), 13, 500);
  KorBitsAlign(&cw);
  std::vector<uint8_t> model(lsb);
  for (uint64_t i = 0; i < 500; i++)
    ASSERT_EQ(ModelBit(copy, i, false), ModelBit(model, 13 + i, false)) << i;
  // Four bytes of room: the second word is dropped and flagged.
  uint8_t small[4];
  KorBitWriter sw;
  KorBitWriterInit(&sw, small, sizeof small);
  KorBitsPut(&sw, 0xFFFFFFFFu, 32);
  EXPECT_FALSE(sw.overflow);
  KorBitsPut(&sw, 1, 32);
  EXPECT_TRUE(sw.overflow);
  uint8_t one;
  KorMsbWriter sm;
  KorMsbWriterInit(&sm, &one, 1);
  // Nine bits into one byte: the first eight, all ones, are kept, and the ninth sets the overflow
  // flag.
  KorMsbPut(&sm, 0x1FF, 9);
  KorMsbAlign(&sm);
  EXPECT_EQ(one, 0xFF);
  EXPECT_TRUE(sm.overflow);
}

}  // namespace
