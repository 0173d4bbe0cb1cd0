// The graphical setup on the demo board, as its user meets it: DEL or F2
// at POST opens it (frames of the advanced frame at 1024 x 768 and, on a
// display without a 1024-wide mode, at 1920 x 1080), leaving it lets the
// boot go on, F8 opens the graphical boot menu and boots the chosen
// entry, a setup password is asked for before anything of the pages is
// drawn, a run that changed values resets the board, and without the
// pointer device the boot goes on without it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "engine/core/util_services.h"
#include "engine/security/password_hash.h"
#include "engine/security/passwords.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/dialogs/progress_box.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/emu/console/consoles.h"
#include "support/boot_board.h"
#include "support/png_pictures.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/boot_ui.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;

std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

using Frame = fwtest::RgbPicture;
Frame ReadFrame(const std::string& path) { return fwtest::ReadPngPicture(path); }
// A scaled picture blends its edges: colours within 12 a channel count.
constexpr int kNear = 12;

constexpr uint32_t kFrontPageGround = 0x17181A;
// The advanced frame's button strip, its help icon, the dialogs' band.
constexpr uint32_t kButtonStrip = 0x3A3C40;
constexpr uint32_t kHelpIcon = 0x1CECFE;
constexpr uint32_t kDialogBand = 0x2B2C2D;
// The front page's focused button.
constexpr uint32_t kFocusedButton = 0xF2B700;

// The board with a script, its frames in the test artifacts under `name`.
BoardSettings Settings(const std::string& script, const std::string& frames) {
  BoardSettings s;
  s.bootUi = false;
  s.script = script;
  s.consoles = [frames](emu::ConsoleOptions& o) { o.framesDir = frames; };
  // A setup that does not end runs into this (a failure, not a hang).
  s.deadline = 30 * emu::kUnitsPerSecond;
  return s;
}

// DEL (or F2) at POST shows the advanced frame with its start page;
// Escape asks "Exit Without Saving", Enter on it discards and shows the
// front page (its five buttons side by side inside the screen, at every
// scale); its second button leaves setup, and the boot goes on with
// BootOrder's first entry.
TEST(GraphicalSetup, DelAtPostShowsTheAdvancedFrameAndLeavingBoots) {
  struct Case {
    const char* what;
    const char* key;
    uint32_t width, height;
  } cases[] = {{"DEL at 1024 x 768", "DEL", 1024, 768}, {"F2 at 1920 x 1080", "F2", 1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "gui-setup-frame-" + std::to_string(c.width) + "x" + std::to_string(c.height);
    BoardSettings s =
        Settings(std::string("at 300 key ") + c.key + "\nat 2500 frame " + name + "\nat 2700 key ESC\nat 3000 frame " +
                     name + "-exit-box\nat 3200 key ENTER\nat 3800 frame " + name +
                     "-front-page\nat 4000 key RIGHT\nat 4200 key ENTER\n",
                 Artifacts());
    if (c.width != 1024) {
      // A display without a 1024-wide mode keeps its own.
      auto frames = s.consoles;
      s.consoles = [frames, c](emu::ConsoleOptions& o) {
        frames(o);
        o.modes = {{800, 600}, {c.width, c.height}};
        o.initialMode = 1;
      };
    }
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted) << board.Log();
    EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\""), std::string::npos) << board.Log();
    EXPECT_EQ(board.Log().find("reset "), std::string::npos) << "nothing changed: no reset";
    Frame f = ReadFrame(Artifacts() + "/" + name + ".png");
    ASSERT_EQ(f.width, c.width);
    ASSERT_EQ(f.height, c.height);
    float sx = c.width / 1024.0f, sy = c.height / 768.0f;
    // The top bar's button strip (202, 41, 822 x 30) and the help icon at
    // (11, 599), 26 x 26.
    EXPECT_GT(
        f.CountNear(uint32_t(210 * sx), uint32_t(41 * sy), uint32_t(800 * sx), uint32_t(30 * sy), kButtonStrip, kNear),
        int(800 * sx * 30 * sy / 3));
    EXPECT_GT(
        f.CountNear(uint32_t(11 * sx), uint32_t(599 * sy), uint32_t(26 * sx), uint32_t(26 * sy), kHelpIcon, kNear),
        int(26 * sx * 26 * sy / 4));
    Frame box = ReadFrame(Artifacts() + "/" + name + "-exit-box.png");
    ASSERT_EQ(box.width, c.width);
    EXPECT_GT(box.CountNear(0, uint32_t(300 * sy), c.width, uint32_t(100 * sy), kDialogBand, kNear),
              int(c.width * 100 * sy / 2))
        << "Escape opened the exit box";
    // The front page's buttons: five of 160 x 122 from (90, 555), 11
    // apart; the first (focused) in its focus colour, the others in their
    // ground colour, each whole inside the frame.
    Frame front = ReadFrame(Artifacts() + "/" + name + "-front-page.png");
    ASSERT_EQ(front.width, c.width);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE("button " + std::to_string(i));
      uint32_t x = uint32_t((90 + i * 171) * sx), y = uint32_t(555 * sy);
      uint32_t w = uint32_t(150 * sx), h = uint32_t(20 * sy);
      ASSERT_LE(x + uint32_t(160 * sx), c.width);
      EXPECT_GT(front.Count(x, y, w, h, i == 0 ? kFocusedButton : kDialogBand), int(w * h * 9 / 10));
    }
    board.ExpectNoFaults();
  }
}

