// Saving the generated large form set (2,537 questions over 60 forms,
// tests/support/large_forms.h), served by an emulated configuration driver
// over an in-memory NVRAM store, with every variable changed before each
// save: SaveChangesNoPrompt writes each of them (buffer stores through
// configuration routing, the EFI store and the engine's own with
// SetVariable, every name/value entry on its own). The changes are made
// outside the timing.
//
// Run by hand from an emu-release build:
//   build/emu-release/tests/bench/bench_save
#include <benchmark/benchmark.h>

#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/setup_tables.h"
#include "engine/setup/save.h"
#include "platform/emu/hii/forms_driver.h"
#include "support/forms_support.h"
#include "support/large_forms.h"
#include "support/setup_data_loader.h"

namespace {

struct Served {
  fwtest::TestMachine machine{[](emu::MachineConfig& c) {
    c.nvramLimits.nonVolatileStorage = 4 * 1024 * 1024;
    c.echoConsole = false;
  }};
  sdtest::Loader loader{machine};
  emu::hii::FormsDriverState* driver = nullptr;

  Served() {
    loader.LoadSetupData(formsupport::TestSetupData());
    engine::AttachConfigRouting();
    emu::hii::StartFormsDriver(*machine, formsupport::LargeFormSetList(), formsupport::Guid(0x90), "large set", nullptr,
                               &driver);
  }
  ~Served() { engine::FreeSetupTables(); }
};

// Every variable of the parsed form set gets a new value: its first byte
// counts up.
UINT32 ChangeEveryVariable(UINT32 first) {
  UINT32 changed = 0;
  for (UINT32 i = first; i < engine::VariableCount(); ++i) {
    engine::VariableCacheEntry& e = engine::gVariableCache.entries[i];
    if (!e.Data || !e.Size) continue;
    ++e.Data[0];
    ++changed;
  }
  return changed;
}

void BM_SaveLargeFormSetEveryVariableChanged(benchmark::State& state) {
  Served s;
  const UINT32 builtin = engine::VariableCount();
  if (!s.driver || engine::BuildSetupTables() != EFI_SUCCESS ||
      engine::LoadVariableCache(&engine::gVariableCache, nullptr) != EFI_SUCCESS) {
    state.SkipWithError("no tables");
    return;
  }
  UINT32 variables = 0;
  for (auto _ : state) {
    state.PauseTiming();
    variables = ChangeEveryVariable(builtin);
    state.ResumeTiming();
    EFI_STATUS status = engine::SaveChangesNoPrompt();
    if (status != EFI_SUCCESS) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  state.counters["questions"] = formsupport::LargeFormSetQuestions();
  state.counters["variables"] = variables;
  state.counters["writes"] = engine::LastSaveReport().attempted;
}
BENCHMARK(BM_SaveLargeFormSetEveryVariableChanged)->Unit(benchmark::kMillisecond);

}  // namespace
