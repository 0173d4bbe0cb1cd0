// The fan page: its chart conversions (table cases, at 1024 x 768 and at
// a scaled mode), and the page on the demo board as its user meets it:
// F6 from the advanced frame, a preset and a Manual curve chosen and
// dragged with the pointer and moved with the keys, applied to the
// emulated fans (their speeds in the events log follow) and saved, Undo,
// "Optimize All" (the board's calibration runs on the virtual clock and
// its result reaches the fan records), Exit, and frames at 1024 x 768 and
// 1920 x 1080.
#include "gui/setup/fan/fan_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/variable_cache.h"
#include "engine/setup/save.h"
#include "gui/framework/containers/fan_curve_container.h"
#include "gui/framework/controls/check_box_control.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/fan/fan_control.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/console/keyboard_layout.h"
#include "support/dialog_session.h"
#include "uefi/board/variables.h"

namespace {

using gui::ConvertChartToCurve;
using gui::ConvertCurveToChart;

// ---------------------------------------------------------------------------
// Conversions.

struct ScaleGuard {
  ScaleGuard(float x, float y) : oldX(gui::LayoutScaleX), oldY(gui::LayoutScaleY) {
    gui::LayoutScaleX = x;
    gui::LayoutScaleY = y;
  }
  ~ScaleGuard() {
    gui::LayoutScaleX = oldX;
    gui::LayoutScaleY = oldY;
  }
  float oldX, oldY;
};

TEST(FanPageChart, CurveAndChartPositionsConvertAtTheEdgesAndOutOfRange) {
  struct Case {
    const char* what;
    INT32 temperature, duty;  // in
    INT32 x, y;               // on a 495 x 246 chart
  } cases[] = {
      {"origin", 0, 0, 0, 246},
      {"top right", 100, 255, 495, 0},
      {"half", 50, 128, 248, 123},  // 247.5 and 50 % both round up
      {"hot and negative", 140, -20, 495, 246},
      {"cold and too high", -5, 300, 0, 0},
  };
  for (const Case& c : cases) {
    INT32 v[10] = {c.temperature, 0, 0, 0, 0, c.duty, 0, 0, 0, 0};
    ConvertCurveToChart(v, 495, 246);
    EXPECT_EQ(v[0], c.x) << c.what;
    EXPECT_EQ(v[5], c.y) << c.what;
  }
  // Back from the chart: the right edge is 100 degrees, the top 255 and
  // the bottom 0; positions outside the chart are held to it.
  struct Back {
    INT32 x, y, temperature, duty;
  } back[] = {{495, 0, 100, 255}, {0, 246, 0, 0}, {600, -40, 100, 255}, {-3, 300, 0, 0}, {248, 123, 50, 128}};
  ScaleGuard one(1.0f, 1.0f);
  for (const Back& b : back) {
    INT32 v[10] = {b.x, 0, 0, 0, 0, b.y, 0, 0, 0, 0};
    ConvertChartToCurve(v);
    EXPECT_EQ(v[0], b.temperature) << b.x;
    EXPECT_EQ(v[5], b.duty) << b.y;
  }
}

// A curve put on the chart (as the page places its points: chart units,
// then scaled to the screen as the factory scales a position) comes back
// as the same temperatures and as the duty of the same percent, at every
// temperature and duty, at 1024 x 768 and at 1920 x 1080: the points of
// a freshly opened page never read as moved.
TEST(FanPageChart, EveryTemperatureAndDutyComesBackFromTheScreen) {
  for (auto [sx, sy] : {std::pair{1.0f, 1.0f}, std::pair{1920.0f / 1024.0f, 1080.0f / 768.0f}}) {
    ScaleGuard scale(sx, sy);
    for (INT32 t = 0; t <= 100; ++t)
      for (INT32 d = 0; d <= 255; d += 5) {
        INT32 v[10] = {t, t, t, t, t, d, d, d, d, d};
        ConvertCurveToChart(v, 495, 246);
        for (int i = 0; i < 5; ++i) {
          v[i] = gui::ScaleSigned(v[i], sx);
          v[5 + i] = gui::ScaleSigned(v[5 + i], sy);
        }
        ConvertChartToCurve(v);
        ASSERT_EQ(v[0], t) << "scale " << sx << " duty " << d;
        ASSERT_EQ(UINT32(v[5]), gui::FanDutyOfPercent(gui::FanPercentOfDuty(d))) << "scale " << sx << " t " << t;
      }
  }
}

TEST(FanPageChart, ARecordsFiveBlocksGoOnTheChart) {
  FanControlRecord r = {};
  for (UINT32 w = 0; w < 56; ++w) r.Words[w] = 1000 + w;  // outside the blocks: kept
  const UINTN blocks[] = {4, 14, 24, 34, 44};
  for (UINTN b : blocks) {
    for (UINTN i = 0; i < 5; ++i) r.Words[b + i] = UINT32(20 * i);  // 0-80 degrees
    for (UINTN i = 5; i < 10; ++i) r.Words[b + i] = 255;
  }
  gui::ConvertRecordToChart(&r);
  for (UINTN b : blocks) {
    EXPECT_EQ(r.Words[b + 4], 396u) << b;  // 80 degrees
    EXPECT_EQ(r.Words[b + 9], 0u) << b;    // full duty at the top
  }
  EXPECT_EQ(r.Words[0], 1000u);
  EXPECT_EQ(r.Words[54], 1054u);
}

// ---------------------------------------------------------------------------
// The page on the demo board.

constexpr UINTN kVFanIndex = 27;
constexpr UINT32 kNodeFanList = 40966, kNodeChartArea = 40973, kNodeTypeRow = 40971, kNodeTypeSwitch = 40972,
                 kNodeFanOff = 40982;
constexpr UINT32 kNodeStandard = 40977, kNodeSilent = 40978, kNodeManual = 40981;
constexpr UINT32 kNodeUndo = 40985, kNodeApply = 40986, kNodeExit = 40988, kNodeOptimizeAll = 40967;

emu::ConsoleSystem* Consoles() { return emu::Machine::Current().Get<emu::ConsoleSystem>(); }

// Main-loop passes (each rests 1 ms of the virtual clock).
void Passes(int n) {
  gui::CApplication* app = gui::GetApplication();
  app->modalSinglePass = 1;
  for (int i = 0; i < n; ++i) app->RunModalLoop();
  app->modalSinglePass = 0;
}

gui::UiNode* PageNode(UINT32 id) { return gui::FindNodeById(gui::FanPageRoot(), id); }
gui::CView* PageView(UINT32 id) {
  gui::CControlBase* c = gui::NodeControl(PageNode(id));
  return c ? c->GetView() : nullptr;
}
UINT32 StateOf(UINT32 id) {
  gui::CControlBase* c = gui::NodeControl(PageNode(id));
  return c ? c->GetState() : 99;
}
bool Shown(UINT32 id) {
  gui::CView* v = PageView(id);
  return v && v->IsVisible();
}

// The pointer pressed and released on a view's centre; dragged from it.
// (`quarter`: 1 the left quarter, 3 the right one, 2 the centre.)
void Click(gui::CView* v, int32_t quarter = 2) {
  ASSERT_NE(v, nullptr);
  const int32_t x = v->GetAbsX() + v->GetWidth() * quarter / 4, y = v->GetAbsY() + v->GetHeight() / 2;
  Consoles()->MovePointer(x, y, 0);
  Passes(1);
  Consoles()->MovePointer(x, y, 1);
  Passes(1);
  Consoles()->MovePointer(x, y, 0);
  Passes(2);
}
void Drag(gui::CView* v, int32_t dx, int32_t dy) {
  ASSERT_NE(v, nullptr);
  const int32_t x = v->GetAbsX() + v->GetWidth() / 2, y = v->GetAbsY() + v->GetHeight() / 2;
  Consoles()->MovePointer(x, y, 0);
  Passes(1);
  Consoles()->MovePointer(x, y, 1);
  Passes(1);
  for (int k = 1; k <= 4; ++k) {
    Consoles()->MovePointer(x + dx * k / 4, y + dy * k / 4, 1);
    Passes(1);
  }
  Consoles()->MovePointer(x + dx, y + dy, 0);
  Passes(2);
}

// A keystroke at the board's keyboard ("F6", "ESC").
void Press(const char* name) {
  emu::KeyCombo combo;
  std::string error;
  ASSERT_TRUE(emu::ParseKeyCombo(name, &combo, &error)) << error;
  Consoles()->PressCombo(combo);
  Passes(3);
}

gui::UiNode* Chart(int index) {
  gui::UiNode* area = PageNode(kNodeChartArea);
  gui::UiNode* c = area ? area->FirstChild : nullptr;
  for (int i = 0; c && i < index; ++i) c = c->NextSibling;
  return c;
}
gui::CFanCurveContainer* ChartControl(int index) {
  return static_cast<gui::CFanCurveContainer*>(gui::NodeControl(Chart(index)));
}
gui::CView* Point(int chart, int k) {
  gui::CFanCurveContainer* c = ChartControl(chart);
  return c && c->layout ? c->layout->Point(uint32_t(k)) : nullptr;
}
gui::CView* FanButton(int index) {
  gui::UiNode* list = PageNode(kNodeFanList);
  gui::UiNode* b = list ? list->FirstChild : nullptr;
  for (int i = 0; b && i < index; ++i) b = b->NextSibling;
  gui::CControlBase* c = gui::NodeControl(b);
  return c ? c->GetView() : nullptr;
}

std::string board_log() { return boottest::LogText(emu::Machine::Current().log()); }

UINT8* VFan() { return engine::gVariableCache.entries[kVFanIndex].Data; }

// The last speed the log gives a channel ("fan-speed N target R rpm").
long LastTarget(const std::string& log, int channel) {
  const std::string key = "fan-speed " + std::to_string(channel) + " target ";
  size_t at = log.rfind(key);
  return at == std::string::npos ? -1 : std::atol(log.c_str() + at + key.size());
}

void WriteFrame(const std::string& name) {
  Passes(5);
  std::string error;
  EXPECT_TRUE(Consoles()->WriteFrame(dialogtest::Artifacts() + "/" + name + ".png", &error)) << error;
}

// Opens the page with F6 from the advanced frame.
void OpenWithF6() {
  ASSERT_NE(gui::CurrentFrame, nullptr) << "the advanced frame is up";
  gui::ShowPage(gui::CurrentFrame, nullptr);
  Passes(3);
  gui::OnFanPageKey();
  Passes(5);
  ASSERT_NE(gui::FanPageRoot(), nullptr);
  ASSERT_EQ(gui::CurrentPage, gui::FanPageRoot());
}

TEST(FanPageRun, PresetsAndADraggedCurveDriveTheFansAndAreSaved) {
  dialogtest::Options o;
  auto board = dialogtest::RunWithStep(o, [&] {
    // F6 elsewhere (the front page) does nothing.
    if (gui::PageHooks.FrontPage)
      if (gui::UiNode* front = gui::PageHooks.FrontPage()) {
        gui::ShowPage(front, nullptr);
        gui::OnFanPageKey();
        EXPECT_EQ(gui::CurrentPage, front);
      }
    OpenWithF6();
    WriteFrame("fan-page-1024");
    // The CPU fan first: no output-type row; its profile button focused.
    EXPECT_FALSE(Shown(kNodeTypeRow));
    EXPECT_FALSE(Shown(kNodeFanOff)) << "the CPU fan may not stop";
    ASSERT_NE(ChartControl(0), nullptr);
    EXPECT_EQ(ChartControl(0)->fanNumber, gui::kFanCpu);
    EXPECT_EQ(StateOf(kNodeUndo), 1u);
    EXPECT_EQ(StateOf(kNodeApply), 1u);
    EXPECT_EQ(StateOf(kNodeSilent), 0u);

    // Silent by pointer: "VFan" and the CPU fan's channel follow.
    Click(PageView(kNodeSilent));
    EXPECT_EQ(VFan()[1], gui::kFanSilent);
    EXPECT_NE(VFan()[0], 0) << "not full speed";
    EXPECT_EQ(ChartControl(0)->mode, gui::kFanSilent);
    const long silent = LastTarget(board_log(), 1);
    EXPECT_GT(silent, 0);

    // Full Speed (the fourth button, profile 4): control 0, the fan at its
    // top speed.
    Click(PageView(40980));
    EXPECT_EQ(VFan()[0], 0);
    EXPECT_EQ(VFan()[1], gui::kFanSilent) << "the profile byte stays";
    const long full = LastTarget(board_log(), 1);
    EXPECT_GT(full, silent);

    // Manual: the inner points show; dragging the middle one up enables
    // Undo and Apply; Apply programs and stores the curve.
    Click(PageView(kNodeManual));
    EXPECT_EQ(VFan()[1], gui::kFanManual);
    ASSERT_NE(Point(0, 2), nullptr);
    EXPECT_TRUE(Point(0, 2)->IsVisible());
    EXPECT_FALSE(Point(0, 0)->IsVisible());
    // Only the three inner points of the chart shown take the focus.
    auto pointState = [](int chart, int k) {
      return static_cast<gui::CControlBase*>(Point(chart, k)->GetOwner()->AsWidget())->GetState();
    };
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(pointState(0, k), k == 0 || k == 4 ? 1u : 0u) << k;
      EXPECT_EQ(pointState(1, k), 1u) << "the hidden chart's point " << k;
    }
    EXPECT_EQ(StateOf(kNodeApply), 1u) << "nothing moved yet";
    const UINT8 middleBefore = VFan()[9];
    const long manualBefore = LastTarget(board_log(), 1);
    // The upper point to the right (past the CPU's 45 degrees: the fan
    // slows), the middle one up.
    const int32_t x3 = Point(0, 3)->GetX(), y0 = Point(0, 2)->GetY();
    Drag(Point(0, 3), 200, 0);
    EXPECT_GT(Point(0, 3)->GetX(), x3) << "the upper point moved right";
    Drag(Point(0, 2), 0, -60);
    EXPECT_LT(Point(0, 2)->GetY(), y0) << "the point moved up";
    EXPECT_EQ(StateOf(kNodeApply), 0u);
    EXPECT_EQ(StateOf(kNodeUndo), 0u);
    EXPECT_EQ(VFan()[9], middleBefore) << "nothing applied before Apply";
    Click(PageView(kNodeApply));
    EXPECT_GT(VFan()[9], middleBefore) << "the middle duty percent";
    EXPECT_EQ(StateOf(kNodeApply), 1u);
    const long manualAfter = LastTarget(board_log(), 1);
    EXPECT_LT(manualAfter, manualBefore) << "the fan follows the curve";
    EXPECT_GT(VFan()[5], 10) << "the upper temperature";
    const UINT8 applied[3] = {VFan()[5], VFan()[7], VFan()[9]};
    WriteFrame("fan-page-manual-1024");

    // A move by keys, then Undo: the point goes back, nothing is applied.
    const int32_t y1 = Point(0, 2)->GetY();
    gui::GetApplication()->SetFocus(Point(0, 2));
    for (int i = 0; i < 5; ++i) ChartControl(0)->OnNotify(gui::kNotifyUp);
    Passes(3);
    EXPECT_LT(Point(0, 2)->GetY(), y1);
    EXPECT_EQ(StateOf(kNodeUndo), 0u);
    Click(PageView(kNodeUndo));
    EXPECT_EQ(Point(0, 2)->GetY(), y1);
    EXPECT_EQ(StateOf(kNodeUndo), 1u);
    EXPECT_EQ(VFan()[9], applied[2]);

    // The chassis fan: its output-type row shows, and "Fan off" (the DC
    // fan may stop) is dimmed outside Manual.
    Click(FanButton(1));
    EXPECT_TRUE(Shown(kNodeTypeRow));
    EXPECT_TRUE(ChartControl(1)->GetView()->IsVisible());
    EXPECT_FALSE(ChartControl(0)->GetView()->IsVisible());
    EXPECT_TRUE(Shown(kNodeFanOff));
    Click(PageView(kNodeStandard));
    EXPECT_EQ(VFan()[19], gui::kFanStandard);
    EXPECT_EQ(StateOf(kNodeFanOff), 1u);
    WriteFrame("fan-page-chassis-1024");
    // PWM (the switch's left half): a PWM fan may not stop; DC again, then
    // Manual with "Fan off" ticked and applied.
    Click(PageView(kNodeTypeSwitch), 1);
    EXPECT_EQ(VFan()[18], 3) << "PWM";
    EXPECT_EQ(ChartControl(1)->outputType, 0u);
    EXPECT_FALSE(Shown(kNodeFanOff));
    Click(PageView(kNodeTypeSwitch), 3);
    EXPECT_EQ(VFan()[18], 2) << "DC";
    EXPECT_TRUE(Shown(kNodeFanOff));
    Click(PageView(kNodeManual));
    EXPECT_EQ(StateOf(kNodeFanOff), 0u);
    Click(PageView(kNodeFanOff));
    EXPECT_EQ(StateOf(kNodeApply), 0u) << "the choice waits for Apply";
    EXPECT_EQ(VFan()[33], 0);
    Click(PageView(kNodeApply));
    EXPECT_EQ(VFan()[33], 1);
    EXPECT_EQ(VFan()[19], gui::kFanManual);

    // Saved with the other values.
    EXPECT_EQ(engine::SaveChangesNoPrompt(), EFI_SUCCESS);
    const emu::Variable* stored = emu::Machine::Current().nvram().Find(u"VFan", kSetupVariableGuid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->data[1], gui::kFanManual);
    EXPECT_EQ(stored->data[9], applied[2]);
    EXPECT_EQ(stored->data[19], gui::kFanManual);
    EXPECT_EQ(stored->data[33], 1) << "the chassis fan may stop";

    // Exit goes back to the advanced frame.
    Click(PageView(kNodeExit));
    EXPECT_EQ(gui::CurrentPage, gui::CurrentFrame);
  });
  board->ExpectNoFaults();
}

