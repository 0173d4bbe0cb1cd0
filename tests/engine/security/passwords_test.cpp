// The setup passwords as a user meets them: the hash and its check
// (against the RFC test vector, a tampered field, the older scrambled
// form), the prompt on entering setup with the right, wrong and Escape
// answers and the levels they grant, and what NVRAM holds afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/boot/boot_flow.h"
#include "engine/core/hooks.h"
#include "engine/core/text_screen.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/security/password_hash.h"
#include "engine/security/passwords.h"
#include "resources/strings/string_ids.h"
#include "support/post_engine.h"
#include "support/scripted_keys.h"
#include "uefi/board/ui_override.h"

namespace {

using posttest::Bytes;
using posttest::EngineTest;

TEST(PasswordHash, Pbkdf2MatchesTheRfcVector) {
  // RFC 7914, section 11: PBKDF2-HMAC-SHA256("passwd", "salt", 1, 64).
  const uint8_t expected[32] = {0x55, 0xac, 0x04, 0x6e, 0x56, 0xe3, 0x08, 0x9f, 0xec, 0x16, 0x91,
                                0xc2, 0x25, 0x44, 0xb6, 0x05, 0xf9, 0x41, 0x85, 0x21, 0x6d, 0xde,
                                0x04, 0x65, 0xe6, 0x8b, 0x9d, 0x57, 0xc2, 0x0d, 0xac, 0xbc};
  uint8_t out[32];
  engine::Pbkdf2HmacSha256(reinterpret_cast<const UINT8*>("passwd"), 6, reinterpret_cast<const UINT8*>("salt"), 4, 1,
                           out, sizeof out);
  EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

class Passwords : public EngineTest {
 protected:
  void Begin(const std::vector<std::string>& keys = {}) {
    InstallConsoles(fwtest::ScriptedKeys(keys));
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
    // The dialogs run after POST: its auxiliary timer is stopped (the key
    // poll leaves the keys to a dialog waiting for one).
    engine::StopPostTimers();
  }
  // A record with the given passwords stored by the product itself.
  Bytes Record(const char16_t* user, const char16_t* admin) {
    engine::AttachPasswordHashHook();
    Bytes record(engine::kPasswordRecordSize, 0);
    record[80] = 1;
    EXPECT_EQ(engine::StorePasswordInField(reinterpret_cast<const CHAR16*>(user), record.data()), EFI_SUCCESS);
    EXPECT_EQ(engine::StorePasswordInField(reinterpret_cast<const CHAR16*>(admin), record.data() + 40), EFI_SUCCESS);
    return record;
  }
  Bytes Stored(const std::u16string& name, const EFI_GUID& guid, uint32_t* attributes = nullptr) {
    EFI_GUID g = guid;
    uint8_t buffer[128];
    UINTN size = sizeof buffer;
    UINT32 a = 0;
    if (m.rt()->GetVariable(const_cast<CHAR16*>(name.c_str()), &g, &a, &size, buffer) != EFI_SUCCESS) return {};
    if (attributes) *attributes = a;
    return Bytes(buffer, buffer + size);
  }
};

TEST_F(Passwords, AStoredFieldHoldsNoTextAndOnlyThePasswordVerifies) {
  Begin();
  UINT8 field[40];
  ASSERT_EQ(engine::StorePasswordInField(u"Secret7", field), EFI_SUCCESS);
  EXPECT_EQ(engine::ClassifyPasswordField(field), engine::PasswordFieldForm::Hashed);
  // Neither the text nor its upper-cased form is in the field.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(field), 7).find(u"ecret"), std::u16string::npos);
  UINT8 again[40];
  engine::StorePasswordInField(u"Secret7", again);
  EXPECT_NE(std::memcmp(field, again, 40), 0) << "a new salt each time";
  struct Case {
    const char* what;
    const char16_t* text;
    bool ok;
  } cases[] = {{"the password", u"Secret7", true},
               {"other case", u"sECRET7", true},
               {"a character less", u"Secret", false},
               {"a character more", u"Secret77", false},
               {"empty", u"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(engine::VerifyPassword(reinterpret_cast<const CHAR16*>(c.text), field), c.ok) << c.what;
  field[39] ^= 1;
  EXPECT_FALSE(engine::VerifyPassword(u"Secret7", field)) << "a changed hash";
  // The stored field itself is not accepted as the password.
  EXPECT_FALSE(engine::VerifyPassword(reinterpret_cast<const CHAR16*>(field), again));
  // The older form: recognised by its encoding, never by the plain text.
  CHAR16 old[20] = u"OLDPASS";
  engine::ScramblePassword(old, sizeof old);
  EXPECT_EQ(engine::ClassifyPasswordField(reinterpret_cast<UINT8*>(old)), engine::PasswordFieldForm::Scrambled);
  EXPECT_TRUE(engine::VerifyPassword(u"oldpass", reinterpret_cast<UINT8*>(old)));
  EXPECT_FALSE(engine::VerifyPassword(u"OLDPAS", reinterpret_cast<UINT8*>(old)));
}

TEST_F(Passwords, EnteringSetupAsksForTheAdministratorPassword) {
  SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, Record(u"", u"Admin1"));
  // Escape uses no attempt.
  Begin({"ESC", "=wrong", "ENTER", "ENTER", "=admin1", "ENTER"});
  EXPECT_EQ(engine::RunPostPasswordHook(), 0) << "POST does not ask without a user password";
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_EQ(engine::PasswordAccessLevel(), 2u);
  EXPECT_EQ(Stored(u"SystemAccess", kSystemAccessGuid), Bytes{0});
  uint32_t attributes = 0;
  Bytes nv = Stored(u"ORLQVSSetup", kPasswordRecordGuid, &attributes);
  EXPECT_EQ(attributes & EFI_VARIABLE_RUNTIME_ACCESS, 0u) << "not reachable from the OS";
  std::string raw(nv.begin(), nv.end());
  EXPECT_EQ(raw.find("A\0D\0M\0I\0N", 0, 10), std::string::npos);
  EXPECT_EQ(raw.find("A\0d\0m\0i\0n", 0, 10), std::string::npos);
}

// The prompt's input line and its message line lie inside the frame, with
// a blank cell before the right border, on screens of even and odd widths.
TEST_F(Passwords, ThePromptLineLiesInsideItsFrame) {
  Begin();
  struct Case {
    UINTN columns, rows, width;
  } cases[] = {{100, 31, 20}, {80, 24, 20}, {80, 24, 21}, {81, 25, 33}};
  for (const Case& c : cases) {
    engine::SetTextScreenSize(c.columns, c.rows);
    engine::ClearTextScreenBuffer();
    UINTN column = 0, row = 0;
    engine::DrawPromptBox(fw::str::kStrEnterPassword, c.width, &column, &row);
    engine::ShowPromptLine(c.width, fw::str::kStrInvalidPassword, column, row, FALSE);
    const engine::TextScreenBuffer* screen = engine::TextScreen();
    const CHAR16* line = screen->Cells + row * engine::TextScreenColumns();
    UINTN left = column, right = column + c.width - 1;
    while (left > 0 && line[left] != BOXDRAW_VERTICAL) --left;
    while (right + 1 < engine::TextScreenColumns() && line[right] != BOXDRAW_VERTICAL) ++right;
    std::string what = std::to_string(c.columns) + " columns, width " + std::to_string(c.width);
    ASSERT_EQ(line[left], BOXDRAW_VERTICAL) << what;
    ASSERT_EQ(line[right], BOXDRAW_VERTICAL) << what;
    EXPECT_LT(left + 1, column) << what << ": a blank cell after the border";
    EXPECT_GT(right, column + c.width) << what << ": a blank cell before the border";
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line + column), 16), u"Invalid Password") << what;
  }
}

