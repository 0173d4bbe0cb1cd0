// The text-mode form browser on the demo board with two drivers' form
// sets (the example network card and the value round trip), driven by
// keys alone and read back from the text console's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/security/password_hash.h"
#include "engine/setup/save.h"
#include "support/large_forms.h"
#include "support/text_app_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

using fwtest::samples::kValEfi;
constexpr EFI_GUID kPasswordRecord = {0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
constexpr EFI_GUID kNicConfig = {0x3F8C5A12, 0x7B4E, 0x4D21, {0x9E, 0x06, 0x5A, 0xC1, 0xD2, 0xB7, 0xE9, 0x40}};

class TextApplication : public fwtest::TextAppHarness {
 protected:
  void SetUp() override { Start({fwtest::GeneratedHii("nic.hii"), fwtest::GeneratedHii("values.hii")}); }
  Bytes Nv(const std::u16string& name, const EFI_GUID& guid) {
    const emu::Variable* v = (*m)->nvram().Find(name, guid);
    return v ? v->data : Bytes();
  }
  // The text right of a prompt on its row (the value column on).
  std::u16string ValueOf(const std::u16string& prompt) {
    int r = RowOf(u"   " + prompt);
    if (r < 0) return u"<no row " + prompt + u">";
    std::u16string row = Row(r);
    std::u16string value = row.substr(3 + engine::TextValueColumn(), 64 - 2 - engine::TextValueColumn());
    while (!value.empty() && value.back() == u' ') value.pop_back();
    return value;
  }
  uint8_t PromptAttribute(const std::u16string& prompt) {
    int r = RowOf(u"   " + prompt);
    return r < 0 ? 0 : consoles->CellAttribute(3, r);
  }
  std::string Dump() { return "\n" + Screen(); }
};

TEST_F(TextApplication, KeysChangeEveryKindOfControlAndTheSaveReachesNvram) {
  Keys({});
  EXPECT_NE(Row(0).find(u"Setup Utility - Copyright (C) 2019"), std::u16string::npos) << Dump();
  EXPECT_NE(Row(1).find(u"Setup  Sample Device  Example 10GbE Adapter  Value Round Trip"), std::u16string::npos);
  EXPECT_NE(Row(30).find(u"Version 1.05.0300"), std::u16string::npos);
  EXPECT_TRUE(Shows(u"F4: Save & Exit"));
  // Between the menu bar and the list nothing is drawn (no write runs on
  // past its row's end).
  for (int c = 0; c < 100; ++c) {
    EXPECT_EQ(consoles->CellCharacter(c, 2), u' ') << c;
    EXPECT_EQ(consoles->CellAttribute(c, 2) & 0xF0, 0) << c;
  }

  // The value round trip's EFI store: its page is entered from the tab's
  // page (Up wraps to the last link, Up again the one before).
  Keys({"RIGHT", "RIGHT", "RIGHT"});
  ASSERT_TRUE(Shows(u"   8-bit Number")) << Dump();
  Keys({"UP", "UP", "ENTER"});
  ASSERT_TRUE(Shows(u"   Order")) << Dump();
  EXPECT_FALSE(Shows(u"EFI Variable Store")) << "on the store's own page";

  // Numbers: typed in, and the 64-bit one at its unsigned maximum, where
  // '+' stops.
  Keys({"=42", "ENTER", "DOWN", "DOWN", "DOWN", "=18446744073709551615", "ENTER", "=+"});
  EXPECT_EQ(ValueOf(u"8-bit Number"), u"42") << Dump();
  EXPECT_EQ(ValueOf(u"64-bit Number"), u"18446744073709551615") << Dump();
  // One-of through its popup, checkbox by '+'.
  Keys({"DOWN", "DOWN", "ENTER"});
  EXPECT_TRUE(Shows(u"C")) << Dump();
  Keys({"DOWN", "DOWN", "ENTER", "DOWN", "=+"});
  EXPECT_EQ(ValueOf(u"Choice"), u"[C]") << Dump();
  EXPECT_EQ(ValueOf(u"Switch"), u"[Enabled]") << Dump();
  // String and password through their entry popups (the password asked
  // twice and never shown).
  Keys({"DOWN", "ENTER", "=hello", "ENTER"});
  EXPECT_EQ(ValueOf(u"Text"), u"hello") << Dump();
  Keys({"DOWN", "ENTER", "=ab12", "ENTER", "=ab12", "ENTER"});
  EXPECT_TRUE(feeder->AnyShotShows(u"Create New Password"));
  EXPECT_TRUE(feeder->AnyShotShows(u"Confirm New Password"));
  EXPECT_TRUE(feeder->AnyShotShows(u"****"));
  EXPECT_FALSE(feeder->AnyShotShows(u"ab12"));
  EXPECT_FALSE(Shows(u"ab12")) << Dump();
  // Date and time field by field.
  Keys({"DOWN", "=03", "TAB", "=15", "TAB", "=2026", "ENTER"});
  EXPECT_EQ(ValueOf(u"Date"), u"[Sunday 03/15/2026]") << Dump();
  Keys({"DOWN", "=10", "TAB", "=20", "TAB", "=30", "ENTER"});
  EXPECT_EQ(ValueOf(u"Time"), u"[10:20:30]") << Dump();
  // The ordered list: C moved to the top in its popup.
  Keys({"DOWN", "ENTER", "DOWN", "DOWN", "=+", "=+", "ENTER"});
  EXPECT_EQ(ValueOf(u"Order"), u"[C]") << Dump();

  // Back to the tab's page, then the network card's tab.
  Keys({"ESC"});
  ASSERT_TRUE(Shows(u"EFI Variable Store")) << Dump();
  Keys({"LEFT"});
  ASSERT_TRUE(Shows(u"   Link Speed")) << Dump();
  Keys({"ENTER", "DOWN", "ENTER"});
  EXPECT_EQ(ValueOf(u"Link Speed"), u"[1 Gbps]") << Dump();
  // A suppressed row appears when its condition stops holding.
  EXPECT_FALSE(Shows(u"VLAN ID"));
  Keys({"DOWN", "DOWN", "DOWN", "=+"});
  EXPECT_EQ(ValueOf(u"VLAN Mode"), u"[Enabled]") << Dump();
  ASSERT_TRUE(Shows(u"   VLAN ID")) << Dump();
  Keys({"DOWN", "=100", "ENTER"});
  EXPECT_EQ(ValueOf(u"VLAN ID"), u"100") << Dump();
  // Greyed-out rows on the iSCSI page: shown grey, passed over, and
  // usable once their condition stops holding.
  Keys({"DOWN", "DOWN", "ENTER"});
  ASSERT_TRUE(Shows(u"   Initiator Name")) << Dump();
  EXPECT_EQ(PromptAttribute(u"Initiator Name") & 0x0F, 0x08);
  EXPECT_EQ(PromptAttribute(u"Target Port") & 0x0F, 0x08);
  Keys({"DOWN"});
  EXPECT_EQ(PromptAttribute(u"iSCSI Boot") & 0x0F, 0x0F) << "a grey row takes no focus";
  Keys({"=+"});
  EXPECT_NE(PromptAttribute(u"Target Port") & 0x0F, 0x08) << Dump();
  Keys({"DOWN", "DOWN", "=3261", "ENTER"});
  EXPECT_EQ(ValueOf(u"Target Port"), u"3261") << Dump();
  Keys({"ESC"});
  EXPECT_TRUE(Shows(u"   Link Speed")) << Dump();

  // Nothing is stored before the save.
  Bytes before = Nv(u"ValEfi", kValEfi);
  EXPECT_TRUE(before.empty() || before[0] != 42);
  Keys({"F4", "ENTER"});
  EXPECT_TRUE(feeder->AnyShotShows(u"Save configuration and exit?"));
  EXPECT_TRUE(app->Leaving());

  Bytes val = Nv(u"ValEfi", kValEfi);
  ASSERT_EQ(val.size(), 64u);
  EXPECT_EQ(val[0], 42);
  EXPECT_EQ(Bytes(val.begin() + 8, val.begin() + 16), Bytes(8, 0xFF));
  EXPECT_EQ(Bytes(val.begin() + 18, val.begin() + 21), (Bytes{0x00, 0x03, 1}));
  EXPECT_EQ(Bytes(val.begin() + 22, val.begin() + 34), (Bytes{'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}));
  // A driver's own store keeps its password as the driver gave the
  // question: the text, zero-filled to the field.
  EXPECT_EQ(Bytes(val.begin() + 38, val.begin() + 46), (Bytes{'a', 0, 'b', 0, '1', 0, '2', 0}));
  EXPECT_EQ(Bytes(val.begin() + 46, val.begin() + 50), (Bytes{0xEA, 0x07, 3, 15}));
  EXPECT_EQ(Bytes(val.begin() + 50, val.begin() + 53), (Bytes{10, 20, 30}));
  EXPECT_EQ(Bytes(val.begin() + 54, val.begin() + 60), (Bytes{3, 0, 1, 0, 2, 0}));
  Bytes nic = Nv(u"NicConfig", kNicConfig);
  ASSERT_EQ(nic.size(), 16u);
  EXPECT_EQ(nic[0], 1);
  EXPECT_EQ(nic[3], 1);
  EXPECT_EQ(nic[4] | (nic[5] << 8), 100);
  EXPECT_EQ(nic[6], 1);
  EXPECT_EQ(nic[8] | (nic[9] << 8), 3261);
}

// Entries the controls refuse leave the value as it was: a number out of
// range (with the "Invalid Input Range" box), a month of 51, a day past
// the month's end, and a text edit given up with Escape.
TEST_F(TextApplication, RefusedEntriesLeaveTheValue) {
  Keys({"RIGHT", "RIGHT", "RIGHT"});
  ASSERT_TRUE(Shows(u"   8-bit Number")) << Dump();
  Keys({"=300", "ENTER", "ENTER"});
  EXPECT_TRUE(feeder->AnyShotShows(u"Invalid Input Range"));
  EXPECT_EQ(ValueOf(u"8-bit Number"), u"0") << Dump();
  // Date: a valid one first, then a month of 51 and 30 February.
  Keys({"UP", "UP", "UP", "UP", "UP", "=02", "TAB", "=10", "TAB", "=2024", "ENTER"});
  ASSERT_EQ(ValueOf(u"Date"), u"[Saturday 02/10/2024]") << Dump();
  Keys({"=51", "TAB", "=30", "TAB"});
  EXPECT_EQ(ValueOf(u"Date"), u"[Saturday 02/10/2024]") << Dump();
  // '-' on the year stays within the years a date can have.
  Keys({"=1900", "ENTER", "TAB", "TAB", "=-"});
  EXPECT_EQ(ValueOf(u"Date"), u"[Wednesday 02/10/9999]") << Dump();
  // Escape in the text's entry popup: nothing changes.
  Keys({"UP", "UP", "ENTER", "=typed", "ESC"});
  EXPECT_TRUE(feeder->AnyShotShows(u"typed"));
  EXPECT_EQ(ValueOf(u"Text"), u"") << Dump();
}

// The setup password set in the text browser is stored as the salted
// hash of the password record, never as its text; changing it again asks
// for the current one, and a wrong one changes nothing.
TEST_F(TextApplication, ASupervisorPasswordIsStoredHashedAndGuardedByTheCurrentOne) {
  Keys({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "ENTER"});
  ASSERT_TRUE(Shows(u"   Supervisor Password")) << Dump();
  Keys({"ENTER", "=Secret1", "ENTER", "=Secret1", "ENTER"});
  Keys({"F4", "ENTER"});
  EXPECT_FALSE(feeder->AnyShotShows(u"Enter Current Password")) << "none is set yet";
  ASSERT_TRUE(app->Leaving());
  Bytes record = Nv(u"ORLQVSSetup", kPasswordRecord);
  ASSERT_GE(record.size(), 80u);
  const uint8_t* field = record.data() + 40;
  EXPECT_EQ(engine::ClassifyPasswordField(field), engine::PasswordFieldForm::Hashed);
  EXPECT_TRUE(engine::VerifyPassword(u"Secret1", field));
  EXPECT_TRUE(engine::VerifyPassword(u"SECRET1", field)) << "setup passwords are case-blind";
  std::u16string text = u"SECRET1";
  EXPECT_EQ(std::search(record.begin(), record.end(), reinterpret_cast<const uint8_t*>(text.data()),
                        reinterpret_cast<const uint8_t*>(text.data() + text.size())),
            record.end());
  EXPECT_EQ(engine::ClassifyPasswordField(record.data()), engine::PasswordFieldForm::Empty) << "the user field";

  // A new session: the current password is asked, and a wrong one ends it.
  delete app;
  app = engine::UiApplication::Create();
  ASSERT_TRUE(app);
  feeder->ClearShots();
  Keys({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "ENTER"});
  Keys({"ENTER", "=wrong", "ENTER", "ENTER"});
  EXPECT_TRUE(feeder->AnyShotShows(u"Enter Current Password"));
  EXPECT_TRUE(feeder->AnyShotShows(u"Invalid Password"));
  EXPECT_FALSE(feeder->AnyShotShows(u"Create New Password"));
  Bytes cached(81);
  ASSERT_EQ(engine::ReadVariableValue(5, 0, 81, cached.data(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Bytes(cached.begin() + 40, cached.begin() + 80), Bytes(record.begin() + 40, record.begin() + 80));
}

}  // namespace

namespace {

// On the 80 x 24 screen a page longer than the main frame (a driver's
// form of 45 rows) scrolls: a scroll bar right of the list, End and Home
// bring the last and the first rows into view, and the focus follows.
class TextApplication80 : public fwtest::TextAppHarness {
 protected:
  void SetUp() override {
    formsupport::LargeFormSetShape shape;
    shape.forms = 3;
    std::vector<uint8_t> list = formsupport::LargeFormSetList(shape);
    std::string path = disks.File("large.hii");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(list.data(), 1, list.size(), f);
    fclose(f);
    Start({path}, 80, 24);
  }
};

TEST_F(TextApplication80, ALongPageScrollsWithItsBar) {
  Keys({"RIGHT", "RIGHT", "ENTER"});
  std::string screen = Screen();
  ASSERT_EQ(consoles->TextColumns(), 80) << screen;
  // The bar: its arrows at the top and bottom rows of the main frame.
  EXPECT_EQ(consoles->CellCharacter(52, 3), u'\x25B2') << screen;
  EXPECT_EQ(consoles->CellCharacter(52, 22), u'\x25BC') << screen;
  std::u16string firstRow = Row(3);
  Keys({"END"});
  EXPECT_NE(Row(3), firstRow) << Screen();
  EXPECT_NE(Row(22).find(u"\x25BA S65"), std::u16string::npos) << "the last row, a link, focused";
  Keys({"HOME"});
  EXPECT_EQ(Row(3), firstRow) << Screen();
  // Down past the bottom row scrolls the list by the focus.
  std::vector<std::string> downs(30, "DOWN");
  Keys(downs);
  EXPECT_NE(Row(3), firstRow) << Screen();
  // Nothing is drawn past the frames: the bottom line is the version.
  EXPECT_NE(Row(23).find(u"Version 1.05.0300"), std::u16string::npos) << Screen();
}

}  // namespace
