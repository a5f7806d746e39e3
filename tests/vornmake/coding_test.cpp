// The encoder's codings read back by the decoder's readers: coefficients,
// residues cut at a limit, and tree descriptions with their symbols.
#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "common/bits.h"
#include "vorn/coef.h"
#include "vorn/tables.h"
#include "vorn/tree.h"
#include "vornmake/coefcode.h"
#include "vornmake/tree.h"

namespace {

// Values of up to `bits` bits, mostly zero, a few large.
void RandomBlock(std::mt19937& rng, int bits, int32_t* v) {
  for (int i = 0; i < 64; i++) {
    uint32_t r = rng();
    // Three values in four are zero; the rest are below 2^k for a random k from 0 to bits, so bits
    // 0 gives only zeros; bit 8 of r picks the sign.
    int mag = r % 4 ? 0 : (int)(rng() % (1u << (rng() % (bits + 1))));
    v[i] = r & 0x100 ? -mag : mag;
  }
}

TEST(Coding, CoefficientsReadBack) {
  std::mt19937 rng(1);
  for (int trial = 0; trial < 3000; trial++) {
    int32_t coded[64];
    RandomBlock(rng, trial % 13, coded);
    // The first entry is left at zero, and the read-back check starts at entry 1.
    coded[0] = 0;
    uint32_t words[512] = {0};
    KorBitWriter w;
    KorBitWriterInit(&w, words, sizeof words);
    VmkCoefCode(&w, coded);
    int16_t block[64];
    // coded is in coding order and block in natural order; VmkCoefBits must count exactly the bits
    // VmkCoefCode wrote.
    for (int i = 0; i < 64; i++) block[kVornCoefOrder[i]] = (int16_t)coded[i];
    ASSERT_EQ(KorBitsTell(&w), VmkCoefBits(block));
    // A marker after the coefficients fails the read-back if the reader took more or fewer bits
    // than were written.
    KorBitsPut(&w, 0xA, 4);  // what follows must stay in step
    KorBitsAlign(&w);
    KorBitReader b;
    // w.pos counts 32-bit words, so times 4 gives bytes.
    KorBitsInit(&b, (const uint8_t*)words, w.pos * 4);
    int16_t coef[64] = {0};
    VornReadCoefs(&b, coef);
    for (int i = 1; i < 64; i++) ASSERT_EQ(coef[kVornCoefOrder[i]], coded[i]) << trial << " " << i;
    ASSERT_EQ(KorBitsGet(&b, 4), 0xAu);
  }
}

TEST(Coding, ResidueCutAtLimitReadsBack) {
  std::mt19937 rng(2);
  for (int trial = 0; trial < 3000; trial++) {
    int32_t coded[64];
    RandomBlock(rng, 7, coded);
    // One value is forced to an end of the int8 range.
    coded[rng() % 64] = trial % 2 ? -128 : 127;
    const uint32_t limit = rng() % 128;
    int32_t applied[64] = {0};
    uint32_t count = 0;
    uint32_t words[512] = {0};
    KorBitWriter w;
    KorBitWriterInit(&w, words, sizeof words);
    // The callback sees each value with the bit position before it; returning true on the (limit +
    // 1)th call stops the coding, and unapplied entries must read back as 0.
    VmkResidueCode(&w, coded, [&](uint32_t j, int32_t value, uint32_t bits) -> bool {
      applied[j] = value;
      EXPECT_EQ(bits, KorBitsTell(&w));
      return ++count > limit;
    });
    KorBitsPut(&w, 0x5, 3);
    KorBitsAlign(&w);
    KorBitReader b;
    KorBitsInit(&b, (const uint8_t*)words, w.pos * 4);
    int8_t res[64];
    VornReadResidue(&b, limit, res);
    for (int i = 0; i < 64; i++) ASSERT_EQ(res[kVornCoefOrder[i]], (int8_t)applied[i]) << trial << " " << i;
    ASSERT_EQ(KorBitsGet(&b, 3), 0x5u);
  }
}

TEST(Coding, TreeDescriptionsAndSymbolsReadBack) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 2000; trial++) {
    uint32_t hist[16];
    const int shape = trial % 4;
    for (int i = 0; i < 16; i++)
      hist[i] = shape == 0 ? 0 : shape == 1 ? rng() % 3 : shape == 2 ? (rng() % 16 < 3 ? rng() % 1000 : 0)
                                                                       : (1000 >> (rng() % 12));
    VmkTreeCode t;
    VmkTreeChoose(hist, &t);
    uint32_t words[4096] = {0};
    KorBitWriter w;
    KorBitWriterInit(&w, words, sizeof words);
    VmkTreeWrite(&w, &t);
    std::vector<uint32_t> symbols;
    for (int v = 0; v < 16; v++)
      for (uint32_t k = 0; k < hist[v] && k < 40; k++) symbols.push_back((uint32_t)v);
    std::shuffle(symbols.begin(), symbols.end(), rng);
    for (uint32_t s : symbols) VmkTreePut(&w, &t, s);
    KorBitsAlign(&w);
    KorBitReader b;
    KorBitsInit(&b, (const uint8_t*)words, w.pos * 4);
    VornTree tree;
    VornTreeRead(&b, &tree);
    for (uint32_t s : symbols) ASSERT_EQ(VornTreeGet(&b, &tree), s) << trial;
    // Tree 0 costs four bits a symbol: no choice is dearer.
    uint32_t n = 0;
    for (int v = 0; v < 16; v++) n += hist[v];
    // The bound uses the full counts, including any symbols beyond the 40 that were written.
    ASSERT_LE(t.bits, 4 + 4 * n);
  }
}

}  // namespace
