// The control base: the common property ids as a table (sizes checked,
// later entries winning, unknown ids ignored), applying a list again and
// an empty list, and the scroll of a content view into a viewport on both
// axes and alignments, eased, at once, and with the content view gone.
#include "gui/framework/widgets/control_base.h"

#include <functional>

#include "gui/framework/image/image_cache.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "support/control_test.h"

namespace {

// Virtual microseconds a millisecond of the loop stalls: few passes for a
// long animation.
constexpr uint64_t kPace = 900;

using gui::CControlBase;

// An entry is held as raw bytes, not as a typed value, so that a row can also give a size that
// does not fit its id, such as 16 bytes for kPropX.
struct Prop {
  uint32_t id;
  std::vector<uint8_t> bytes;
};
// The lowest byte goes first, as the machine stores it: 0xFF112233 becomes 33 22 11 FF.
Prop U32(uint32_t id, uint32_t v) { return {id, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}}; }
Prop U16(uint32_t id, uint16_t v) { return {id, {uint8_t(v), uint8_t(v >> 8)}}; }
Prop Byte(uint32_t id, uint8_t v) { return {id, {v}}; }
// Copies the GUID's 16 bytes as they lie in memory, so Same() on the stored GUID compares the very
// bytes that went in.
Prop Guid(uint32_t id, const EFI_GUID& g) {
  const auto* p = reinterpret_cast<const uint8_t*>(&g);
  return {id, std::vector<uint8_t>(p, p + 16)};
}

// The two GUIDs differ in the first field and in the last byte, so a test can tell which one
// reached a slot.
const EFI_GUID kSet = {0x5E7, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
const EFI_GUID kFile = {0xF11E, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 11}};

