// The change review's lines: the helpers (option match by storage width,
// number texts, the 99-character line), and the comparison over the demo
// board's own pages against the entry snapshot: a changed checkbox is a
// line, a change undone is none, suppressed controls and the password
// record never appear, greyed-out ones do, and a variable past the
// snapshot has no old value.
#include "gui/setup/dialogs/change_review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/core/engine_state.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/tree/page_state.h"
#include "support/boot_board.h"
#include "support/dialog_session.h"
#include "support/engine_support.h"
#include "support/test_machine.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"

namespace {

using enginetest::Text;

class ReviewHelpers : public fwtest::MachineTest {};

TEST_F(ReviewHelpers, OptionsMatchByTheStorageWidthZeroExtended) {
  const UINT64 values[] = {1, 256, 0x1FF, 0x100000001ull};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    UINT32 index;
  } cases[] = {
      {"one byte", {0x01}, 0},
      {"two bytes: 256 is not 1", {0x00, 0x01}, 1},
      {"two bytes", {0xFF, 0x01}, 2},
      {"a byte never matches a wider option", {0xFF}, 0},
      {"eight bytes", {1, 0, 0, 0, 1, 0, 0, 0}, 3},
      {"four bytes of the same: no match gives 0", {1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gui::FindOptionIndex(c.bytes.data(), c.bytes.size(), values, 4), c.index) << c.what;
}

TEST_F(ReviewHelpers, NumbersPromptsAndLines) {
  struct Number {
    UINT32 base;
    UINT64 value;
    const char16_t* text;
  } numbers[] = {{10, 1350, u"1350"}, {16, 0x1A2B, u"1a2b"}, {10, 0, u"0"}, {16, ~0ull, u"ffffffffffffffff"}};
  for (const Number& n : numbers) {
    CHAR16* t = gui::FormatNumberText(n.base, n.value);
    EXPECT_EQ(Text(t), n.text);
    fw::PoolFree(t);
  }
  CHAR16 prompt[] = u"  SATA Hot Plug   ";
  gui::StripLeadingSpaces(prompt, 18);
  EXPECT_EQ(Text(prompt), u"SATA Hot Plug");

  std::u16string longPrompt(120, u'P'), longValue(120, u'v');
  struct Line {
    const char* what;
    std::u16string prompt, old, now, line;
  } lines[] = {
      {"a plain line", u"SATA Hot Plug", u"Disabled", u"Enabled", u"SATA Hot Plug [Disabled]->[Enabled]"},
      {"a long prompt is shortened, the values stay", longPrompt, u"Disabled", u"Enabled",
       std::u16string(76, u'P') + u"\u2026 [Disabled]->[Enabled]"},
      {"values too long for any prompt: cut", u"Name", longValue, u"x",
       u"Name [" + std::u16string(92, u'v') + u"\u2026"},
  };
  for (const Line& l : lines) {
    CHAR16* t = gui::FormatChangeLine(reinterpret_cast<const CHAR16*>(l.prompt.c_str()),
                                      reinterpret_cast<const CHAR16*>(l.old.c_str()),
                                      reinterpret_cast<const CHAR16*>(l.now.c_str()));
    ASSERT_NE(t, nullptr) << l.what;
    EXPECT_EQ(Text(t), l.line) << l.what;
    EXPECT_LE(Text(t).size(), gui::kChangeLineChars - 1) << l.what;
    fw::PoolFree(t);
  }
}

// The snapshot the setup pages take at their first entry.
void TakeSnapshot(UINTN count) {
  // Taken once, as the setup pages do at their first entry.
  if (gui::EntryValueSnapshot) return;
  auto* s = static_cast<gui::VariableSnapshotEntry*>(fw::PoolAllocZero(count * sizeof(gui::VariableSnapshotEntry)));
  for (UINTN i = 0; i < count; ++i) {
    const engine::VariableCacheEntry& e = engine::gVariableCache.entries[i];
    if (!e.Data) continue;
    s[i].Data = fw::PoolAlloc(e.Size);
    std::memcpy(s[i].Data, e.Data, e.Size);
    s[i].Size = e.Size;
  }
  gui::EntryValueSnapshot = s;
  gui::EntryValueSnapshotCount = count;
}
// The control of a board page storing at that offset of "Setup" (or of
// the named variable).
const engine::ControlInfo* Control(UINTN offset, const char16_t* variable = u"Setup") {
  UINT32 pages = *reinterpret_cast<UINT32*>(engine::EngineTables().pageList);
  for (UINT32 p = 1; p < pages; ++p) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(p, &page)) || !page->HiiHandle) continue;
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const engine::ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(page)[k]);
      if (!c->Question || !engine::QuestionStorageWidth(c)) continue;
      const engine::VariableInfo* v = engine::VariableAt(c->VariableIndex);
      if (v && Text(v->Name) == variable && engine::GetQuestionVarOffset(c) == offset) return c;
    }
  }
  return nullptr;
}
void Write(const engine::ControlInfo* c, UINT8 value) {
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine::WriteQuestionBytes(c, &value, 1), EFI_SUCCESS);
}

