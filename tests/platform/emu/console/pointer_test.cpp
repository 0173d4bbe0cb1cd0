// The pointing devices and the GUI pointer protocol over them, driven by
// scripted pointer events.
#include "base/guid.h"
#include "console_fixture.h"
#include "uefi/board/gui_pointer.h"

namespace {

// Adds to the console fixture the lookup of the GUI pointer protocol and a helper that polls it
// once.
class PointerTest : public fwtest::ConsoleTest {
 protected:
  // The protocol is found by its GUID through boot services, so Install must have run first. A
  // failed lookup is recorded but does not stop the test, and callers that want to stop check the
  // result for null.
  GuiPointerProtocol* Gui() {
    void* p = nullptr;
    EXPECT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kGuiPointerProtocolGuid), nullptr, &p), EFI_SUCCESS);
    return static_cast<GuiPointerProtocol*>(p);
  }
  // One poll's result: position in pixels, the running wheel count in z, and the button or wheel
  // state.
  struct Reading {
    INT32 x, y, z;
    UINT32 state;
  };
  // One poll as the GUI makes it: poll, position, state.
  Reading Read(GuiPointerProtocol* p) {
    Reading r{};
    // Poll goes first because it takes in the device input that the two getters then report. It
    // also uses up one step of that input, so an extra Read in a test can swallow a press or a
    // release.
    EXPECT_EQ(p->Poll(p), EFI_SUCCESS);
    EXPECT_EQ(p->GetPosition(p, &r.x, &r.y, &r.z), EFI_SUCCESS);
    EXPECT_EQ(p->GetState(p, &r.state), EFI_SUCCESS);
    return r;
  }
};

TEST_F(PointerTest, TheTabletAndTheMouseReportThePointer) {
  Install();
  EFI_ABSOLUTE_POINTER_PROTOCOL* tablet = c->AbsolutePointer();
  EFI_SIMPLE_POINTER_PROTOCOL* mouse = c->SimplePointer();
  ASSERT_TRUE(tablet && mouse);
  // The tablet's scale is independent of the screen: the last pixel column, 1023, maps to 32767,
  // as the first move below shows.
  EXPECT_EQ(tablet->Mode->AbsoluteMaxX, 32767u);
  EFI_ABSOLUTE_POINTER_STATE a;
  EFI_SIMPLE_POINTER_STATE s;
  EXPECT_EQ(tablet->GetState(tablet, &a), EFI_NOT_READY);
  EXPECT_EQ(mouse->GetState(mouse, &s), EFI_NOT_READY);
  c->MovePointer(1023, 0, GUI_POINTER_BUTTON_RIGHT);
  ASSERT_EQ(tablet->GetState(tablet, &a), EFI_SUCCESS);
  EXPECT_EQ(a.CurrentX, 32767u);
  EXPECT_EQ(a.CurrentY, 0u);
  EXPECT_EQ(a.ActiveButtons, uint32_t(EFI_ABS_AltActive));
  ASSERT_EQ(mouse->GetState(mouse, &s), EFI_SUCCESS);
  // The mouse reports distance, not position. From the centre at 512, 384 the move to 1023, 0 is
  // 511 right and 384 up, and up is negative.
  EXPECT_EQ(s.RelativeMovementX, 1023 - 512);  // the mouse starts at the centre
  EXPECT_EQ(s.RelativeMovementY, -384);
  EXPECT_TRUE(s.RightButton);
  EXPECT_FALSE(s.LeftButton);
  c->TurnWheel(-2);
  // The mouse has news again while the tablet has none: each device keeps its own unread input, so
  // reading one does not use up the other's.
  ASSERT_EQ(mouse->GetState(mouse, &s), EFI_SUCCESS);
  EXPECT_EQ(s.RelativeMovementZ, -2);
  EXPECT_EQ(tablet->GetState(tablet, &a), EFI_NOT_READY);  // the tablet has no wheel
  // Moves without a button change fold together; a press keeps its place.
  c->MovePointer(10, 10, 0);
  c->MovePointer(20, 20, GUI_POINTER_BUTTON_LEFT);
  c->MovePointer(30, 30, GUI_POINTER_BUTTON_LEFT);
  c->MovePointer(40, 40, GUI_POINTER_BUTTON_LEFT);
  // Four moves give three readings: the move to 10 without a button, the press at 20, and one for
  // 30 and 40 folded together at 40. Folding the press in as well would lose the place of the
  // click.
  ASSERT_EQ(tablet->GetState(tablet, &a), EFI_SUCCESS);
  EXPECT_EQ(a.ActiveButtons, 0u);
  ASSERT_EQ(tablet->GetState(tablet, &a), EFI_SUCCESS);
  EXPECT_EQ(a.ActiveButtons, uint32_t(EFI_ABSP_TouchActive));
  // Adding 511, half of 1023 rounded down, rounds to the nearest step: pixel 20 gives 641, where
  // plain division would give 640.
  EXPECT_EQ(a.CurrentX, (20u * 32767 + 511) / 1023);
  ASSERT_EQ(tablet->GetState(tablet, &a), EFI_SUCCESS);
  EXPECT_EQ(a.CurrentX, (40u * 32767 + 511) / 1023);
  EXPECT_EQ(tablet->GetState(tablet, &a), EFI_NOT_READY);
}

