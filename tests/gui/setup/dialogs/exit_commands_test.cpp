// The exit commands on the demo board: the table opening each box with
// its command, what Yes does with the working values, storage and the
// loop's end, a code no command has launching nothing, the explicit shell
// launch going through the board's security policy, the hot keys by page,
// and the edited boot order stored only when it reorders the current one.
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/change_review.h"

#include <gtest/gtest.h>

#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "support/dialog_session.h"

namespace {

using dialogtest::RunWithStep;
using gui::MessageBoxCommand;

UINT16 BoxTitle() {
  gui::UiNode* n = gui::FindNodeById(gui::MessageBoxRoot, 65);
  return n ? static_cast<gui::GuiItemParameter*>(n->Action->Parameter)->StringId : 0;
}

TEST(ExitCommands, TheTableOpensEachBoxWithItsCommand) {
  struct Case {
    UINT64 value;
    UINT16 title;
    MessageBoxCommand command;
  } cases[] = {
      {1, fw::str::kStrSaveAndExitTitle, MessageBoxCommand::SaveAndExit},
      {2, fw::str::kStrExitWithoutSavingTitle, MessageBoxCommand::ExitWithoutSaving},
      {3, fw::str::kStrSaveValuesTitle, MessageBoxCommand::SaveValues},
      {4, fw::str::kStrLoadPreviousValuesTitle, MessageBoxCommand::LoadPreviousValues},
      {5, fw::str::kStrLoadOptimizedDefaultsTitle, MessageBoxCommand::LoadOptimizedDefaults},
      {6, fw::str::kStrSaveUserDefaultsTitle, MessageBoxCommand::SaveUserDefaults},
      {7, fw::str::kStrRestoreUserDefaultsTitle, MessageBoxCommand::RestoreUserDefaults},
      {0x0A, fw::str::kStrResetWithoutSavingTitle, MessageBoxCommand::ResetWithoutSaving},
      {0x301, fw::str::kStrSaveAndExitTitle, MessageBoxCommand::SaveAndExit},  // the low byte counts
  };
  auto board = RunWithStep({}, [&] {
    // The boxes are asked from the front page as the current frame (setup
    // opens on the advanced frame; "No" goes back to the current frame).
    gui::CurrentFrame = gui::FrontPageRoot;
    gui::FrameFocusAction = nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      gui::ShowPage(gui::FrontPageRoot, nullptr);
      EXPECT_TRUE(gui::RunExitCommand(c.value));
      EXPECT_EQ(gui::CurrentPage, gui::MessageBoxRoot) << "the box is up, not modal";
      EXPECT_EQ(gui::ModalDialogActive, 0);
      EXPECT_EQ(BoxTitle(), c.title);
      EXPECT_EQ(gui::MessageBoxPageCommand(), c.command);
      // No takes the user back.
      gui::RunMessageBoxNo(c.command);
      EXPECT_EQ(gui::CurrentPage, gui::FrontPageRoot);
    }
    gui::ShowPage(gui::FrontPageRoot, nullptr);
    EXPECT_FALSE(gui::RunExitCommand(8));
    EXPECT_EQ(gui::CurrentPage, gui::FrontPageRoot);
  });
  board->ExpectNoFaults();
}

// A byte of the board's main setup variable: working value and stored.
struct MainByte {
  UINT8 Working() const {
    UINT8 b = 0;
    engine::ReadVariableValue(engine::kVarMainSetup, kOffset, 1, &b, FALSE);
    return b;
  }
  UINT8 Default() const {
    UINT8 b = 0;
    engine::ReadVariableValue(engine::kVarMainSetup, kOffset, 1, &b, TRUE);
    return b;
  }
  void Set(UINT8 v) const { ASSERT_EQ(engine::WriteVariableValue(engine::kVarMainSetup, kOffset, 1, &v), EFI_SUCCESS); }
  static int Stored(boottest::Board& board) {
    const engine::VariableInfo* info = nullptr;
    board->Run([&] { info = engine::VariableAt(engine::kVarMainSetup); });
    if (!info) return -1;
    const emu::Variable* v = board->nvram().Find(info->Name, info->Guid);
    return v && v->data.size() > kOffset ? v->data[kOffset] : -1;
  }
  static constexpr UINTN kOffset = 141;  // the board's AC power loss setting
};

