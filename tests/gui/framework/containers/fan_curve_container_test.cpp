// The fan curve container: the chart's units and the tooltip's text; the
// points kept inside the graph and in order while they are dragged with
// the board's scripted pointer and while they are moved with the arrow
// keys (a long pseudo-random walk of every inner point); modes, undo and
// the record's bytes; curves of other than five points.
#include "gui/framework/containers/fan_curve_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/framework/controls/button_control.h"
#include "support/control_test.h"

namespace {

using gui::CurveDuty;
using gui::CurveTemperature;
using gui::CurveX;
using gui::CView;

constexpr int kPoint = 10;  // the points are 10 x 10
constexpr int kH = 246;
struct Xy {
  int x, y;
};
// The hidden ends at the bottom left and the top right, three inner points.
const Xy kStart[5] = {{0, kH - kPoint}, {100, 150}, {200, 120}, {300, 80}, {495 - kPoint, 0}};

std::string DragScript(Xy from, const std::vector<Xy>& steps) {
  int x = 100 + from.x + 5, y = 100 + from.y + 5, t = 100;
  std::string s = "at 100 pointer " + std::to_string(x) + " " + std::to_string(y) + " left\n";
  for (Xy d : steps) {
    x += d.x, y += d.y, t += 40;
    s += "at " + std::to_string(t) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " left\n";
  }
  s += "at " + std::to_string(t + 40) + " pointer " + std::to_string(x) + " " + std::to_string(y) + "\n";
  return s;
}

class FanCurveTest : public guitest::ControlTest {
 protected:
  std::string Script() override { return script; }
  // The chart at (100, 100), 495 x 246, with n points (the first n of
  // kStart, the last at the top right when n is not 5).
  void Build(int n = 5) {
    m.Run([&] {
      chart = Place(new gui::CFanCurveContainer(Content()), 100, 100, 495, kH);
      for (int i = 0; i < n; ++i) {
        auto* b = new gui::CButtonControl(chart->GetContentView());
        CView* v = b->GetView();
        v->SetWidth(kPoint);
        v->SetHeight(kPoint);
        v->SetBackgroundColor(0xFFFFFFFF);
        v->SetFocusable(true);
        v->SetEnabled(true);
        b->RegisterFocusable();
        b->Release();
        const Xy at = kStart[i < 4 ? i : 4];
        v->SetX(at.x);
        v->SetY(at.y);
        points.push_back(v);
      }
      chart->SetMode(gui::kFanModeManual);
      chart->SavePoints();
      gui::GetEventPump()->DispatchPending();
    });
  }
  void Dispatch() {
    m.Run([] { gui::GetEventPump()->DispatchPending(); });
  }
  // Inside the graph and in order, on both axes.
  void ExpectCurve(const std::string& what) {
    const auto X = [&](int k) { return points[size_t(k)]->GetX(); };
    const auto Y = [&](int k) { return points[size_t(k)]->GetY(); };
    for (int k = 1; k <= 3; ++k) {
      EXPECT_GE(Y(k), 0) << what << " point " << k;
      EXPECT_LE(Y(k), kH - kPoint) << what << " point " << k;
      EXPECT_LE(Y(k), Y(k - 1)) << what << " duty falls before point " << k;
    }
    EXPECT_LE(Y(4), Y(3)) << what;
    EXPECT_LE(X(0), X(1)) << what;
    EXPECT_LE(CurveTemperature(X(1) + kPoint) + 1, CurveTemperature(X(2))) << what;
    EXPECT_LE(CurveTemperature(X(2) + kPoint) + 1, CurveTemperature(X(3))) << what;
    EXPECT_LE(X(3), X(4)) << what;
  }
  std::string script;
  gui::CFanCurveContainer* chart = nullptr;
  std::vector<CView*> points;
};

TEST(FanCurveUnits, TemperatureDutyAndTheTooltipText) {
  // At 1024 x 768: a point at (247, 123) is 50 degrees and 50 %.
  EXPECT_EQ(CurveTemperature(247), 50);
  EXPECT_EQ(CurveDuty(123), 50);
  EXPECT_EQ(CurveX(50), 248);
  EXPECT_EQ(CurveTemperature(CurveX(37)), 37);
  EXPECT_EQ(gui::CurveY(100), 0);
  CHAR16 text[64];
  gui::CurveTooltipText(50, 50, text);
  EXPECT_EQ(std::u16string(text), u"Temperature: 50\u00B0C\nFan Power Duty: 50%");
}

TEST_F(FanCurveTest, ModesShowTheInnerPointsAndUndoRestoresThem) {
  Build();
  EXPECT_FALSE(points[0]->IsVisible());
  EXPECT_TRUE(points[2]->IsVisible());
  EXPECT_FALSE(points[4]->IsVisible());
  m.Run([&] { chart->SetMode(1); });
  for (CView* p : points) EXPECT_FALSE(p->IsVisible());
  EXPECT_FALSE(chart->layout->active);
  m.Run([&] { chart->SetMode(gui::kFanModeManual); });
  // Moved and restored: back to the undo copy, modified cleared.
  m.Run([&] {
    points[2]->SetX(180);
    chart->modified = 1;
    chart->record[13] = 9;
    chart->RestorePoints();
  });
  int32_t out[10];
  chart->GetPoints(out);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(out[k], kStart[k].x) << k;
    EXPECT_EQ(out[5 + k], kStart[k].y) << k;
  }
  EXPECT_EQ(chart->modified, 0);
  EXPECT_EQ(chart->record[13], chart->bottomStart);
}

