// The dialogs on the demo board, as its user meets them: the graphical
// setup runs (the front page up), a step of the test runs once from its
// main loop - opening a dialog as a caller would - while the board's
// script presses keys and points, and the loop ends after the step.
// A test may act on a key of its own (F11) from inside a running dialog.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/key_map.h"
#include "engine/post/post_screen.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/events/node_events.h"
#include "platform/emu/console/consoles.h"
#include "support/boot_board.h"
#include "support/png_pictures.h"

namespace dialogtest {

inline std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

// A PNG frame of the test artifacts by name.
using Frame = fwtest::RgbPicture;
inline Frame ReadFrame(const std::string& name) { return fwtest::ReadPngPicture(Artifacts() + "/" + name + ".png"); }

inline constexpr uint32_t kBand = 0x2B2C2D;  // the dialogs' band

inline std::function<void()> gStep;
inline int gPasses;
inline bool gInside;
inline bool gStepDone;
inline std::function<void()> gOnF11;

// The key map: the board's table, with F11 given to the test.
inline UINT32 MapKeyForDialogs(KeyRecord* record) {
  UINT32 action = engine::MapKeyWithKeyTable(record);
  if (record && record->ScanCode == SCAN_F11 && gOnF11) {
    gOnF11();
    return UINT32(engine::KeyAction::None);
  }
  return action;
}

// The main loop's per-pass hook: the step once, after a few passes (the
// front page drawn), then the loop ends.
inline void PassHook() {
  if (gInside || gStepDone || ++gPasses < 5) return;
  gInside = true;
  gStep();
  gInside = false;
  gStepDone = true;
  gui::GetApplication()->quit = 1;
}

struct Options {
  std::string script;
  // The display's modes (empty: the board's, 1024 x 768 chosen); a list
  // without a 1024-wide mode keeps its second one.
  std::vector<emu::GraphicsMode> modes = {};
  std::function<void(boottest::BoardSettings&)> settings = nullptr;
  std::function<void()> onF11 = nullptr;
  bool stepEndsBoot = false;  // the step boots something (it never returns)
};

// The graphical setup's session as the driver attaches it (widget events
// to the engine on), with the test's key map and per-pass step plugged in.
inline EFI_STATUS SessionWithStep(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable) {
  EXPECT_EQ(engine::AttachHookFunction(engine::HookFunction::MapKeyWithKeyTable, &MapKeyForDialogs), EFI_SUCCESS);
  gui::GetApplication()->applyPackageNotifications = &PassHook;
  gui::AttachNodeEvents(&gui::RunBootMenuFromGui);
  EFI_STATUS status = gui::RunGuiSession(image, systemTable);
  gui::DetachNodeEvents();
  return status;
}

// Boots the board into the graphical setup (DEL at POST) with `step` in
// its main loop; after the step the GUI ends and the boot goes on. The
// board stays for the test's checks.
inline std::unique_ptr<boottest::Board> RunWithStep(const Options& o, std::function<void()> step) {
  boottest::BoardSettings s;
  s.bootUi = false;
  s.script = "at 300 key DEL\n" + o.script;
  std::vector<emu::GraphicsMode> modes = o.modes;
  s.consoles = [modes](emu::ConsoleOptions& c) {
    c.framesDir = Artifacts();
    if (!modes.empty()) {
      c.modes = modes;
      c.initialMode = 1;
    }
  };
  s.deadline = 60 * emu::kUnitsPerSecond;
  s.atBoot = [](emu::Machine&) {
    engine::BootFlowServices services = engine::GetBootFlowServices();
    services.RunGuiSession = &SessionWithStep;
    engine::AttachBootFlowServices(services);
  };
  if (o.settings) o.settings(s);
  auto board = std::make_unique<boottest::Board>(s);
  gStep = std::move(step);
  gOnF11 = o.onF11;
  gPasses = 0;
  gInside = gStepDone = false;
  emu::EndReason end = board->Boot();
  if (!o.stepEndsBoot) {
    EXPECT_TRUE(gStepDone) << "the step ran; end " << int(end) << "\n" << board->Log();
  }
  return board;
}

}  // namespace dialogtest
