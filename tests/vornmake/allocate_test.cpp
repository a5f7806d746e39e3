// Option list reductions and the greedy allocation with its tie rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vornmake/alloc.h"
#include "vornmake/reduce.h"

namespace {

VmkOptions List(std::initializer_list<std::pair<int, int>> costError) {
  VmkOptions o;
  o.count = 0;
  for (auto ce : costError) {
    o.cost[o.count] = ce.first;
    o.error[o.count] = ce.second;
    o.param[o.count] = (uint16_t)o.count;  // remembers the original place
    o.type[o.count] = 0;
    o.count++;
  }
  return o;
}

std::vector<int> Params(const VmkOptions& o) { return std::vector<int>(o.param, o.param + o.count); }

TEST(Reduce, ParetoKeepsTheStaircaseUpToErrorZero) {
  VmkOptions o = List({{50, 10}, {10, 100}, {10, 90}, {30, 90}, {40, 0}, {60, 0}, {20, 50}});
  VmkPareto(&o);
  EXPECT_EQ(Params(o), std::vector<int>({2, 6, 4}));
}

// The sorted sweep keeps what the literal walk keeps, ties and duplicates
// included.
TEST(Reduce, ParetoSweepMatchesTheWalk) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20000; trial++) {
    VmkOptions o;
    o.count = 1 + (int)(rng() % 40);
    const int spread = 1 + (int)(rng() % 60);
    for (int i = 0; i < o.count; i++) {
      o.cost[i] = (int32_t)(rng() % spread) * (trial % 3 ? 1 : 997);
      o.error[i] = (int32_t)(rng() % spread) * (trial % 5 ? 1 : 1009);
      o.param[i] = (uint16_t)i;
      o.type[i] = 0;
    }
    VmkOptions a = o, b = o;
    VmkPareto(&a);
    VmkParetoRef(&b);
    ASSERT_EQ(Params(a), Params(b)) << trial;
  }
}

TEST(Reduce, HullDropsPointsAboveItAndKeepsCollinearOnes) {
  // (20,50) lies above the line from (10,60) to (30,20).
  VmkOptions o = List({{0, 100}, {10, 60}, {20, 50}, {30, 20}, {40, 0}});
  VmkHull(&o);
  EXPECT_EQ(Params(o), std::vector<int>({0, 1, 3, 4}));
  // Equal slopes: the nearer point is taken, then the farther.
  VmkOptions c = List({{0, 30}, {20, 10}, {10, 20}, {30, 0}});
  VmkHull(&c);
  EXPECT_EQ(Params(c), std::vector<int>({0, 2, 1, 3}));
}

TEST(Reduce, ThinningKeepsFirstAndLast) {
  VmkOptions o;
  o.count = 100;
  for (int i = 0; i < 100; i++) {
    o.cost[i] = i;
    o.error[i] = 100 - i;
    o.param[i] = (uint16_t)i;
    o.type[i] = 0;
  }
  VmkThin(&o, 32);
  ASSERT_EQ(o.count, 32);
  EXPECT_EQ(o.param[0], 0);
  EXPECT_EQ(o.param[1], 99 / 31);
  EXPECT_EQ(o.param[31], 99);
}

// Fills w's record with the (cost, error) options.
void Block(VmkBlockWithRoom* w, std::initializer_list<std::pair<int, int>> costError) {
  *w = {};
  VmkBlock& b = *VmkBlockAttachOwn(w);
  for (auto ce : costError) {
    b.cost[b.count] = ce.first;
    b.error[b.count] = ce.second;
    b.count++;
  }
}

TEST(Allocate, SteepestFirstAndTiesInQueueOrder) {
  // Budget of 1 byte = 2048 units. Both lists start free; each step costs
  // 1024. The first and second have equal first slopes: the first queued
  // goes first; after its step its next slope (equal again) waits behind
  // the second's.
  VmkBlockWithRoom w[3];
  Block(&w[0], {{0, 100}, {1024, 50}, {2048, 0}});
  Block(&w[1], {{0, 100}, {1024, 50}, {2048, 0}});
  Block(&w[2], {{0, 10}, {1024, 9}});
  VmkBlock* b[3] = {&w[0].b, &w[1].b, &w[2].b};
  std::vector<VmkBlock*> lists = {b[0], b[1], b[2]};
  std::vector<uint8_t> scratch(VmkAllocateScratch(3));
  VmkAllocate(lists.data(), 3, 1, scratch.data());
  EXPECT_EQ(b[0]->chosen, 1);
  EXPECT_EQ(b[1]->chosen, 1);
  EXPECT_EQ(b[2]->chosen, 0);
}

