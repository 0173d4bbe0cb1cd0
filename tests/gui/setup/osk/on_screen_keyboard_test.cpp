// The on-screen keyboard over the demo board's keyboard component: what
// the component sends through its display lands in the window (whole
// pictures, patches with their row length and source offset, rectangles
// outside its area refused), reads back, and hides the window; the pointer
// reaches the component only strictly inside the shown keyboard and not
// while the window is dragged; the copied pointer's other members reach
// the real device; toggling and the keyboard-free pages show and hide it;
// without the component nothing opens and the pointer questions answer
// with nothing.
#include "gui/setup/osk/on_screen_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/picture_window_control.h"
#include "gui/framework/views/view.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/board/board_services.h"
#include "support/control_test.h"

namespace {

using emu::board::OnScreenKeyboardService;

constexpr uint32_t kGround = 0xFF203040;

// A buffer of w x h pixels each naming its place: (i, j) is 0xFF00jjii.
std::vector<uint32_t> Numbered(uint32_t w, uint32_t h) {
  std::vector<uint32_t> b(size_t(w) * h);
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) b[size_t(j) * w + i] = 0xFF000000 | (j << 8) | i;
  return b;
}

class OnScreenKeyboardTest : public guitest::ControlTest {
 protected:
  void SetUp() override {
    guitest::ControlTest::SetUp();
    if (withComponent) osk = emu::board::InstallOnScreenKeyboard(*m);
  }
  void TearDown() override {
    guitest::ControlTest::TearDown();
    m.Run([] { gui::ReleaseOnScreenKeyboard(); });
  }
  EFI_STATUS Open() {
    EFI_STATUS s = EFI_NOT_STARTED;
    m.Run([&] { s = gui::OpenOnScreenKeyboard(); });
    return s;
  }
  EFI_STATUS Blt(uint32_t* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy,
                 UINTN w, UINTN h, UINTN delta) {
    EFI_STATUS s = EFI_NOT_STARTED;
    m.Run([&] {
      s = gui::KeyboardDisplay.Blt(&gui::KeyboardDisplay, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(buffer), op,
                                   sx, sy, dx, dy, w, h, delta);
    });
    return s;
  }
  // The window's picture at a point of the component's area.
  uint32_t Picture(uint32_t x, uint32_t y) {
    const gfx::Bitmap* b = gui::KeyboardWindow->pictureView->GetImage();
    return b && b->IsDrawable() ? b->PixelAt(int32_t(x), int32_t(y)) : 0;
  }
  // The whole area one colour, sent as the component sends its picture.
  void Ground() {
    std::vector<uint32_t> all(size_t(W()) * H(), kGround);
    ASSERT_EQ(Blt(all.data(), EfiBltBufferToVideo, 0, 0, osk->x, osk->y, W(), H(), 0), EFI_SUCCESS);
  }
  // The pointer device after a move (one poll, as the GUI's reader polls).
  void PointAt(int32_t x, int32_t y, uint32_t buttons = 0) {
    c->MovePointer(x, y, buttons);
    m.Run([&] { source->device->Poll(source->device); });
  }
  uint32_t W() { return osk->Width(); }
  uint32_t H() { return osk->Height(); }

  bool withComponent = true;
  OnScreenKeyboardService* osk = nullptr;
};

