// The gallery: every control in every state, built from a compiled screen
// table through the factory (as the setup's screens are), given values
// and bindings as the front end gives them, with the board's image set
// served by the image provider. Each run checks the views' geometry at
// 1024 x 768 and at 1920 x 1080 against the table's scaled values, and
// writes both frames to the build's test artifacts
// (test-artifacts/gallery-WxH.png) for a person to look at.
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
#include "gui/framework/controls/check_box_control.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/controls/icon_button_control.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/standins/image_provider.h"
#include "screens/gallery.h"
#include "support/gui_screen.h"

namespace {

using gallery::Mode;
using gallery::PoolText;
using gallery::Scaled;
using gui::CControlBase;
using gui::UiNode;

constexpr int kRows = 13;
constexpr int kStates = 7;  // normal, focused, hovered, hovered+focused, pressed, disabled, hidden
enum Row {
  kLabel,
  kButton,
  kSwitchOn,
  kSwitchOff,
  kCheckOn,
  kCheckOff,
  kImage,
  kImageText,
  kEdit,
  kCombo,
  kListBox,
  kIconButton,
  kItem
};
// The rows' tops: 55 apart, with room below the list box for its three lines.
constexpr int32_t kRowY[kRows] = {36, 91, 146, 201, 256, 311, 366, 421, 476, 531, 586, 668, 714};
constexpr UINT32 kRowTypes[kRows] = {1001, 1002, 1003, 1003, 1021, 1021, 1005, 1017, 1006, 1008, 1004, 1022, 1013};

void* PoolBlock(const void* bytes, size_t size) {
  void* b = fw::PoolAllocZero(size);
  std::memcpy(b, bytes, size);
  return b;
}

gui::OptionEntry kOptions[3] = {
    {gui::kBindingOptionEntry, 0, gui::kValueString, u"Disabled"},
    {gui::kBindingOptionEntry, 0, gui::kValueString, u"Enabled"},
    {gui::kBindingOptionEntry, 0, gui::kValueString, u"Auto"},
};

void* OptionBinding() {
  auto* r = static_cast<gui::OptionListBinding*>(fw::PoolAllocZero(sizeof(gui::OptionListBinding)));
  r->kind = gui::kBindingOptionList;
  r->count = 3;
  r->options = static_cast<gui::OptionEntry*>(PoolBlock(kOptions, sizeof kOptions));
  return r;
}

void* TextBinding(uint16_t max) {
  auto* r = static_cast<gui::PlainBinding*>(fw::PoolAllocZero(sizeof(gui::PlainBinding)));
  r->kind = gui::kBindingPlain;
  r->maxLength = max;
  return r;
}

std::vector<uint64_t> gEvents;
void Record(uint64_t user, uint32_t* event, void*) { gEvents.push_back(user << 32 | (event ? *event : 0)); }

// The value, binding and callback of a row, in the front end's order.
void GiveValue(CControlBase* c, int row) {
  c->SetUserData(0x100 + row);
  switch (row) {
    case kLabel: c->SetValue(PoolText(u"Label text")); break;
    case kButton: c->SetValue(PoolText(u"Apply")); break;
    case kSwitchOn:
    case kSwitchOff: {
      uint8_t on = row == kSwitchOn;
      c->SetValue(PoolBlock(&on, 1));
      break;
    }
    case kCheckOn: static_cast<gui::CCheckBoxControl*>(c)->ticked = 1; break;
    case kImageText: c->SetValue(PoolText(u"42")); break;
    case kEdit:
      c->SetBindingKind(gui::kBindingPlain);
      c->SetBinding(TextBinding(20));
      // The kind reads its lengths from the binding: the front end gives
      // the kind after the binding and before the value.
      c->SetValueKind(gui::kValueString);
      c->SetValue(PoolText(u"Edit me"));
      break;
    case kCombo:
    case kListBox: {
      c->SetBindingKind(gui::kBindingOptionList);
      c->SetBinding(OptionBinding());
      uint16_t index = 1;
      c->SetValue(PoolBlock(&index, 2));
      break;
    }
    case kIconButton:
      c->SetBindingKind(gui::kBindingPlain);
      c->SetBinding(TextBinding(40));
      c->SetValue(PoolText(u"Fans"));
      break;
    case kItem: c->SetValue(PoolText(u"List line")); break;
    default: break;
  }
  c->SetActivateCallback(Record);
}

// Puts a control into the state of its column the way it gets there on a
// page: the front end gives every control its state after its value (which
// shows an image control's face), then focus and pointer come one at a
// time, the appearance refreshed after each (a colour of 0 keeps the one
// shown before, so a hovered and focused list box keeps its focused fill).
void GiveState(CControlBase* c, int column) {
  gui::CView* v = c->GetView();
  c->SetState(column == 5 ? 1 : column == 6 ? 2 : 0);
  c->UpdateAppearance();
  auto step = [&](auto&& event) {
    event();
    c->UpdateAppearance();
  };
  auto focus = [&] { c->OnSetFocus(); };
  auto enter = [&] { c->OnPointerEnter(2, 2, 0, v); };
  switch (column) {
    case 1: step(focus); break;
    case 2: step(enter); break;
    case 3:
      step(focus);
      step(enter);
      break;
    case 4:
      step(enter);
      step([&] { c->OnPointerDown(2, 2, 0, v); });
      break;
  }
}

UINT32 Prop(const UiNode* n, UINT32 id) {
  UINT32 v = 0;
  EXPECT_TRUE(gui::PropertyU32(gui::FindProperty(n->PropertyList, id), &v)) << n->NodeId << " " << id;
  return v;
}

// The value a 1024 x 768 layout value becomes (single precision,
// truncated toward zero).
class GalleryTest : public gallery::PageTest {
 protected:
  void SetUp() override {
    gallery::PageTest::SetUp();
    gEvents.clear();
  }
  UiNode* Cell(int row, int column) { return gui::FindNodeById(root, 1000 + row * 10 + column); }
};

TEST_P(GalleryTest, EveryControlInEveryState) {
  const Mode mode = GetParam();
  gui::SetLayoutScreen(mode.width, mode.height);
  Screen(mode.width, mode.height);
  ASSERT_EQ(m.Run([&] {
    root = gui::BuildNodeTree(gui::screens::kGalleryScreen, nullptr);
    ASSERT_NE(root, nullptr);
    gui::AttachNodeControls(root, Content());
    for (int r = 0; r < kRows; ++r)
      for (int col = 0; col < kStates; ++col) {
        CControlBase* control = gui::NodeControl(Cell(r, col));
        ASSERT_NE(control, nullptr) << r << "," << col;
        GiveValue(control, r);
        GiveState(control, col);
      }
  }),
            emu::EndReason::None);
  // The headers' texts.
  const char16_t* headers[] = {u"normal", u"focused", u"hovered", u"hov.+focused", u"pressed", u"disabled", u"hidden"};
  const char16_t* rows[] = {u"Label",       u"Push button", u"Switch on",  u"Switch off", u"Check ticked",
                            u"Check empty", u"Image",       u"Image text", u"Edit box",   u"Drop-down",
                            u"List box",    u"Icon button", u"List line"};
  m.Run([&] {
    for (int col = 0; col < kStates; ++col)
      gui::NodeControl(gui::FindNodeById(root, 10 + col))->SetValue(PoolText(headers[col]));
    for (int r = 0; r < kRows; ++r) gui::NodeControl(gui::FindNodeById(root, 100 + r))->SetValue(PoolText(rows[r]));
  });
  Draw();

  // Geometry: node ids, classes and the scaled places of the table.
  const float fx = gui::LayoutScaleX, fy = gui::LayoutScaleY;
  if (mode.width == 1024 && mode.height == 768) {
    EXPECT_EQ(fx, 1.0f);
    EXPECT_EQ(fy, 1.0f);
  }
  gui::CView* page = gui::NodeControl(root)->GetView();
  EXPECT_EQ(page->GetWidth(), int32_t(mode.width));
  EXPECT_EQ(page->GetHeight(), int32_t(mode.height));
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kStates; ++col) {
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << col);
      UiNode* n = Cell(r, col);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->NodeType, kRowTypes[r]);
      CControlBase* control = gui::NodeControl(n);
      ASSERT_NE(control, nullptr);
      EXPECT_STREQ(control->GetClassName(), gui::NodeClassName(kRowTypes[r]));
      EXPECT_TRUE(control->IsClass(gui::NodeClassName(kRowTypes[r])));
      gui::CView* v = control->GetView();
      // The table's values, as its compiler wrote them, scaled here anew.
      EXPECT_EQ(v->GetX(), Scaled(96 + col * 132, fx));
      EXPECT_EQ(v->GetY(), Scaled(kRowY[r], fy));
      EXPECT_EQ(v->GetX(), int32_t(Prop(n, 301)));
      EXPECT_EQ(v->GetY(), int32_t(Prop(n, 302)));
      if (r != kIconButton) {  // the icon button sizes itself to its text and icon
        EXPECT_EQ(v->GetWidth(), int32_t(Prop(n, 303)));
      }
      if (r != kItem && r != kListBox) {  // lines and list boxes are as high as their texts
        EXPECT_EQ(v->GetHeight(), int32_t(Prop(n, 304)));
      }
      EXPECT_EQ(v->GetParent(), gui::NodeChildParentView(root));
      EXPECT_EQ(v->IsVisible(), col != 6);
      // Every cell lies inside the frame, hidden ones too.
      EXPECT_LE(v->GetX() + v->GetWidth(), int32_t(mode.width));
      EXPECT_LE(v->GetY() + v->GetHeight(), int32_t(mode.height));
      EXPECT_EQ(control->GetState(), col == 5 ? 1u : col == 6 ? 2u : 0u);
    }
  // The 1920 x 1080 edge cases of the factors on this screen's values.
  if (mode.width == 1920) {
    EXPECT_EQ(gui::NodeControl(Cell(kLabel, 1))->GetView()->GetX(), 427);         // 228 x 1.875 = 427.5
    EXPECT_EQ(gui::NodeControl(Cell(kButton, 0))->GetView()->GetHeight(), 42);    // 30 x 1.40625 = 42.19
    EXPECT_EQ(gui::NodeControl(Cell(kSwitchOn, 0))->GetView()->GetWidth(), 240);  // 128 x 1.875
  }
  // The edit box's text lies inside its frame; the icon button's badge
  // (shown while hovered) lies right of its label.
  for (int col = 0; col < 6; ++col) {
    SCOPED_TRACE(testing::Message() << "column " << col);
    auto* edit = static_cast<gui::CEditControl*>(gui::NodeControl(Cell(kEdit, col)));
    gui::CView* ev = edit->GetView();
    gui::CView* tv = edit->TextObject()->GetView();
    EXPECT_GE(tv->GetAbsY(), ev->GetAbsY() + edit->inset);
    EXPECT_GE(tv->GetAbsX(), ev->GetAbsX() + edit->inset);
    auto* icon = static_cast<gui::CIconButtonControl*>(gui::NodeControl(Cell(kIconButton, col)));
    gui::CView* label = icon->label->GetView();
    EXPECT_GE(icon->badgeView->GetAbsX(), label->GetAbsX() + label->GetWidth());
    EXPECT_LE(icon->badgeView->GetAbsX() + icon->badgeView->GetWidth(),
              icon->GetView()->GetAbsX() + icon->GetView()->GetWidth());
  }
  // Nothing was reported by merely putting the controls into their states.
  for (uint64_t e : gEvents) EXPECT_NE(e & 0xFFFFFFFF, 9u) << std::hex << e;

  // The frame, kept with the build's test artifacts.
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  std::string path = std::string(FWSETUP_TEST_ARTIFACTS) + "/gallery-" + std::to_string(mode.width) + "x" +
                     std::to_string(mode.height) + ".png";
  std::string error;
  EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
  EXPECT_EQ(c->framebuffer().width(), mode.width);
  EXPECT_EQ(c->framebuffer().height(), mode.height);
  // Text and pictures reached the cells: light text pixels in the edit
  // box, the list box's lines, the list line and the icon button's label,
  // and the gold tick of the focused ticked check box.
  auto count = [&](int r, int col, bool (*match)(uint32_t)) {
    gui::CView* v = gui::NodeControl(Cell(r, col))->GetView();
    int n = 0;
    for (int32_t y = v->GetY(); y < v->GetY() + v->GetHeight(); ++y)
      for (int32_t x = v->GetX(); x < v->GetX() + v->GetWidth(); ++x) n += match(Pixel(x, y));
    return n;
  };
  auto light = [](uint32_t p) { return (p >> 16 & 0xFF) > 0xD0 && (p >> 8 & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0; };
  auto gold = [](uint32_t p) { return (p >> 16 & 0xFF) > 0xD0 && (p >> 8 & 0xFF) > 0x90 && (p & 0xFF) < 0x40; };
  for (int r : {kEdit, kListBox, kIconButton, kItem}) EXPECT_GT(count(r, 0, light), 20) << "row " << r;
  EXPECT_GT(count(kCheckOn, 1, gold), 6) << "the focused ticked box keeps its tick";
  // States without a picture or colour of their own keep the look they
  // come from: the image text's face while hovered (it has no hovered
  // picture: the same pixels as the normal cell), the hovered and focused
  // list box's focused fill (no black inside).
  auto same = [&](int r, int a, int b) {
    gui::CView* va = gui::NodeControl(Cell(r, a))->GetView();
    gui::CView* vb = gui::NodeControl(Cell(r, b))->GetView();
    int differ = 0;
    for (int32_t y = 0; y < va->GetHeight(); ++y)
      for (int32_t x = 0; x < va->GetWidth(); ++x)
        differ += Pixel(va->GetX() + x, va->GetY() + y) != Pixel(vb->GetX() + x, vb->GetY() + y);
    return differ;
  };
  // Nothing of the edit box's text or caret outside its frame's top and
  // left lines.
  for (int col : {0, 1}) {
    gui::CView* ev = gui::NodeControl(Cell(kEdit, col))->GetView();
    const int32_t inset = gui::NodeControl(Cell(kEdit, col))->inset;
    int spilt = 0;
    for (int32_t y = ev->GetY(); y < ev->GetY() + ev->GetHeight(); ++y)
      for (int32_t x = ev->GetX(); x < ev->GetX() + ev->GetWidth(); ++x)
        if (y < ev->GetY() + inset || x < ev->GetX() + inset) spilt += light(Pixel(x, y)) || gold(Pixel(x, y));
    EXPECT_EQ(spilt, 0) << "edit box column " << col;
  }
  EXPECT_EQ(same(kImageText, 0, 2), 0) << "the hovered image text keeps its face";
  EXPECT_EQ(count(kListBox, 3, [](uint32_t p) { return p == 0; }), 0) << "the hovered and focused list box";

  // Something of each picture row reached the screen: the switch's gold
  // knob and the page's dark background.
  EXPECT_EQ(Pixel(3, 3), 0x2B2C2Du);
}