TEST(ExitCommands, YesActsOnTheValuesAndEndsTheLoopWhereItSays) {
  struct Case {
    const char* what;
    MessageBoxCommand command;
    bool keptInCache;  // the edited value is the working one afterwards
    bool stored;       // ... and in NVRAM
    bool quits;
    UINT8 valuesChanged, savePending;
  } cases[] = {
      {"save values", MessageBoxCommand::SaveValues, true, true, false, 1, 1},
      {"exit without saving", MessageBoxCommand::ExitWithoutSaving, false, false, true, 0, 0},
      {"save and exit", MessageBoxCommand::SaveAndExit, true, true, true, 1, 0},
      {"reset without saving", MessageBoxCommand::ResetWithoutSaving, true, false, true, 1, 0},
      {"a code no command has", MessageBoxCommand(8), true, false, false, 1, 0},
      {"acknowledge", MessageBoxCommand::Acknowledge, true, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainByte byte;
    UINT8 edited = 0;
    bool quit = false;
    UINT8 changed = 9, pending = 9, working = 0;
    auto board = RunWithStep({}, [&] {
      edited = UINT8(byte.Working() ^ 0x5A);
      byte.Set(edited);
      engine::gValuesChanged = 1;
      engine::gSavePending = 0;
      gui::RunMessageBoxYes(c.command);
      working = byte.Working();
      quit = gui::GetApplication()->quit;
      changed = engine::gValuesChanged;
      pending = engine::gSavePending;
      // The run ends without the reset a set ValuesChanged would make.
      engine::gValuesChanged = 0;
    });
    EXPECT_EQ(working == edited, c.keptInCache);
    EXPECT_EQ(MainByte::Stored(*board) == edited, c.stored);
    EXPECT_EQ(quit, c.quits);
    EXPECT_EQ(changed, c.valuesChanged);
    EXPECT_EQ(pending, c.savePending);
    EXPECT_EQ(board->Log().find("image-start \"UEFI Shell\""), std::string::npos) << "nothing launched";
    board->ExpectNoFaults();
  }
}

// Save & Reset resets the board even when nothing changed; Load Optimized
// Defaults gives the working values the defaults.
TEST(ExitCommands, SaveAndResetResetsAndDefaultsLoad) {
  MainByte byte;
  UINT8 afterDefaults = 0, defaults = 1;
  auto board = RunWithStep({}, [&] {
    byte.Set(UINT8(byte.Default() ^ 1));
    gui::RunMessageBoxYes(MessageBoxCommand::LoadOptimizedDefaults);
    afterDefaults = byte.Working();
    defaults = byte.Default();
    engine::gValuesChanged = 0;
    gui::RunMessageBoxYes(MessageBoxCommand::SaveAndReset);
  });
  EXPECT_EQ(afterDefaults, defaults);
  EXPECT_TRUE((*board)->log().Contains("reset cold")) << board->Log();
  board->ExpectNoFaults();
}

// The shell only by its own command: the firmware volume's shell through
// LoadImage (the board's policy refusing it), then the removable-media
// file on the first file system where it loads.
TEST(ExitCommands, TheShellLaunchGoesThroughTheSecurityPolicy) {
  for (bool denied : {false, true}) {
    SCOPED_TRACE(denied ? "shell refused" : "shell allowed");
    dialogtest::Options o;
    if (denied) o.settings = [](boottest::BoardSettings& s) { s.options.deniedImages = {"shell"}; };
    // The fallback's loader takes the machine over from inside the step.
    o.stepEndsBoot = denied;
    auto board = RunWithStep(o, [&] { gui::RunMessageBoxYes(MessageBoxCommand::LaunchShell); });
    std::string log = board->Log();
    EXPECT_EQ(log.find("image-start \"UEFI Shell\"") != std::string::npos, !denied) << log;
    EXPECT_EQ(log.find("image-denied \"shell\"") != std::string::npos, denied) << log;
    EXPECT_EQ(log.find("\\EFI\\BOOT\\BOOTX64.EFI") != std::string::npos, denied) << "the fallback\n" << log;
  }
}

// The hot keys by page: the advanced mode's main frame and the KY-mode
// page as their owners name them.
gui::UiNode* gFrame;
gui::UiNode* gKyPage;
int gCommits;
bool IsFrame(const gui::UiNode* page) { return page == gFrame; }
bool IsKy(const gui::UiNode* page) { return page == gKyPage; }
void Commit() { ++gCommits; }

TEST(ExitCommands, HotKeysByPage) {
  struct Case {
    const char* what;
    void (*key)();
    bool onKyPage;
    UINT16 title;  // the box opened, 0: none
    MessageBoxCommand command;
  } cases[] = {
      {"Escape on the frame", &gui::OnEscapeKey, false, fw::str::kStrExitWithoutSavingTitle,
       MessageBoxCommand::DiscardAndLeave},
      {"F1 on the frame", &gui::OnHelpKey, false, fw::str::kStrGeneralHelp, MessageBoxCommand::Acknowledge},
      {"F2 on the frame", &gui::OnPreviousValuesKey, false, fw::str::kStrLoadPreviousValuesTitle,
       MessageBoxCommand::LoadPreviousValues},
      {"F5 on the frame", &gui::OnDefaultsKey, false, fw::str::kStrLoadOptimizedDefaultsTitle,
       MessageBoxCommand::LoadOptimizedDefaults},
      {"F1 on the KY-mode page", &gui::OnHelpKey, true, 0, MessageBoxCommand::None},
      {"F2 on the KY-mode page", &gui::OnPreviousValuesKey, true, 0, MessageBoxCommand::None},
      {"F5 on the KY-mode page", &gui::OnDefaultsKey, true, fw::str::kStrLoadOptimizedDefaultsTitle,
       MessageBoxCommand::LoadOptimizedDefaults},
  };
  auto board = RunWithStep({}, [&] {
    gFrame = gui::BootPriorityRoot;  // any page stands for them
    gKyPage = gui::BootNowRoot;
    gCommits = 0;
    gui::PageHooks.IsAdvancedMainFrame = &IsFrame;
    gui::PageHooks.IsKyModePage = &IsKy;
    gui::PageHooks.CommitKyModeChoices = &Commit;
    gui::CurrentFrame = gFrame;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      gui::UiNode* page = c.onKyPage ? gKyPage : gFrame;
      gui::CurrentFrame = page;
      gui::ShowPage(page, nullptr);
      c.key();
      if (c.title) {
        EXPECT_EQ(gui::CurrentPage, gui::MessageBoxRoot);
        EXPECT_EQ(BoxTitle(), c.title);
        EXPECT_EQ(gui::MessageBoxPageCommand(), c.command);
        // Escape on the box: CurrentFrame again, no command.
        gui::OnEscapeKey();
      }
      EXPECT_EQ(gui::CurrentPage, page);
    }
    // F10 on the KY-mode page commits its choices first; elsewhere
    // (the front page) the keys do nothing and Escape shows CurrentFrame.
    // (The review is modal: one pass of it here, then it is left as by
    // Cancel, its page released and the KY-mode page shown again.)
    gui::ShowPage(gKyPage, nullptr);
    gui::GetApplication()->modalSinglePass = 1;
    gui::OnSaveKey();
    gui::GetApplication()->modalSinglePass = 0;
    EXPECT_EQ(gCommits, 1);
    EXPECT_EQ(gui::ChangeReviewRoot, nullptr) << "the review came and went";
    EXPECT_EQ(gui::CurrentPage, gKyPage);
    gui::CurrentFrame = gFrame;
    gui::ShowPage(gui::FrontPageRoot, nullptr);
    gui::OnSaveKey();
    gui::OnHelpKey();
    EXPECT_EQ(gui::CurrentPage, gui::FrontPageRoot);
    gui::OnEscapeKey();
    EXPECT_EQ(gui::CurrentPage, gFrame);
    gui::PageHooks.IsAdvancedMainFrame = nullptr;
    gui::PageHooks.IsKyModePage = nullptr;
    gui::PageHooks.CommitKyModeChoices = nullptr;
    gui::CurrentFrame = nullptr;
  });
  board->ExpectNoFaults();
}