// The demo board's setup pages with a snapshot taken as the setup pages
// take it at their first entry.
class ReviewOnTheBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board = std::make_unique<boottest::Board>();
    // Booted once: the board's configuration driver has published its
    // forms by then.
    ASSERT_EQ(board->Boot(), emu::EndReason::OsBooted);
  }
  void TearDown() override { board->ExpectNoFaults(); }
  void Run(const std::function<void()>& body) {
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_NE(engine::gVariableCache.entries, nullptr);
    TakeSnapshot(engine::gVariableCache.count);
    body();
    engine::FreeSetupTables();
  }
  static std::vector<std::u16string> Lines() {
    gui::ChangeLines lines = {};
    EXPECT_EQ(gui::CollectChangedSettings(&lines), EFI_SUCCESS);
    std::vector<std::u16string> out;
    for (UINT32 i = 0; i < lines.Count; ++i) out.push_back(Text(lines.Lines[i]));
    gui::FreeChangeLines(&lines);
    return out;
  }
  std::unique_ptr<boottest::Board> board;
};

TEST_F(ReviewOnTheBoard, ChangedSettingsAreListedAsOldToNew) {
  Run([&] {
    EXPECT_TRUE(Lines().empty()) << "nothing changed yet";
    const engine::ControlInfo* hotPlug = Control(251);
    const engine::ControlInfo* serial = Control(130);
    Write(hotPlug, 1);
    Write(serial, 0);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"SATA Hot Plug [Disabled]->[Enabled]",
                                                    u"Serial Port [Enabled]->[Disabled]"}));
    // Undone before F10: no line.
    Write(hotPlug, 0);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Serial Port [Enabled]->[Disabled]"}));
  });
}