TEST_F(OnScreenKeyboardTest, TheComponentsPicturesLandInTheWindow) {
  ASSERT_EQ(Open(), EFI_SUCCESS);
  ASSERT_TRUE(gui::KeyboardWindow && gui::KeyboardWindowView);
  EXPECT_TRUE(osk->started);
  EXPECT_EQ(osk->display, &gui::KeyboardDisplay);
  EXPECT_FALSE(gui::KeyboardWindowView->IsVisible()) << "nothing shows before the first picture";

  // A patch before any picture: the rest of the area is clear.
  auto patch = Numbered(8, 4);
  ASSERT_EQ(Blt(patch.data(), EfiBltBufferToVideo, 0, 0, osk->x + 2, osk->y + 3, 8, 4, 0), EFI_SUCCESS);
  EXPECT_TRUE(gui::KeyboardWindowView->IsVisible());
  EXPECT_EQ(Picture(2, 3), patch[0]);
  EXPECT_EQ(Picture(9, 6), patch[3 * 8 + 7]);
  EXPECT_EQ(Picture(0, 0), 0u);
  EXPECT_EQ(Picture(W() - 1, H() - 1), 0u);

  // Patches over a whole picture: each lands in its rectangle, with its
  // row length and source offset, or is refused and changes nothing.
  const uint32_t bw = 50, bh = 30;
  const struct {
    const char* what;
    UINTN sx, sy;
    int64_t dx, dy;  // from the component's place
    UINTN w, h, delta;
    EFI_STATUS status;
  } rows[] = {
      {"a patch of packed rows", 0, 0, 10, 5, 50, 30, 0, EFI_SUCCESS},
      {"rows longer than the patch", 0, 0, 100, 40, 20, 10, bw * 4, EFI_SUCCESS},
      {"from inside the buffer", 5, 3, 7, 60, 20, 10, bw * 4, EFI_SUCCESS},
      {"against the right and bottom edges", 0, 0, int64_t(W()) - 50, int64_t(H()) - 30, 50, 30, 0, EFI_SUCCESS},
      {"left of the area", 0, 0, -1, 5, 20, 10, bw * 4, EFI_INVALID_PARAMETER},
      {"above the area", 0, 0, 5, -1, 20, 10, bw * 4, EFI_INVALID_PARAMETER},
      {"past the right edge", 0, 0, int64_t(W()) - 10, 5, 20, 10, bw * 4, EFI_INVALID_PARAMETER},
      {"past the bottom edge", 0, 0, 5, int64_t(H()) - 5, 20, 10, bw * 4, EFI_INVALID_PARAMETER},
      {"a row length shorter than the patch", 0, 0, 5, 5, 20, 10, 20 * 4 - 4, EFI_INVALID_PARAMETER},
      {"no width", 0, 0, 5, 5, 0, 10, 0, EFI_INVALID_PARAMETER},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Ground();
    auto buffer = Numbered(bw, bh);
    const UINTN dx = UINTN(osk->x + r.dx), dy = UINTN(osk->y + r.dy);
    ASSERT_EQ(Blt(buffer.data(), EfiBltBufferToVideo, r.sx, r.sy, dx, dy, r.w, r.h, r.delta), r.status);
    const uint32_t rowPixels = r.delta ? uint32_t(r.delta / 4) : uint32_t(r.w);
    for (uint32_t y = 0; y < H(); y += 3)
      for (uint32_t x = 0; x < W(); x += 3) {
        const bool in = r.status == EFI_SUCCESS && int64_t(x) >= r.dx && int64_t(x) < r.dx + int64_t(r.w) &&
                        int64_t(y) >= r.dy && int64_t(y) < r.dy + int64_t(r.h);
        const uint32_t want =
            in ? buffer[(r.sy + uint32_t(y - r.dy)) * rowPixels + r.sx + uint32_t(x - r.dx)] : kGround;
        ASSERT_EQ(Picture(x, y), want) << "at " << x << "," << y;
      }
  }

  // Reading back, into a buffer with its own row length at an offset.
  Ground();
  auto buffer = Numbered(bw, bh);
  ASSERT_EQ(Blt(buffer.data(), EfiBltBufferToVideo, 0, 0, osk->x + 30, osk->y + 20, 10, 6, bw * 4), EFI_SUCCESS);
  std::vector<uint32_t> back(40 * 10, 1);
  ASSERT_EQ(Blt(back.data(), EfiBltVideoToBltBuffer, osk->x + 28, osk->y + 20, 3, 2, 12, 6, 40 * 4), EFI_SUCCESS);
  EXPECT_EQ(back[0], 1u) << "outside the rectangle written";
  EXPECT_EQ(back[2 * 40 + 3], kGround);
  EXPECT_EQ(back[2 * 40 + 5], buffer[0]);
  EXPECT_EQ(back[7 * 40 + 14], buffer[5 * bw + 9]);
  EXPECT_EQ(Blt(back.data(), EfiBltVideoToBltBuffer, osk->x - 1, osk->y, 0, 0, 10, 6, 0), EFI_INVALID_PARAMETER);

  // The other operations are not the window's; no buffer hides it.
  EXPECT_EQ(Blt(buffer.data(), EfiBltVideoFill, 0, 0, osk->x, osk->y, 10, 10, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Blt(buffer.data(), EfiBltVideoToVideo, osk->x, osk->y, osk->x + 5, osk->y, 10, 10, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Blt(nullptr, EfiBltBufferToVideo, 0, 0, osk->x, osk->y, W(), H(), 0), EFI_SUCCESS);
  EXPECT_FALSE(gui::KeyboardWindowView->IsVisible());
}

TEST_F(OnScreenKeyboardTest, ThePointerIsTheComponentsOnlyStrictlyInsideTheShownKeyboard) {
  ASSERT_EQ(Open(), EFI_SUCCESS);
  INT32 x = 7, y = 7, z = 7;
  UINT32 state = 7;
  auto position = [&] {
    EFI_STATUS s = EFI_NOT_STARTED;
    m.Run([&] { s = gui::KeyboardPointer.GetPosition(&gui::KeyboardPointer, &x, &y, &z); });
    return s;
  };
  auto readState = [&] {
    EFI_STATUS s = EFI_NOT_STARTED;
    m.Run([&] { s = gui::KeyboardPointer.GetState(&gui::KeyboardPointer, &state); });
    return s;
  };
  PointAt(osk->x + 10, osk->y + 10, 1);
  EXPECT_EQ(position(), EFI_UNSUPPORTED) << "not shown";
  EXPECT_EQ(x, 0);

  m.Run([] { gui::ToggleOnScreenKeyboard(); });
  ASSERT_EQ(osk->Protocol()->Visible, 1);
  const int32_t X = osk->x, Y = osk->y, R = X + int32_t(W()), B = Y + int32_t(H());
  const struct {
    const char* what;
    int32_t x, y;
    bool over;
  } points[] = {
      {"inside", X + 10, Y + 10, true},
      {"just inside the top left", X + 1, Y + 1, true},
      {"just inside the bottom right", R - 1, B - 1, true},
      {"on the left edge", X, Y + 10, false},
      {"on the top edge", X + 10, Y, false},
      {"on the right edge", R, Y + 10, false},
      {"on the bottom edge", X + 10, B, false},
      {"above it, on the window's title", X + 10, Y - 5, false},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.what);
    PointAt(p.x, p.y, 1);
    bool over = false;
    m.Run([&] { over = gui::IsPointerOverEmbeddedWindow(p.x, p.y); });
    EXPECT_EQ(over, p.over);
    EXPECT_EQ(osk->pointer, p.over ? &gui::KeyboardPointer : nullptr) << "the component has the pointer";
    EXPECT_EQ(position(), p.over ? EFI_SUCCESS : EFI_NOT_READY);
    EXPECT_EQ(x, p.over ? p.x : 0);
    EXPECT_EQ(y, p.over ? p.y : 0);
    EXPECT_EQ(readState(), p.over ? EFI_SUCCESS : EFI_NOT_READY);
    EXPECT_EQ(state, p.over ? UINT32(GUI_POINTER_STATE_LEFT) : UINT32(GUI_POINTER_STATE_NONE));
  }
  // While the window is dragged by its frame the pointer is the GUI's.
  gui::KeyboardWindow->moving = 1;
  PointAt(X + 10, Y + 10, 1);
  bool over = true;
  m.Run([&] { over = gui::IsPointerOverEmbeddedWindow(X + 10, Y + 10); });
  EXPECT_FALSE(over);
  EXPECT_EQ(position(), EFI_NOT_READY);
  EXPECT_TRUE(gui::PointerPressedOnKeyboard());
  gui::KeyboardWindow->moving = 0;
}

TEST_F(OnScreenKeyboardTest, TheCopiedPointersOtherMembersReachTheRealDevice) {
  ASSERT_EQ(Open(), EFI_SUCCESS);
  GuiPointerProtocol* real = source->device;
  GuiPointerProtocol* copy = &gui::KeyboardPointer;
  m.Run([&] { ASSERT_EQ(real->SetBounds(real, 10, 20, 300, 400), EFI_SUCCESS); });
  INT32 b[4] = {};
  UINT32 buttons = 0, speed = 0;
  m.Run([&] {
    EXPECT_EQ(copy->GetBounds(copy, &b[0], &b[1], &b[2], &b[3]), EFI_SUCCESS);
    EXPECT_EQ(copy->SetSpeed(copy, 150), EFI_SUCCESS);
    EXPECT_EQ(real->GetSpeed(real, &speed), EFI_SUCCESS);
  });
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[1], 20);
  EXPECT_EQ(b[2], 300);
  EXPECT_EQ(b[3], 400);
  EXPECT_EQ(speed, 150u);
  c->MovePointer(50, 60, 1);
  m.Run([&] {
    EXPECT_EQ(copy->Poll(copy), EFI_SUCCESS);
    EXPECT_EQ(copy->GetButtons(copy, &buttons), EFI_SUCCESS);
    EXPECT_TRUE(copy->IsButtonHeld(copy));
  });
  EXPECT_EQ(buttons, UINT32(GUI_POINTER_BUTTON_LEFT));
  EXPECT_EQ(copy->WaitForInput, real->WaitForInput);
}

