// The board widgets' gallery: a page each for the drag-reorder container,
// the drag-reorder list, the fan curve (manual with its undo copy, and a
// preset), the clock and the picture window over the emulated board's
// test keyboard, built from a compiled screen table through the factory
// and drawn with the build's image set at 1024 x 768 and 1920 x 1080.
// Checks the nodes' classes and their scaled places at both scales and
// keeps a frame per page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "gallery_support.h"
#include "gui/framework/containers/drag_container.h"
#include "gui/framework/containers/drag_list_container.h"
#include "gui/framework/containers/fan_curve_container.h"
#include "gui/framework/controls/clock_control.h"
#include "gui/framework/controls/picture_window_control.h"
#include "gui/framework/input/key_router.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/property_list.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/emu/board/test_keyboard.h"
#include "platform/standins/image_provider.h"
#include "screens/board_widgets_gallery.h"
#include "support/gui_screen.h"

namespace {

using gallery::Mode;
using gallery::PoolText;
using gallery::Scaled;
using gui::CControlBase;
using gui::UiNode;

// A chart record whose Standard table (mode 0) rises from 20 % at 25
// degrees to 90 % at 75, in chart pixels at 1024 x 768.
std::vector<uint8_t> StandardCurveRecord() {
  std::vector<uint8_t> r(gui::kFanChartRecordSize, 0);
  const int32_t x[5] = {0, 124, 248, 371, 483}, y[5] = {197, 197, 123, 25, 0};
  for (int i = 0; i < 5; ++i) {
    fw::StoreUnaligned<int32_t>(&r[16 + 4 * size_t(i)], x[i]);
    fw::StoreUnaligned<int32_t>(&r[36 + 4 * size_t(i)], y[i]);
  }
  return r;
}

class BoardWidgetsGalleryTest : public gallery::PageTest {
 protected:
  void Build() {
    const std::pair<UINT32, const char16_t*> texts[] = {
        {12, u"Drag-reorder container"},
        {13, u"Tiles in rows: drag one over half of a neighbour and the two change places."},
        {22, u"Drag-reorder list"},
        {23, u"Boot devices in a scrolling row, the focus on the sixth; drop one to change the order."},
        {32, u"Fan curve"},
        {33, u"Manual: the curve after a change (red) over its undo copy (grey); below, the Standard preset."},
        {42, u"Clock"},
        {43, u"The firmware clock, read every 100 ms; the second one has the focus."},
        {52, u"Picture window"},
        {53, u"An outside component's screen (the board's test keyboard) in a window dragged by its frame."},
        {111, u"Main"},
        {112, u"Tweaker"},
        {113, u"Settings"},
        {114, u"System Info"},
        {115, u"Boot"},
        {116, u"Save & Exit"},
        {211, u"UEFI: USB Disk"},
        {212, u"Windows Boot"},
        {213, u"UEFI: PXE IPv4"},
        {214, u"SATA SSD"},
        {215, u"UEFI: PXE IPv6"},
        {216, u"UEFI Shell"},
        {217, u"CD/DVD"},
    };
    root = gui::BuildNodeTree(gui::screens::kBoardWidgetsGalleryScreen, nullptr);
    ASSERT_NE(root, nullptr);
    // The fan page's record, as the front end patches it in.
    record = StandardCurveRecord();
    const uint8_t* at = record.data();
    ASSERT_TRUE(gui::AppendPropertyEntry(&gui::FindNodeById(root, 36)->PropertyList, 361, 8, &at));
    gui::AttachNodeControls(root, Content());
    for (const auto& [id, text] : texts) {
      ASSERT_NE(Control(id), nullptr) << id;
      Control(id)->SetValue(PoolText(text));
      Control(id)->SetState(0);
    }
    for (UINT32 id : {111, 112, 113, 114, 115, 116, 211, 212, 213, 214, 215, 216, 217, 41, 44})
      Control(id)->RegisterFocusable();
  }
  void ShowOnly(UINT32 page) {
    for (UINT32 p : {10, 20, 30, 40, 50}) View(p)->SetVisible(p == page);
  }
  void Keep(const std::string& name) {
    std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
    const Mode mode = GetParam();
    std::string path = std::string(FWSETUP_TEST_ARTIFACTS) + "/board-widgets-" + name + "-" +
                       std::to_string(mode.width) + "x" + std::to_string(mode.height) + ".png";
    std::string error;
    EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
  }