TEST(FanPageRun, OptimizeAllCalibratesTheFansAndTheRecordsTakeTheResult) {
  dialogtest::Options o;
  o.settings = [](boottest::BoardSettings& s) { s.deadline = 400 * emu::kUnitsPerSecond; };
  auto board = dialogtest::RunWithStep(o, [&] {
    OpenWithF6();
    const FanControlRecord* cpu = gui::ActiveFanRecord(gui::kFanCpu);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->Words[kFanRecordMinimumDuty], 51u) << "uncalibrated PWM floor";
    Click(PageView(kNodeOptimizeAll));
    EXPECT_NE(board_log().find("fan-calibration start"), std::string::npos);
    EXPECT_EQ(gui::CurrentPage, gui::FanPageRoot()) << "the page stays";
    // The platform's calibration takes its time on the virtual clock.
    for (int i = 0; i < 200 && board_log().find("fan-calibration done") == std::string::npos; ++i)
      fw::gBootServices->Stall(1000 * 1000);
    const std::string log = board_log();
    const size_t done = log.find("fan-calibration done ");
    ASSERT_NE(done, std::string::npos) << log;
    const int cpuPercent = std::atoi(log.c_str() + done + 21);
    EXPECT_GT(cpuPercent, 0);
    ASSERT_NE(emu::Machine::Current().nvram().Find(u"FanCalibrateData", kFanCalibrateDataGuid), nullptr);
    // Opened again, the page's records have the measured floor.
    gui::ShowPage(gui::CurrentFrame, nullptr);
    gui::OnFanPageKey();
    Passes(5);
    cpu = gui::ActiveFanRecord(gui::kFanCpu);
    EXPECT_EQ(cpu->Words[kFanRecordMinimumDuty], gui::FanDutyOfPercent(cpuPercent));
    // The chart's Manual floor follows (its lowest point at that duty).
    gui::CFanCurveContainer* chart = ChartControl(0);
    ASSERT_NE(chart, nullptr);
    INT32 points[10];
    chart->GetPoints(points);
    gui::ConvertChartToCurve(points);
    EXPECT_EQ(UINT32(points[5]), gui::FanDutyOfPercent(gui::FanPercentOfDuty(gui::FanDutyOfPercent(cpuPercent))));
  });
  board->ExpectNoFaults();
}