TEST_F(OnScreenKeyboardTest, ToggledAndByTheKeyboardFreePages) {
  static gui::UiNode freePage, otherPage;
  m.Run([] { gui::AttachOnScreenKeyboard([](const gui::UiNode* p) { return p == &freePage; }); });
  // Nothing is opened by a page while no keyboard was asked for.
  m.Run([] { gui::OnKeyboardPageShown(&otherPage); });
  EXPECT_FALSE(osk->started);

  m.Run([] { EXPECT_EQ(gui::ToggleOnScreenKeyboard(), EFI_SUCCESS); });
  EXPECT_EQ(osk->Protocol()->Visible, 1);
  EXPECT_EQ(gui::KeyboardShown, 1);
  EXPECT_TRUE(gui::KeyboardWindowView->IsVisible());
  Draw();
  Frame("osk-window");
  // The keyboard's picture on the screen, at the component's place.
  const auto pixels = osk->Pixels();
  EXPECT_EQ(Pixel(osk->x + 5, osk->y + 5), pixels[5 * W() + 5] & 0xFFFFFF);
  EXPECT_EQ(Pixel(osk->x + W() - 3, osk->y + H() - 3), pixels[(H() - 3) * W() + W() - 3] & 0xFFFFFF);

  m.Run([] { gui::OnKeyboardPageShown(&freePage); });
  EXPECT_EQ(osk->Protocol()->Visible, 0) << "hidden for a keyboard-free page";
  EXPECT_EQ(gui::KeyboardHiddenFlag, 1);
  m.Run([] { gui::OnKeyboardPageShown(&freePage); });
  EXPECT_EQ(osk->Protocol()->Visible, 0);
  m.Run([] { gui::OnKeyboardPageShown(&otherPage); });
  EXPECT_EQ(osk->Protocol()->Visible, 1) << "back after it";
  EXPECT_EQ(gui::KeyboardHiddenFlag, 0);

  m.Run([] { EXPECT_EQ(gui::ToggleOnScreenKeyboard(), EFI_SUCCESS); });
  EXPECT_EQ(osk->Protocol()->Visible, 0);
  EXPECT_EQ(gui::KeyboardShown, 0);
  EXPECT_FALSE(gui::KeyboardWindowView->IsVisible());

  // An edit box: its click shows the keyboard with the layout of its
  // kind, a second click hides it; losing the focus closes it.
  m.Run([] { gui::gEditControlHooks.toggleKeyboard(1); });
  EXPECT_EQ(osk->layout, kKeyboardLayoutKeypad);
  EXPECT_EQ(osk->Protocol()->Visible, 1);
  EXPECT_EQ(gui::KeyboardShownForEdit, 1);
  m.Run([] { gui::gEditControlHooks.toggleKeyboard(3); });
  EXPECT_EQ(osk->layout, kKeyboardLayoutFull);
  EXPECT_EQ(osk->Protocol()->Visible, 0);
  m.Run([] { gui::gEditControlHooks.toggleKeyboard(2); });
  EXPECT_EQ(osk->Protocol()->Visible, 1);
  m.Run([] { gui::gEditControlHooks.closeKeyboard(); });
  EXPECT_EQ(osk->Protocol()->Visible, 0);
  EXPECT_EQ(osk->layout, kKeyboardLayoutNone);
  EXPECT_EQ(gui::KeyboardShownForEdit, 0);

  // The end of the run lets go of the component.
  m.Run([] {
    gui::DetachOnScreenKeyboard();
    gui::ReleaseOnScreenKeyboard();
  });
  EXPECT_FALSE(osk->started);
  EXPECT_EQ(osk->display, nullptr);
  EXPECT_EQ(osk->pointer, nullptr);
  EXPECT_EQ(gui::KeyboardProtocol, nullptr);
  EXPECT_EQ(gui::gEditControlHooks.toggleKeyboard, nullptr);
}

