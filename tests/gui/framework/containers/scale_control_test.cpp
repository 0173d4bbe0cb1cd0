// The dial gauge: its ticks and labels over the arc, the needles' angle
// for a value, and the arcs without extent.
#include "gui/framework/containers/scale_control.h"

#include <gtest/gtest.h>

#include "gui/framework/views/view.h"
#include "support/control_test.h"

namespace {

using gui::CScaleControl;

class ScaleTest : public guitest::ControlTest {
 protected:
  CScaleControl* Dial(uint32_t start, uint32_t end) {
    auto* d = Place(new CScaleControl(Content()), 50, 50, 200, 200);
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    EXPECT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropStartAngle, start));
    EXPECT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropEndAngle, end));
    d->ApplyProperties(list);
    gui::FreePropertyList(&list);
    d->SetValueKind(gui::kValueU16);
    return d;
  }
  void Value(CScaleControl* d, uint16_t v) { d->SetValue(guitest::Block(&v, 2)); }
};

TEST_F(ScaleTest, TicksAndLabelsOverTheArc) {
  struct Case {
    const char* what;
    uint32_t start, end;
    uint32_t ticks, major, labels, lastLabel;
  } cases[] = {
      {"270 degrees open at the bottom", 135, 405, 46, 10, 10, 900},
      {"a full circle: no label at 360", 0, 360, 61, 13, 12, 825},
      {"no extent (the defaults)", 0, 0, 1, 1, 1, 0},
      {"an end below the start", 200, 100, 0, 0, 0, 0},
      {"a half circle", 180, 360, 31, 7, 7, 900},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CScaleControl* d = Dial(k.start, k.end);
    CScaleControl::Marks mk = d->CountMarks();
    EXPECT_EQ(mk.ticks, k.ticks);
    EXPECT_EQ(mk.major, k.major);
    EXPECT_EQ(mk.labels, k.labels);
    if (mk.labels) {
      EXPECT_EQ(mk.labelValues[0], 0u);  // drawn as no digits
      EXPECT_EQ(mk.labelValues[mk.labels - 1], k.lastLabel);
    }
    d->GetView()->GetParent()->RemoveChild(d->GetView());
  }
  CScaleControl* d = Dial(135, 405);
  CScaleControl::Marks mk = d->CountMarks();
  for (uint32_t i = 0; i < mk.labels; ++i) EXPECT_EQ(mk.labelValues[i], 100 * i);
  // A range past the floats' step still ends.
  d = Dial(0, 0x7FFFFFFF);
  EXPECT_GT(d->CountMarks().ticks, 0u);
}

TEST_F(ScaleTest, NeedlesFollowTheValue) {
  CScaleControl* d = Dial(135, 405);
  struct Case {
    uint16_t v;
    int32_t angle;
    const char* text;
  } cases[] = {{0, 225, "0"}, {900, 495, "900"}, {450, 360, "450"}, {100, 255, "100"}, {1000, 525, "1000"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.v);
    Value(d, k.v);
    EXPECT_EQ(d->needleA->GetRotation(), k.angle);
    EXPECT_EQ(d->needleB->GetRotation(), k.angle);
    EXPECT_EQ(guitest::Narrow(d->valueText->GetText()), k.text);
  }
  d->SetValue(nullptr);
  EXPECT_EQ(d->needleA->GetRotation(), 225);
  // Geometry: needles fill the dial and turn about its centre; the value
  // sits at 0.57 of it.
  EXPECT_EQ(d->needleA->GetWidth(), 200);
  EXPECT_EQ(d->needleB->GetHeight(), 200);
  EXPECT_EQ(d->needleA->GetPivotX(), 100);
  EXPECT_EQ(d->needleA->GetPivotY(), 100);
  // (x is the anchor's: the text is centred on it)
  EXPECT_EQ(d->valueText->GetView()->GetY(), int32_t(200.0f * 0.57f));
  d->GetView()->SetWidth(375);
  EXPECT_EQ(d->needleA->GetPivotX(), 187);
}

}  // namespace
