// The stand-ins for firmware without the board's console services: on a
// machine laid out like a generic firmware (separate console-in and
// console-out handles, Simple Text Input Ex only) and on the board.
#include <cstring>
#include <deque>

#include "platform/emu/console/console_fixture.h"
#include "platform/standins/standins.h"
#include "uefi/board/gui_pointer.h"

namespace {

// A keyboard as a generic firmware's console splitter offers it.
struct FakeTextInEx {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ex{};
  // Stays zeroed, with no function set. The tests only compare its address, so calling through it
  // would jump to null.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL in{};
  std::deque<EFI_KEY_DATA> keys;
};
// The fake's functions ignore their protocol argument and reach the key queue through this
// pointer, so SetUp must set it before a key is read.
FakeTextInEx* gFake;

// Hands out keys in the order they were pushed. On an empty queue it returns before touching *d,
// so the caller's buffer keeps its old contents.
EFI_STATUS EFIAPI FakeReadEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, EFI_KEY_DATA* d) {
  if (gFake->keys.empty()) return EFI_NOT_READY;
  *d = gFake->keys.front();
  gFake->keys.pop_front();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, BOOLEAN) {
  gFake->keys.clear();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, EFI_KEY_TOGGLE_STATE*) { return EFI_SUCCESS; }
// Signals nothing, so waiting on the event would not end even with keys queued. The tests push
// keys and read them directly.
VOID EFIAPI FakeWait(EFI_EVENT, VOID*) {}

class StandInsTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    gFake = &fake;
    fake.ex.ReadKeyStrokeEx = FakeReadEx;
    fake.ex.Reset = FakeReset;
    fake.ex.SetState = FakeSetState;
    // A wait-notify event must have a notify function, which is why the empty FakeWait is passed.
    m.bs()->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, FakeWait, nullptr, &fake.ex.WaitForKeyEx);
    EFI_GUID ex = kEfiSimpleTextInputExProtocolGuid, in = kEfiSimpleTextInputProtocolGuid,
             out = kEfiSimpleTextOutputProtocolGuid;
    // conIn is still null here, so this call creates the handle and stores it. The next call then
    // adds the second protocol to that same handle, while the null conOut gets one of its own.
    m.bs()->InstallProtocolInterface(&conIn, &ex, EFI_NATIVE_INTERFACE, &fake.ex);
    m.bs()->InstallProtocolInterface(&conIn, &in, EFI_NATIVE_INTERFACE, &fake.in);
    m.bs()->InstallProtocolInterface(&conOut, &out, EFI_NATIVE_INTERFACE, &textOut);
    m->SetConsoleIn(conIn, &fake.in);
    m->SetConsoleOut(conOut, &textOut);
  }
  // Takes the GUID by value to have a modifiable copy whose address can be passed. The status is
  // dropped: a protocol missing from the handle shows up as a null result.
  void* On(EFI_HANDLE h, EFI_GUID guid) {
    void* iface = nullptr;
    m.bs()->HandleProtocol(h, &guid, &iface);
    return iface;
  }
  FakeTextInEx fake;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL textOut{};
  EFI_HANDLE conIn = nullptr, conOut = nullptr;
};

