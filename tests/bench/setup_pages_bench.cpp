// The graphical setup's entry and its redraw on the demo board:
//  - setup entry: RunGraphicalSetup from the call to the first main-loop
//    pass after the start page's first frame (the engine's tables and
//    values, the advanced frame, its pages, the first draw), on the demo
//    board as it is and with the generated large form set (2,537
//    questions, tests/support/large_forms.h) published as a dynamic form
//    set; the aim for the large set is under 50 ms;
//  - the redraw after one value change: a one-of of the start page
//    written through the engine's road, the rows refreshed and the dirty
//    regions drawn;
//  - the pool's peak while setup runs (counters "pool_peak_mib" and
//    "pool_growth_mib": the emulated pool's peak and what it grew by from
//    the entry), aim under 32 MiB.
// Each run is a fresh machine; only the named span is timed.
//
// Run by hand from an emu-release build:
//   build/emu-release/tests/bench/bench_setup_pages
#include <chrono>
#include <functional>

#include "base/memory.h"
#include "bench_main.h"
#include "engine/core/engine_state.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/page_state.h"
#include "support/boot_board.h"
#include "support/forms_support.h"
#include "support/large_forms.h"

namespace {

using Clock = std::chrono::steady_clock;

std::function<void()>* gPassStep;
void PassStep() {
  if (gPassStep) (*gPassStep)();
}

// The board set up, and the large form set published by a driver of its
// own when asked.
struct Bench {
  boottest::Board board;
  std::vector<uint8_t> devicePath;
  explicit Bench(bool large) : board(Settings()) {
    board.SetUpWithDrivers();
    if (!large) return;
    board->Run([&] {
      emu::hii::Hii* hii = emu::hii::Find(*board);
      devicePath = emu::DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, formsupport::Guid(0x91)).Build();
      EFI_HANDLE driver = nullptr;
      fw::gBootServices->InstallProtocolInterface(&driver, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                  EFI_NATIVE_INTERFACE, devicePath.data());
      std::vector<uint8_t> list = formsupport::LargeFormSetList();
      EFI_HII_HANDLE handle = nullptr;
      hii->NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver, &handle);
    });
  }
  static boottest::BoardSettings Settings() {
    boottest::BoardSettings s;
    s.bootUi = false;
    s.deadline = 600 * emu::kUnitsPerSecond;
    return s;
  }
  // The session: `step` runs in every pass until it sets quit; *start is
  // the time of the call.
  void Run(std::function<void()> step, Clock::time_point* start) {
    gPassStep = &step;
    board->Run([&] {
      gui::GetApplication()->applyPackageNotifications = &PassStep;
      engine::gEngineState = engine::kEngineSetup;
      *start = Clock::now();
      engine::RunGraphicalSetup();
    });
    gPassStep = nullptr;
  }
};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void SetupEntry(benchmark::State& state, bool large) {
  double peak = 0, growth = 0;
  for (auto _ : state) {
    Bench b(large);
    size_t before = b.board->pool().LiveBytes();
    Clock::time_point start;
    double seconds = 0;
    b.Run(
        [&] {
          // The first pass follows the start page's first frame.
          seconds = Seconds(start);
          gui::GetApplication()->quit = 1;
        },
        &start);
    state.SetIterationTime(seconds);
    peak = double(b.board->pool().PeakBytes()) / (1 << 20);
    growth = double(b.board->pool().PeakBytes() - before) / (1 << 20);
    if (!b.board->Faults().empty()) state.SkipWithError(b.board->Faults()[0].c_str());
  }
  state.counters["pool_peak_mib"] = peak;
  state.counters["pool_growth_mib"] = growth;
}
BENCHMARK_CAPTURE(SetupEntry, demo_board, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(SetupEntry, large_form_set, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The start page's "Tuning Mode" one-of (Setup byte 453): a change through
// the engine's road, the rows of the page refreshed, the frame drawn.
void RedrawAfterOneChange(benchmark::State& state) {
  Bench b(false);
  const engine::ControlInfo* tuning = nullptr;
  UINT8 value = 1;
  Clock::time_point start;
  int pass = 0;
  b.Run(
      [&] {
        if (++pass < 5) return;
        if (!tuning) {
          const engine::PageInfo* page = gui::FindEngineForm(10004);
          for (UINT32 k = 0; page && k < page->ControlCount; ++k) {
            const engine::ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(page)[k]);
            if (c && engine::KindOf(*c) == engine::kControlOneOf && c->VariableIndex == 0 && c->Question &&
                fw::LoadUnaligned<UINT16>(c->Question + 10) == 453)
              tuning = c;
          }
          if (!tuning) {
            state.SkipWithError("no tuning-mode one-of on the start page");
            gui::GetApplication()->quit = 1;
            return;
          }
        }
        for (auto _ : state) {
          value = value == 1 ? 2 : 1;
          engine::ChangeControlValue(tuning, &value, 1);
          gui::RefreshAfterValueChange();
          gui::GetApplication()->FireRequestedEvents();
        }
        gui::GetApplication()->quit = 1;
      },
      &start);
}
BENCHMARK(RedrawAfterOneChange)->Unit(benchmark::kMicrosecond);

}  // namespace
