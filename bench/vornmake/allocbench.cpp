// The greedy allocation over the blocks of a 1280 x 720 frame (14400
// luminance and 7200 chroma blocks, up to 8 options each on a convex
// staircase), at budgets that take a quarter, half and all of the steps.
// usage: vornallocbench [benchmark flags]
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vornmake/alloc.h"

namespace {

void Allocate(benchmark::State& state) {
  const uint32_t n = 21600;
  std::vector<VmkBlockWithRoom> w(n);
  std::vector<VmkBlock*> lists(n);
  std::mt19937 rng(3);
  uint64_t all = 0;  // bytes of every step
  for (uint32_t i = 0; i < n; i++) {
    w[i] = {};
    VmkBlock& b = *VmkBlockAttachOwn(&w[i]);
    int32_t cost = 2048 + (int32_t)(rng() % 4096), error = 20000 + (int32_t)(rng() % 20000);
    int32_t gain = 8000;
    const int count = 2 + (int)(rng() % 7);
    for (int k = 0; k < count; k++) {
      b.cost[k] = cost;
      b.error[k] = error;
      b.count++;
      const int32_t spend = 1024 + (int32_t)(rng() % 8192);
      cost += spend;
      gain = gain * 2 / 3 + 1;
      error -= error > gain ? gain : error;
      all += spend;
    }
    lists[i] = &b;
  }
  const uint32_t budget = (uint32_t)(all / 2048 * (uint64_t)state.range(0) / 4);
  std::vector<uint8_t> scratch(VmkAllocateScratch(n) + 64);
  for (auto _ : state) benchmark::DoNotOptimize(VmkAllocate(lists.data(), n, budget, scratch.data()));
  state.SetItemsProcessed((int64_t)state.iterations() * n);
  state.SetLabel("blocks");
}
BENCHMARK(Allocate)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