TEST_F(FanCurveTest, EachPresetModeDrawsItsOwnBlockOfTheRecord) {
  // Mode (profile) to the record's block: Standard words 4-13, Silent
  // 14-23, Turbo 24-33, Manual 44-53, the full-speed set 34-43. Each
  // block's first x is its word number here.
  Build();
  const struct { uint32_t mode, word; } kBlocks[] = {{0, 4}, {1, 14}, {2, 24}, {gui::kFanModeManual, 44}, {4, 34}};
  for (const auto& b : kBlocks) {
    const int32_t x = int32_t(b.word);
    std::memcpy(chart->record + 4 * b.word, &x, sizeof x);
  }
  for (const auto& b : kBlocks) {
    int32_t x[5], y[5];
    ASSERT_TRUE(chart->PresetTable(b.mode, x, y));
    EXPECT_EQ(x[0], int32_t(b.word)) << "mode " << b.mode;
  }
  int32_t x[5], y[5];
  EXPECT_FALSE(chart->PresetTable(5, x, y));
}

TEST_F(FanCurveTest, KeysWalkThePointsAndTheCurveStaysInOrder) {
  Build();
  uint32_t seed = 12345;
  const char keys[] = {'L', 'R', 'U', 'D'};
  for (int round = 0; round < 3; ++round)
    for (int k = 1; k <= 3; ++k) {
      m.Run([&] { App()->SetFocus(points[size_t(k)]); });
      for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        const char key = keys[(seed >> 16) % 4];
        // Runs of one key push the point into its neighbours and the edges.
        for (int r = 0; r < 1 + int((seed >> 20) % 12); ++r) {
          Keys(std::string(1, key));
          Dispatch();
        }
        ExpectCurve("point " + std::to_string(k) + " key " + key);
        if (HasFailure()) return;
      }
    }
  EXPECT_EQ(chart->modified, 1);
  EXPECT_FALSE(guitest::gEvents.empty());  // each move told the owner
  // The ends never move.
  EXPECT_EQ(points[0]->GetX(), kStart[0].x);
  EXPECT_EQ(points[4]->GetY(), kStart[4].y);
}

struct PointRow {
  const char* what;
  int point;
  std::vector<Xy> steps;
  std::vector<Xy> expected;  // the five points after the release (-1: as before)
};

