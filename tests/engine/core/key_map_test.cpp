// Keys, pointer events and colours: the key table with its shift-state
// rule, the pointer table, the built-in colour scheme, and their dispatch
// through the hook table.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/hooks.h"
#include "engine/core/key_map.h"
#include "engine/core/strings.h"
#include "support/product_state.h"

namespace {

using engine::KeyAction;

// Bit 31 marks a shift state as reported. The matcher does not require it to agree: state 0
// matches pattern kValid and the other way round.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;

// With the defaults this is a plain character key from a device that reports no shift state;
// members not set here are zero.
KeyRecord Key(CHAR16 c, UINT16 scan = SCAN_NULL, UINT32 shift = 0) {
  KeyRecord k{};
  k.ScanCode = scan;
  k.UnicodeChar = c;
  k.KeyShiftState = shift;
  return k;
}

// The mapping calls go through a hook table shared by the whole process, so each test starts from
// a restored state with the defaults attached and restores it again afterwards.
class KeyMap : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::RestoreProductState();
    // Must follow the restore, which drops attached members; in the other order nothing would map.
    ASSERT_EQ(engine::AttachMappingHookDefaults(), EFI_SUCCESS);
  }
  void TearDown() override { fwtest::RestoreProductState(); }
};

// A pattern with both bits of a left/right pair needs at least one of them in the state, while a
// pair with fewer bits must be equal. For example, left Ctrl (0x08) against 0x3C satisfies the
// Ctrl pair 0x0C but leaves the Alt pair 0x30 unmet, so it fails.
TEST_F(KeyMap, ShiftStatesMatchPatternsPairByPair) {
  struct {
    UINT32 state, pattern;
    bool matches;
  } cases[] = {
      {kValid | EFI_LEFT_SHIFT_PRESSED, kValid | 0x03, true},  // either shift
      {kValid | EFI_RIGHT_SHIFT_PRESSED, kValid | 0x03, true},
      {kValid, kValid | 0x03, false},  // no shift
      {0, kValid | 0x03, false},
      {kValid, 0, true},  // bit 31 alone matches pattern 0
      {0, kValid, true},
      {kValid | EFI_LEFT_SHIFT_PRESSED, 0, false},  // a pattern with fewer than both bits compares exactly
      {kValid | EFI_LEFT_SHIFT_PRESSED, kValid | EFI_LEFT_SHIFT_PRESSED, true},
      {kValid | EFI_RIGHT_SHIFT_PRESSED, kValid | EFI_LEFT_SHIFT_PRESSED, false},
      {kValid | EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_ALT_PRESSED, kValid | 0x3C, true},  // Ctrl+Alt
      {kValid | EFI_LEFT_CONTROL_PRESSED, kValid | 0x3C, false},
      {kValid | EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_SHIFT_PRESSED, kValid | 0x0C, false},  // an extra modifier
      {kValid | EFI_LEFT_LOGO_PRESSED | EFI_MENU_KEY_PRESSED, kValid | 0xC0 | 0x100, true},
      {kValid | EFI_LEFT_LOGO_PRESSED, kValid | 0xC0 | 0x100, false},  // the menu key is missing
      {kValid | EFI_SYS_REQ_PRESSED, kValid | 0x200, true},
  };
  // The comparison with FALSE turns the BOOLEAN into a bool that can be compared with the expected
  // one.
  for (auto& c : cases)
    EXPECT_EQ(engine::ShiftStateMatches(c.state, c.pattern) != FALSE, c.matches)
        << std::hex << "state 0x" << c.state << " pattern 0x" << c.pattern;
}

// The order shows in the letters: k and m have entries of their own and get KeyK and KeyM, while K
// and M match no entry and fall through to Letter. Ctrl+Tab matches neither Tab entry and is no
// letter or digit, so it gives None.
TEST_F(KeyMap, TheKeyTableComesBeforeTheLetterAndDigitRule) {
  struct {
    KeyRecord key;
    KeyAction action;
  } cases[] = {
      {Key(CHAR_CARRIAGE_RETURN), KeyAction::Enter},
      {Key(CHAR_CARRIAGE_RETURN, SCAN_NULL, kValid), KeyAction::Enter},  // only bit 31: pattern 0 matches
      {Key(CHAR_CARRIAGE_RETURN, SCAN_NULL, kValid | EFI_LEFT_SHIFT_PRESSED), KeyAction::None},
      {Key(CHAR_TAB), KeyAction::Tab},
      {Key(CHAR_TAB, SCAN_NULL, kValid | EFI_LEFT_SHIFT_PRESSED), KeyAction::ShiftTab},
      {Key(CHAR_TAB, SCAN_NULL, kValid | EFI_RIGHT_SHIFT_PRESSED), KeyAction::ShiftTab},
      {Key(CHAR_TAB, SCAN_NULL, kValid | EFI_LEFT_CONTROL_PRESSED), KeyAction::None},
      {Key(CHAR_BACKSPACE), KeyAction::Backspace},
      {Key(u'-'), KeyAction::Minus},
      {Key(u' '), KeyAction::Space},
      {Key(u'+'), KeyAction::Plus},
      {Key(CHAR_NULL, SCAN_LEFT), KeyAction::Left},
      {Key(CHAR_NULL, SCAN_RIGHT), KeyAction::Right},
      {Key(CHAR_NULL, SCAN_UP), KeyAction::Up},
      {Key(CHAR_NULL, SCAN_DOWN), KeyAction::Down},
      {Key(CHAR_NULL, SCAN_ESC), KeyAction::Escape},
      {Key(CHAR_NULL, SCAN_PAGE_UP), KeyAction::PageUp},
      {Key(CHAR_NULL, SCAN_PAGE_DOWN), KeyAction::PageDown},
      {Key(CHAR_NULL, SCAN_HOME), KeyAction::Home},
      {Key(CHAR_NULL, SCAN_END), KeyAction::End},
      {Key(u'k'), KeyAction::KeyK},
      {Key(u'm'), KeyAction::KeyM},
      {Key(u'K'), KeyAction::Letter},
      {Key(u'M'), KeyAction::Letter},
      {Key(u'a'), KeyAction::Letter},
      {Key(u'Z'), KeyAction::Letter},
      {Key(u'0'), KeyAction::Digit},
      {Key(u'9'), KeyAction::Digit},
      {Key(u'.'), KeyAction::None},
      {Key(u'\u00E9'), KeyAction::None},  // a letter outside A-Z
      {Key(CHAR_NULL, SCAN_F1), KeyAction::None},
      {Key(u'a', SCAN_LEFT), KeyAction::Letter},  // character and scan code must both match an entry
  };
  for (auto& c : cases) {
    // The table function takes a pointer to a writable record, so it gets a copy and the failure
    // message can print the original key.
    KeyRecord copy = c.key;
    // Each key is mapped twice, through the hook dispatch here and by calling the default member
    // directly below; both must agree.
    EXPECT_EQ(engine::MapKeyToAction(c.key), c.action)
        << "char 0x" << std::hex << static_cast<unsigned>(c.key.UnicodeChar) << " scan 0x" << c.key.ScanCode
        << " shift 0x" << c.key.KeyShiftState;
    EXPECT_EQ(static_cast<KeyAction>(engine::MapKeyWithKeyTable(&copy)), c.action);
  }
  EXPECT_EQ(engine::MapKeyWithKeyTable(nullptr), 0u);
}

