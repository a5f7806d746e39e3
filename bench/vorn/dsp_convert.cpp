// Frame copy speed: every format through each converter set on a 1280 x 720
// picture, in megapixels per second, beside a memcpy of the same output
// bytes measured in the same iterations.
//   vorndspbench --benchmark_filter=Convert --benchmark_repetitions=5
//                --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "vorn/convert_impl.h"

namespace {

const int32_t kW = 1280, kH = 720;

struct Picture {
  std::vector<uint8_t> planes, alpha;
  Picture() : planes((size_t)kW * kH * 3 / 2), alpha((size_t)kW * kH) {
    std::mt19937 rng(1);
    for (uint8_t& b : planes) b = (uint8_t)rng();
    for (uint8_t& b : alpha) b = (uint8_t)rng();
  }
};
const Picture& Pic() {
  static Picture p;
  return p;
}


// Output bytes of a 1280 x 720 picture in a format and scaling mode.
size_t OutputBytes(uint32_t format, uint32_t mode) {
  size_t pixels = (size_t)kW * kH * (mode == 4 ? 4 : 1);
  return format == VORN_FMT_YV12 ? pixels * 3 / 2 : pixels * VornFormatBytes(format);
}

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// args: format, backend (0 C++, 1 SSE2, 2 AVX2), scaling mode. Each
// iteration converts the picture and then memcpys the same number of output
// bytes into the same buffer; both are timed on this thread's processor
// clock, so the two figures share the machine's state of the moment.
// Mpx/s: source pixels converted per second; memcpy_Mpx/s: the same for the
// copy; x_memcpy: converter time over memcpy time.
void BM_Convert(benchmark::State& state) {
  uint32_t format = (uint32_t)state.range(0), mode = (uint32_t)state.range(2);
  const uint32_t level = (uint32_t)state.range(1);
  if (level > KorCpuLevel()) {
    state.SkipWithError("not on this processor");
    return;
  }
  int32_t pitch = kW * VornFormatBytes(format) * (mode == 4 ? 2 : 1);
  if (format == VORN_FMT_YV12) pitch = kW;
  const size_t bytes = OutputBytes(format, mode);
  std::vector<uint8_t> out(bytes), src(bytes, 1);
  const Picture& p = Pic();
  bool alpha = format >= 5 && format <= 8;
  uint32_t flags = format | mode << VORN_COPY_MODE_SHIFT;
  double convert = 0, copy = 0;
  for (auto _ : state) {
    double t0 = ThreadSeconds();
    VornConvertFrameAt(level, out.data(), pitch, kH * (mode == 4 ? 2 : 1), 0, 0, p.planes.data(),
                         alpha ? p.alpha.data() : nullptr, nullptr, kW, kH, kW, kH, flags);
    benchmark::ClobberMemory();
    double t1 = ThreadSeconds();
    memcpy(out.data(), src.data(), bytes);
    benchmark::ClobberMemory();
    double t2 = ThreadSeconds();
    convert += t1 - t0;
    copy += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  double px = (double)kW * kH * (double)state.iterations() / 1e6;
  state.counters["Mpx/s"] = px / convert;
  state.counters["memcpy_Mpx/s"] = px / copy;
  state.counters["x_memcpy"] = convert / copy;
  state.SetLabel(std::string(KorCpuLevelName(level)) + (alpha ? " alpha" : ""));
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 15, 1), {0, 1, 2}, {0}})
    ->ArgNames({"fmt", "simd", "mode"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Doubled width and height (four output pixels per source pixel).
BENCHMARK(BM_Convert)
    ->ArgsProduct({{1, 3, 5, 10, 13}, {0, 1, 2}, {4}})
    ->ArgNames({"fmt", "simd", "mode"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The doubled-line writers on their own: 0 converts twice, 1 through the
// line buffer, -1 tuned.
void BM_LineWriter(benchmark::State& state) {
  const uint32_t level = VornConvertLevelFor(0);
  int32_t pitch = kW * 4 * 2;
  std::vector<uint8_t> out((size_t)pitch * kH * 2);
  const Picture& p = Pic();
  VornConvSetLineWriter((int32_t)state.range(0));
  for (auto _ : state) {
    VornConvertFrameAt(level, out.data(), pitch, kH * 2, 0, 0, p.planes.data(), nullptr, nullptr, kW,
                         kH, kW, kH, VORN_FMT_BGR32 | 4u << VORN_COPY_MODE_SHIFT);
    benchmark::ClobberMemory();
  }
  VornConvSetLineWriter(-1);
  state.SetLabel(KorCpuLevelName(level));
  state.counters["Mpx/s"] = benchmark::Counter((double)kW * kH * (double)state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineWriter)->Arg(0)->Arg(1)->Arg(-1)->ArgName("writer")->Unit(benchmark::kMicrosecond);

}  // namespace
