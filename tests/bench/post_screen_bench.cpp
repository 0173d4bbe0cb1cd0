// DrawPostScreen on the demo board as a boot draws it the first time (the
// board's settings: the quiet-boot logo with its prompt), on a 1024 x 768
// screen and on a 1920 x 1080 one. Each run is a fresh machine whose
// console notification was kept from drawing, so only the call is timed.
#include "bench_main.h"
#include "support/boot_board.h"

namespace {

constexpr UINT32 kMode1920x1080 = 4;  // of the board's display

void DrawPostScreen(benchmark::State& state, bool fullHd) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      boottest::BoardSettings s;
      s.bootUi = false;
      if (fullHd)
        s.atBoot = [](emu::Machine& m) {
          EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = m.Get<emu::ConsoleSystem>()->Gop();
          gop->SetMode(gop, kMode1920x1080);
        };
      boottest::Board board(s);
      engine::gEnginePostFlags.PostScreenShown = 1;  // the notification leaves the drawing to the bench
      board.SetUp();
      state.ResumeTiming();
      board->Run([] { engine::DrawPostScreen(); });
      state.PauseTiming();
      if (!board->Faults().empty()) state.SkipWithError(board->Faults()[0].c_str());
    }
    state.ResumeTiming();
  }
}

BENCHMARK_CAPTURE(DrawPostScreen, 1024x768, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DrawPostScreen, 1920x1080, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