TEST(Allocate, LastStepMayOverdrawAndZeroBudgetTakesTheCheapest) {
  VmkBlockWithRoom w;
  Block(&w, {{100, 100}, {5000, 0}});
  VmkBlock* b[1] = {&w.b};
  std::vector<VmkBlock*> lists = {b[0]};
  std::vector<uint8_t> scratch(VmkAllocateScratch(1));
  VmkAllocate(lists.data(), 1, 1, scratch.data());  // 2048 - 100 left: the step is taken
  EXPECT_EQ(b[0]->chosen, 1);
  VmkAllocate(lists.data(), 1, 0, scratch.data());
  EXPECT_EQ(b[0]->chosen, 0);
}

// The heap gives what the rule gives taken literally: a scan for the
// steepest waiting step, the earliest queued among equals, on lists with
// many equal slopes, empty lists and budgets that end mid-way.
TEST(Allocate, HeapOrderMatchesALiteralScan) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; trial++) {
    const uint32_t n = 1 + rng() % 300;
    std::vector<VmkBlockWithRoom> w(n);
    std::vector<VmkBlock*> lists(n);
    for (uint32_t i = 0; i < n; i++) {
      w[i] = {};
      VmkBlock& b = *VmkBlockAttachOwn(&w[i]);
      const int count = (int)(rng() % 6);
      int32_t cost = (int32_t)(rng() % 4) * 256, error = 4000;
      for (int k = 0; k < count; k++) {
        b.cost[k] = cost;
        b.error[k] = error;
        b.count++;
        // Steps from a small set: equal slopes are common.
        cost += 512 * (int32_t)(1 + rng() % 3);
        error -= 128 * (int32_t)(1 + rng() % 4);
      }
      lists[i] = &b;
    }
    const uint32_t budget = rng() % (n * 2);
    // The literal rule.
    struct Waiting {
      double key;
      uint32_t seq, list;
    };
    std::vector<Waiting> waiting;
    std::vector<uint32_t> chosen(n, 0);
    uint32_t seq = 0;
    int64_t left = (int64_t)budget * 2048;
    auto slopeOf = [&](uint32_t i) {
      const VmkBlock* b = lists[i];
      const uint32_t c = chosen[i];
      return ((double)b->error[c] - b->error[c + 1]) / ((double)b->cost[c + 1] - b->cost[c]);
    };
    for (uint32_t i = 0; i < n; i++) {
      if (!lists[i]->count) continue;
      left -= lists[i]->cost[0];
      if (lists[i]->count > 1) waiting.push_back({slopeOf(i), seq++, i});
    }
    int32_t step = 0;
    double lastSlope = 0;
    while (left > 0 && !waiting.empty()) {
      size_t best = 0;
      for (size_t k = 1; k < waiting.size(); k++)
        if (waiting[k].key > waiting[best].key ||
            (waiting[k].key == waiting[best].key && waiting[k].seq < waiting[best].seq))
          best = k;
      const uint32_t i = waiting[best].list;
      lastSlope = waiting[best].key;
      waiting.erase(waiting.begin() + (long)best);
      step = lists[i]->cost[chosen[i] + 1] - lists[i]->cost[chosen[i]];
      left -= step;
      if (++chosen[i] + 1 < lists[i]->count) waiting.push_back({slopeOf(i), seq++, i});
    }
    std::vector<uint8_t> scratch(VmkAllocateScratch(n));
    double slope = -1;
    ASSERT_EQ(VmkAllocate(lists.data(), n, budget, scratch.data(), &slope), step) << trial;
    EXPECT_EQ(slope, lastSlope) << trial;
    for (uint32_t i = 0; i < n; i++) ASSERT_EQ(lists[i]->chosen, chosen[i]) << trial << " list " << i;
  }
}

}  // namespace
