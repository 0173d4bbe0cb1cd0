// Scripts and the keyboard: parsing, keys at their emulated times through
// all three input protocols, shift and toggle states, partial keys, key
// notifications, the wait events and the keyboard controller's status.
#include "console_fixture.h"
#include "platform/hw.h"

namespace {

// --- Script parsing ---------------------------------------------------------

TEST(ScriptParse, ReadsEveryActionAndOrdersByTime) {
  // The lines are out of time order and the checks below index the sorted result, so a change to
  // the script text shifts the expected indexes.
  std::vector<emu::ScriptEvent> events;
  std::string error;
  // The text mixes in what the parser has to tolerate: a comment, a blank line, spaces at both
  // ends of a line, a lower-case key name and a carriage return before the last newline.
  ASSERT_TRUE(
      emu::ParseScript("# boot to setup\n"
                       "\n"
                       "at 500 key F2\n"
                       "  at 100 key CTRL+ALT+DEL   \n"
                       "at 200 text \"a B\\n\"\n"
                       "at 300 pointer 10 20 left\n"
                       "at 300 pointer 10 20\n"
                       "at 400 wheel -3\n"
                       "at 450 down SHIFT\n"
                       "at 460 up shift\n"
                       "at 600 frame after-f2\r\n",
                       "s", &events, &error))
      << error;
  // Nine action lines give twelve events, because the text line expands to four keys ('a', space,
  // 'B', Enter) and the other eight lines give one each.
  ASSERT_EQ(events.size(), 12u);
  // The line for 100 ms stands after the one for 500 ms but sorts to the front. Times are kept in
  // emulator units, so a script's milliseconds are multiplied by kUnitsPerMs.
  EXPECT_EQ(events[0].time, 100 * emu::kUnitsPerMs);
  EXPECT_EQ(events[0].combo.key, EfiKeyDel);
  EXPECT_EQ(events[0].combo.modifiers, (std::vector<EFI_KEY>{EfiKeyLCtrl, EfiKeyLAlt}));
  // text: one key every 20 ms; capitals with shift; \n is Enter.
  EXPECT_EQ(events[1].combo.key, EfiKeyC1);
  EXPECT_EQ(events[2].combo.key, EfiKeySpaceBar);
  // The second character comes at 200 + 1 * 20 = 220 ms, and Enter, the fourth, at 200 + 3 * 20 =
  // 260 ms.
  EXPECT_EQ(events[2].time, 220 * emu::kUnitsPerMs);
  EXPECT_EQ(events[3].combo.key, EfiKeyB5);
  EXPECT_EQ(events[3].combo.modifiers, std::vector<EFI_KEY>{EfiKeyLShift});
  EXPECT_EQ(events[4].combo.key, EfiKeyEnter);
  EXPECT_EQ(events[4].time, 260 * emu::kUnitsPerMs);
  EXPECT_EQ(events[5].action, emu::ScriptAction::Pointer);
  // A pointer line states the whole button state: "left" sets bit 0, and the next line, naming no
  // button, is the release. Both are at 300 ms, so the sort has to be stable or the click would
  // end before it began.
  EXPECT_EQ(events[5].buttons, 1u);
  EXPECT_EQ(events[6].buttons, 0u);  // same time: the order of the lines
  EXPECT_EQ(events[7].wheel, -3);
  EXPECT_EQ(events[8].action, emu::ScriptAction::KeyDown);
  EXPECT_EQ(events[9].action, emu::ScriptAction::KeyUp);
  // Key-down and key-up events carry their key in the key field, not in combo, and a plain SHIFT
  // means the left one.
  EXPECT_EQ(events[9].key, EfiKeyLShift);
  EXPECT_EQ(events[10].combo.key, EfiKeyF2);
  EXPECT_EQ(events[11].name, "after-f2");
  // Line numbers start at 1 and count comments and blank lines, so the frame line is number 11
  // although it is the ninth action. The name above must come without the carriage return.
  EXPECT_EQ(events[11].line, 11);
}

TEST(ScriptParse, MalformedLinesNameTheFileLineAndProblem) {
  // The error member holds the start of the expected message, not necessarily all of it.
  struct Case {
    const char* line;
    const char* error;
  };
  // Each line breaks one rule, and each message begins with the script name and line number. The
  // two frame cases keep a name from leaving its directory or starting with a dot.
  const Case cases[] = {
      {"key F2", "s:1: expected \"at MS ACTION ...\""},
      {"at soon key F2", "s:1: bad time \"soon\""},
      {"at -5 key F2", "s:1: bad time"},
      {"at 10 key F13", "s:1: unknown key name \"F13\""},
      {"at 10 key SHFT+a", "s:1: \"SHFT\" is not a modifier key"},
      {"at 10 key a+b", "s:1: \"a\" is not a modifier key"},
      {"at 10 key F2 F3", "s:1: key takes one key name"},
      {"at 10 down A", "s:1: down names a key, not a shifted character"},
      {"at 10 text", "s:1: text needs characters"},
      {"at 10 text \"open", "s:1: missing closing quote"},
      {"at 10 text \"a\\q\"", "s:1: unknown escape \\q"},
      {"at 10 pointer 10", "s:1: pointer takes X Y"},
      {"at 10 pointer 5000 10", "s:1: pointer position must be screen pixels"},
      {"at 10 pointer 1 2 middle", "s:1: pointer button is left, right or none"},
      {"at 10 wheel 0", "s:1: wheel takes a non-zero number"},
      {"at 10 frame ../escape", "s:1: frame takes a file name"},
      {"at 10 frame .hidden", "s:1: frame takes a file name"},
      {"at 10 jump", "s:1: unknown action \"jump\""},
  };
  for (const Case& k : cases) {
    // A fresh list and message for each case keep one case's result from passing for the next
    // one's.
    std::vector<emu::ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(emu::ParseScript(k.line, "s", &events, &error)) << k.line;
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test: "s:1: bad time" also accepts a message that goes on to quote the bad word.
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << k.line << " gave: " << error;
  }
  std::vector<emu::ScriptEvent> events;
  std::string error;
  EXPECT_FALSE(emu::ParseScript("at 1 key F1\n# fine\nat 2 key NOPE\n", "in.txt", &events, &error));
  EXPECT_EQ(error, "in.txt:3: unknown key name \"NOPE\"");
  EXPECT_FALSE(emu::LoadScript("/nonexistent/script", &events, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(KeyNames, CombinationsAndSpecialNames) {
  // The modifiers are compared as vectors, so their order is part of the expectation: CTRL++ must
  // give the shift that '+' needs first, then the control key.
  struct Case {
    const char* text;
    EFI_KEY key;
    std::vector<EFI_KEY> modifiers;
  };
  // Names ignore case (ESC, esc) but single characters do not: 'A' is the 'a' key with shift. The
  // plus sign is both separator and key, so "+" alone, the last one of "CTRL++" and the one in
  // "KP+" must not be split off as separators.
  const Case cases[] = {
      {"ESC", EfiKeyEsc, {}},
      {"esc", EfiKeyEsc, {}},
      {"DEL", EfiKeyDel, {}},
      {"ENTER", EfiKeyEnter, {}},
      {"UP", EfiKeyUpArrow, {}},
      {"TAB", EfiKeyTab, {}},
      {"SHIFT+TAB", EfiKeyTab, {EfiKeyLShift}},
      {"a", EfiKeyC1, {}},
      {"A", EfiKeyC1, {EfiKeyLShift}},
      {"+", EfiKeyE12, {EfiKeyLShift}},
      {"CTRL++", EfiKeyE12, {EfiKeyLShift, EfiKeyLCtrl}},
      {"KP+", EfiKeyPlus, {}},
      {"CTRL+KP+", EfiKeyPlus, {EfiKeyLCtrl}},
      {"KP.", EfiKeyPeriod, {}},
      {"RALT+PgDn", EfiKeyPgDn, {EfiKeyA2}},
      {"?", EfiKeyB10, {EfiKeyLShift}},
      {"SPACE", EfiKeySpaceBar, {}},
  };
  for (const Case& k : cases) {
    emu::KeyCombo combo;
    std::string error;
    ASSERT_TRUE(emu::ParseKeyCombo(k.text, &combo, &error)) << k.text << ": " << error;
    EXPECT_EQ(combo.key, k.key) << k.text;
    EXPECT_EQ(combo.modifiers, k.modifiers) << k.text;
  }
  // The reverse direction turns shift-state bits and a key into the text that the log uses.
  // Left-hand modifiers are written without a side, and a letter keeps its unshifted form beside
  // SHIFT.
  EXPECT_EQ(emu::KeyComboName(EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED, EfiKeyDel), "CTRL+ALT+DEL");
  EXPECT_EQ(emu::KeyComboName(EFI_LEFT_SHIFT_PRESSED, EfiKeyC1), "SHIFT+a");
}

// --- The keyboard -----------------------------------------------------------

using KeyboardTest = fwtest::ConsoleTest;

// Waits on an event (the way firmware waits for a key) and returns the
// emulated time it arrived at.
uint64_t WaitMs(fwtest::TestMachine& m, EFI_EVENT e) {
  // The starting value differs from the expected 0, so the check below proves that the wait wrote
  // the index.
  UINTN index = 9;
  EXPECT_EQ(m.bs()->WaitForEvent(1, &e, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  // The division drops any part of a millisecond, so callers compare whole milliseconds.
  return m->clock().Now() / emu::kUnitsPerMs;
}

TEST_F(KeyboardTest, ScriptedKeysArriveAtTheirTimesThroughAllThreeProtocols) {
  Script(
      "at 100 key F2\n"
      "at 200 key SHIFT+TAB\n"
      "at 300 text aB\n"
      "at 400 key CTRL+c\n"
      "at 500 key RCTRL+RIGHT\n");
  Install();
  // The three protocols read one shared queue, so a key taken through one is gone for the others.
  // That is why the wait on ex below returns at 200 ms and not at once with F2.
  KEY_CODE_INPUT_PROTOCOL* kc = c->KeyCodeInput();
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ex = c->TextInEx();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = c->TextIn();
  // Run returns why the emulated run ended. A failing ASSERT inside the lambda leaves just the
  // lambda, so the expected end reason is a second guard against a body cut short.
  EXPECT_EQ(Run([&] {
              // F2 through the key-code service: scan code, no character,
              // shift state valid and empty, the physical key.
              EXPECT_EQ(WaitMs(m, kc->WaitForKey), 100u);
              KeyRecord r;
              ASSERT_EQ(kc->ReadKey(kc, &r), EFI_SUCCESS);
              EXPECT_EQ(r.ScanCode, SCAN_F2);
              EXPECT_EQ(r.UnicodeChar, 0);
              EXPECT_EQ(r.KeyShiftState, EFI_SHIFT_STATE_VALID);
              EXPECT_EQ(r.KeyToggleState, EFI_TOGGLE_STATE_VALID);
              EXPECT_EQ(r.PhysicalKey, uint32_t(EfiKeyF2));
              // One press gives one record: the release of F2 must not queue a second.
              EXPECT_EQ(kc->ReadKey(kc, &r), EFI_NOT_READY);

              // Shift+Tab through Simple Text Input Ex: the shift stays in
              // the state (tab is not a shifted character).
              EXPECT_EQ(WaitMs(m, ex->WaitForKeyEx), 200u);
              EFI_KEY_DATA d;
              ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
              EXPECT_EQ(d.Key.UnicodeChar, CHAR_TAB);
              // The left shift bit appears although the script says plain SHIFT, since that name
              // maps to the left key.
              EXPECT_EQ(d.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);

              // 'a' then 'B' 20 ms later: the capital carries its shift in
              // the character, not in the state.
              EXPECT_EQ(WaitMs(m, ex->WaitForKeyEx), 300u);
              ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
              EXPECT_EQ(d.Key.UnicodeChar, u'a');
              // The text line starts at 300 ms and its second character follows one 20 ms step
              // later.
              EXPECT_EQ(WaitMs(m, ex->WaitForKeyEx), 320u);
              ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
              EXPECT_EQ(d.Key.UnicodeChar, u'B');
              EXPECT_EQ(d.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID);

              // Ctrl+C through Simple Text Input gives the control character.
              EXPECT_EQ(WaitMs(m, in->WaitForKey), 400u);
              EFI_INPUT_KEY k;
              ASSERT_EQ(in->ReadKeyStroke(in, &k), EFI_SUCCESS);
              // EFI_INPUT_KEY has no shift state, so control can be shown just through the
              // character: 'c' is the third letter, hence 3.
              EXPECT_EQ(k.UnicodeChar, 3);
              EXPECT_EQ(k.ScanCode, SCAN_NULL);

              // The right control key, read through the key-code service.
              EXPECT_EQ(WaitMs(m, kc->WaitForKey), 500u);
              ASSERT_EQ(kc->ReadKey(kc, &r), EFI_SUCCESS);
              EXPECT_EQ(r.ScanCode, SCAN_RIGHT);
              EXPECT_EQ(r.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED);
              EXPECT_EQ(r.PhysicalKey, uint32_t(EfiKeyRightArrow));
              // Nothing more can come: waiting is a hang.
              UINTN index;
              // The script is used up, so no event can end this wait. The emulator stops the run
              // here with EndReason::Hang, and the next line is reached only if the wait wrongly
              // returns.
              m.bs()->WaitForEvent(1, &in->WaitForKey, &index);
              ADD_FAILURE() << "the wait returned";
            }),
            emu::EndReason::Hang);
  // The log names the keys pressed, not the characters produced, which is why the 'B' of the text
  // line appears as SHIFT+b.
  EXPECT_TRUE(m->log().Contains("key F2"));
  EXPECT_TRUE(m->log().Contains("key SHIFT+TAB"));
  EXPECT_TRUE(m->log().Contains("key SHIFT+b"));
  EXPECT_TRUE(m->log().Contains("key RCTRL+RIGHT"));
}

TEST_F(KeyboardTest, ToggleStatesCapsAndNumLock) {
  Install();
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ex = c->TextInEx();
  EFI_KEY_DATA d;
  // With key-state exposure off, a lock key changes the toggle state without queuing a key: the
  // first read below already gives the 'A'.
  c->KeyDown(EfiKeyCapsLock);
  c->KeyUp(EfiKeyCapsLock);
  c->PressCombo({{}, EfiKeyC1});              // caps lock: 'A' with no shift
  c->PressCombo({{EfiKeyLShift}, EfiKeyC1});  // shift inverts it: 'a'
  c->PressCombo({{}, EfiKeyE1});              // caps lock leaves digits alone
  // All three presses are queued before the first read, so the reads must follow in the order
  // pressed.
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
  EXPECT_EQ(d.Key.UnicodeChar, u'A');
  EXPECT_EQ(d.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE);
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
  EXPECT_EQ(d.Key.UnicodeChar, u'a');
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
  EXPECT_EQ(d.Key.UnicodeChar, u'1');
  // SetState: num lock on turns the keypad into digits.
  EFI_KEY_TOGGLE_STATE state = EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE;
  // SetState replaces the whole toggle state rather than adding to it. Caps lock was on until
  // here, and the state read back below no longer has its bit.
  ASSERT_EQ(ex->SetState(ex, &state), EFI_SUCCESS);
  c->PressCombo({{}, EfiKeyPeriod});
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
  EXPECT_EQ(d.Key.UnicodeChar, u'.');
  EXPECT_EQ(d.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE);
  state = 0;
  ASSERT_EQ(ex->SetState(ex, &state), EFI_UNSUPPORTED);  // not marked valid
  // The valid bit with no lock bits is a proper request that turns the locks off, unlike the plain
  // 0 refused above.
  state = EFI_TOGGLE_STATE_VALID;
  ASSERT_EQ(ex->SetState(ex, &state), EFI_SUCCESS);
  c->PressCombo({{}, EfiKeyPeriod});  // without num lock: Delete
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_SUCCESS);
  EXPECT_EQ(d.Key.ScanCode, SCAN_DELETE);
  EXPECT_EQ(d.Key.UnicodeChar, 0);
  // A character no key types (a script's "text é") has no physical key.
  c->TypeCharacter(u'\u00E9');
  KEY_CODE_INPUT_PROTOCOL* kc = c->KeyCodeInput();
  KeyRecord r;
  // The key-code service is used for this read because its record has the PhysicalKey field, where
  // 0 means no key.
  ASSERT_EQ(kc->ReadKey(kc, &r), EFI_SUCCESS);
  EXPECT_EQ(r.UnicodeChar, u'\u00E9');
  EXPECT_EQ(r.PhysicalKey, 0u);
  EXPECT_TRUE(m->log().Contains("key U+00E9"));
  // Nothing waiting: EFI_NOT_READY with the current state.
  EXPECT_EQ(ex->ReadKeyStrokeEx(ex, &d), EFI_NOT_READY);
  EXPECT_EQ(d.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID);
  // The queue is empty here, so this result instead of EFI_NOT_READY shows that the null check
  // comes before the look at the queue.
  EXPECT_EQ(ex->ReadKeyStrokeEx(ex, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, ExposedKeyStateGivesPartialKeysThatSimpleTextInputSkips) {
  // Separate down and up lines hold the shift from 10 to 30 ms, across the x at 20 ms, which "key
  // SHIFT+x" could not do as its shift belongs to the one press.
  Script("at 10 down SHIFT\nat 20 key x\nat 30 up SHIFT\n");
  Install();
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ex = c->TextInEx();
  KEY_CODE_INPUT_PROTOCOL* kc = c->KeyCodeInput();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = c->TextIn();
  EFI_KEY_TOGGLE_STATE state = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  // Exposure has to be on before the run starts, or the lone shift at 10 ms would queue nothing
  // and the first wait would return at 20 ms.
  ASSERT_EQ(ex->SetState(ex, &state), EFI_SUCCESS);
  EXPECT_EQ(Run([&] {
              EXPECT_EQ(WaitMs(m, kc->WaitForKey), 10u);
              KeyRecord r;
              ASSERT_EQ(kc->ReadKey(kc, &r), EFI_SUCCESS);  // shift alone: a partial key
              EXPECT_EQ(r.ScanCode, 0);
              EXPECT_EQ(r.UnicodeChar, 0);
              EXPECT_TRUE(r.KeyToggleState & EFI_KEY_STATE_EXPOSED);
              EXPECT_EQ(r.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
              EXPECT_EQ(r.PhysicalKey, uint32_t(EfiKeyLShift));
              // Simple Text Input waits past partial keys to the real one.
              EXPECT_EQ(WaitMs(m, in->WaitForKey), 20u);
              EFI_INPUT_KEY k;
              ASSERT_EQ(in->ReadKeyStroke(in, &k), EFI_SUCCESS);
              // The script asks for a plain x; the capital comes from the shift still held down.
              EXPECT_EQ(k.UnicodeChar, u'X');
            }),
            emu::EndReason::None);
}

// The notify function gets no context argument, so it passes its results to the test through these
// globals. They outlive a test, and a test using OnKey has to set them up again.
EFI_KEY_DATA gNotified;
int gNotifyCount;
EFI_TPL gNotifyTpl;
EFI_BOOT_SERVICES* gBs;
EFI_STATUS EFIAPI OnKey(EFI_KEY_DATA* key) {
  gNotified = *key;
  ++gNotifyCount;
  // RaiseTPL returns the level it replaced, which is the way to learn the current one. The restore
  // right after it leaves the level as the caller had it.
  gNotifyTpl = gBs->RaiseTPL(TPL_HIGH_LEVEL);
  gBs->RestoreTPL(gNotifyTpl);
  return EFI_SUCCESS;
}

TEST_F(KeyboardTest, KeyNotifyRunsForMatchingKeysOnly) {
  Install();
  // OnKey calls through gBs, so it must be set before any matching key is pressed.
  gBs = m.bs();
  gNotifyCount = 0;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ex = c->TextInEx();
  EFI_KEY_DATA f2{};
  // The rest of f2 is zero, so its shift state lacks the valid bit and is not compared: F2 matches
  // with or without modifiers.
  f2.Key.ScanCode = SCAN_F2;
  EFI_KEY_DATA ctrlK{};
  ctrlK.Key.UnicodeChar = u'k';
  // The valid bit makes the shift state part of the match, so left control has to be down for this
  // registration to fire.
  ctrlK.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  VOID* h1 = nullptr;
  VOID* h2 = nullptr;
  VOID* again = nullptr;
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &f2, OnKey, &h1), EFI_SUCCESS);
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &ctrlK, OnKey, &h2), EFI_SUCCESS);
  // A repeated registration returns the first handle. If it made a second entry, the F2 press
  // below would count 2 instead of 1.
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &f2, OnKey, &again), EFI_SUCCESS);
  EXPECT_EQ(again, h1);  // the same registration twice is one registration

  c->PressCombo({{}, EfiKeyF3});
  EXPECT_EQ(gNotifyCount, 0);
  c->PressCombo({{EfiKeyLShift}, EfiKeyF2});  // shift state not asked for: still F2
  EXPECT_EQ(gNotifyCount, 1);
  EXPECT_EQ(gNotified.Key.ScanCode, SCAN_F2);
  EXPECT_EQ(gNotifyTpl, TPL_CALLBACK);
  c->PressCombo({{}, EfiKeyC8});  // 'k' without control: the state was asked for
  EXPECT_EQ(gNotifyCount, 1);
  c->PressCombo({{EfiKeyLCtrl}, EfiKeyC8});
  EXPECT_EQ(gNotifyCount, 2);
  // The four presses so far (F3, Shift+F2, k and Ctrl+K) are all still queued, whether or not they
  // ran the function.
  EXPECT_EQ(c->KeysWaiting(), 4u);  // notifying does not take the key

  // The handle stands for the doubled registration too, so one call ends both, and the F2 pressed
  // below no longer raises the count.
  ASSERT_EQ(ex->UnregisterKeyNotify(ex, h1), EFI_SUCCESS);
  EXPECT_EQ(ex->UnregisterKeyNotify(ex, h1), EFI_INVALID_PARAMETER);
  c->PressCombo({{}, EfiKeyF2});
  EXPECT_EQ(gNotifyCount, 2);
  EXPECT_EQ(ex->RegisterKeyNotify(ex, nullptr, OnKey, &h1), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, TheKeyboardControllerShowsAWaitingKeyAndResetEmptiesTheBuffer) {
  Install();
  // Bit 0 of the value read from port 0x64 follows the key queue: 0 while it is empty, 1 once Esc
  // waits, and 0 again after the reset.
  EXPECT_EQ(hw::In8(0x64) & 1, 0);
  c->PressCombo({{}, EfiKeyEsc});
  EXPECT_EQ(hw::In8(0x64) & 1, 1);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = c->TextIn();
  EXPECT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);
  EXPECT_EQ(hw::In8(0x64) & 1, 0);
}

// Keys pressed faster than the driver reads them (a scripted burst, a test
// pressing many at once) all wait and arrive in the order pressed.
TEST_F(KeyboardTest, ABurstOfKeysArrivesWholeAndInOrder) {
  std::string script;
  // All 40 lines share one time, so their order rests on the parser keeping equal times in line
  // order. Even lines are Backspace and odd ones Down.
  for (int i = 0; i < 40; ++i) script += i % 2 ? "at 50 key DOWN\n" : "at 50 key BACKSPACE\n";
  Script(script);
  Install();
  // These keys repeat every three presses and the script's every two, so a lost or swapped key
  // shows up as a mismatch at its index.
  for (int i = 0; i < 40; ++i) c->PressCombo({{}, i % 3 ? EfiKeyC1 : EfiKeyC2});
  // The count is 40 and not 80 because emulated time has not reached the script's 50 ms yet.
  EXPECT_EQ(c->KeysWaiting(), 40u);
  EXPECT_EQ(Run([&] {
              EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = c->TextIn();
              EFI_INPUT_KEY k;
              // There is no wait between reads, so the whole first batch must already be readable.
              for (int i = 0; i < 40; ++i) {
                ASSERT_EQ(in->ReadKeyStroke(in, &k), EFI_SUCCESS) << i;
                EXPECT_EQ(k.UnicodeChar, i % 3 ? u'a' : u's') << i;
              }
              // Stall takes microseconds: 100,000 is 100 ms, well past the burst.
              m.bs()->Stall(100'000);  // the script's burst comes at 50 ms
              for (int i = 0; i < 40; ++i) {
                ASSERT_EQ(in->ReadKeyStroke(in, &k), EFI_SUCCESS) << i;
                if (i % 2)
                  EXPECT_EQ(k.ScanCode, SCAN_DOWN) << i;
                else
                  EXPECT_EQ(k.UnicodeChar, CHAR_BACKSPACE) << i;
              }
              // Exactly 80 keys came; a duplicate would still be waiting here.
              EXPECT_EQ(in->ReadKeyStroke(in, &k), EFI_NOT_READY);
            }),
            emu::EndReason::None);
}

TEST_F(KeyboardTest, CtrlAltDelResetsTheMachine) {
  Script("at 50 key CTRL+ALT+DEL\n");
  Install();
  EXPECT_EQ(Run([&] {
              // One second of stall is cut short by the reset at 50 ms, which ends the run inside
              // this call, so the failure line below is not reached.
              m.bs()->Stall(1'000'000);
              ADD_FAILURE() << "no reset";
            }),
            emu::EndReason::Reset);
  EXPECT_EQ(m->lastResetType, EfiResetWarm);
  EXPECT_TRUE(m->log().Contains("reset warm ctrl-alt-del"));
  // The clock stands at the key's own time, not at the end of the stall, so a stall handles script
  // events as their times come.
  EXPECT_EQ(NowMs(), 50u);
}

}  // namespace