TEST_F(StandInsTest, KeyCodeInputComesFromTextInputExOnBothConsoleHandles) {
  ASSERT_EQ(InstallPlatformStandIns(m->images().CoreHandle(), m.st()), EFI_SUCCESS);
  auto* kc = static_cast<KEY_CODE_INPUT_PROTOCOL*>(On(conIn, kKeyCodeInputProtocolGuid));
  ASSERT_NE(kc, nullptr);
  // Callers may take the console-out handle for the console-in handle.
  EXPECT_EQ(On(conOut, kKeyCodeInputProtocolGuid), kc);
  // SetUp put neither input protocol on conOut, so finding them there shows the install added
  // them, and as the same interfaces rather than copies.
  EXPECT_EQ(On(conOut, kEfiSimpleTextInputExProtocolGuid), &fake.ex);
  EXPECT_EQ(On(conOut, kEfiSimpleTextInputProtocolGuid), &fake.in);
  EXPECT_EQ(kc->WaitForKey, fake.ex.WaitForKeyEx);

  EFI_KEY_DATA key{};
  key.Key.UnicodeChar = u'\t';
  key.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_RIGHT_SHIFT_PRESSED;
  // The shift state is 0x80000000 | 0x1 = 0x80000001 and the toggle state 0x80 | 0x40 = 0xC0. Both
  // must come through ReadKey with their valid bits intact.
  key.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  fake.keys.push_back(key);
  KeyRecord r;
  // Filled with a non-zero pattern so that the zeros expected below prove ReadKey wrote those
  // fields.
  std::memset(&r, 0xCC, sizeof r);
  ASSERT_EQ(kc->ReadKey(kc, &r), EFI_SUCCESS);
  EXPECT_EQ(r.ScanCode, 0);
  EXPECT_EQ(r.UnicodeChar, u'\t');
  EXPECT_EQ(r.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_RIGHT_SHIFT_PRESSED);
  EXPECT_EQ(r.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED);
  EXPECT_EQ(r.PhysicalKey, 0u);
  EXPECT_EQ(r.Reserved2, 0u);
  // The one queued key is gone, so the fake's EFI_NOT_READY has to reach the caller.
  EXPECT_EQ(kc->ReadKey(kc, &r), EFI_NOT_READY);
  EXPECT_EQ(kc->ReadKey(kc, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(kc->RegisterKeyNotify(kc, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(StandInsTest, EachServiceIsInstalledOnlyWhenAbsent) {
  ASSERT_EQ(InstallPlatformStandIns(m->images().CoreHandle(), m.st()), EFI_SUCCESS);
  void* kc = On(conIn, kKeyCodeInputProtocolGuid);
  EFI_GUID cc = kEfiConsoleControlProtocolGuid, gp = kGuiPointerProtocolGuid;
  void* control = nullptr;
  void* pointer = nullptr;
  ASSERT_EQ(m.bs()->LocateProtocol(&cc, nullptr, &control), EFI_SUCCESS);
  ASSERT_EQ(m.bs()->LocateProtocol(&gp, nullptr, &pointer), EFI_SUCCESS);
  EXPECT_EQ(On(conOut, cc), control);
  // Counted after the first install, so a handle created by the second one would change the
  // number.
  uint64_t handles = m->handles().HandleCount();
  ASSERT_EQ(InstallPlatformStandIns(m->images().CoreHandle(), m.st()), EFI_SUCCESS);
  EXPECT_EQ(m->handles().HandleCount(), handles);
  EXPECT_EQ(On(conIn, kKeyCodeInputProtocolGuid), kc);
  void* again = nullptr;
  m.bs()->LocateProtocol(&gp, nullptr, &again);
  EXPECT_EQ(again, pointer);
  EXPECT_EQ(InstallPlatformStandIns(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(StandInsTest, ConsoleControlKeepsModeAndLock) {
  ASSERT_EQ(InstallPlatformStandIns(m->images().CoreHandle(), m.st()), EFI_SUCCESS);
  auto* cc = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(On(conOut, kEfiConsoleControlProtocolGuid));
  ASSERT_NE(cc, nullptr);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  // Both start as TRUE so that the FALSE results must have been written by GetMode.
  BOOLEAN gop = TRUE, locked = TRUE;
  ASSERT_EQ(cc->GetMode(cc, &mode, &gop, &locked), EFI_SUCCESS);
  EXPECT_EQ(mode, EfiConsoleControlScreenText);
  EXPECT_FALSE(gop);  // this machine has no display
  EXPECT_FALSE(locked);
  ASSERT_EQ(cc->SetMode(cc, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  // The last two outputs are optional, and null skips them.
  cc->GetMode(cc, &mode, nullptr, nullptr);
  EXPECT_EQ(mode, EfiConsoleControlScreenGraphics);
  EXPECT_EQ(cc->SetMode(cc, EFI_CONSOLE_CONTROL_SCREEN_MODE(7)), EFI_INVALID_PARAMETER);
  ASSERT_EQ(cc->LockStdIn(cc, const_cast<CHAR16*>(u"TarnKyFlash")), EFI_SUCCESS);
  // One character short of the password that took the lock: a matching prefix is not enough, and
  // the refused call leaves the lock held. The full password then releases it.
  EXPECT_EQ(cc->LockStdIn(cc, const_cast<CHAR16*>(u"TarnKyFlas")), EFI_ACCESS_DENIED);
  cc->GetMode(cc, &mode, nullptr, &locked);
  EXPECT_TRUE(locked);
  ASSERT_EQ(cc->LockStdIn(cc, const_cast<CHAR16*>(u"TarnKyFlash")), EFI_SUCCESS);
  cc->GetMode(cc, &mode, nullptr, &locked);
  EXPECT_FALSE(locked);
  // The lock is open at this point, so the refusal is about the length of 40 characters and not a
  // mismatch with a held password.
  std::u16string tooLong(40, u'x');
  EXPECT_EQ(cc->LockStdIn(cc, tooLong.data()), EFI_INVALID_PARAMETER);
}

TEST(StandInsOnTheBoard, TheBoardsOwnServicesStay) {
  fwtest::TestMachine m;
  emu::ConsoleSystem* c = emu::InstallConsoles(*m, emu::ConsoleOptions{});
  EFI_GUID kc = kKeyCodeInputProtocolGuid, cc = kEfiConsoleControlProtocolGuid;
  void* iface = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(m.st()->ConsoleInHandle, &kc, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, c->KeyCodeInput());
  std::vector<EFI_HANDLE> handles;
  // Counts the handles that carry console control. A second provider on another handle would make
  // it 2.
  m->handles().Locate(ByProtocol, &cc, nullptr, handles);
  EXPECT_EQ(handles.size(), 1u);
}

}  // namespace