TEST_F(PointerTest, TheGuiPointerSeesEveryClickOfAScriptAtExactPositions) {
  Script(
      "at 10 pointer 100 200 left\n"
      "at 10 pointer 100 200\n"  // a click quicker than the GUI polls
      "at 20 pointer 640 480 right\n"
      "at 30 pointer 700 500\n");
  Install();
  GuiPointerProtocol* p = Gui();
  ASSERT_NE(p, nullptr);
  // The upper bounds are exclusive, so these values cover the screen's pixels 0 to 1023 and 0 to
  // 767.
  ASSERT_EQ(p->SetBounds(p, 0, 0, 1024, 768), EFI_SUCCESS);
  ASSERT_EQ(p->SetMode(p, GUI_POINTER_MODE_NORMAL), EFI_SUCCESS);
  ASSERT_EQ(p->SetCursorVisibility(p, GUI_POINTER_CURSOR_SHOWN), EFI_SUCCESS);
  Reading r = Read(p);
  EXPECT_EQ(r.x, 512);  // the centre of the screen until the pointer moves
  EXPECT_EQ(r.y, 384);
  EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_NONE));
  EXPECT_EQ(Run([&] {
              // Stall counts microseconds, so each 10,000 moves the clock 10 ms on to the next
              // script time.
              m.bs()->Stall(10'000);
              r = Read(p);
              EXPECT_EQ(r.x, 100);
              EXPECT_EQ(r.y, 200);
              EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_LEFT));
              EXPECT_TRUE(p->IsButtonHeld(p));
              // Press and release both arrived during the stall, yet each gets a poll of its own.
              // Merging them would hide the click from the GUI.
              r = Read(p);
              EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_NONE));
              EXPECT_FALSE(p->IsButtonHeld(p));
              m.bs()->Stall(10'000);
              r = Read(p);
              EXPECT_EQ(r.x, 640);
              EXPECT_EQ(r.y, 480);
              EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_RIGHT));
              m.bs()->Stall(10'000);
              r = Read(p);
              EXPECT_EQ(r.x, 700);
              EXPECT_EQ(r.y, 500);
              EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_NONE));
            }),
            emu::EndReason::None);
  EXPECT_TRUE(m->log().Contains("pointer 100 200 left"));
  EXPECT_TRUE(m->log().Contains("pointer 640 480 right"));
}

TEST_F(PointerTest, WheelStepsShowOnePollEachAndCountInZ) {
  Script("at 5 wheel 2\nat 6 wheel -1\n");
  Install();
  GuiPointerProtocol* p = Gui();
  // The stall passes both script times, so all three wheel steps are waiting before the first
  // poll.
  m.bs()->Stall(10'000);
  // Every step is followed by a poll with no wheel state, which lets the GUI tell two steps up
  // from one long one. The wheel 2 line therefore takes four polls and the wheel -1 line two.
  const UINT32 expected[] = {GUI_POINTER_STATE_WHEEL_UP, GUI_POINTER_STATE_NONE,       GUI_POINTER_STATE_WHEEL_UP,
                             GUI_POINTER_STATE_NONE,     GUI_POINTER_STATE_WHEEL_DOWN, GUI_POINTER_STATE_NONE,
                             GUI_POINTER_STATE_NONE};
  // z keeps a running total instead of the last step: 1, then 2, then back to 1, where it stays
  // once the input is used up.
  const INT32 z[] = {1, 1, 2, 2, 1, 1, 1};
  for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
    Reading r = Read(p);
    EXPECT_EQ(r.state, expected[i]) << i;
    EXPECT_EQ(r.z, z[i]) << i;
  }
}

