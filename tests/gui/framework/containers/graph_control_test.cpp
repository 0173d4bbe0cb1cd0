// The graph: curve points of each preset kind (kind 3 levels its first
// two points, a kind out of range draws nothing), history lines at the
// top and bottom of the view, a scale maximum of 0, and the timer given
// back when the graph goes.
#include "gui/framework/containers/graph_control.h"

#include "base/memory.h"
#include "gui/framework/containers/separator_control.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/widgets/property_ids.h"
#include "support/control_test.h"

namespace {

using gui::CGraphControl;

// A preset record with the kind and, for every kind, the table
// x = 10, 20, 30, 40, 50 and y = 90, 80, 70, 60, 50 plus the kind.
std::vector<uint8_t> Preset(uint32_t kind) {
  std::vector<uint8_t> r(gui::kCurvePresetSize, 0);
  fw::StoreUnaligned<uint32_t>(r.data() + 4, kind);
  for (uint32_t at : {16u, 96u, 56u, 176u, 136u})
    for (int i = 0; i < 5; ++i) {
      fw::StoreUnaligned<int32_t>(r.data() + at + 4 * i, 10 * (i + 1));
      fw::StoreUnaligned<int32_t>(r.data() + at + 20 + 4 * i, 90 - 10 * i + int32_t(at));
    }
  return r;
}

class GraphTest : public guitest::ControlTest {
 protected:
  CGraphControl* Graph(bool curve, uint16_t maximum, const std::vector<uint8_t>& preset, int w = 100, int h = 100) {
    auto* g = Place(new CGraphControl(Content()), 100, 100, w, h);
    g->innerOffsetX = g->innerOffsetY = 0;
    g->OnResizedWidth();
    g->OnResizedHeight();
    uint8_t settings[16] = {};
    settings[0] = curve ? 1 : 0;
    settings[6] = uint8_t(maximum), settings[7] = uint8_t(maximum >> 8);
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    EXPECT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropWidth, uint32_t(w)));
    // The records go by pointer, as the front end patches them in.
    const uint64_t sp = uintptr_t(settings), pp = uintptr_t(preset.data());
    EXPECT_TRUE(gui::AppendProperty(&tail, gui::kPropGraphSettings, &sp, 8));
    EXPECT_TRUE(gui::AppendProperty(&tail, gui::kPropGraphCurvePreset, &pp, 8));
    EXPECT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropGraphLineColor, 0xFFFF0000));
    g->ApplyProperties(list);
    gui::FreePropertyList(&list);
    g->GetView()->SetBackgroundColor(0xFF000000);
    return g;
  }
};

TEST_F(GraphTest, CurvePointsOfEachKind) {
  const struct {
    uint32_t kind;
    bool drawn;
    float y0, y1;  // of points 2 and 3 (the curve's first two)
  } cases[] = {
      {0, true, 106, 96},  {1, true, 186, 176}, {2, true, 146, 136},       {3, true, 256, 256},  // kind 3: y[0] = y[1]
      {4, true, 226, 216}, {5, false, 0, 0},    {0xFFFFFFFF, false, 0, 0},
  };
  for (const auto& k : cases) {
    auto preset = Preset(k.kind);
    CGraphControl* g = Graph(true, 100, preset);
    float p[gui::kCurvePoints][2] = {};
    EXPECT_EQ(g->CurvePoints(p), k.drawn) << k.kind;
    if (k.drawn) {
      EXPECT_EQ(p[0][1], 100.0f) << k.kind;  // from the bottom left
      EXPECT_EQ(p[2][1], k.y0) << k.kind;
      EXPECT_EQ(p[3][1], k.y1) << k.kind;
      EXPECT_EQ(p[7][0], 100.0f) << k.kind;  // to the right edge
    }
    g->GetView()->Invalidate();
    Draw();  // an invalid kind draws nothing and reads nothing outside the record
    Content()->RemoveChild(g->GetView());
  }
}

TEST_F(GraphTest, ANarrowCurveStillHasItsEightPoints) {
  // Width 3: four samples, but the curve's eight points are drawn whole.
  auto preset = Preset(0);
  CGraphControl* g = Graph(true, 100, preset, 3, 100);
  EXPECT_EQ(g->sampleCount, 3u);
  float p[gui::kCurvePoints][2] = {};
  ASSERT_TRUE(g->CurvePoints(p));
  EXPECT_EQ(p[7][0], 3.0f);
  g->GetView()->Invalidate();
  Draw();
}

TEST_F(GraphTest, HistoryLinesFollowTheSamples) {
  const struct {
    const char* what;
    uint16_t maximum, sample;
    int lineY;
  } cases[] = {
      {"all at the maximum: along the top", 200, 200, 0},
      {"all zero: along the bottom", 200, 0, 100},
      {"half way", 200, 100, 50},
      {"no maximum: along the bottom, no picture", 0, 50, 100},
  };
  for (const auto& k : cases) {
    CGraphControl* g = Graph(false, k.maximum, Preset(0), 100, 101);
    ASSERT_EQ(g->sampleCount, 100u);
    for (int i = 0; i < 100; ++i) g->samples[i] = k.sample;
    g->GetView()->SetHeight(100);
    g->GetView()->Invalidate();
    Draw();
    // The line's grey on black at its row, nothing two rows above it.
    EXPECT_GT(Pixel(150, 100 + (k.lineY < 100 ? k.lineY : 99)) & 0xFF, 0x30u) << k.what;
    if (k.maximum == 0) {
      EXPECT_EQ(Pixel(150, 100 + 96), 0u) << k.what;  // no picture above the line
    }
    Content()->RemoveChild(g->GetView());
  }
}

TEST_F(GraphTest, TheTimerGoesWithTheGraph) {
  CGraphControl* g = Graph(false, 10, Preset(0));
  gui::CTimerManager* tm = gui::GetTimerManager();
  uint32_t id = tm->AddCallbackTimer(&g->timerClient, 1);
  ASSERT_NE(id, gui::kNoTimer);
  g->timerId = id;
  RunUntil(Now() + 250, 1000);
  EXPECT_FALSE(guitest::gEvents.empty());
  EXPECT_EQ(guitest::gEvents[0], "23");
  Content()->RemoveChild(g->GetView());
  guitest::gEvents.clear();
  RunUntil(Now() + 250, 1000);  // no call into the freed graph
  EXPECT_TRUE(guitest::gEvents.empty());
}

TEST_F(GraphTest, ASeparatorRuleIsTwoPixelsThroughTheMiddle) {
  const struct { uint32_t colour, expected; } cases[] = {{0xFF00FF00, 0x00FF00}, {0, 0xFFFFFF}};
  for (const auto& k : cases) {
    auto* s = Place(new gui::CSeparatorControl(Content()), 100, 100, 200, 30);
    s->innerOffsetX = s->innerOffsetY = 0;
    s->OnResizedWidth();
    s->OnResizedHeight();
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    ASSERT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropForegroundColor, k.colour));
    s->ApplyProperties(list);
    gui::FreePropertyList(&list);
    EXPECT_EQ(s->painter->GetView()->GetY(), 15);
    EXPECT_EQ(s->painter->GetView()->GetHeight(), 2);
    Draw();
    EXPECT_EQ(Pixel(200, 115), k.expected);
    EXPECT_EQ(Pixel(200, 116), k.expected);
    EXPECT_EQ(Pixel(200, 114), 0u);
    EXPECT_EQ(Pixel(200, 117), 0u);
    Content()->RemoveChild(s->GetView());
    Draw();
  }
}

}  // namespace