TEST(FanPageRun, TheWholePageFitsAt1920x1080) {
  dialogtest::Options o;
  o.modes = {{800, 600}, {1920, 1080}};
  auto board = dialogtest::RunWithStep(o, [&] {
    // F6 and Escape at the keyboard: the page opens over the advanced
    // frame and leaves for it again.
    ASSERT_NE(gui::CurrentFrame, nullptr);
    gui::ShowPage(gui::CurrentFrame, nullptr);
    Press("F6");
    ASSERT_NE(gui::FanPageRoot(), nullptr);
    ASSERT_EQ(gui::CurrentPage, gui::FanPageRoot());
    Press("ESC");
    EXPECT_EQ(gui::CurrentPage, gui::CurrentFrame);
    Press("F6");
    ASSERT_EQ(gui::CurrentPage, gui::FanPageRoot());
    EXPECT_NEAR(gui::LayoutScaleX, 1.875f, 1e-4);
    // The Manual curve's points where their degrees and duties say.
    Click(PageView(kNodeManual));
    gui::CFanCurveContainer* chart = ChartControl(0);
    ASSERT_NE(chart, nullptr);
    const FanControlRecord* cpu = gui::ActiveFanRecord(gui::kFanCpu);
    INT32 points[10];
    chart->GetPoints(points);
    gui::ConvertChartToCurve(points);
    EXPECT_EQ(UINT32(points[2]), cpu->Words[kFanRecordManual + 2]);
    EXPECT_EQ(StateOf(kNodeApply), 1u) << "an opened page has nothing to apply";
    for (UINT32 id : {kNodeExit, kNodeApply, kNodeOptimizeAll}) {
      gui::CView* v = PageView(id);
      ASSERT_NE(v, nullptr);
      EXPECT_LE(v->GetAbsX() + v->GetWidth(), 1920) << id;
      EXPECT_LE(v->GetAbsY() + v->GetHeight(), 1080) << id;
    }
    WriteFrame("fan-page-1920");
  });
  board->ExpectNoFaults();
}

}  // namespace
