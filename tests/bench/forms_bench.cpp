// The forms engine on the generated large form set (2,537 questions over
// 60 forms, tests/support/large_forms.h) published on an emulated
// machine with the engine's own setup data: BuildSetupTables (export,
// validation, parse, merge), and the same with FreeSetupTables; then the
// board's own forms on the demo board's setup data for comparison.
//
// Run by hand from an emu-release build:
//   build/emu-release/tests/bench/bench_forms
#include <benchmark/benchmark.h>

#include "engine/forms/build_tables.h"
#include "engine/forms/setup_tables.h"
#include "support/forms_support.h"
#include "support/large_forms.h"
#include "support/setup_data_loader.h"

namespace {

struct Published {
  fwtest::TestMachine machine;
  sdtest::Loader loader{machine};
  std::vector<uint8_t> devicePath;

  explicit Published(const std::vector<uint8_t>& list) {
    loader.LoadSetupData(formsupport::TestSetupData());
    emu::hii::Hii* hii = emu::hii::Find(*machine);
    devicePath = emu::DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, formsupport::Guid(0x90)).Build();
    EFI_HANDLE driver = nullptr;
    machine.bs()->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                           devicePath.data());
    EFI_HII_HANDLE handle = nullptr;
    hii->NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver, &handle);
  }
  ~Published() { engine::FreeSetupTables(); }
};

void BM_BuildLargeFormSet(benchmark::State& state) {
  Published p(formsupport::LargeFormSetList());
  for (auto _ : state) {
    if (engine::BuildSetupTables() != EFI_SUCCESS) state.SkipWithError("BuildSetupTables failed");
    state.PauseTiming();
    engine::FreeSetupTables();
    state.ResumeTiming();
  }
  state.counters["questions"] = formsupport::LargeFormSetQuestions();
}
BENCHMARK(BM_BuildLargeFormSet)->Unit(benchmark::kMillisecond);

void BM_BuildAndFreeLargeFormSet(benchmark::State& state) {
  Published p(formsupport::LargeFormSetList());
  for (auto _ : state) {
    if (engine::BuildSetupTables() != EFI_SUCCESS) state.SkipWithError("BuildSetupTables failed");
    engine::FreeSetupTables();
  }
}
BENCHMARK(BM_BuildAndFreeLargeFormSet)->Unit(benchmark::kMillisecond);

}  // namespace