// A member that overwrites its argument, which shows whether the dispatcher passes the caller's
// record or a copy.
UINT32 ChangingMember(KeyRecord* record) {
  record->UnicodeChar = u'z';
  record->ScanCode = 0x77;
  return 0x1234;
}

TEST_F(KeyMap, KeyDispatchGivesEachMemberItsOwnCopy) {
  KeyRecord key = Key(CHAR_TAB);
  // SetUp has already attached the default member, yet 0x1234 must come back and not the table's
  // answer for Tab.
  ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::MapKeyWithKeyTable, &ChangingMember), EFI_SUCCESS);
  EXPECT_EQ(static_cast<UINT32>(engine::MapKeyToAction(key)), 0x1234u) << "the member's result";
  EXPECT_EQ(key.UnicodeChar, CHAR_TAB) << "the caller's record is not changed";
  EXPECT_EQ(key.ScanCode, SCAN_NULL);

  // This drops both the default and the test's member, so the Tab key that mapped before now gives
  // None.
  fwtest::RestoreProductState();
  EXPECT_EQ(engine::MapKeyToAction(key), KeyAction::None) << "no member attached: nothing maps";
}

TEST_F(KeyMap, PointerEvents) {
  // Event codes are compared as whole values, not as bits: 1 and 2 each have an action, but 3 has
  // none, and 6 has its own and not that of 2 or 4.
  struct {
    UINT32 event;
    KeyAction action;
  } cases[] = {
      {1, KeyAction::Escape},    {2, KeyAction::Pointer20}, {4, KeyAction::Enter},
      {6, KeyAction::Pointer21}, {9, KeyAction::Pointer22}, {0, KeyAction::None},
      {3, KeyAction::None},      {5, KeyAction::None},      {0xFFFFFFFF, KeyAction::None},
  };
  for (auto& c : cases) {
    engine::PointerRecord record{};
    // The position is the same in each case, so the differing actions come from the event code.
    record.Column = 7;
    record.Row = 3;
    record.EventCode = c.event;
    EXPECT_EQ(engine::MapPointerToAction(&record), c.action) << "event " << c.event;
  }
  EXPECT_EQ(engine::MapPointerToAction(nullptr), KeyAction::None);
  EXPECT_EQ(engine::MapPointerEventDefault(nullptr), 0u);
}

TEST_F(KeyMap, ColourScheme) {
  // The output starts as 0xEE, a value absent from this list, so a slot left unwritten shows up.
  const UINT8 expected[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  std::vector<UINT8> out(15, 0xEE);
  UINT8* slots[15];
  for (int i = 0; i < 15; ++i) slots[i] = &out[i];
  EXPECT_EQ(engine::GetColorScheme(slots), EFI_SUCCESS);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], expected[i]) << "slot " << i + 1;

  // Only the slots asked for are written; all null changes nothing.
  UINT8 popupText = 0, popupBack = 0;
  // Indexes 13 and 14 are slots 14 and 15, so the values must equal the last two expected ones,
  // 0x0F and 0x10. The null slots are skipped.
  UINT8* some[15] = {};
  some[13] = &popupText;
  some[14] = &popupBack;
  EXPECT_EQ(engine::GetColorScheme(some), EFI_SUCCESS);
  EXPECT_EQ(popupText, 0x0F);
  EXPECT_EQ(popupBack, 0x10);
  UINT8* none[15] = {};
  EXPECT_EQ(engine::GetColorScheme(none), EFI_SUCCESS);

  // Without an attached member nothing is written and the caller knows.
  fwtest::RestoreProductState();
  // Refilling removes the earlier results, which would otherwise hide a missing write. The size
  // stays 15, so the vector keeps its storage and the pointers in slots remain valid.
  out.assign(15, 0xEE);
  EXPECT_EQ(engine::GetColorScheme(slots), EFI_NOT_FOUND);
  EXPECT_EQ(out, std::vector<UINT8>(15, 0xEE));
}

}  // namespace
