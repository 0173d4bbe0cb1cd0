// The password dialog: its fields (bounded, printable only), the check of
// Ok against the demo board's supervisor password (hashed, case-blind,
// a wrong current password stores nothing, two empty texts ask to clear)
// and against an emulated drive's user password; and the dialog as the
// user meets it, typed into with scripted keys at 1024 x 768 and at a
// scaled 1920 x 1080 mode: the frames never show the text (two different
// passwords of one length draw the same pixels), and the saved record
// holds only the hash.
#include "gui/setup/dialogs/password_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/pool.h"
#include "engine/core/engine_state.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/security/hdd_security.h"
#include "engine/security/password_hash.h"
#include "engine/security/passwords.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/entry/gui_entry.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/board/hdd_security.h"
#include "support/boot_board.h"
#include "support/dialog_session.h"
#include "support/engine_support.h"
#include "uefi/fwsetup/variables.h"

namespace {

using engine::KeyAction;
using gui::PasswordCheckResult;

// The supervisor password's control of the board's security page.
const engine::ControlInfo* SupervisorControl() {
  UINT32 pages = *reinterpret_cast<UINT32*>(engine::EngineTables().pageList);
  for (UINT32 p = 1; p < pages; ++p) {
    engine::PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(p, &page))) continue;
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const engine::ControlInfo* c = engine::ControlAt(engine::PageControlOffsets(page)[k]);
      if (c->Question && engine::KindOf(*c) == engine::kControlPassword && c->VariableIndex == engine::kVarPasswords &&
          engine::GetQuestionVarOffset(c) == engine::kAdminFieldOffset)
        return c;
    }
  }
  return nullptr;
}

gui::PasswordFields Fields(UINT16 max, const char16_t* current, const char16_t* fresh, const char16_t* confirm) {
  gui::PasswordFields f = {};
  f.MaxChars = max;
  const char16_t* texts[] = {current, fresh, confirm};
  for (UINT8 i = 0; i < gui::kPasswordFieldCount; ++i)
    for (const char16_t* p = texts[i]; *p; ++p)
      gui::EditPasswordField(&f, gui::PasswordField(i), KeyAction::Letter, *p);
  return f;
}

// The bytes of `text` as UTF-16 and as ASCII, in either case.
bool HoldsText(const std::vector<uint8_t>& data, const std::string& text) {
  for (bool upper : {false, true}) {
    std::string t = text;
    for (char& c : t) c = char(upper ? toupper(c) : c);
    std::vector<uint8_t> wide;
    for (char c : t) wide.insert(wide.end(), {uint8_t(c), 0});
    auto hit = [&](const std::vector<uint8_t>& needle) {
      return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
    };
    if (hit(wide) || hit(std::vector<uint8_t>(t.begin(), t.end()))) return true;
  }
  return false;
}

class PasswordFieldsTest : public fwtest::MachineTest {};

TEST_F(PasswordFieldsTest, AFieldTakesPrintableCharactersUpToItsMaximum) {
  gui::PasswordFields f = {};
  f.MaxChars = 3;
  struct Key {
    const char* what;
    KeyAction action;
    CHAR16 c;
    bool taken;
    const char16_t* text;
  } keys[] = {
      {"a", KeyAction::Letter, u'a', true, u"a"},
      {"a control character", KeyAction::Letter, 0x1F, false, u"a"},
      {"DEL", KeyAction::Letter, 0x7F, false, u"a"},
      {"b", KeyAction::Letter, u'b', true, u"ab"},
      {"~", KeyAction::Minus, u'~', true, u"ab~"},
      {"past the maximum", KeyAction::Digit, u'4', false, u"ab~"},
      {"Backspace", KeyAction::Backspace, 0, true, u"ab"},
      {"after Backspace", KeyAction::Digit, u'5', true, u"ab5"},
  };
  for (const Key& k : keys) {
    EXPECT_EQ(gui::EditPasswordField(&f, gui::kFieldNew, k.action, k.c) != 0, k.taken) << k.what;
    EXPECT_EQ(enginetest::Text(f.Text[gui::kFieldNew]), k.text) << k.what;
  }
  EXPECT_EQ(f.Text[gui::kFieldNew][3], 0) << "the buffer ends at MaxChars + 1";
  gui::ClearPasswordFields(&f);
  EXPECT_EQ(f.Text[gui::kFieldNew], nullptr);
  EXPECT_EQ(f.Length[gui::kFieldNew], 0);
}

class PasswordOnTheBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board = std::make_unique<boottest::Board>();
    ASSERT_EQ(board->Boot(), emu::EndReason::OsBooted);
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  }
  // A board whose boot manager has not run: its drives are not frozen yet.
  void NotBooted() {
    engine::FreeSetupTables();
    board->ExpectNoFaults();
    board.reset();
    board = std::make_unique<boottest::Board>();
    board->SetUp();
    // What POST does with the drives.
    engine::RegisterHddSecurityNotify();
    engine::RunPendingHddSecurity();
  }
  void TearDown() override {
    engine::FreeSetupTables();
    board->ExpectNoFaults();
  }
  std::vector<uint8_t> Field() {
    std::vector<uint8_t> f(engine::kPasswordFieldSize);
    engine::ReadVariableValue(engine::kVarPasswords, engine::kAdminFieldOffset, f.size(), f.data(), FALSE);
    return f;
  }
  std::unique_ptr<boottest::Board> board;
};

TEST_F(PasswordOnTheBoard, TheSupervisorPasswordIsSetCheckedAndCleared) {
  const engine::ControlInfo* c = SupervisorControl();
  ASSERT_NE(c, nullptr);
  const UINT16 max = gui::PasswordMaxChars(c);
  EXPECT_EQ(max, 20);
  EXPECT_FALSE(gui::CurrentPasswordRequired(c)) << "no password yet";
  struct Step {
    const char* what;
    const char16_t *current, *fresh, *confirm;
    PasswordCheckResult result;
    bool changes;
  } steps[] = {
      {"nothing typed", u"", u"", u"", PasswordCheckResult::kInvalidNew, false},
      {"texts that differ", u"", u"Secret1", u"Secret2", PasswordCheckResult::kInvalidNew, false},
      {"agreeing texts", u"", u"Secret1", u"Secret1", PasswordCheckResult::kStored, true},
      {"set now: the current password is needed", u"", u"Other1", u"Other1", PasswordCheckResult::kInvalidNew, false},
      {"a wrong current password stores nothing", u"Wrong1", u"Other1", u"Other1", PasswordCheckResult::kWrongCurrent,
       false},
      {"lower case is the same password", u"secret1", u"", u"", PasswordCheckResult::kClearRequested, false},
      {"a change with the right one", u"SECRET1", u"Other1", u"Other1", PasswordCheckResult::kStored, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::vector<uint8_t> before = Field();
    gui::PasswordFields f = Fields(max, s.current, s.fresh, s.confirm);
    EXPECT_EQ(gui::CheckPasswordDialog(c, f, gui::CurrentPasswordRequired(c)), s.result);
    gui::ClearPasswordFields(&f);
    std::vector<uint8_t> after = Field();
    EXPECT_EQ(after != before, s.changes);
    // Whatever was typed, the record holds a hash and never the text.
    EXPECT_NE(engine::ClassifyPasswordField(after.data()) == engine::PasswordFieldForm::Scrambled, true);
    for (const char* t : {"Secret1", "Other1", "Wrong1"}) EXPECT_FALSE(HoldsText(after, t)) << t;
  }
  EXPECT_TRUE(engine::VerifyPassword(u"other1", Field().data()));
  // Yes on the clear question: the field is emptied (with the current
  // password given).
  ASSERT_EQ(gui::StoreControlPassword(c, u"", u"OTHER1"), EFI_SUCCESS);
  EXPECT_EQ(Field(), std::vector<uint8_t>(engine::kPasswordFieldSize, 0));
  EXPECT_FALSE(gui::CurrentPasswordRequired(c));
}

// A drive's user password control (drive view offset 18, 32 characters).
struct HddUserControl {
  HddUserControl() {
    opcode[0] = EFI_IFR_PASSWORD_OP;
    opcode[1] = sizeof opcode;
    opcode[10] = uint8_t(engine::kHddViewUserText);
    opcode[15] = 32;  // MaxSize
    info.VariableIndex = engine::kHddViewIndex;
    info.Question = opcode;
  }
  UINT8 opcode[17] = {};
  engine::ControlInfo info{};
};

TEST_F(PasswordOnTheBoard, ADrivesPasswordGoesToTheDriveAndTheDriveChecksIt) {
  HddUserControl user;
  const engine::ControlInfo* c = &user.info;
  // Booted: every drive is frozen and refuses a new password, which the
  // dialog reports as not stored (never as stored).
  engine::RefreshHddSecurityVariable(0);
  engine::StoreHddSecurityRecord();
  gui::PasswordFields frozen = Fields(32, u"", u"Disk1", u"Disk1");
  EXPECT_EQ(gui::CheckPasswordDialog(c, frozen, FALSE), PasswordCheckResult::kStoreFailed);
  gui::ClearPasswordFields(&frozen);

  NotBooted();
  auto* service = (*board)->Get<emu::board::HddSecurityService>();
  ASSERT_NE(service, nullptr);
  engine::RefreshHddSecurityVariable(0);
  engine::StoreHddSecurityRecord();
  EXPECT_EQ(gui::PasswordMaxChars(c), 32);
  EXPECT_FALSE(gui::CurrentPasswordRequired(c));
  struct Step {
    const char* what;
    const char16_t *current, *fresh, *confirm;
    PasswordCheckResult result;
    bool enabled;
  } steps[] = {
      {"set", u"", u"Disk1", u"Disk1", PasswordCheckResult::kStored, true},
      {"a wrong current password", u"Disk2", u"Disk3", u"Disk3", PasswordCheckResult::kWrongCurrent, true},
      {"the right one, lower case, and nothing new: clear?", u"disk1", u"", u"", PasswordCheckResult::kClearRequested,
       true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    gui::PasswordFields f = Fields(32, s.current, s.fresh, s.confirm);
    EXPECT_EQ(gui::CheckPasswordDialog(c, f, gui::CurrentPasswordRequired(c)), s.result);
    gui::ClearPasswordFields(&f);
    EXPECT_EQ((service->Status(0) & kHddSecurityEnabled) != 0, s.enabled);
    EXPECT_TRUE(gui::CurrentPasswordRequired(c));
  }
  // Yes on the clear question: removed with the current password; a
  // refusal of the drive is the result, not a success.
  EXPECT_EQ(gui::StoreControlPassword(c, u"", u"wrong"), EFI_ACCESS_DENIED);
  EXPECT_EQ(gui::StoreControlPassword(c, u"", u"disk1"), EFI_SUCCESS);
  EXPECT_EQ(service->Status(0) & kHddSecurityEnabled, 0);
  EXPECT_FALSE(gui::CurrentPasswordRequired(c));
  // The drive view in the cache never holds the text.
  const engine::VariableCacheEntry& view = engine::gVariableCache.entries[engine::kHddViewIndex];
  EXPECT_FALSE(HoldsText(std::vector<uint8_t>(view.Data, view.Data + view.Size), "disk1"));
  EXPECT_EQ(board->Log().find("isk1"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The dialog with scripted keys.

// The board boots once first (its configuration driver's forms are bound
// by then); the setup then runs on the same machine, and the dialog opens
// at this time (ms).
constexpr uint64_t kOpenAt = 12000;

struct DialogRun {
  emu::Machine* machine = nullptr;
  bool opened = false;
  bool done = false;
  std::string password;
  bool mismatch = false;
  bool byRow = false;  // opened by activating the control's row, as a click or Enter does
};
DialogRun gRun;

// Each main-loop pass: once the front page has been up a while, the
// dialog for the supervisor password; when it closes, the end of the run.
void OpenTheDialogOnce() {
  if (gRun.done) {
    gui::GetApplication()->quit = 1;
    return;
  }
  if (gRun.opened || gRun.machine->clock().Now() < kOpenAt * emu::kUnitsPerMs) return;
  gRun.opened = true;
  // The front page has not built the setup tables yet.
  if (!engine::SetupTablesBuilt()) {
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
  }
  const engine::ControlInfo* c = SupervisorControl();
  ASSERT_NE(c, nullptr);
  if (gRun.byRow) {
    // The row's prompt node is bound to the control: its activation is
    // what the setup pages turn into the dialog.
    gui::ActionRecord prompt = {};
    prompt.Kind = gui::kActionEngineBound;
    prompt.Command = gui::kCommandEnginePrompt;
    prompt.Parameter = const_cast<engine::ControlInfo*>(c);
    uint32_t event = gui::kEventActivate;
    gui::OnBoundNodeEvent(reinterpret_cast<uint64_t>(&prompt), &event, nullptr);
  } else {
    gui::OpenPasswordDialog(c);
  }
  EXPECT_FALSE(gui::PasswordDialogOpen());
  // The dialog wrote the hash into the working cache; a save stores it
  // (leaving without one would discard it).
  std::vector<uint8_t> field(engine::kPasswordFieldSize);
  engine::ReadVariableValue(engine::kVarPasswords, engine::kAdminFieldOffset, field.size(), field.data(), FALSE);
  std::u16string typed(gRun.password.begin(), gRun.password.end());
  if (gRun.mismatch)
    EXPECT_EQ(field, std::vector<uint8_t>(engine::kPasswordFieldSize, 0)) << "nothing stored";
  else
    EXPECT_TRUE(engine::VerifyPassword(reinterpret_cast<const CHAR16*>(typed.c_str()), field.data()));
  EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
  gRun.done = true;
}

TEST(PasswordDialog, TypedTextIsNeverShownAndOnlyItsHashIsSaved) {
  struct Case {
    const char* what;
    uint32_t width, height;
    const char* password;
    const char* confirmation = nullptr;  // another text: "Invalid Password", then Cancel
    bool byRow = false;
  } cases[] = {
      {"1024 x 768", 1024, 768, "Secret1"},
      {"1024 x 768, opened from the password row", 1024, 768, "Secret1", nullptr, true},
      {"1024 x 768, another text of that length", 1024, 768, "Xyzzy42"},
      {"1920 x 1080", 1920, 1080, "Secret1"},
      {"a confirmation that differs", 1024, 768, "Secret1", "Secret2"},
  };
  std::vector<uint32_t> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string("gui-password-") + std::to_string(c.width) + "x" + std::to_string(c.height) +
                       (std::string(c.password) == "Secret1" ? "" : "-other") + (c.confirmation ? "-mismatch" : "") +
                       (c.byRow ? "-row" : "");
    const char* confirmation = c.confirmation ? c.confirmation : c.password;
    boottest::BoardSettings s;
    s.bootUi = false;
    s.script = "at 13000 frame " + name +
               "-empty\n"
               "at 13200 text " +
               c.password + "\nat 13700 frame " + name +
               "-typed\n"
               "at 13900 key ENTER\n"
               "at 14100 text " +
               confirmation +
               "\n"
               "at 14700 key ENTER\n"
               "at 15200 frame " +
               name +
               "-box\n"
               "at 15400 key RIGHT\n"
               "at 15600 key ENTER\n";
    s.deadline = 60 * emu::kUnitsPerSecond;
    const uint32_t w = c.width, h = c.height;
    s.consoles = [w, h](emu::ConsoleOptions& o) {
      o.framesDir = dialogtest::Artifacts();
      if (w != 1024) {
        // A display without a 1024-wide mode keeps its own: the layout
        // scales.
        o.modes = {{800, 600}, {w, h}};
        o.initialMode = 1;
      }
    };
    boottest::Board board(s);
    ASSERT_EQ(board.Boot(), emu::EndReason::OsBooted);
    ASSERT_LT(board->clock().Now(), (kOpenAt - 1000) * emu::kUnitsPerMs) << "booted before the dialog opens";
    gRun = {};
    gRun.machine = &*board;
    gRun.password = c.password;
    gRun.mismatch = c.confirmation != nullptr;
    gRun.byRow = c.byRow;
    board->Run([&] {
      gui::GetApplication()->applyPackageNotifications = &OpenTheDialogOnce;
      engine::gEngineState = engine::kEngineSetup;
      engine::RunGraphicalSetup();
    });
    EXPECT_TRUE(gRun.done) << board.Log();
    const emu::Variable* record = board->nvram().Find(u"ORLQVSSetup", kPasswordRecordGuid);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->data.size(), engine::kPasswordRecordSize);
    EXPECT_EQ(engine::ClassifyPasswordField(record->data.data() + engine::kAdminFieldOffset),
              c.confirmation ? engine::PasswordFieldForm::Empty : engine::PasswordFieldForm::Hashed);
    for (const emu::Variable& v : board->nvram().All())
      EXPECT_FALSE(HoldsText(v.data, c.password)) << emu::Utf16ToUtf8(v.name);
    EXPECT_EQ(board.Log().find(c.password), std::string::npos);

    dialogtest::Frame empty = dialogtest::ReadFrame(name + "-empty");
    ASSERT_EQ(empty.width, c.width);
    ASSERT_EQ(empty.height, c.height);
    dialogtest::Frame typedFrame = dialogtest::ReadFrame(name + "-typed");
    const std::vector<uint32_t>& typed = typedFrame.pixels;
    ASSERT_EQ(typed.size(), empty.pixels.size());
    EXPECT_NE(typed, empty.pixels) << "the typed characters show (masked)";
    // The band from y 229 for 350 rows, scaled.
    uint32_t y0 = uint32_t(229 * c.height / 768), y1 = uint32_t(579 * c.height / 768);
    size_t band = size_t(typedFrame.Count(0, y0, c.width, y1 - y0, dialogtest::kBand));
    EXPECT_GT(band, size_t(c.width) * (y1 - y0) / 2) << "the dialog's band";
    if (c.width == 1024 && !c.confirmation) {
      // Two different passwords of one length draw the same frame.
      if (first.empty())
        first = typed;
      else
        EXPECT_TRUE(typed == first) << "the frame depends on the text typed";
    }
    board.ExpectNoFaults();
  }
}

}  // namespace