TEST_F(ReviewOnTheBoard, OnlyShownSettingsOfTheBoardsFormsAreCompared) {
  Run([&] {
    // Suppressed (suppressif true): never listed.
    Write(Control(18), 1);
    // Greyed out: listed.
    Write(Control(28), 1);
    // The password record: a changed field is never a line (nor a hash of
    // it in the log).
    UINT8 hash[40];
    std::memset(hash, 0x5A, sizeof hash);
    ASSERT_EQ(engine::WriteVariableValue(engine::kVarPasswords, 40, sizeof hash, hash), EFI_SUCCESS);
    std::vector<std::u16string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"SHA-1 [Disabled]->[Enabled]");

    // A variable past the snapshot's count has no old value: not listed.
    Write(Control(251), 1);
    EXPECT_EQ(Lines().size(), 2u);
    gui::EntryValueSnapshotCount = Control(251)->VariableIndex;
    EXPECT_EQ(Lines().size(), 0u);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialogs on the demo board, as the user meets them.

// The board boots once (its forms are bound by then); the setup runs on the
// same machine afterwards and the dialog opens at this time (ms).
constexpr uint64_t kOpenAt = 12000;

struct DialogRun {
  emu::Machine* machine = nullptr;
  bool review = true;  // else "Last modified"
  bool failSave = false;
  bool opened = false, done = false;
  // The pages' hooks the Ok runs, and whether "Setup" was stored by then.
  int kyCommits = 0, frontPageOrders = 0;
  bool savedBeforeKyCommit = false, savedBeforeFrontPageOrder = false;
};
DialogRun gRun;

bool SetupStored() {
  const emu::Variable* setup = gRun.machine->nvram().Find(u"Setup", kSetupVariableGuid);
  return setup && setup->data.size() > 251 && setup->data[251] == 1;
}

void OpenTheDialogOnce() {
  if (gRun.done) {
    gui::GetApplication()->quit = 1;
    return;
  }
  if (gRun.opened || gRun.machine->clock().Now() < kOpenAt * emu::kUnitsPerMs) return;
  gRun.opened = true;
  if (!engine::SetupTablesBuilt()) {
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  }
  if (gRun.review) {
    // The snapshot the setup pages take at their first entry, then two
    // settings changed.
    TakeSnapshot(engine::gVariableCache.count);
    Write(Control(251), 1);
    Write(Control(130), 0);
    // Every write to the store fails from here on.
    if (gRun.failSave) {
      emu::NvramFaults faults;
      faults.failAfterWrites = int64_t(gRun.machine->nvram().nonVolatileWrites());
      gRun.machine->nvram().SetFaults(faults);
    }
    // The frame stands for the KY mode page: its choices are committed
    // before the save, the front page's order written after it.
    gui::PageHooks.IsKyModePage = [](const gui::UiNode* page) { return page == gui::CurrentFrame; };
    gui::PageHooks.CommitKyModeChoices = [] {
      ++gRun.kyCommits;
      gRun.savedBeforeKyCommit = SetupStored();
    };
    gui::PageHooks.SaveFrontPageOrder = [] {
      ++gRun.frontPageOrders;
      gRun.savedBeforeFrontPageOrder = SetupStored();
    };
    gui::ShowSaveResetReview();
  } else {
    gui::ShowLastModified();
  }
  gRun.done = true;
}

using Bytes = std::vector<uint8_t>;
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
  return b;
}

TEST(ChangeReviewDialog, OkSavesLogsAndResetsCancelKeepsNothingAndTheLogShowsNextTime) {
  struct Case {
    const char* what;
    bool review;
    const char* key;
    uint32_t width, height;
    bool failSave = false;
  } cases[] = {
      {"review, Ok, the save fails", true, "ENTER", 1024, 768, true},
      {"review, Ok", true, "ENTER", 1024, 768},
      {"review, Escape", true, "ESC", 1920, 1080},
      {"last modified", false, "ENTER", 1024, 768},
  };
  Bytes log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string(c.review ? "gui-review-" : "gui-last-modified-") + std::to_string(c.width) + "x" +
                       std::to_string(c.height);
    boottest::BoardSettings s;
    s.bootUi = false;
    if (c.failSave) name += "-failed";
    // (A failed save says so in a box of its own, which Enter closes.)
    s.script = "at 13000 frame " + name + "\nat 13300 key " + c.key + "\nat 14000 frame " + name +
               "-after\nat 14300 key ENTER\n";
    s.deadline = 60 * emu::kUnitsPerSecond;
    const uint32_t w = c.width, h = c.height;
    s.consoles = [w, h](emu::ConsoleOptions& o) {
      o.framesDir = dialogtest::Artifacts();
      if (w != 1024) {
        o.modes = {{800, 600}, {w, h}};
        o.initialMode = 1;
      }
    };
    if (!c.review)
      s.nvram = [log](emu::Nvram& nv) { nv.Set(u"BiosEventLog", &kBoardSetupVariableGuid, 7, log.size(), log.data()); };
    boottest::Board board(s);
    ASSERT_EQ(board.Boot(), emu::EndReason::OsBooted);
    ASSERT_LT(board->clock().Now(), (kOpenAt - 1000) * emu::kUnitsPerMs);
    gRun = {};
    gRun.machine = &*board;
    gRun.review = c.review;
    gRun.failSave = c.failSave;
    emu::EndReason end = board->Run([&] {
      gui::GetApplication()->applyPackageNotifications = &OpenTheDialogOnce;
      engine::gEngineState = engine::kEngineSetup;
      engine::RunGraphicalSetup();
    });
    EXPECT_TRUE(gRun.done);
    dialogtest::Frame frame = dialogtest::ReadFrame(name);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_GT(size_t(frame.Count(0, 0, frame.width, frame.height, dialogtest::kBand)), size_t(c.width) * 100)
        << "the dialog's band";
    const emu::Variable* stored = board->nvram().Find(u"BiosEventLog", kBoardSetupVariableGuid);
    const emu::Variable* setup = board->nvram().Find(u"Setup", kSetupVariableGuid);
    ASSERT_NE(setup, nullptr);
    if (c.failSave) {
      // Saved first: the refused save leaves setup running, logs nothing
      // and resets nothing.
      EXPECT_NE(end, emu::EndReason::Reset);
      EXPECT_EQ(stored, nullptr);
      EXPECT_EQ(setup->data.at(251), 0);
      EXPECT_GT(engine::LastSaveReport().failed, 0u);
      EXPECT_EQ(gRun.frontPageOrders, 0) << "nothing written after a failed save";
    } else if (c.review && std::string(c.key) == "ENTER") {
      EXPECT_EQ(end, emu::EndReason::Reset) << "Ok leaves setup with a reset";
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->attributes, 7u);
      std::u16string text(reinterpret_cast<const char16_t*>(stored->data.data()), stored->data.size() / 2);
      // "[YYYY/MM/DD hh:mm:ss]" then the two lines, each with its NUL.
      ASSERT_EQ(text.size(), 22u + 36 + 34) << enginetest::U8(text);
      EXPECT_EQ(text[0], u'[');
      EXPECT_EQ(text.substr(22),
                std::u16string(u"SATA Hot Plug [Disabled]->[Enabled]\0Serial Port [Enabled]->[Disabled]\0", 70));
      EXPECT_EQ(setup->data.at(251), 1) << "saved";
      EXPECT_EQ(setup->data.at(130), 0);
      EXPECT_EQ(gRun.kyCommits, 1);
      EXPECT_FALSE(gRun.savedBeforeKyCommit) << "the KY choices go into the save";
      EXPECT_EQ(gRun.frontPageOrders, 1);
      EXPECT_TRUE(gRun.savedBeforeFrontPageOrder) << "written once the save succeeded";
      log = stored->data;
    } else if (c.review) {
      EXPECT_NE(end, emu::EndReason::Reset);
      EXPECT_EQ(stored, nullptr) << "Cancel logs nothing";
      EXPECT_EQ(gRun.kyCommits + gRun.frontPageOrders, 0) << "and commits nothing";
      EXPECT_EQ(setup->data.at(251), 0) << "and saves nothing";
    } else {
      EXPECT_NE(end, emu::EndReason::Reset);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->data, log) << "reading leaves the log as it is";
    }
    board.ExpectNoFaults();
  }
}
