// The engine's formatter: the conversions the engine and the front end
// use most (numbers with width, strings, GUIDs and status names), and a
// long string cut by the capacity.
#include <benchmark/benchmark.h>

#include "engine/core/util_format.h"
#include "uefi/system_table.h"

namespace {

void BM_Numbers(benchmark::State& state) {
  CHAR16 out[64];
  UINT32 v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::EngineSPrint(out, 64, u"%02d/%02d/%04d %08X", v % 12, v % 31, 2000 + v % 99, v));
    ++v;
  }
}
BENCHMARK(BM_Numbers);

void BM_Strings(benchmark::State& state) {
  CHAR16 out[128];
  for (auto _ : state)
    benchmark::DoNotOptimize(
        engine::EngineSPrint(out, 128, u"%s [%a] %s", u"UEFI: Generic USB Flash Disk", "en-US", u"Partition 1"));
}
BENCHMARK(BM_Strings);

void BM_GuidAndStatus(benchmark::State& state) {
  CHAR16 out[96];
  for (auto _ : state)
    benchmark::DoNotOptimize(engine::EngineSPrint(out, 96, u"%g: %r", &kEfiGlobalVariableGuid, EFI_NOT_FOUND));
}
BENCHMARK(BM_GuidAndStatus);

void BM_CutByCapacity(benchmark::State& state) {
  static CHAR16 longText[4096];
  for (int i = 0; i < 4095; ++i) longText[i] = u'a' + i % 26;
  CHAR16 out[512];
  for (auto _ : state) benchmark::DoNotOptimize(engine::EngineSPrint(out, 512, u"%s", longText));
}
BENCHMARK(BM_CutByCapacity);

void BM_Ascii(benchmark::State& state) {
  CHAR8 out[64];
  UINT32 v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::EngineAsciiSPrint(out, 64, "%d.%d.%d.%d", v & 255, (v >> 8) & 255, 1, 2));
    ++v;
  }
}
BENCHMARK(BM_Ascii);

}  // namespace
