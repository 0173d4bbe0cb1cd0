// The edit box driven by keys through the key router: numbers (steps,
// range, snap, formats, negative ranges, maximal lengths, values outside
// the binding), texts (length limits, a box with no room), passwords
// (masking, the owner refusing keys, Enter only when asked), auto commit,
// and a disabled box taking no input.
#include "gui/framework/controls/edit_control.h"

#include "gui/framework/controls/control_hooks.h"
#include "support/control_test.h"

namespace {

using gui::CEditControl;
using guitest::gEvents;

// Counts calls of the invalidInput hook. SetUp zeroes it for each test, and Numbers zeroes it
// again for each row.
int gInvalid = 0;
void CountInvalid(CEditControl*, uint64_t) { ++gInvalid; }

class EditTest : public guitest::ControlTest {
 protected:
  // The hooks are one global struct, so it is emptied before the counter goes in. A test that
  // needs the keyboard hooks sets them itself, on top of this.
  void SetUp() override {
    ControlTest::SetUp();
    gInvalid = 0;
    gui::gEditControlHooks = {};
    gui::gEditControlHooks.invalidInput = CountInvalid;
  }
  // Empties the global hooks again, so that no later test calls a function installed here.
  void TearDown() override {
    gui::gEditControlHooks = {};
    ControlTest::TearDown();
  }
  CEditControl* Box() { return Place(new CEditControl(Content()), 100, 100, 300, 40); }
  // Builds a focused number box. The binding goes in before the value, and `limits` is a copy, so
  // its kind can be filled in here while the callers' constants leave it 0. The 'n' has event
  // values recorded as numbers, as in "9 10".
  template <class B>
  CEditControl* Number(uint32_t kind, uint32_t bindingKind, B limits, int64_t value, bool autoCommit = false) {
    CEditControl* e = Box();
    e->autoCommit = autoCommit;
    e->SetBindingKind(bindingKind);
    limits.kind = bindingKind;
    e->SetBinding(guitest::Block(&limits, sizeof(limits)));
    e->SetValueKind(kind);
    e->SetValue(guitest::NumberBlock(value));
    Focus(e);
    guitest::gEventValue = 'n';
    return e;
  }
  // The text counterpart of Number: limits first, then the value, then the focus. The 't' has
  // event values recorded as text, as in "9 abcde".
  CEditControl* Text(uint32_t kind, uint16_t minLength, uint16_t maxLength, const std::u16string& value) {
    CEditControl* e = Box();
    gui::PlainBinding b = {gui::kBindingPlain, minLength, maxLength};
    e->SetBindingKind(gui::kBindingPlain);
    e->SetBinding(guitest::Block(&b, sizeof(b)));
    e->SetValueKind(kind);
    e->SetValue(guitest::TextBlock(value));
    Focus(e);
    guitest::gEventValue = 't';
    return e;
  }
};

TEST_F(EditTest, Numbers) {
  using V = std::vector<std::string>;
  // After the kind come minimum, maximum, step and format. With step 5 a typed 13 commits as 10,
  // and an auto-committed 7 as 5: snapping goes down, not to the nearest step.
  const gui::U8Binding byte = {0, 0, 255, 5, gui::kFormatUnsigned};
  const gui::U16Binding hex = {0, 0, 0xFFF, 1, gui::kFormatHex};
  const gui::S8Binding offset = {0, -128, 127, 1, gui::kFormatSigned};
  // The same range as `byte`, but held in 16 bits, because a start value of 300 would not fit in
  // 8.
  const gui::U16Binding narrow = {0, 0, 255, 5, gui::kFormatUnsigned};
  // The row's -6 is read here as 2^64 - 6, or 18446744073709551610. Another step of 10 would pass
  // UINT64_MAX, so plus must leave it alone.
  const gui::U64Binding wide = {0, 0, UINT64_MAX, 10, gui::kFormatUnsigned};
  const struct {
    const char* what;
    int which;  // 0 byte, 1 hex, 2 offset, 3 wide, 4 a byte's range in 16 bits
    int64_t value;
    bool autoCommit;
    std::u16string keys;
    std::string shown;
    // Every 31 counts. Two Backspaces on "10" give one, each accepted digit gives one and a
    // refused key none, so "\b\b1234" gives four. A plus or minus that cannot move the value still
    // sends its 31. The 9 carries the committed value in decimal: hex B2 is 11 * 16 + 2 = 178.
    V events;
    int invalid;
  } rows[] = {
      {"plus steps", 0, 10, false, u"+", "15", {"31"}, 0},
      {"minus at the minimum stays", 0, 0, false, u"-", "0", {"31"}, 0},
      {"plus at the maximum stays", 0, 255, false, u"+", "255", {"31"}, 0},
      {"typed, snapped to the step and committed", 0, 10, false, u"\b\b13\r", "10", {"31", "31", "31", "9 10"}, 0},
      {"the fourth digit is refused", 0, 10, false, u"\b\b1234", "123", {"31", "31", "31", "31"}, 0},
      {"letters are no digits", 0, 10, false, u"a.", "10", {}, 0},
      {"out of range: the text comes back", 0, 10, false, u"\b\b300\r", "10", {"31", "31", "31", "31"}, 1},
      {"nothing typed is no number", 0, 10, false, u"\b\b\r", "10", {"31"}, 1},
      {"a value outside the binding shows and cannot commit", 4, 300, false, u"\r", "300", {}, 1},
      {"hex digits in upper case, nothing else", 1, 0xA, false, u"\bbgz2\r", "B2", {"31", "31", "31", "9 178"}, 0},
      {"a negative range takes a leading minus", 2, 5, false, u"\b-12\r", "-12", {"31", "31", "31", "31", "9 -12"}, 0},
      {"the whole negative range fits", 2, 5, false, u"\b-128\r", "-128", {"31", "31", "31", "31", "31", "9 -128"}, 0},
      {"below the minimum is refused", 2, 5, false, u"\b-129\r", "5", {"31", "31", "31", "31", "31"}, 1},
      {"minus steps a number that is typed", 2, 5, false, u"-", "4", {"31"}, 0},
      {"no wrap at the top of 64 bits", 3, -6, false, u"+", "18446744073709551610", {"31"}, 0},
      {"auto commit: the first key replaces, Enter snaps", 0, 100, true, u"7\r", "5", {"31", "9 5"}, 0},
      {"auto commit: plus commits at once", 0, 100, true, u"+", "105", {"31", "9 105"}, 0},
  };
  for (const auto& r : rows) {
    // Cleared before the box is built, so an event sent by setting the value or taking the focus
    // would also fail the row.
    gEvents.clear();
    gInvalid = 0;
    CEditControl* e = r.which == 0   ? Number(gui::kValueU8, gui::kBindingU8, byte, r.value, r.autoCommit)
                      : r.which == 1 ? Number(gui::kValueU16, gui::kBindingU16, hex, r.value, r.autoCommit)
                      : r.which == 2 ? Number(gui::kValueS8, gui::kBindingS8, offset, r.value, r.autoCommit)
                      : r.which == 4 ? Number(gui::kValueU16, gui::kBindingU16, narrow, r.value, r.autoCommit)
                                     : Number(gui::kValueU64, gui::kBindingU64, wide, r.value, r.autoCommit);
    Type(r.keys);
    EXPECT_EQ(guitest::Narrow(e->EditText()), r.shown) << r.what;
    EXPECT_EQ(gEvents, r.events) << r.what;
    EXPECT_EQ(gInvalid, r.invalid) << r.what;
    // Holds for refused commits too: after "300" the old text is back and the box is no longer
    // modified. The empty() test keeps back() off an empty string.
    if (!r.keys.empty() && r.keys.back() == u'\r') {
      EXPECT_FALSE(e->modified) << r.what;  // Enter ends the edit
    }
    // Each row places its box at the same spot, so the old one has to go first.
    Content()->RemoveChild(e->GetView());
  }
}

TEST_F(EditTest, TextsWithinTheirLimits) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    // Lengths count characters. With a maximum of 5, "abc" takes d and e, then refuses the space
    // and the f. With a maximum of 0 even the given "abc" is not shown, and Enter sends nothing.
    uint16_t minLength, maxLength;
    std::u16string value, keys;
    std::string shown;
    V events;
  } rows[] = {
      {"typed up to the maximum", 2, 5, u"abc", u"de f\r", "abcde", {"31", "31", "9 abcde"}},
      {"space is a character", 0, 5, u"a", u" b\r", "a b", {"31", "9 a b"}},
      {"too short comes back silently", 2, 5, u"abc", u"\b\b\b\r", "abc", {"31"}},
      {"empty text, empty limits", 0, 4, u"", u"\r", "", {"9 "}},
      {"maximal text: nothing more fits", 0, 3, u"xyz", u"q\r", "xyz", {"9 xyz"}},
      {"no room: nothing is typed", 0, 0, u"abc", u"q\b\r", "", {}},
      {"plus and minus are typed", 0, 5, u"", u"+-\r", "+-", {"31", "31", "9 +-"}},
  };
  for (const auto& r : rows) {
    gEvents.clear();
    CEditControl* e = Text(gui::kValueString, r.minLength, r.maxLength, r.value);
    Type(r.keys);
    EXPECT_EQ(guitest::Narrow(e->EditText()), r.shown) << r.what;
    EXPECT_EQ(gEvents, r.events) << r.what;
    Content()->RemoveChild(e->GetView());
  }
}

