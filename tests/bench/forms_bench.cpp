// The forms engine on the generated large form set (2,537 questions over
// 60 forms, tests/support/large_forms.h) published on an emulated
// machine with the engine's own setup data: BuildSetupTables (export,
// validation, parse, merge), and the same with FreeSetupTables; then the
// board's own forms on the demo board's setup data for comparison; and
// the conditions of every control of the set evaluated once after a
// value changed (what a redraw after a change costs; the aim is under
// 2 ms).
//
// Run by hand from an emu-release build:
//   build/emu-release/tests/bench/bench_forms
#include <benchmark/benchmark.h>

#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/conditions.h"
#include "engine/forms/question_storage.h"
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

// A change of the first question of every form (the one its suppress-if
// conditions test), then CheckControlCondition for every control of
// every page.
void BM_ConditionsAfterAChange(benchmark::State& state) {
  Published p(formsupport::LargeFormSetList());
  if (engine::BuildSetupTables() != EFI_SUCCESS || engine::LoadVariableCache(&engine::gVariableCache, nullptr)) {
    state.SkipWithError("the tables or the cache failed");
    return;
  }
  std::vector<const engine::ControlInfo*> controls, firsts;
  UINT32 pages = *reinterpret_cast<const UINT32*>(engine::EngineTables().pageList);
  for (UINT32 i = 0; i < pages; ++i) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(i, &page)) || !page->HiiHandle) continue;
    bool first = true;
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const engine::ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(page)[k]);
      if (!c) continue;
      controls.push_back(c);
      if (first && c->Question && c->Question[0] == EFI_IFR_ONE_OF_OP) {
        firsts.push_back(c);
        first = false;
      }
    }
  }
  UINT8 value = 0;
  UINTN suppressed = 0;
  for (auto _ : state) {
    value ^= 1;
    for (const engine::ControlInfo* c : firsts) engine::StoreQuestionBytes(c, &value, 1);
    suppressed = 0;
    for (const engine::ControlInfo* c : controls)
      suppressed += engine::CheckControlCondition(c) == engine::kConditionSuppress;
    benchmark::DoNotOptimize(suppressed);
  }
  state.counters["controls"] = static_cast<double>(controls.size());
  state.counters["suppressed"] = static_cast<double>(suppressed);
  engine::FreeVariableCache(&engine::gVariableCache);
}
BENCHMARK(BM_ConditionsAfterAChange)->Unit(benchmark::kMillisecond);

}  // namespace
