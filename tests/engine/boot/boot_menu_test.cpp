// The text boot menu behind BootMenuHook on the demo board, as a user
// meets it: its frame with the boot-now list and "Enter Setup", the arrows
// and Enter boot the chosen entry, Escape leaves it and boots nothing.
#include "engine/boot/boot_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/boot/boot_options.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "support/boot_board.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;

// The screen's text as a timer found it while the menu waited for keys.
std::string gSeen;
VOID EFIAPI LookAtScreen(EFI_EVENT, VOID*) {
  std::string text = boottest::ScreenText(emu::Machine::Current());
  if (gSeen.empty() && text.find("Please select boot device") != std::string::npos) gSeen = text;
}

struct MenuRun {
  emu::EndReason end;
  std::string log;
};

// The hook, then (when the menu chose an entry) the boot of the choice.
MenuRun BootMenuWith(const std::string& keys, bool bootAfter = true) {
  gSeen.clear();
  BoardSettings s;
  s.bootUi = false;  // the engine's own boot-UI protocol
  s.script = keys;
  Board board(s);
  board.SetUp();
  EFI_EVENT timer = nullptr;
  MenuRun r;
  r.end = board.test().Run([&] {
    EFI_BOOT_SERVICES* bs = fw::gBootServices;
    bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LookAtScreen, nullptr, &timer);
    bs->SetTimer(timer, TimerPeriodic, 1000000);  // 100 ms
    // As inside the boot flow.
    engine::EnumerateBootOptions();
    engine::gEngineState = engine::kEngineBootFlow;
    engine::RunHook(engine::HookId::BootMenuHook);
    bs->CloseEvent(timer);
    if (bootAfter) engine::RunHook(engine::HookId::BootMenuBootHook);
  });
  r.log = board.Log();
  board.ExpectNoFaults();
  return r;
}

TEST(BootMenu, TheHooksMenuShowsTheListInAFrameAndBootsTheChosenEntry) {
  MenuRun r = BootMenuWith("at 6000 key DOWN\nat 6300 key ENTER\n");
  EXPECT_EQ(r.end, emu::EndReason::OsBooted) << r.log;
  // The frame, the list and the last line.
  EXPECT_NE(gSeen.find("Windows Boot Manager"), std::string::npos) << gSeen;
  EXPECT_NE(gSeen.find("Enter Setup"), std::string::npos) << gSeen;
  EXPECT_NE(gSeen.find("┌"), std::string::npos) << gSeen;
  EXPECT_NE(gSeen.find("┘"), std::string::npos) << gSeen;
  // The second entry of the list booted (the first is Windows').
  EXPECT_EQ(r.log.find("os-loader \"Windows Boot Manager\""), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("os-loader"), std::string::npos) << r.log;
}

TEST(BootMenu, EscapeLeavesTheMenuAndBootsNothing) {
  MenuRun r = BootMenuWith("at 6000 key ESC\n", false);
  EXPECT_EQ(r.end, emu::EndReason::None);
  EXPECT_NE(gSeen.find("Enter Setup"), std::string::npos) << gSeen;
  EXPECT_EQ(r.log.find("os-loader"), std::string::npos) << r.log;
}

}  // namespace