TEST_F(EditTest, PasswordsAreMaskedAndTheOwnerSeesEveryKey) {
  CEditControl* e = Text(gui::kValuePassword, 0, 8, u"");
  Type(u"ab");
  guitest::gRefuseKey = true;
  Type(u"c");
  guitest::gRefuseKey = false;
  // The refused c was sent as 31 and offered to the owner, then taken back. Backspace therefore
  // works on "ab" and leaves "a"; had the c stayed, "ab" would be left.
  Type(u"\b");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"31", "key 14 a", "31", "key 14 b", "31", "key 14 c", "key 12 \b"}));
  // EditText holds the real characters, while the text object that is drawn holds one asterisk for
  // each.
  EXPECT_EQ(guitest::Narrow(e->EditText()), "a");
  EXPECT_EQ(guitest::Narrow(e->TextObject()->GetText()), "*");
  gEvents.clear();
  Type(u"\r");  // the owner did not ask for Enter
  EXPECT_TRUE(gEvents.empty());
  e->ReportPasswordEnter(true);
  Type(u"z\r");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"31", "key 14 z", "9 az"}));
  EXPECT_EQ(guitest::Narrow(e->TextObject()->GetText()), "**");
}

TEST_F(EditTest, DisabledAndHiddenBoxesTakeNoInput) {
  const gui::U8Binding byte = {0, 0, 255, 5, gui::kFormatUnsigned};
  CEditControl* e = Number(gui::kValueU8, gui::kBindingU8, byte, 10);
  for (uint32_t s : {gui::kControlDisabled, gui::kControlHidden}) {
    e->SetState(s);
    // OnKey is called directly, so the box itself has to refuse the key, whatever the router would
    // do with it.
    EXPECT_FALSE(e->OnKey(engine::KeyAction::Digit)) << s;
    EXPECT_FALSE(e->OnKey(engine::KeyAction::Plus)) << s;
    EXPECT_FALSE(e->OnKey(engine::KeyAction::Enter)) << s;
    EXPECT_EQ(guitest::Narrow(e->EditText()), "10") << s;
  }
  EXPECT_TRUE(gEvents.empty());
  EXPECT_FALSE(e->GetView()->IsVisible());
}