TEST(ExitCommands, AnEditedBootOrderIsStoredOnlyWhenItReordersTheCurrentOne) {
  auto board = RunWithStep({}, [&] {
    const emu::Variable* stored = emu::Machine::Current().nvram().Find(u"BootOrder", kEfiGlobalVariableGuid);
    ASSERT_TRUE(stored);
    std::vector<UINT16> current(stored->data.size() / 2);
    std::memcpy(current.data(), stored->data.data(), stored->data.size());
    ASSERT_GE(current.size(), 2u);
    std::vector<UINT16> reversed(current.rbegin(), current.rend());
    std::vector<UINT16> shorter(current.begin(), current.end() - 1);
    std::vector<UINT16> twice = current;
    twice[1] = twice[0];
    struct Case {
      const char* what;
      const std::vector<UINT16>* order;
      EFI_STATUS status;
    } cases[] = {
        {"one entry short", &shorter, EFI_INVALID_PARAMETER},
        {"an entry twice", &twice, EFI_INVALID_PARAMETER},
        {"reversed", &reversed, EFI_SUCCESS},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(gui::StoreEditedBootOrder(c.order->data(), c.order->size() * 2), c.status);
      const emu::Variable* now = emu::Machine::Current().nvram().Find(u"BootOrder", kEfiGlobalVariableGuid);
      ASSERT_TRUE(now);
      std::vector<UINT16> expect = c.status == EFI_SUCCESS ? reversed : current;
      EXPECT_EQ(std::memcmp(now->data.data(), expect.data(), expect.size() * 2), 0);
    }
    // The working copy follows: the first slot of its setup form is the
    // new first entry.
    UINT16 first = 0;
    EXPECT_EQ(engine::ReadVariableValue(engine::kVarBootOrder, 0, 2, &first, FALSE), EFI_SUCCESS);
    EXPECT_EQ(first, reversed[0]);
  });
  board->ExpectNoFaults();
}

}  // namespace
