// The bilinear logo scaler, per destination pixel: the board's POST logo
// (480 x 432) fitted into 4/10 of a 1024 x 768 screen (341 x 307) and of a
// 1920 x 1080 one (480 x 432), and a picture scaled up.
#include <vector>

#include "bench_main.h"
#include "gfx/scale/bilinear_scale.h"

namespace {

void Scale(benchmark::State& state) {
  const UINTN sw = UINTN(state.range(0)), sh = UINTN(state.range(1));
  const UINTN dw = UINTN(state.range(2)), dh = UINTN(state.range(3));
  std::vector<UINT32> source(sw * sh), destination(dw * dh);
  for (size_t i = 0; i < source.size(); ++i) source[i] = UINT32(i * 2654435761u) & 0xFFFFFF;
  for (auto _ : state) {
    gfx::ScaleImageBilinear(source.data(), sw, sh, destination.data(), dw, dh);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(dw * dh));
  state.counters["ns/pixel"] =
      benchmark::Counter(double(dw * dh), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(Scale)
    ->ArgNames({"sw", "sh", "dw", "dh"})
    ->Args({480, 432, 341, 307})
    ->Args({480, 432, 480, 432})
    ->Args({480, 432, 1024, 922});

}  // namespace