// A plain byte compare is enough, because the fields of EFI_GUID fill its 16 bytes without
// padding.
bool Same(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ControlBaseTest : public guitest::ControlTest {
 protected:
  // Each call makes a new control. Rows that expect nothing to change check against these numbers:
  // x 100 and width 200.
  CControlBase* Control() { return Place(new CControlBase(Content()), 100, 100, 200, 50); }
  // A list of the entries, applied and freed.
  void Apply(CControlBase* control, const std::vector<Prop>& props) {
    // With no entries the list stays null, and that null is what ApplyProperties gets in the test
    // of the empty list.
    gui::PropertyListEntry* list = nullptr;
    // tail points at the link the next entry goes into, and AppendProperty gets its address so
    // that it can move it on. The list then has the order of the vector, which the row about a
    // later entry winning depends on.
    gui::PropertyListEntry** tail = &list;
    for (const Prop& p : props) ASSERT_TRUE(gui::AppendProperty(&tail, p.id, p.bytes.data(), uint16_t(p.bytes.size())));
    control->ApplyProperties(list);
    // The list is freed before any check runs. What a control needs later, such as extra data or a
    // file's GUID, has to be its own copy by then, or the checks would read freed memory.
    gui::FreePropertyList(&list);
  }
};

TEST_F(ControlBaseTest, CommonPropertiesAsATable) {
  // A row is a list and a check of the control it was applied to. The check is a function because
  // the rows look at different things: the view, the slots, the colours or the copies.
  const struct {
    const char* what;
    std::vector<Prop> props;
    std::function<void(CControlBase*)> check;
  } rows[] = {
      {"position and size, as given (the factory scales)",
       {U32(gui::kPropX, 10), U32(gui::kPropY, 20), U32(gui::kPropWidth, 300), U32(gui::kPropHeight, 40)},
       [](CControlBase* ctl) {
         EXPECT_EQ(ctl->GetView()->GetX(), 10);
         EXPECT_EQ(ctl->GetView()->GetY(), 20);
         EXPECT_EQ(ctl->GetView()->GetWidth(), 300);
         EXPECT_EQ(ctl->GetView()->GetHeight(), 40);
       }},
      {"a later entry wins",
       {U32(gui::kPropX, 10), U32(gui::kPropX, 55)},
       [](CControlBase* ctl) { EXPECT_EQ(ctl->GetView()->GetX(), 55); }},
      {"colours: the normal text and background, and the view's",
       {U32(gui::kPropForegroundColor, 0xFF112233), U32(gui::kPropBackgroundColor, 0xFF445566)},
       [](CControlBase* ctl) {
         // One colour entry has to land in two places: the control's table for the normal state
         // and the view that is showing that state now.
         EXPECT_EQ(ctl->textColors[gui::kVisualNormal], 0xFF112233u);
         EXPECT_EQ(ctl->GetView()->GetForegroundColor(), 0xFF112233u);
         EXPECT_EQ(ctl->backgroundColors[gui::kVisualNormal], 0xFF445566u);
         EXPECT_EQ(ctl->GetView()->GetBackgroundColor(), 0xFF445566u);
       }},
      {"entries of the wrong size are ignored",
       {{gui::kPropX, std::vector<uint8_t>(16, 1)}, {gui::kPropImageResNormal, {1, 2, 3, 4}}},
       [](CControlBase* ctl) {
         // Still the position from Control(). Had the 16 bytes been read as a number, x would have
         // become 0x01010101.
         EXPECT_EQ(ctl->GetView()->GetX(), 100);
         // The slot still names the GUI set it started with, as 4 bytes are no GUID.
         EXPECT_TRUE(Same(ctl->imageSlots[0].guid, kGuiImageResourceGuid));
       }},
      {"367 without 372: the set is kept, nothing shown",
       {Guid(gui::kPropImageResNormal, kSet)},
       [](CControlBase* ctl) {
         EXPECT_TRUE(Same(ctl->imageSlots[0].guid, kSet));
         // A set without an id picks no picture, so the view stays without an image.
         EXPECT_EQ(ctl->GetView()->GetImage(), nullptr);
       }},
      {"372 alone: that picture of the GUI set",
       {U16(gui::kPropImageIdNormal, gui::kPointerHandImage)},
       [](CControlBase* ctl) {
         EXPECT_EQ(ctl->imageSlots[0].id, gui::kPointerHandImage);
         // The slot's set was never given, so the GUI set it starts with applies. The pointers are
         // compared: the view has to show the cache's own image.
         EXPECT_EQ(ctl->GetView()->GetImage(),
                   gui::GetImageCache()->GetByRef(&kGuiImageResourceGuid, gui::kPointerHandImage));
       }},
      {"image files by state",
       {Guid(gui::kPropImageFileNormal, kFile), Guid(gui::kPropImageFileHovered, kSet)},
       [](CControlBase* ctl) {
         ASSERT_NE(ctl->ImageFile(gui::kVisualNormal), nullptr);
         EXPECT_TRUE(Same(*ctl->ImageFile(gui::kVisualNormal), kFile));
         ASSERT_NE(ctl->ImageFile(gui::kVisualHovered), nullptr);
         EXPECT_TRUE(Same(*ctl->ImageFile(gui::kVisualHovered), kSet));
         // A state without a file of its own gives null here and does not fall back to the normal
         // state's file.
         EXPECT_EQ(ctl->ImageFile(gui::kVisualFocused), nullptr);
       }},
      {"inner offsets move the inner view",
       {U32(gui::kPropInnerX, 7), U32(gui::kPropInnerY, 9)},
       [](CControlBase* ctl) {
         EXPECT_EQ(ctl->innerView->GetX(), 7);
         EXPECT_EQ(ctl->innerView->GetY(), 9);
       }},
      {"flags and alpha",
       {Byte(gui::kPropFocusable, 1), Byte(gui::kPropAlpha, 0x80), Byte(gui::kPropDrawFill, 1),
        Byte(gui::kPropDrawFrame, 1), Byte(gui::kPropDrawShadow, 1)},
       [](CControlBase* ctl) {
         EXPECT_TRUE(ctl->GetView()->IsFocusable());
         EXPECT_EQ(ctl->GetView()->GetAlpha(), 0x80);
         EXPECT_TRUE(ctl->GetView()->GetDrawFill());
         EXPECT_TRUE(ctl->GetView()->GetDrawFrame());
         EXPECT_TRUE(ctl->GetView()->GetShadow());
       }},
      {"frame and fill colours by state; 0 leaves the previous state's",
       {U32(gui::kPropFrameColorNormal + 1, 0xFF00FF00), U32(gui::kPropFillColorNormal + 1, 0x11223344),
        U32(gui::kPropFrameColorNormal + 3, 0)},
       [](CControlBase* ctl) {
         // UpdateAppearance picks the colours from the state flags, so the flags are set first and
         // the call follows. The ids count up by state from the normal one, and the entry at + 1
         // is the focused colour.
         ctl->focused = true;
         ctl->UpdateAppearance();
         EXPECT_EQ(ctl->frameColor, 0xFF00FF00u);
         EXPECT_EQ(ctl->fillColor, 0x11223344u);
         ctl->focused = false;
         ctl->hovered = 1;
         ctl->UpdateAppearance();
         // The colour for this state was given as 0, so the green of the focused pass before it
         // stays in frameColor. The first pass is needed: without it there would be no earlier
         // colour to keep.
         EXPECT_EQ(ctl->frameColor, 0xFF00FF00u);
       }},
      {"layout values and icon slots",
       {U32(gui::kPropLayoutValue1 + 1, 5), Guid(gui::kPropIconResNormal, kSet), U16(gui::kPropIconIdNormal + 1, 9)},
       [](CControlBase* ctl) {
         // The offset from the first id is the index into the array, so kPropLayoutValue1 + 1
         // fills layoutValues[1].
         EXPECT_EQ(ctl->layoutValues[1], 5);
         // Icons share the imageSlots array with the images and start at kIconSlotNormal. Set and
         // id are separate entries, so this row can fill the set of one slot and the id of
         // another.
         EXPECT_TRUE(Same(ctl->imageSlots[gui::kIconSlotNormal].guid, kSet));
         EXPECT_EQ(ctl->imageSlots[gui::kIconSlotFocused].id, 9);
       }},
      {"extra data is copied",
       {{gui::kPropExtraData, {1, 2, 3, 4, 5}}},
       [](CControlBase* ctl) {
         // An assertion that ends the check, since the next line reads five bytes from the copy.
         ASSERT_EQ(ctl->extraDataSize, 5);
         EXPECT_EQ(std::vector<uint8_t>(ctl->extraData, ctl->extraData + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
       }},
      {"ids the base does not know",
       {U32(gui::kPropTextAlignY, 2), U32(500, 1), U32(1025, 1), U32(300, 1)},
       [](CControlBase* ctl) {
         // Nothing of the view may move: an unknown id is passed over, and its value must not end
         // up in a neighbouring property.
         EXPECT_EQ(ctl->GetView()->GetX(), 100);
         EXPECT_EQ(ctl->GetView()->GetWidth(), 200);
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh control for each row, so that a value set by one row cannot make a later one pass.
    CControlBase* ctl = Control();
    Apply(ctl, r.props);
    r.check(ctl);
    Content()->RemoveChild(ctl->GetView());
  }
}

TEST_F(ControlBaseTest, AListAgainGivesTheSameAndAnEmptyOneOnlyReleasesTheCopies) {
  CControlBase* ctl = Control();
  // Three of the four entries make the control keep a copy; x is a plain value written to the
  // view. The empty list at the end treats the two sorts differently.
  const std::vector<Prop> props = {U32(gui::kPropX, 30),
                                   {gui::kPropExtraData, {7, 7, 7}},
                                   Guid(gui::kPropImageFileNormal, kFile),
                                   Guid(gui::kPropFontFile, kSet)};
  // The second round meets copies that are already there. They have to be replaced and not added
  // to: the size is 3 again, not 6.
  for (int round = 0; round < 2; ++round) {
    Apply(ctl, props);
    EXPECT_EQ(ctl->GetView()->GetX(), 30) << round;
    EXPECT_EQ(ctl->extraDataSize, 3) << round;
    ASSERT_NE(ctl->ImageFile(gui::kVisualNormal), nullptr) << round;
    ASSERT_NE(ctl->FontFile(), nullptr) << round;
    EXPECT_TRUE(Same(*ctl->FontFile(), kSet)) << round;
  }
  // Applying a list starts by dropping the copies of the one before it, and here nothing follows
  // to fill them again.
  Apply(ctl, {});
  EXPECT_EQ(ctl->extraData, nullptr);
  EXPECT_EQ(ctl->extraDataSize, 0);
  EXPECT_EQ(ctl->ImageFile(gui::kVisualNormal), nullptr);
  EXPECT_EQ(ctl->FontFile(), nullptr);
  EXPECT_EQ(ctl->GetView()->GetX(), 30);  // nothing else changes
}

class ScrollTest : public ControlBaseTest {
 protected:
  // A viewport at (100, 100) of 300 x 200 with a content view at its
  // origin, holding an item of 100 x 50 at (20, 400).
  void SetUp() override {
    // The base has to be set up first, because the control and the three boxes are placed in its
    // content view.
    ControlBaseTest::SetUp();
    control = Control();
    viewport = guitest::Box(Content(), 100, 100, 300, 200, 0);
    content = guitest::Box(viewport, 0, 0, 300, 1000, 0);
    item = guitest::Box(content, 20, 400, 100, 50, 0);
  }
  CControlBase* control = nullptr;
  gui::CView *viewport = nullptr, *content = nullptr, *item = nullptr;
};

// The ends follow from SetUp's numbers. Leading moves the item's start to the viewport's: -400, or
// -390 with a margin of 10. Trailing takes the item's end at 450 to the viewport's 200: -250, less
// 10 gives -260. Sideways, trailing is 300 - 120 = 180, a positive position that is not held back
// at 0.
TEST_F(ScrollTest, TheItemLinesUpWithTheViewport) {
  const struct {
    const char* what;
    int32_t axis, alignment, margin;
    int32_t x, y;  // the content view's position at the end
  } rows[] = {
      {"vertical, leading: the item's top at the viewport's", 0, 1, 0, 0, -400},
      {"vertical, leading, 10 inside", 0, 1, 10, 0, -390},
      {"vertical, trailing: the bottom 10 above the viewport's", 0, 2, 10, 0, -260},
      {"horizontal, leading, 5 inside", 1, 1, 5, -15, 0},
      {"horizontal, trailing", 1, 2, 0, 180, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from the origin, and the axis that is not scrolled is expected to be at 0
    // still.
    content->SetX(0);
    content->SetY(0);
    control->ScrollChildIntoView(content, item, viewport, r.margin, r.axis, r.alignment);
    // Runs somewhat past the end of the animation, so that the final position is compared and not
    // a step on the way.
    RunUntil(Now() + 115, kPace);
    EXPECT_EQ(content->GetX(), r.x);
    EXPECT_EQ(content->GetY(), r.y);
    // At once: the vertical case whatever the axis.
    content->SetX(0);
    content->SetY(0);
    control->ScrollChildIntoViewNow(content, item, viewport, r.margin, r.axis, r.alignment);
    // Rows with the horizontal axis get the vertical result: -400 + 5 = -395 for the leading one
    // and -250 for the trailing one. The x stays 0 even where the animated call went to -15 or
    // 180.
    EXPECT_EQ(content->GetY(), r.axis == 0 ? r.y : r.alignment == 1 ? -400 + r.margin : -250 - r.margin);
    EXPECT_EQ(content->GetX(), 0);
  }
}

TEST_F(ScrollTest, EasedInAndStoppedWhenTheContentGoes) {
  control->ScrollChildIntoView(content, item, viewport, 0, 0, 1);
  RunUntil(Now() + 50, kPace);
  // Ease-in cubic: about an eighth of the way at half the time.
  EXPECT_LT(content->GetY(), -20);
  // Half the time cubed is an eighth, and an eighth of -400 is -50. The bounds leave room for the
  // passes of the loop, yet a linear animation, at about -200, would fall outside them.
  EXPECT_GT(content->GetY(), -100);
  viewport->RemoveChild(content);  // the content view and its item go
  // The control has to forget the view at its removal; a later step of the animation would
  // otherwise write to a view that is gone.
  EXPECT_EQ(control->scrolledView, nullptr);
  // The loop goes on beyond the animation's end, so a step that was still to come would happen
  // here.
  RunUntil(Now() + 100, kPace);
  EXPECT_FALSE(control->scrollAnimation.IsRunning());
}

}  // namespace
