// Micro benchmarks of the video decoder: the inverse transform and whole
// frames of the largest conformance vector.
// usage: vorndspbench [--vectors DIR] [benchmark flags]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/cpu.h"
#include "vorn/container.h"
#include "vorn/expand.h"
#include "vorn/idct.h"
#include "vorn/tables.h"

namespace {

// Benchmarks the decoder's inverse transform and whole-frame expansion with Google Benchmark. Idct
// times one transform per iteration, cycling through 256 fixed random coefficient blocks, and
// BM_Idct picks the transform table by CPU level. BM_ExpandVector reads a vector file, collects
// each frame's video packet through the index, then decodes every packet per iteration into two
// alternating buffers. main sets the vector folder before Google Benchmark parses the remaining
// flags.
std::string gVectors;

std::vector<int16_t> RandomBlocks(int count, bool sparse) {
  std::vector<int16_t> c((size_t)count * 64, 0);
  // A fixed seed makes every run time the same blocks.
  srand(1);
  for (int b = 0; b < count; b++)
    for (int i = 0; i < 64; i++)
      if (!sparse || (i < 2 && rand() % 2) || i == 0) c[(size_t)b * 64 + i] = (int16_t)(rand() % 512 - 256);
  return c;
}

void Idct(benchmark::State& state, VornIdctFunc f, bool sparse) {
  const int n = 256;
  std::vector<int16_t> coef = RandomBlocks(n, sparse);
  int32_t out[64];
  int b = 0;
  for (auto _ : state) {
    // b & 15 cycles the quantiser entry through 0..15 as the blocks advance.
    f(out, coef.data() + (size_t)b * 64, kVornIntraQuant[b & 15]);
    benchmark::DoNotOptimize(out);
    // n is a power of two, so the mask wraps b from 255 back to 0.
    b = (b + 1) & (n - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IdctRefSparse(benchmark::State& s) { Idct(s, VornIdctRef, true); }
// The table of a level (0 C++, 1 SSE2, 2 AVX2).
void BM_Idct(benchmark::State& s) {
  const uint32_t level = (uint32_t)s.range(0);
  // Levels above what the processor reports are skipped rather than run.
  if (level > KorCpuLevel()) {
    s.SkipWithError("not on this processor");
    return;
  }
  VornIdctDsp t;
  VornIdctDspInit(&t, level);
  Idct(s, t.idct, false);
  s.SetLabel(KorCpuLevelName(level));
}
BENCHMARK(BM_IdctRefSparse);
BENCHMARK(BM_Idct)->DenseRange(0, 2)->ArgName("level");

// Decodes every frame of a vector file per iteration, two buffers alternating.
void BM_ExpandVector(benchmark::State& state, const char* name) {
  std::string path = gVectors + "/vorn/" + name;
  std::vector<uint8_t> f;
  if (FILE* fp = fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) f.insert(f.end(), buf, buf + n);
    fclose(fp);
  }
  if (f.size() < VORN_HEADER_BYTES) {
    state.SkipWithError(("missing " + path).c_str());
    return;
  }
  VornHeader hd;
  const int rev = VornHeaderRead(f.data(), &hd);
  const uint32_t frames = hd.frames, w = hd.width, h = hd.height, vflags = hd.videoFlags;
  // Only the gray and alpha bits of the video flags are added to the revision's flags.
  const uint32_t hflags = VornRevisionFlags(rev) | (vflags & (VORN_VIDEO_GRAY | VORN_VIDEO_ALPHA));
  const uint8_t* index = f.data() + VornIndexAt(&hd);
  struct Fr {
    const uint8_t* p;
    uint32_t n;
  };
  std::vector<Fr> video;
  for (uint32_t i = 0; i < frames; i++) {
    // Frame i runs from its offset to the next one's, so the index is read at frames + 1 entries.
    const uint32_t at = VornFrameOffsetAt(index, i), end = VornFrameOffsetAt(index, i + 1);
    const int64_t v = VornFramePacket(f.data() + at, end - at, hd.trackCount, 0, nullptr, nullptr);
    // Frames where the packet lookup returns a negative value are left out, so video may hold
    // fewer than frames entries.
    if (v >= 0) video.push_back(Fr{f.data() + at + v, (uint32_t)(end - at - v)});
  }
  VornGeometry g;
  VornGeometryOf(w, h, &g);
  const uint32_t cw = g.chromaWidth, ch = g.chromaHeight, pitch = g.pitch, rows = g.rows;
  std::vector<uint8_t> pics[2], alphas[2];
  for (int i = 0; i < 2; i++) {
    // Room for the luma plane at pitch by rows, then two chroma planes of cw by ch.
    pics[i].assign((size_t)pitch * rows + 2 * (size_t)cw * ch, 0);
    alphas[i].assign((size_t)pitch * rows, 0);
  }
  // One byte per 16 by 16 cell, plus one.
  std::vector<uint8_t> map((pitch / 16) * (rows / 16) + 1);
  uint32_t sizes[9];
  ExpandBundleSizes(sizes, pitch);
  std::vector<uint8_t> mem[9];
  uint8_t* bundles[9];
  for (int i = 0; i < 9; i++) {
    mem[i].resize(sizes[i]);
    bundles[i] = mem[i].data();
  }
  int cur = 0;
  for (auto _ : state) {
    for (const Fr& fr : video) {
      memset(map.data(), 0, map.size());
      ExpandVorn(pics[cur ^ 1].data(), pics[cur].data(), alphas[cur ^ 1].data(), alphas[cur].data(), map.data(), w,
                 h, pitch, rows, fr.p, 0, bundles, hflags, vflags, fr.n);
      // The two picture and alpha buffers swap roles after each frame.
      cur ^= 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)video.size());  // frames
  // The per-iteration pixel count is scaled by iterations and divided by time, giving pixels per
  // second.
  state.counters["pixels/s"] =
      benchmark::Counter((double)w * h * video.size(), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_ExpandVector, large_i_320x240, "large-i-320x240.vrn");
BENCHMARK_CAPTURE(BM_ExpandVector, large_h_176x144, "large-h-176x144.vrn");

}  // namespace

int main(int argc, char** argv) {
  const char* env = getenv("KOR_VECTORS");
  // A non-empty KOR_VECTORS overrides the built-in folder, and --vectors overrides both.
  gVectors = env && *env ? env : KOR_VECTORS_DIR;
  int out = 1;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--vectors") && i + 1 < argc) {
      gVectors = argv[++i];
    } else if (!strncmp(argv[i], "--vectors=", 10)) {
      gVectors = argv[i] + 10;
    } else {
      // Other arguments are packed down, keeping argv[0], so Google Benchmark never sees
      // --vectors.
      argv[out++] = argv[i];
    }
  }
  argc = out;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
