// The picture window over the emulated board's test keyboard: the window
// matched to the component's place and size, the component's pixels
// shown (fetched, handed back, or sent through its display's Blt), the
// answers it refuses, the drop kept on the screen with signed comparisons
// (and the component told where it went), and a drag by the frame that a
// press on the picture does not make.
#include "gui/framework/controls/picture_window_control.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/emu/board/test_keyboard.h"
#include "support/control_test.h"

namespace {

using emu::board::TestKeyboard;
using gui::CPictureWindowControl;

CPictureWindowControl* gWindow = nullptr;
int gBlts = 0;

// The display the component draws into: a whole picture goes to the
// window, as the setup's keyboard display does.
EFI_STATUS EFIAPI WindowBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL*, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN, UINTN, UINTN, UINTN, UINTN w, UINTN h, UINTN) {
  ++gBlts;
  if (op != EfiBltBufferToVideo || !gWindow) return EFI_UNSUPPORTED;
  return gWindow->Refresh(false, buffer, size_t(w * h * 4)) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

class PictureWindowTest : public guitest::ControlTest {
 protected:
  void SetUp() override {
    guitest::ControlTest::SetUp();
    gBlts = 0;
    kb = m->Add<TestKeyboard>(212, 500, 600, 200);
    ASSERT_EQ(m.Run([&] { EXPECT_EQ(kb->Install(*m), EFI_SUCCESS); }), emu::EndReason::None);
    m.Run([&] {
      window = new CPictureWindowControl(Content());
      window->Release();  // the content root keeps it
    });
    gWindow = window;
  }
  void TearDown() override {
    gWindow = nullptr;
    guitest::ControlTest::TearDown();
  }
  // The screen shows the component's picture at its place.
  void ExpectPicture(const std::string& what) {
    Draw();
    for (auto [x, y] : {std::pair{5, 5}, {50, 50}, {300, 120}, {595, 195}, {42, 10}})
      EXPECT_EQ(Pixel(kb->x + x, kb->y + y), TestKeyboard::KeyColour(uint32_t(x), uint32_t(y)))
          << what << " at " << x << "," << y;
  }
  bool Refresh(bool fetch, const void* pixels = nullptr, size_t size = 0) {
    bool ok = false;
    m.Run([&] { ok = window->Refresh(fetch, pixels, size); });
    return ok;
  }
  TestKeyboard* kb = nullptr;
  CPictureWindowControl* window = nullptr;
};

TEST_F(PictureWindowTest, TheWindowFitsTheComponentAndShowsItsPixels) {
  ASSERT_TRUE(Refresh(true));
  gui::CView* v = window->GetView();
  // 600 x 200 at (212, 500), inner margins 0: a title of 40.
  EXPECT_EQ(window->titleHeight, 40u);
  EXPECT_EQ(v->GetX(), 210);
  EXPECT_EQ(v->GetY(), 460);
  EXPECT_EQ(v->GetWidth(), 604);
  EXPECT_EQ(v->GetHeight(), 242);
  EXPECT_EQ(window->pictureView->GetWidth(), 600);
  EXPECT_EQ(window->pictureView->GetHeight(), 200);
  EXPECT_EQ(kb->fills, 1);
  ExpectPicture("fetched");
  EXPECT_TRUE(guitest::NearColour(Pixel(220, 470), 0xF08040));  // the title strip
  Frame("picture-window");
  // A component that hands back a buffer of its own: shown, and not freed.
  kb->handBack = true;
  kb->x = 100;
  ASSERT_TRUE(Refresh(true));
  EXPECT_EQ(v->GetX(), 98);
  ExpectPicture("handed back");
}

TEST_F(PictureWindowTest, TheComponentsBltOutputIsWhatTheWindowShows) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL display = {};
  display.Blt = WindowBlt;
  OnScreenKeyboardProtocol* p = kb->Interface();
  m.Run([&] {
    p->RegisterDisplay(p, &display, 1);
    p->Start(p);
    p->Redraw(p);
  });
  EXPECT_EQ(gBlts, 1);
  EXPECT_EQ(kb->fills, 0);  // nothing fetched: the Blt brought the pixels
  ExpectPicture("blt");
  // A caller's buffer shorter than the component's picture is refused.
  std::vector<uint32_t> short_(10, 0xFFFF0000);
  EXPECT_FALSE(Refresh(false, short_.data(), short_.size() * 4));
  ExpectPicture("after a short buffer");
}