TEST_F(Passwords, TheUserPasswordGivesTheUserLevelAtPost) {
  SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, Record(u"user", u"boss"));
  Begin({"=USER", "ENTER"});
  EXPECT_EQ(engine::PostPasswordCheck(), 1);
  EXPECT_EQ(engine::PasswordAccessLevel(), 1u);
  EXPECT_EQ(Stored(u"SystemAccess", kSystemAccessGuid), Bytes{1});
  // Setup asks nothing more once a level was granted.
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_EQ(engine::PasswordAccessLevel(), 1u);
}

TEST_F(Passwords, AUserPasswordAloneIsAskedForOnEnteringSetup) {
  SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, Record(u"only", u""));
  Begin({"=only", "ENTER"});
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_EQ(engine::PasswordAccessLevel(), 2u) << "no administrator password exists";
}

TEST_F(Passwords, ThreeWrongPasswordsAtPostHaltTheMachine) {
  // The halt waits for ever: the machine's time limit ends it.
  m.~TestMachine();
  new (&m) fwtest::TestMachine([](emu::MachineConfig& c) { c.deadline = 60 * emu::kUnitsPerSecond; });
  SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, Record(u"user", u"boss"));
  // Escape uses no attempt; then three wrong ones (each answered with
  // Enter but the last).
  Begin({"ESC", "=one", "ENTER", "ENTER", "=two", "ENTER", "ENTER", "=three", "ENTER", "=user", "ENTER"});
  emu::EndReason end = m.Run([] { engine::PostPasswordCheck(); });
  EXPECT_EQ(end, emu::EndReason::Timeout) << "the check never returns";
  EXPECT_EQ(engine::PasswordAccessLevel(), 0u);
  EXPECT_EQ(Count("status-code error 0x3051001 severity=0x80000000"), 1);
  EXPECT_EQ(Stored(u"SystemAccess", kSystemAccessGuid), Bytes{}) << "no level was granted";
}