  std::vector<uint8_t> record;
};

TEST_P(BoardWidgetsGalleryTest, APagePerWidget) {
  const Mode mode = GetParam();
  gui::SetLayoutScreen(mode.width, mode.height);
  Screen(mode.width, mode.height);
  const float fx = gui::LayoutScaleX, fy = gui::LayoutScaleY;
  emu::board::TestKeyboard* kb = m->Add<emu::board::TestKeyboard>(Scaled(212, fx), Scaled(330, fy),
                                                                  uint32_t(Scaled(600, fx)), uint32_t(Scaled(240, fy)));
  gui::CPictureWindowControl* window = nullptr;
  gui::CFanCurveContainer* manual = nullptr;
  ASSERT_EQ(m.Run([&] {
    Build();
    EXPECT_TRUE(Control(11)->IsClass(gui::kDragContainerClass));
    EXPECT_TRUE(Control(21)->IsClass(gui::kDragListClass));
    EXPECT_TRUE(Control(31)->IsClass(gui::kFanCurveClass));
    EXPECT_TRUE(Control(41)->IsClass(gui::kClockClass));
    // The fan charts: one manual curve changed after its undo copy, one
    // Standard preset.
    manual = static_cast<gui::CFanCurveContainer*>(Control(31));
    manual->SetMode(gui::kFanModeManual);
    manual->SavePoints();
    gui::CView* p2 = View(313);
    p2->BringToFront();
    p2->SetY(Scaled(80, fy));
    gui::GetEventPump()->DispatchPending();
    static_cast<gui::CFanCurveContainer*>(Control(36))->SetMode(0);
    // The picture window over the board's test keyboard.
    EXPECT_EQ(kb->Install(*m), EFI_SUCCESS);
    window = new gui::CPictureWindowControl(View(50));
    window->Release();
    EXPECT_TRUE(window->Refresh(true, nullptr, 0));
    gui::GetApplication()->SetFocus(View(113));
  }),
            emu::EndReason::None);
  // The list's focus walks to the sixth device and scrolls it into view.
  auto* list = static_cast<gui::CDragListContainer*>(Control(21));
  m.Run([&] { gui::GetApplication()->SetFocus(View(211)); });
  for (int i = 0; i < 5; ++i) m.Run([&] { list->OnKey(engine::KeyAction::Right); });
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), View(216));
  RunUntil(Now() + 400, 1000);  // the scroll and the clock's first ticks

  // The tiles: three a row from the margins, by the spacings.
  const int32_t tw = Scaled(180, fx), th = Scaled(80, fy);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(View(111 + UINT32(i))->GetX(), Scaled(12, fx) + (i % 3) * (tw + Scaled(10, fx))) << i;
    EXPECT_EQ(View(111 + UINT32(i))->GetY(), Scaled(12, fy) + (i / 3) * (th + Scaled(10, fy))) << i;
  }
  // The row of devices: from the margin, 12 apart, the sixth wholly shown.
  const int32_t dw = Scaled(160, fx);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(View(211 + UINT32(i))->GetX(), Scaled(10, fx) + i * (dw + Scaled(12, fx))) << i;
  gui::CView* inner = list->GetInnerView();
  EXPECT_LE(View(216)->GetAbsX() + dw, inner->GetAbsX() + inner->GetWidth());
  EXPECT_LT(View(211)->GetAbsX(), inner->GetAbsX());
  // The manual chart shows its inner points; the preset none.
  EXPECT_FALSE(View(311)->IsVisible());
  EXPECT_TRUE(View(313)->IsVisible());
  EXPECT_FALSE(View(363)->IsVisible());
  // Points 1 and 3 follow point 2 up to keep the duty rising.
  EXPECT_EQ(View(314)->GetY(), Scaled(60, fy));
  EXPECT_EQ(View(312)->GetY(), Scaled(170, fy));
  // The clock reads the runtime clock.
  auto* clock = static_cast<gui::CClockControl*>(Control(41));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(clock->dateText->GetText())).size(), 10u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(clock->weekdayText->GetText())), u"Thursday");
  // The window fits the component.
  EXPECT_EQ(window->GetView()->GetX(), kb->x - 2);
  EXPECT_EQ(window->GetView()->GetY(), kb->y - int32_t(kb->height / 5));

  const std::pair<UINT32, const char*> pages[] = {
      {10, "drag"}, {20, "draglist"}, {30, "fancurve"}, {40, "clock"}, {50, "picture"}};
  for (const auto& [page, name] : pages) {
    m.Run([&] {
      ShowOnly(page);
      if (page == 40) gui::GetApplication()->SetFocus(View(44));
      if (page == 10) gui::GetApplication()->SetFocus(View(113));
      if (page == 20) gui::GetApplication()->SetFocus(View(216));
    });
    Draw();
    Keep(name);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BoardWidgetsGalleryTest, ::testing::Values(Mode{1024, 768, 2}, Mode{1920, 1080, 4}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