// The minimum length is 0, so an empty text is within the limits, yet losing the focus still
// brings back the old one.
TEST_F(EditTest, LeavingAnEmptiedBoxRestoresItsText) {
  CEditControl* e = Text(gui::kValueString, 0, 8, u"keep");
  Type(u"\b\b\b\b");
  EXPECT_EQ(guitest::Narrow(e->EditText()), "");
  e->OnKillFocus();
  EXPECT_EQ(guitest::Narrow(e->EditText()), "keep");
  EXPECT_EQ(e->TextObject()->caret, 0);
}

// The on-screen keyboard's side: a click opens it with the layout of the
// box's kind; a press elsewhere commits an auto-commit edit and closes it,
// but a press on the keyboard's own window (moving it) leaves both alone.
int gToggles = 0, gCloses = 0;
// Starts at a value the test does not expect, so a hook that is never called cannot pass for
// layout 2.
uint32_t gLayout = 99;
bool gOnKeyboard = false;

TEST_F(EditTest, ThePressOnTheKeyboardsWindowIsNoPressElsewhere) {
  gui::gEditControlHooks.toggleKeyboard = [](uint32_t layout) { ++gToggles, gLayout = layout; };
  gui::gEditControlHooks.closeKeyboard = [] { ++gCloses; };
  gui::gEditControlHooks.pointerOnKeyboard = [] { return gOnKeyboard; };
  const gui::U16Binding hex = {0, 0, 0xFFF, 1, gui::kFormatHex};
  CEditControl* e = Number(gui::kValueU16, gui::kBindingU16, hex, 0xA, true);
  e->OnClick(5, 5, 0, e->GetView());
  EXPECT_EQ(gToggles, 1);
  EXPECT_EQ(gLayout, 2u) << "hexadecimal digits";
  // Replaces A with B and sends no Enter, so the edit is still open when the presses elsewhere
  // arrive.
  Type(u"\bb");
  ASSERT_TRUE(e->modified);
  // Drops the events of the typing, so that only what the presses cause is compared.
  gEvents.clear();
  gOnKeyboard = true;
  e->OnClickElsewhere(0, 0, 0, nullptr);
  EXPECT_TRUE(e->modified) << "the edit goes on";
  EXPECT_EQ(gCloses, 0);
  EXPECT_EQ(gEvents, std::vector<std::string>{});
  gOnKeyboard = false;
  // The same call as before; only the answer of pointerOnKeyboard differs. Now the open edit is
  // committed, and hex B is reported as 11.
  e->OnClickElsewhere(0, 0, 0, nullptr);
  EXPECT_FALSE(e->modified) << "committed";
  EXPECT_GE(gCloses, 1);
  EXPECT_EQ(gEvents, std::vector<std::string>{"9 11"});
}

}  // namespace