class WithoutTheComponent : public OnScreenKeyboardTest {
 protected:
  WithoutTheComponent() { withComponent = false; }
};

TEST_F(WithoutTheComponent, NothingOpensAndThePointerQuestionsAnswerWithNothing) {
  EXPECT_EQ(Open(), EFI_NOT_FOUND);
  m.Run([] {
    EXPECT_EQ(gui::ToggleOnScreenKeyboard(), EFI_NOT_FOUND);
    gui::ToggleKeyboardForEdit(3);
    gui::RefreshOnScreenKeyboard();
    gui::CloseOnScreenKeyboard();
    gui::StopOnScreenKeyboard();
    EXPECT_FALSE(gui::IsPointerOverEmbeddedWindow(300, 600));
  });
  EXPECT_EQ(gui::KeyboardWindow, nullptr);
  EXPECT_EQ(gui::KeyboardShownForEdit, 0);
  // A component holding on to the pointer after the run gets zeros.
  INT32 x = 7, y = 7, z = 7;
  UINT32 state = 7;
  m.Run([&] {
    EXPECT_EQ(gui::KeyboardPointerPosition(&gui::KeyboardPointer, &x, &y, &z), EFI_SUCCESS);
    EXPECT_EQ(gui::KeyboardPointerState(&gui::KeyboardPointer, &state), EFI_SUCCESS);
  });
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(state, 0u);
  uint32_t pixel = 0;
  m.Run([&] {
    EXPECT_EQ(gui::KeyboardBlt(&gui::KeyboardDisplay, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(&pixel),
                               EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0),
              EFI_NOT_FOUND);
  });
}

}  // namespace
