// The gallery's page of pickers, progress bars and the dial: built from
// its compiled table through the factory, given values as the front end
// gives them, two pickers opened; each run checks the geometry (the
// table's values scaled, the open panels' rows) at 1024 x 768 and at
// 1920 x 1080 and writes test-artifacts/pickers-WxH.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/pool.h"
#include "gallery_support.h"
#include "gui/framework/containers/date_picker_control.h"
#include "gui/framework/containers/progress_control.h"
#include "gui/framework/containers/scale_control.h"
#include "gui/framework/containers/time_picker_control.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/standins/image_provider.h"
#include "screens/pickers.h"
#include "support/control_test.h"

namespace {

using gallery::Mode;
using gallery::PoolText;
using gallery::Scaled;
using gui::UiNode;

// The block is at least 8 bytes and zeroed before the copy, so a shorter value such as the dial's
// two bytes lies in front of zeros, and a read of up to 8 bytes stays inside the block.
void* PoolBlock(const void* bytes, size_t size) {
  void* b = fw::PoolAllocZero(size < 8 ? 8 : size);
  std::memcpy(b, bytes, size);
  return b;
}

class PickersGalleryTest : public gallery::PageTest {};

TEST_P(PickersGalleryTest, PickersBarsAndDial) {
  const Mode mode = GetParam();
  // The layout scale has to be set before BuildNodeTree, which scales the table's values while it
  // copies them. The factors read below are 1 and 1 at 1024 x 768, and 1.875 and 1.40625 at 1920 x
  // 1080.
  gui::SetLayoutScreen(mode.width, mode.height);
  Screen(mode.width, mode.height);
  const float fx = gui::LayoutScaleX, fy = gui::LayoutScaleY;
  ASSERT_EQ(m.Run([&] {
    root = gui::BuildNodeTree(gui::screens::kPickersGalleryScreen, nullptr);
    ASSERT_NE(root, nullptr);
    gui::AttachNodeControls(root, Content());
    const char16_t* headers[] = {u"Date picker: closed, open", u"Time picker: closed, open", u"Progress: 0, 50, 100 %",
                                 u"Dial: 450 of 900"};
    for (int i = 0; i < 4; ++i) Control(10 + i)->SetValue(PoolText(headers[i]));
    gui::TimeRecord t = {2024, 2, 29, 23, 59, 58};
    // Date and time pickers get the same full record, each in a block of its own, and show their
    // own half of it. The leap day and the late hour give every shown part two digits or more.
    for (uint32_t id : {20u, 21u, 30u, 31u}) Control(id)->SetValue(PoolBlock(&t, sizeof t));
    const uint32_t shares[3] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) static_cast<gui::CProgressControl*>(Control(40 + i))->SetProgress(shares[i], 100);
    uint16_t dial = 450;
    Control(50)->SetValue(PoolBlock(&dial, 2));
    // Opened as Enter opens them.
    EXPECT_TRUE(Control(21)->OnKey(engine::KeyAction::Enter));
    EXPECT_TRUE(Control(31)->OnKey(engine::KeyAction::Enter));
  }),
            emu::EndReason::None);
  // Values are set and pickers opened before this draw, so that the frame written at the end shows
  // them.
  Draw();