TEST_F(Passwords, ARecordInTheOlderFormIsRewrittenHashedOnceTheRightPasswordIsGiven) {
  Bytes record(engine::kPasswordRecordSize, 0);
  CHAR16 old[20] = u"OLDPASS";
  engine::ScramblePassword(old, sizeof old);
  std::memcpy(record.data() + engine::kAdminFieldOffset, old, sizeof old);
  SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, record);
  Begin({"=oldpass", "ENTER"});
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_EQ(engine::PasswordAccessLevel(), 2u);
  Bytes stored = Stored(u"ORLQVSSetup", kPasswordRecordGuid);
  ASSERT_EQ(stored.size(), engine::kPasswordRecordSize);
  EXPECT_EQ(engine::ClassifyPasswordField(stored.data() + engine::kAdminFieldOffset),
            engine::PasswordFieldForm::Hashed);
  EXPECT_TRUE(engine::VerifyPassword(u"OLDPASS", stored.data() + engine::kAdminFieldOffset));
  EXPECT_NE(std::memcmp(stored.data() + engine::kAdminFieldOffset, old, sizeof old), 0);
}

// A board's UI override that takes the whole prompt.
UINTN gOverrideContext = 99;
UINT32 gOverrideAttempts;
UINT32 EFIAPI OverridePrompt(UINTN context, UINT32* attempts, UINTN) {
  gOverrideContext = context;
  gOverrideAttempts = *attempts;
  return 1;
}

TEST_F(Passwords, TheBoardsUiOverrideTakesThePrompt) {
  SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, Record(u"user", u"boss"));
  Begin();
  static UiOverrideProtocol ui{};
  ui.PasswordPrompt = OverridePrompt;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kUiOverrideProtocolGuid), EFI_NATIVE_INTERFACE, &ui),
            EFI_SUCCESS);
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_EQ(gOverrideContext, 1u) << "setup";
  EXPECT_EQ(gOverrideAttempts, engine::kPasswordAttempts);
  EXPECT_EQ(engine::PasswordAccessLevel(), 1u) << "the override's answer";
  EXPECT_EQ(Stored(u"SystemAccess", kSystemAccessGuid), Bytes{1});
}

}  // namespace