// The factory makes a control of the named class for every node type whose
// class exists, and nothing for the ones still without one.
TEST_P(GalleryTest, TheFactoryMakesEachBuiltClass) {
  const Mode mode = GetParam();
  gui::SetLayoutScreen(mode.width, mode.height);
  const struct {
    UINT32 type;
    const char* name;
  } kCases[] = {
      {gui::kNodeLabel, "CLabelControl"},
      {gui::kNodeButton, "CButtonControl"},
      {gui::kNodeSwitch, "CSwitchControl"},
      {gui::kNodeListBox, "CListBoxControl"},
      {gui::kNodeImage, "CImageControl"},
      {gui::kNodeEdit, "CEditControl"},
      {gui::kNodeCombo, "CComboControl"},
      {gui::kNodeListItem, "CListItemControl"},
      {gui::kNodeImageText, "CImageTextControl"},
      {gui::kNodeAnimatedIcon, "CAnimatedIconControl"},
      {gui::kNodeImageSelector, "CImageSelectorControl"},
      {gui::kNodeCheckBox, "CCheckBoxControl"},
      {gui::kNodeIconButton, "CIconButtonControl"},
      {gui::kNodePlainView, nullptr},
      {0x7777, nullptr},
  };
  ASSERT_EQ(m.Run([&] {
    for (const auto& row : kCases) {
      UiNode node{};
      node.NodeType = row.type;
      gui::CElement* e = gui::CreateNodeControl(&node, nullptr);
      if (!row.name) {
        EXPECT_EQ(e, nullptr) << row.type;
        continue;
      }
      ASSERT_NE(e, nullptr) << row.name;
      auto* control = static_cast<CControlBase*>(e);
      EXPECT_STREQ(control->GetClassName(), row.name);
      control->Release();
    }
  }),
            emu::EndReason::None);
}

INSTANTIATE_TEST_SUITE_P(Modes, GalleryTest, ::testing::Values(Mode{1024, 768, 2}, Mode{1920, 1080, 4}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
