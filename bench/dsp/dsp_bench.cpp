// Every family of the SIMD harness's registry at every level this machine
// has: time per call and items per second (items as the family counts them).
// usage: kordspbench [benchmark flags], e.g. --benchmark_filter=vorn.idct
#include <benchmark/benchmark.h>

#include <string>

#include "common/cpu.h"
#include "dspcheck.h"

namespace {

void Run(benchmark::State& state, const KorDspFamily* f, uint32_t level) {
  void* s = f->setup(level);
  for (auto _ : state) {
    f->run(s);
    benchmark::ClobberMemory();
  }
  f->done(s);
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)f->items);
  state.SetLabel(f->itemName);
}

bool Register() {
  for (const KorDspFamily* f : KorDspFamilies())
    for (uint32_t level = 0; level < KOR_LEVELS; level++)
      if ((f->levels() & KorDspMachineLevels()) >> level & 1)
        benchmark::RegisterBenchmark((std::string(f->name) + "/" + KorCpuLevelName(level)).c_str(), Run, f, level);
  return true;
}
const bool kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