TEST_F(PointerTest, PausedPointerIgnoresInputAndResumesWhereItWas) {
  Install();
  GuiPointerProtocol* p = Gui();
  p->SetBounds(p, 0, 0, 1024, 768);
  p->SetCursorVisibility(p, GUI_POINTER_CURSOR_SHOWN);
  c->MovePointer(300, 300, 0);
  EXPECT_EQ(Read(p).x, 300);
  // Paused the way the GUI does before a boot: +0x20 then +0x60.
  ASSERT_EQ(p->Disable(p), EFI_SUCCESS);
  ASSERT_EQ(p->Stop(p), EFI_SUCCESS);
  EXPECT_FALSE(p->IsEnabled(p));
  UINT32 cursor = 9;
  p->GetCursorVisibility(p, &cursor);
  EXPECT_EQ(cursor, UINT32(GUI_POINTER_CURSOR_HIDDEN));
  c->MovePointer(900, 700, GUI_POINTER_BUTTON_LEFT);  // the booted program's input
  // Polling still succeeds while paused, but the position stays at 300 and no button shows.
  Reading r = Read(p);
  EXPECT_EQ(r.x, 300);
  EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_NONE));
  EXPECT_FALSE(p->IsButtonHeld(p));
  // Resumed: +0x40 (3), then +0x18; what came meanwhile is dropped.
  ASSERT_EQ(p->SetMode(p, 3), EFI_SUCCESS);
  ASSERT_EQ(p->Enable(p), EFI_SUCCESS);
  p->GetCursorVisibility(p, &cursor);
  // The cursor comes back without another SetCursorVisibility call, so a pause hides it but keeps
  // the setting made earlier.
  EXPECT_EQ(cursor, UINT32(GUI_POINTER_CURSOR_SHOWN));
  r = Read(p);
  EXPECT_EQ(r.x, 300);
  EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_NONE));
  // The first move after resuming lands exactly on its target, although the paused move to 900,
  // 700 was dropped.
  c->MovePointer(901, 701, GUI_POINTER_BUTTON_LEFT);
  r = Read(p);
  EXPECT_EQ(r.x, 901);
  EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_LEFT));
  // Bounds clamp the position and refuse empty ranges.
  ASSERT_EQ(p->SetBounds(p, 0, 0, 800, 600), EFI_SUCCESS);
  p->GetPosition(p, &r.x, &r.y, nullptr);
  EXPECT_EQ(r.x, 799);
  EXPECT_EQ(r.y, 599);
  EXPECT_EQ(p->SetBounds(p, 10, 0, 10, 600), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->SetMode(p, 4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->SetCursorVisibility(p, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetState(p, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PointerTest, OverAMouseAloneThePointerMovesByCountsAtItsSpeed) {
  // The option has to be set before Install, which decides the devices from it.
  options.absolutePointer = false;
  Install();
  ASSERT_EQ(c->AbsolutePointer(), nullptr);
  GuiPointerProtocol* p = Gui();
  p->SetBounds(p, 0, 0, 1024, 768);
  c->MovePointer(600, 400, 0);  // 88 right and 16 down from the centre
  Reading r = Read(p);
  EXPECT_EQ(r.x, 600);
  EXPECT_EQ(r.y, 400);
  // A speed of 50 gives half a pixel per mouse count. The move from 600 to 700 is 100 counts, so
  // the pointer goes 50 pixels, to 650.
  ASSERT_EQ(p->SetSpeed(p, 50), EFI_SUCCESS);
  c->MovePointer(700, 400, GUI_POINTER_BUTTON_LEFT);
  r = Read(p);
  EXPECT_EQ(r.x, 650);
  EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_LEFT));
  c->MovePointer(0, 0, GUI_POINTER_BUTTON_LEFT);  // 700 and 400 counts: half as many pixels
  // From 650, 400 the pointer goes back 700 / 2 and 400 / 2 pixels to 300, 200. It starts from its
  // own position, not from the 700 the emulated mouse had reached.
  r = Read(p);
  EXPECT_EQ(r.x, 300);
  EXPECT_EQ(r.y, 200);
}

TEST_F(PointerTest, MembersAtTheirOffsetsDoWhatTheGuiCallsThemFor) {
  Install();
  GuiPointerProtocol* p = Gui();
  // Reads a function pointer at a byte offset, bypassing the struct's member names. Moving a
  // member breaks this test even where calls by name still compile and work.
  auto member = [&](size_t offset) { return *reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(p) + offset); };
  using Bounds = EFI_STATUS(EFIAPI*)(GuiPointerProtocol*, INT32, INT32, INT32, INT32);
  using Plain = EFI_STATUS(EFIAPI*)(GuiPointerProtocol*);
  using Position = EFI_STATUS(EFIAPI*)(GuiPointerProtocol*, INT32*, INT32*, INT32*);
  using State = EFI_STATUS(EFIAPI*)(GuiPointerProtocol*, UINT32*);
  using Query = BOOLEAN(EFIAPI*)(GuiPointerProtocol*);
  using PerPass = VOID(EFIAPI*)(GuiPointerProtocol*);
  using Value = EFI_STATUS(EFIAPI*)(GuiPointerProtocol*, UINT32);
  ASSERT_EQ(reinterpret_cast<Bounds>(member(0x10))(p, 0, 0, 1024, 768), EFI_SUCCESS);
  ASSERT_EQ(reinterpret_cast<Value>(member(0x40))(p, 3), EFI_SUCCESS);
  ASSERT_EQ(reinterpret_cast<Value>(member(0x80))(p, 2), EFI_SUCCESS);
  c->MovePointer(42, 43, GUI_POINTER_BUTTON_LEFT);
  // This call must stand between the move and the two getters, as Poll does in Read, or they would
  // report the state before the move.
  ASSERT_EQ(reinterpret_cast<Plain>(member(0x08))(p), EFI_SUCCESS);
  INT32 x, y, z;
  UINT32 state;
  ASSERT_EQ(reinterpret_cast<Position>(member(0x30))(p, &x, &y, &z), EFI_SUCCESS);
  ASSERT_EQ(reinterpret_cast<State>(member(0x48))(p, &state), EFI_SUCCESS);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(y, 43);
  EXPECT_EQ(state, UINT32(GUI_POINTER_STATE_LEFT));
  EXPECT_TRUE(reinterpret_cast<Query>(member(0x98))(p));
  // The function returns nothing, so the test can show just that the call comes back.
  reinterpret_cast<PerPass>(member(0xA0))(p);
  // The pause pair, 0x20 then 0x60, turns the answer at 0x98 from true to false; 0x18 then
  // resumes, checked by name to show that both ways reach the same state.
  ASSERT_EQ(reinterpret_cast<Plain>(member(0x20))(p), EFI_SUCCESS);
  ASSERT_EQ(reinterpret_cast<Plain>(member(0x60))(p), EFI_SUCCESS);
  EXPECT_FALSE(reinterpret_cast<Query>(member(0x98))(p));
  ASSERT_EQ(reinterpret_cast<Plain>(member(0x18))(p), EFI_SUCCESS);
  EXPECT_TRUE(p->IsEnabled(p));
}

TEST_F(PointerTest, ABoardWithoutPointingDevicesStillHasTheGuiPointer) {
  // With both devices off the protocol is still installed, and Read itself checks that polling and
  // both getters succeed with nothing beneath them.
  options.absolutePointer = false;
  options.simplePointer = false;
  Install();
  GuiPointerProtocol* p = Gui();
  ASSERT_NE(p, nullptr);
  Reading r = Read(p);
  EXPECT_EQ(r.state, UINT32(GUI_POINTER_STATE_NONE));
  p->Service(p);  // nothing to bind to: no harm
}

}  // namespace
