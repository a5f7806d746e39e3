// The aligned allocator, accounting and grouped allocations.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "common/memory.h"

namespace {

int g_frees;
void CountingFree(void* raw) {
  g_frees++;
  free(raw);
}

TEST(Aligned, BlocksKeepTheirOriginSizeAndTag) {
  for (size_t n : {1, 31, 32, 33, 4096}) {
    uint8_t* p = (uint8_t*)KorAlignedAlloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % KOR_ALIGN, 0u);
    EXPECT_EQ(KorAlignedSize(p), n);
    memset(p, 0xAB, n);
    KorAlignedFree(p);
  }
  // Raw memory of every alignment: the block and its record fit inside it.
  uint8_t* raw = (uint8_t*)malloc(100 + KOR_ALIGN_HEADROOM + 31);
  for (size_t skew = 0; skew < 32; skew++) {
    uint8_t* p = (uint8_t*)KorAlignPlace(raw + skew, 100, 7, nullptr);
    EXPECT_EQ((uintptr_t)p % KOR_ALIGN, 0u);
    EXPECT_GE(p, raw + skew + 33);
    EXPECT_LE(p + 100, raw + skew + 100 + KOR_ALIGN_HEADROOM);
    EXPECT_EQ(KorAlignedTag(p), 7);
  }
  free(raw);
  // A block goes back through the function it was made with.
  g_frees = 0;
  void* q = KorAlignPlace(malloc(10 + KOR_ALIGN_HEADROOM), 10, 3, CountingFree);
  KorAlignedFree(q);
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(KorAlignedAlloc(0), nullptr);
  EXPECT_EQ(KorAlignedAlloc(KOR_ALIGN_MAX + 1), nullptr);
  KorAlignedFree(nullptr);
}

TEST(Aligned, AccountingFollowsUseAndPeak) {
  KorMemStats s = {};
  void* a = KorMemAlloc(&s, 100);
  void* b = KorMemAlloc(&s, 50);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(((uint8_t*)b)[49], 0);  // zero-filled
  KorMemFree(&s, a);
  EXPECT_EQ(s.inUse, 50u);
  EXPECT_EQ(s.peak, 150u);
  EXPECT_EQ(s.total, 150u);
  KorMemFree(&s, b);
  EXPECT_EQ(s.inUse, 0u);
}

TEST(Group, LayoutStaggersPieces) {
  KorGroup g;
  KorGroupStart(&g, 100);
  size_t sizes[] = {1024, 1024, 40, 0, 4096};
  for (size_t s : sizes) KorGroupAddPointer(&g, nullptr, s);
  size_t at[8];
  size_t total = KorGroupLayout(&g, at);
  // Main object rounded to 16 (112); then k = (T/32 - (S/32 mod 32) + 1) mod 32.
  EXPECT_EQ(at[0], 112u + 1 * 32);                     // T 0, S/32 32 -> k 1
  EXPECT_EQ(at[1], 112u + 1056 + 2 * 32);              // T 1056 (33) -> k 2
  EXPECT_EQ(at[2], 112u + 2144 + 3 * 32);              // T 2144 (67 mod 32 = 3), S/32 1 -> k 3
  EXPECT_EQ(at[3], 112u + 2288 + 8 * 32);              // T 2288 (71 -> 7) -> k 8
  EXPECT_EQ(at[4], 112u + 2544 + 16 * 32);             // T 2544 (79 -> 15), S/32 128 -> k 16
  EXPECT_EQ(total, 112u + 2544 + 16 * 32 + 4096);
  for (int i = 0; i < KOR_GROUP_MAX; i++) KorGroupAddPointer(&g, nullptr, 1);
  EXPECT_EQ(KorGroupLayout(&g, at), 0u);  // more than 128 pieces
}

TEST(Group, PiecesPointIntoOneBlock) {
  struct Main {
    uint8_t* a;
    uint32_t* b;
  };
  uint8_t* c = nullptr;
  KorGroup g;
  KorGroupStart(&g, sizeof(Main));
  KorGroupAddField(&g, offsetof(Main, a), 10);
  KorGroupAddField(&g, offsetof(Main, b), 400);
  KorGroupAddPointer(&g, (void**)&c, 3);
  size_t total = 0;
  Main* m = (Main*)KorGroupAlloc(&g, KorAlignedZero, &total);
  ASSERT_NE(m, nullptr);
  size_t at[3];
  EXPECT_EQ(KorGroupLayout(&g, at), total);
  EXPECT_EQ(m->a, (uint8_t*)m + at[0]);
  EXPECT_EQ((uint8_t*)m->b, (uint8_t*)m + at[1]);
  EXPECT_EQ(c, (uint8_t*)m + at[2]);
  EXPECT_LE(at[2] + 3, total);
  KorAlignedFree(m);
}

}  // namespace