class FanCurveDrags : public FanCurveTest, public ::testing::WithParamInterface<PointRow> {
 protected:
  void SetUp() override {
    script = DragScript(kStart[GetParam().point], GetParam().steps);
    FanCurveTest::SetUp();
  }
};

TEST_P(FanCurveDrags, APointDraggedStaysInsideAndInOrder) {
  const PointRow& r = GetParam();
  Build();
  RunUntil(100 + 40 * int(r.steps.size()) + 140, 1000);
  for (int k = 0; k < 5; ++k) {
    const Xy e = r.expected[size_t(k)];
    if (e.x >= 0) {
      EXPECT_EQ(points[size_t(k)]->GetX(), e.x) << r.what << " point " << k;
    }
    if (e.y >= 0) {
      EXPECT_EQ(points[size_t(k)]->GetY(), e.y) << r.what << " point " << k;
    }
  }
  ExpectCurve(r.what);
  EXPECT_EQ(chart->modified, 1);
  ASSERT_FALSE(guitest::gEvents.empty());
  EXPECT_EQ(guitest::gEvents.back(), "9");
}

// 5 degrees right of point 1 (20 degrees), 5 left of point 3 (61), point
// 4's 98.
const int kRightOf1 = CurveX(CurveTemperature(100) + 5), kLeftOf3 = CurveX(CurveTemperature(300) - 5);

INSTANTIATE_TEST_SUITE_P(
    Cases, FanCurveDrags,
    ::testing::Values(PointRow{"point 2 into point 1",
                               2,
                               {{-40, 0}, {-40, 0}, {-10, 0}},
                               {{0, -1}, {100, -1}, {kRightOf1, 120}, {300, -1}, {485, -1}}},
                      PointRow{"point 2 past point 3",
                               2,
                               {{50, 0}, {50, 0}},
                               {{-1, -1}, {100, -1}, {kLeftOf3, 120}, {300, -1}, {-1, -1}}},
                      PointRow{"point 3 right of point 4",
                               3,
                               {{100, 0}, {100, 0}, {50, 0}},
                               {{-1, -1}, {-1, -1}, {-1, -1}, {CurveX(CurveTemperature(485)), 80}, {485, 0}}},
                      PointRow{"point 1 up above points 2 and 3",
                               1,
                               {{0, -50}, {0, -50}},
                               {{-1, 236}, {100, 50}, {200, 50}, {300, 50}, {-1, 0}}},
                      PointRow{"point 3 down below points 2 and 1",
                               3,
                               {{0, 60}, {0, 60}},
                               {{-1, 236}, {100, 200}, {200, 200}, {300, 200}, {-1, 0}}},
                      PointRow{"point 2 below the bottom",
                               2,
                               {{0, 100}, {0, 100}},
                               {{-1, 236}, {100, 236}, {200, 236}, {300, 80}, {-1, 0}}}),
    [](const auto& p) {
      std::string s = p.param.what;
      for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return s;
    });

TEST_F(FanCurveTest, OtherThanFivePointsDrawAndMoveNothing) {
  for (int n : {4, 6}) {
    points.clear();
    Build(n);
    EXPECT_EQ(chart->layout->Count(), uint32_t(n));
    const int32_t x2 = points[2]->GetX();
    m.Run([&] {
      App()->SetFocus(points[2]);
      chart->OnNotify(gui::kNotifyLeft);  // no curve: the key goes on
      points[2]->BringToFront();
      points[2]->SetX(-50);  // no step keeps it in
      gui::GetEventPump()->DispatchPending();
    });
    EXPECT_EQ(points[2]->GetX(), -50) << n;
    int32_t out[10];
    std::memset(out, 0x55, sizeof out);
    chart->GetPoints(out);
    EXPECT_EQ(out[0], kStart[0].x) << n;
    if (n == 4) {
      EXPECT_EQ(out[4], 0);
    }
    Draw();  // draws no manual curve, writes nothing out of bounds
    (void)x2;
    m.Run([&] { Content()->RemoveChild(chart->GetView()); });
  }
}

}  // namespace