  // Positions and widths in the table's own 1024 x 768 units. Height is left out because an open
  // picker grows past the table's value; it is checked further down.
  const struct {
    uint32_t id, type;
    int32_t x, y, w;
  } cells[] = {{20, 1010, 40, 50, 300},  {21, 1010, 40, 110, 300}, {30, 1011, 400, 50, 300}, {31, 1011, 400, 110, 300},
               {40, 1012, 40, 590, 302}, {42, 1012, 40, 670, 302}, {50, 1009, 700, 550, 200}};
  for (const auto& k : cells) {
    SCOPED_TRACE(k.id);
    gui::CControlBase* control = Control(k.id);
    ASSERT_NE(control, nullptr);
    // The expected class comes from the node type, so this also checks which control the factory
    // made for the type.
    EXPECT_TRUE(control->IsClass(gui::NodeClassName(k.type)));
    EXPECT_EQ(control->GetView()->GetX(), Scaled(k.x, fx));
    EXPECT_EQ(control->GetView()->GetY(), Scaled(k.y, fy));
    EXPECT_EQ(control->GetView()->GetWidth(), Scaled(k.w, fx));
  }
  // Closed pickers keep the table's height; an open one is as tall as its
  // panel's three rows of fields and buttons and its row of Set and Cancel.
  auto* closed = static_cast<gui::CPickerControl*>(Control(20));
  auto* open = static_cast<gui::CPickerControl*>(Control(21));
  EXPECT_EQ(closed->GetView()->GetHeight(), Scaled(40, fy));
  EXPECT_FALSE(closed->IsOpen());
  ASSERT_TRUE(open->IsOpen());
  // Each size is scaled and truncated by itself, and the panel adds up the results. At 1920 x 1080
  // the rows give 33 + 42 + 33 + 42 = 150, whereas scaling the sum of 108 would give 151.
  const int32_t fw = Scaled(100, fx), fh = Scaled(30, fy), ah = Scaled(24, fy), ch = Scaled(30, fy);
  const int32_t pw = Scaled(300, fx);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(open->upButtons[i]->GetView()->GetX(), i * fw);
    EXPECT_EQ(open->upButtons[i]->GetView()->GetY(), 0);
    EXPECT_EQ(open->FieldView(i)->GetX(), i * fw);
    EXPECT_EQ(open->FieldView(i)->GetY(), ah);
    EXPECT_EQ(open->FieldView(i)->GetWidth(), fw);
    EXPECT_EQ(open->FieldView(i)->GetHeight(), fh);
    EXPECT_EQ(open->downButtons[i]->GetView()->GetY(), ah + fh);
  }
  EXPECT_EQ(open->setButton->GetView()->GetY(), 2 * ah + fh);
  // Cancel starts at half the panel's scaled width, not at a field's edge: at 1920 that is 562 / 2
  // = 281, with fields starting at 0, 187 and 374.
  EXPECT_EQ(open->cancelButton->GetView()->GetX(), pw / 2);
  EXPECT_EQ(open->GetView()->GetHeight(), 2 * ah + fh + ch);
  // The open panel's first field is the day, although the closed picker's text puts the month
  // first.
  EXPECT_EQ(guitest::Narrow(open->FieldText(0)), " 29 ");
  EXPECT_EQ(guitest::Narrow(closed->valueText->GetText()), "02/29/2024");
  EXPECT_EQ(guitest::Narrow(static_cast<gui::CPickerControl*>(Control(30))->valueText->GetText()), "23:59:58");
  // The fill is half of the bar's width less 2 pixels, taken after scaling: 150 at 1024, and at
  // 1920 (566 - 2) / 2 = 282.
  EXPECT_EQ(static_cast<gui::CProgressControl*>(Control(41))->fillView->GetWidth(), (Scaled(302, fx) - 2) / 2);
  EXPECT_EQ(static_cast<gui::CScaleControl*>(Control(50))->needleA->GetRotation(), 360);
  // The checks above get their expected sizes from Scaled; these written-out numbers would also
  // catch a mistake in Scaled itself.
  if (mode.width == 1920) {
    EXPECT_EQ(fw, 187);  // 100 x 1.875
    EXPECT_EQ(ah, 33);   // 24 x 1.40625 = 33.75
    EXPECT_EQ(open->GetView()->GetHeight(), 33 + 42 + 33 + 42);
  }

  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  // The size in the name keeps the two modes from overwriting each other's picture.
  std::string path = std::string(FWSETUP_TEST_ARTIFACTS) + "/pickers-" + std::to_string(mode.width) + "x" +
                     std::to_string(mode.height) + ".png";
  std::string error;
  EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Modes, PickersGalleryTest, ::testing::Values(Mode{1024, 768, 2}, Mode{1920, 1080, 4}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