// With a setup password in NVRAM, entering setup asks for it on the text
// screen before anything of the GUI's pages is drawn; the right password
// opens the advanced frame.
TEST(GraphicalSetup, ASetupPasswordIsAskedForBeforeThePagesAreDrawn) {
  BoardSettings s = Settings(
      "at 300 key DEL\n"
      "at 2000 frame gui-setup-password\n"
      "at 2200 text Admin1\n"
      "at 2600 key ENTER\n"
      "at 4000 frame gui-setup-after-password\n"
      "at 4200 key ESC\n"
      "at 4500 key ENTER\n"
      "at 5000 key RIGHT\n"  // the front page's Exit
      "at 5200 key ENTER\n",
      Artifacts());
  s.nvram = [](emu::Nvram& nv) {
    std::vector<uint8_t> record(engine::kPasswordRecordSize, 0);
    record[80] = 1;
    // The record as the product stores it (a salted hash).
    engine::AttachPasswordHashHook();
    ASSERT_EQ(engine::StorePasswordInField(u"Admin1", record.data() + engine::kAdminFieldOffset), EFI_SUCCESS);
    nv.Set(u"ORLQVSSetup", &kPasswordRecordGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
           record.size(), record.data());
  };
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted) << board.Log();
  Frame asked = ReadFrame(Artifacts() + "/gui-setup-password.png");
  ASSERT_EQ(asked.width, 1024u);
  EXPECT_EQ(asked.Count(0, 0, 1024, 768, kFrontPageGround), 0) << "no page drawn before the password";
  int blue = 0;  // the prompt's box
  for (uint32_t p : asked.pixels) blue += (p & 0xFF) > 0x80 && ((p >> 16) & 0xFF) < 0x40;
  EXPECT_GT(blue, 5000) << "the prompt shows on the screen";
  Frame after = ReadFrame(Artifacts() + "/gui-setup-after-password.png");
  EXPECT_GT(after.Count(210, 41, 800, 30, kButtonStrip), 800 * 30 / 3) << "the advanced frame";
  board.ExpectNoFaults();
}

// A setup-entry check that grants no level over an installed password
// (a board's own hook member that neither asks nor stops the machine)
// does not open the pages: the GUI leaves with EFI_ACCESS_DENIED, the
// checks do not count as done, and the next entry checks again.
int gChecks;
void CheckThatGrantsNothing() { ++gChecks; }

TEST(GraphicalSetup, TheEntryChecksGateThePages) {
  BoardSettings s = Settings("", "");
  s.nvram = [](emu::Nvram& nv) {
    std::vector<uint8_t> record(engine::kPasswordRecordSize, 0);
    engine::AttachPasswordHashHook();
    ASSERT_EQ(engine::StorePasswordInField(u"Admin1", record.data() + engine::kAdminFieldOffset), EFI_SUCCESS);
    nv.Set(u"ORLQVSSetup", &kPasswordRecordGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
           record.size(), record.data());
  };
  Board board(s);
  board.SetUp();
  gChecks = 0;
  board->Run([&] {
    ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::SetupPasswordCheck, &CheckThatGrantsNothing),
              EFI_SUCCESS);
    for (int entry = 1; entry <= 2; ++entry) {
      engine::gEngineState = engine::kEngineSetup;
      EXPECT_EQ(engine::RunGraphicalSetup(), EFI_ACCESS_DENIED) << entry;
      EXPECT_EQ(gChecks, entry) << "asked again";
      EXPECT_EQ(engine::gSetupEntryChecksRan, 0);
      EXPECT_EQ(gui::GuiSetupStarted, 0);
    }
  });
  EXPECT_EQ(board.Log().find("hii-callback"), std::string::npos) << "no page was built";
  board.ExpectNoFaults();
}

