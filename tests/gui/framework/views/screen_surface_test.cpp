// The screen surface's save and restore: a restore after the mode grew
// copies only what was saved, one without a save does nothing.
#include "gui/framework/views/screen_surface.h"
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

TEST_F(GuiTest, ARestoreCopiesOnlyWhatWasSavedEvenWhenTheModeGrew) {
  options.initialMode = 1;  // 800 x 600
  Start();
  gui::CScreenSurface* s = gui::GetScreenSurface();
  ASSERT_EQ(s->Width(), 800u);
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = s->GraphicsOutput();
  s->RestoreScreen();  // nothing saved: nothing happens
  EXPECT_EQ(Pixel(10, 10), 0u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL grey = {0x80, 0x80, 0x80, 0};
  gop->Blt(gop, &grey, EfiBltVideoFill, 0, 0, 0, 0, 800, 600, 0);
  s->SaveScreen();
  ASSERT_TRUE(s->HasSavedScreen());
  ASSERT_EQ(gop->SetMode(gop, 2), EFI_SUCCESS);  // 1024 x 768, cleared
  s->RestoreScreen();
  EXPECT_EQ(Pixel(799, 599), 0x808080u);
  EXPECT_EQ(Pixel(800, 10), 0u);
  EXPECT_EQ(Pixel(10, 600), 0u);
  // And after the mode shrank, what both share.
  ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);  // 640 x 480
  s->RestoreScreen();
  EXPECT_EQ(Pixel(639, 479), 0x808080u);
}

}  // namespace