TEST_F(PictureWindowTest, AnswersBeyondTheScreenAreRefused) {
  ASSERT_TRUE(Refresh(true));
  const struct {
    const char* what;
    uint32_t w, h;
  } rows[] = {
      {"no width", 0, 200},
      {"no height", 600, 0},
      {"wider than the screen", 1025, 200},
      {"a size whose bytes overflow 32 bits", 0x10000, 0x10000},
  };
  for (const auto& r : rows) {
    kb->width = r.w, kb->height = r.h;
    EXPECT_FALSE(Refresh(true)) << r.what;
    EXPECT_EQ(window->GetView()->GetWidth(), 604) << r.what;
  }
  EXPECT_EQ(kb->fills, 1);
}

TEST_F(PictureWindowTest, ADropKeepsTheWindowOnTheScreen) {
  ASSERT_TRUE(Refresh(true));
  gui::CView* v = window->GetView();
  const struct {
    const char* what;
    int x, y, w;
    int keptX, keptY;
  } rows[] = {
      {"partly off the right edge", 600, 300, 604, 1024 - 604, 300},
      {"past the left and top edges", -50, -20, 604, 0, 0},
      {"below the bottom", 100, 700, 604, 100, 768 - 242},
      {"wider than the screen", 30, 100, 1200, 0, 100},
  };
  for (const auto& r : rows) {
    m.Run([&] {
      v->SetWidth(r.w);
      v->SetX(r.x);
      v->SetY(r.y);
      window->OnPointerUp(0, 0, 0, v);
    });
    EXPECT_EQ(v->GetX(), r.keptX) << r.what;
    EXPECT_EQ(v->GetY(), r.keptY) << r.what;
    // The component lies where its picture now is.
    EXPECT_EQ(kb->movedX, r.keptX + 2) << r.what;
    EXPECT_EQ(kb->movedY, r.keptY + int(window->titleHeight)) << r.what;
  }
}

class PictureWindowDrag : public PictureWindowTest {
  // Onto the title strip, pressed, dragged (30, 20); then onto the picture,
  // pressed, dragged: the window stays.
  std::string Script() override {
    return "at 80 pointer 300 470\n"
           "at 100 pointer 300 470 left\n"
           "at 140 pointer 315 480 left\n"
           "at 180 pointer 330 490 left\n"
           "at 220 pointer 330 490\n"
           "at 300 pointer 400 600\n"
           "at 320 pointer 400 600 left\n"
           "at 360 pointer 450 650 left\n"
           "at 400 pointer 450 650\n";
  }
};

TEST_F(PictureWindowDrag, TheFrameDragsTheWindowThePictureDoesNot) {
  ASSERT_TRUE(Refresh(true));
  RunUntil(250, 1000);
  gui::CView* v = window->GetView();
  EXPECT_EQ(v->GetX(), 240);
  EXPECT_EQ(v->GetY(), 480);
  EXPECT_EQ(window->moving, 0);
  EXPECT_EQ(kb->movedX, 242);
  EXPECT_EQ(kb->movedY, 520);
  RunUntil(450, 1000);
  EXPECT_EQ(v->GetX(), 240);
  EXPECT_EQ(v->GetY(), 480);
  ASSERT_TRUE(Refresh(true));  // at the component's new place
  ExpectPicture("moved");
}

}  // namespace