// The session called directly: leaving with ValuesChanged set runs
// BeforeSetupResetHook and resets the board; without it the boot goes on
// (EFI_SUCCESS). While the GUI runs the five boot-UI members are the
// graphical ones; afterwards the engine's own are back. The main loop's
// per-pass step (a plain function the test plugs in) ends the run.
struct LoopEnd {
  int passes = 0;
  bool changed = false;
  bool swapped = false;
};
LoopEnd gLoopEnd;
void EndTheLoop() {
  if (++gLoopEnd.passes < 50) return;
  BootUiProtocol* ui = nullptr;
  engine::LocateProtocolAs(kBootUiProtocolGuid, &ui);
  gLoopEnd.swapped = ui && ui->ShowPostMenu == &gui::GuiShowPostMenu && ui->ShowMessageBox == &gui::GuiShowMessageBox &&
                     ui->ShowProgressBox == &gui::GuiShowProgressBox && ui->InitProgressBar &&
                     ui->InitProgressBar(0, 0, 0, 0, 0) == EFI_SUCCESS;
  engine::gValuesChanged = gLoopEnd.changed ? 1 : 0;
  gui::GetApplication()->quit = 1;
}

TEST(GraphicalSetup, LeavingWithChangedValuesResetsTheBoard) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "values changed" : "nothing changed");
    Board board(Settings("", ""));
    board.SetUp();
    BootUiProtocol* ui = nullptr;
    BootUiProtocol before{};
    gLoopEnd = {};
    gLoopEnd.changed = changed;
    EFI_STATUS status = EFI_NOT_STARTED;
    emu::EndReason reason = board->Run([&] {
      ASSERT_EQ(engine::LocateProtocolAs(kBootUiProtocolGuid, &ui), EFI_SUCCESS);
      before = *ui;
      gui::GetApplication()->applyPackageNotifications = &EndTheLoop;
      engine::gEngineState = engine::kEngineSetup;
      status = engine::RunGraphicalSetup();
    });
    EXPECT_TRUE(gLoopEnd.swapped) << "the graphical members while the GUI runs";
    if (changed) {
      EXPECT_EQ(reason, emu::EndReason::Reset);
      EXPECT_TRUE(board->log().Contains("reset cold")) << board.Log();
    } else {
      EXPECT_EQ(reason, emu::EndReason::None);
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(std::memcmp(ui, &before, sizeof before), 0) << "the engine's members are back";
      EXPECT_EQ(engine::gSetupRunning, 0);
    }
    board.ExpectNoFaults();
  }
}

// Without the pointer device the session returns EFI_NOT_FOUND and leaves
// the display's mode alone, and DEL at POST boots as if setup were absent.
TEST(GraphicalSetup, WithoutThePointerDeviceTheBootGoesOn) {
  BoardSettings s = Settings("at 300 key DEL\n", "");
  s.consoles = [](emu::ConsoleOptions& o) {
    o.guiPointer = false;
    o.initialMode = 4;  // 1920 x 1080: a session would choose 1024 x 768
  };
  {
    Board board(s);
    board.SetUp();
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = board->Get<emu::ConsoleSystem>()->Gop();
    board->Run([&] {
      EXPECT_EQ(gui::RunGuiSession(fw::gImageHandle, fw::gSystemTable), EFI_NOT_FOUND);
      EXPECT_EQ(engine::RunGraphicalSetup(), EFI_NOT_FOUND);
    });
    EXPECT_EQ(gop->Mode->Mode, 4u) << "the mode stays";
    board.ExpectNoFaults();
  }
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted) << board.Log();
  EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\""), std::string::npos);
  board.ExpectNoFaults();
}

// The mode choice: the first 1024-wide mode whatever its height, and the
// layout factors it gives; a display without one keeps its mode.
TEST(GraphicalSetup, TheModeIsTheFirst1024WideOne) {
  struct Case {
    const char* what;
    std::vector<emu::GraphicsMode> modes;
    uint32_t initial;
    uint32_t width, height;
    float sx, sy;
  } cases[] = {
      {"1024 x 600 only", {{800, 600}, {1024, 600}, {1280, 1024}}, 2, 1024, 600, 1.0f, 0.78125f},
      {"none 1024 wide", {{800, 600}, {1920, 1080}}, 1, 1920, 1080, 1.875f, 1.40625f},
      {"1024 x 768", {{1920, 1080}, {1024, 768}}, 0, 1024, 768, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardSettings s = Settings("", "");
    s.consoles = [&c](emu::ConsoleOptions& o) {
      o.modes = c.modes;
      o.initialMode = c.initial;
    };
    Board board(s);
    board.SetUp();
    gLoopEnd = {};
    board->Run([&] {
      gui::GetApplication()->applyPackageNotifications = &EndTheLoop;
      EXPECT_EQ(engine::RunGraphicalSetup(), EFI_SUCCESS);
    });
    EXPECT_EQ(gui::ScreenWidth, c.width);
    EXPECT_EQ(gui::ScreenHeight, c.height);
    EXPECT_FLOAT_EQ(gui::LayoutScaleX, c.sx);
    EXPECT_FLOAT_EQ(gui::LayoutScaleY, c.sy);
    board.ExpectNoFaults();
  }
}

}  // namespace
