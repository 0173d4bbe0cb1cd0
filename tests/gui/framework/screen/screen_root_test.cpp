// The screen's build: the tree (content root, pointer above it), the
// window manager's root, handlers and back buffer, the pointer following
// the pointer device, the content root as event root; and a second build
// that releases the first and registers nothing twice.
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

TEST_F(GuiTest, TheScreenIsDrawnAndThePointerFollowsTheDevice) {
  Start("at 50 pointer 300 200\n");
  Screen();
  gui::CWindowManager* wm = gui::GetWindowManager();
  gui::CScreenRoot* root = gui::GetScreenRoot();
  ASSERT_NE(root->TopView(), nullptr);
  EXPECT_EQ(wm->Root(), root->TopView());
  EXPECT_EQ(root->TopView()->GetFirstChild(), Content());
  EXPECT_EQ(root->TopView()->GetLastChild(), wm->PointerView());
  EXPECT_EQ(Content()->GetOwner(), root);
  EXPECT_EQ(gui::GetPointerRouter()->EventRoot(), Content());
  EXPECT_EQ(wm->PointerView()->GetAbsX(), 512);
  EXPECT_EQ(wm->PointerView()->GetAbsY(), 384);
  guitest::Box(Content(), 0, 0, 1024, 768, 0xFF203040);
  RunUntil(100);
  EXPECT_EQ(Pixel(10, 10), 0x203040u);
  EXPECT_EQ(wm->PointerView()->GetAbsX(), 300);
  EXPECT_EQ(wm->PointerView()->GetAbsY(), 200);
  EXPECT_EQ(Pixel(301, 210), 0xF8F8F8u);  // inside the arrow
  Frame("screen-pointer");
}

TEST_F(GuiTest, ASecondBuildReleasesTheFirstAndRegistersOnce) {
  Start();
  Screen();
  gui::CView* firstContent = Content();
  guitest::Box(firstContent, 0, 0, 100, 100, 0xFF00FF00);
  uint32_t update = gui::GetWindowManager()->UpdateHandlerIndex();
  ASSERT_TRUE(gui::BuildScreen(800, 600, nullptr));
  EXPECT_NE(Content(), nullptr);
  EXPECT_EQ(gui::GetWindowManager()->UpdateHandlerIndex(), update);
  EXPECT_EQ(gui::GetWindowManager()->BackBuffer().Width(), 800);
  // The first content root is gone from the router: one root on the stack.
  EXPECT_EQ(gui::GetPointerRouter()->EventRoot(), Content());
  EXPECT_EQ(gui::GetPointerRouter()->EventRootStack().Size(), 1u);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(gui::BuildScreen(1024, 768, nullptr));
  EXPECT_EQ(gui::GetPointerRouter()->EventRootStack().Size(), 1u);
  // Only the window manager's two handlers and the application's others.
  gui::CApplication* app = App();
  EXPECT_EQ(app->AddEventHandler(nullptr, 9, 0), 2u);
}

}  // namespace

namespace {

TEST_F(GuiTest, AnyModeIsOneScreenCornerToCorner) {
  options.initialMode = 4;  // 1920 x 1080
  Start("at 20 pointer 1900 1060\n");
  Screen(1920, 1080);
  guitest::Box(Content(), 0, 0, 1920, 1080, 0xFF182030);
  guitest::Box(Content(), 0, 0, 40, 40, 0xFFFF0000);
  guitest::Box(Content(), 1880, 1040, 40, 40, 0xFF00FF00);
  RunUntil(40);
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(1915, 1075), 0x00FF00u);
  EXPECT_EQ(Pixel(960, 540), 0x182030u);
  EXPECT_EQ(gui::GetWindowManager()->PointerView()->GetAbsX(), 1900);
  Frame("screen-1920");
}

}  // namespace
