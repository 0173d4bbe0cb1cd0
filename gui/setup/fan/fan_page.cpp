#include "gui/setup/fan/fan_page.h"

#include <initializer_list>

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/strings.h"
#include "gui/framework/containers/curve_points_layout.h"
#include "gui/framework/containers/fan_curve_container.h"
#include "gui/framework/controls/check_box_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/text/tooltip.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/setup/fan/fan_control.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/property_list.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/fan_page.h"
#include "screens/fan_page_button.h"
#include "screens/fan_page_chart.h"

namespace gui {

// The page's table handlers (the tables name them).
namespace screens {
void OnFanPageExit();
void OnApplyButton();
}  // namespace screens

namespace {

// Node ids of the page's table.
enum : UINT32 {
  kNodeRoot = 40960,
  kNodeChartGround = 40963,
  kNodeChartGroundDim = 40964,
  kNodeOptimizeAll = 40967,
  kNodeFanList = 40966,
  kNodeTypeRow = 40971,
  kNodeTypeSwitch = 40972,
  kNodeChartArea = 40973,
  kNodeStandard = 40977,
  kNodeSilent = 40978,
  kNodeTurbo = 40979,
  kNodeFullSpeed = 40980,
  kNodeManual = 40981,
  kNodeFanOff = 40982,
  kNodeFanOffLabel = 40983,
  kNodeUndo = 40985,
  kNodeApply = 40986,
  kNodeExit = 40988,
  kNodeFanButton = 40992,
  kNodeChart = 40993,
  kNodeChartFanName = 40999,
  kNodeFirstPoint = 40994,
  kNodeLastPoint = 40998,
};

// Command codes (GUI items).
enum : UINT32 {
  kCommandFanPageRoot = 0x1001B,
  kCommandStaticText = 0x10013,
  kCommandButton = 0x10015,
  kCommandFanButton = 0x10027,
  kCommandFanChart = 0x10038,
  // The curve points: focusable, so that the arrow keys move a focused
  // point (the chart does that), and with no handler of their own.
  kCommandCurvePoint = 0x10037,
  kCommandOutputType = 0x41003,
};

// The fans of the page: fan number, name string, index.
struct FanPageFan {
  UINT32 Fan;
  UINT16 NameId;
  UINT16 Reserved;
  UINT32 Index;
};
constexpr UINTN kFanPageFanCount = 2;
constexpr FanPageFan kFanPageFans[kFanPageFanCount] = {{kFanCpu, 267, 0, 0}, {kFanChassis, 268, 0, 1}};

// The profile buttons by profile (0 Standard, 1 Silent, 2 Turbo, 3
// Manual, 4 Full Speed) and the profile of each button's node.
constexpr UINT32 kProfileButtonNode[5] = {kNodeStandard, kNodeSilent, kNodeTurbo, kNodeManual, kNodeFullSpeed};

// A fan button's and a chart's parameter: the fan's name string (the
// button's text), its index and number, and the item's handler where every
// GUI item keeps it.
struct FanItemParameter {
  UINT16 NameId;
  UINT8 Index;
  UINT8 Reserved;
  UINT32 Fan;
  ScreenNodeHandler Handler;
};
static_assert(kOverlaysItemParameter<FanItemParameter>, "fan item layout");

// A profile button's parameter: its text and the profile it picks.
struct ProfileItemParameter {
  UINT16 StringId;
  UINT8 Profile;
  UINT8 Reserved[5];
  ScreenNodeHandler Handler;
};
static_assert(kOverlaysItemParameter<ProfileItemParameter>, "profile item layout");

constexpr INT32 kChartWidth = 495, kChartHeight = 246;
constexpr UINT32 kTooltipWidth = 115, kTooltipHeight = 25, kTooltipRoomX = 115, kTooltipRoomY = 57, kTooltipBelow = 32;
constexpr UINT16 kTooltipString = 522;

struct FanPageState {
  UiNode* root;
  UiNode* chart;  // the current chart
  // The page shown before the fan page and its action then (Exit goes
  // back there).
  UiNode* previous;
  ActionRecord* previousAction;
  // The chart records property 361 points at while the charts take them.
  FanControlRecord chartData[kFanPageFanCount];
  // Undo and Apply as the chart's changes leave them (dimming the page
  // for the fan list does not forget it).
  UINT8 undoApplyEnabled;
  // The chart's controls wait, dimmed, while the fan list has the focus.
  UINT8 dimmed;
  CHAR16* tooltipText;
};
FanPageState gPage;
FanCurvesChangedHook gCurvesChanged;

void SyncPointStates();

INT32 Clamp(INT64 v, INT64 lo, INT64 hi) { return INT32(v < lo ? lo : v > hi ? hi : v); }
// Half up, for the non-negative values of the chart.
INT32 RoundHalfUp(float v) { return INT32(v + 0.5f); }

UiNode* Node(UINT32 id) { return gPage.root ? FindNodeById(gPage.root, id) : nullptr; }
CControlBase* Control(UINT32 id) { return NodeControl(Node(id)); }
CView* ViewOf(CControlBase* c) { return c ? c->GetView() : nullptr; }
CView* NodeViewOf(UINT32 id) { return ViewOf(Control(id)); }

CFanCurveContainer* ChartOf(UiNode* chart) {
  CControlBase* c = NodeControl(chart);
  return c && c->IsClass(kFanCurveClass) ? static_cast<CFanCurveContainer*>(c) : nullptr;
}
CFanCurveContainer* CurrentChart() { return ChartOf(gPage.chart); }
const FanItemParameter* FanOf(const UiNode* n) {
  return n && n->Action ? static_cast<const FanItemParameter*>(n->Action->Parameter) : nullptr;
}

void Redraw(CView* v) {
  if (!v) return;
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(v);
  v->Invalidate();
}
void RedrawChart() { Redraw(ViewOf(CurrentChart())); }

// A control's look and pointer input: state 1 dims it and takes no input,
// state 0 gives both back.
void SetDimmed(UINT32 id, bool dim) {
  CControlBase* c = Control(id);
  if (!c) return;
  c->SetState(dim ? 1 : 0);
  c->RegisterFocusable();
  c->UpdateAppearance();
  Redraw(c->GetView());
}

void SetShown(UINT32 id, bool shown) {
  if (CView* v = NodeViewOf(id)) {
    v->SetVisible(shown);
    Redraw(v);
  }
}

// The chart's record (its copy in the container) with the words the page
// reads.
UINT32 ChartWord(const CFanCurveContainer* chart, UINTN word) {
  return chart ? fw::LoadUnaligned<UINT32>(chart->record + 4 * word) : 0;
}
bool ChartFanMayStop(const CFanCurveContainer* chart) {
  return chart && (ChartWord(chart, kFanRecordFlags) & 0xFF) != 0;
}

// Makes a record the chart's data, as applying property 361 does.
void SetChartData(CFanCurveContainer* chart, const FanControlRecord& data) {
  if (!chart) return;
  fw::MemCopy(chart->record, &data, kFanChartRecordSize);
  chart->bottomStart = chart->record[13] != 0;
  chart->outputType = data.Words[kFanRecordOutputType];
  chart->fanNumber = data.Words[kFanRecordFanNumber];
}

// The chart data of a fan: a copy of its active record with the Manual
// block raised to the base and the minimum duty (the floor the controller
// keeps), its top at 255, converted to chart pixels.
bool MakeChartData(UINT32 fan, FanControlRecord* out) {
  const FanControlRecord* active = ActiveFanRecord(fan);
  if (!active) return false;
  *out = *active;
  UINT32* m = out->Words + kFanRecordManual;
  for (UINTN i = 0; i < 5; ++i)
    if (m[i] < out->Words[kFanRecordBaseSource]) m[i] = out->Words[kFanRecordBaseSource];
  for (UINTN i = 5; i < 10; ++i)
    if (m[i] < out->Words[kFanRecordMinimumDuty]) m[i] = out->Words[kFanRecordMinimumDuty];
  m[9] = 255;
  ConvertRecordToChart(out);
  return true;
}

// The chart's five points (screen pixels) at its data's Manual block; the
// positions become the undo copy. The layout's order rules do not run:
// the block is a curve in order already.
void PlaceChartPoints(CFanCurveContainer* chart) {
  if (!chart || !chart->layout || !chart->layout->HasCurve()) return;
  const UINT8 wasActive = chart->layout->active;
  const UINT32 wasMode = chart->mode;
  chart->layout->active = 0;
  for (UINT32 i = 0; i < kCurvePointCount; ++i) {
    CView* p = chart->layout->Point(i);
    p->SetX(ScaleSigned(INT32(ChartWord(chart, kFanRecordManual + i)), LayoutScaleX));
    p->SetY(ScaleSigned(INT32(ChartWord(chart, kFanRecordManual + 5 + i)), LayoutScaleY));
  }
  GetEventPump()->DispatchPending();
  chart->layout->active = wasActive;
  // SavePoints clears the modified flag in Manual only: the points now are
  // the chart data's, whatever the profile.
  chart->mode = kFanModeManual;
  chart->SavePoints();
  chart->mode = wasMode;
  chart->modified = 0;
}

// The chart's points and its data's Manual block, each back in degrees
// and duties.
bool ManualPointsChanged() {
  CFanCurveContainer* chart = CurrentChart();
  if (!chart) return false;
  INT32 now[10], saved[10];
  chart->GetPoints(now);
  for (UINT32 i = 0; i < 5; ++i) {
    saved[i] = ScaleSigned(INT32(ChartWord(chart, kFanRecordManual + i)), LayoutScaleX);
    saved[5 + i] = ScaleSigned(INT32(ChartWord(chart, kFanRecordManual + 5 + i)), LayoutScaleY);
  }
  ConvertChartToCurve(now);
  ConvertChartToCurve(saved);
  for (UINT32 i = 0; i < 10; ++i)
    if (now[i] != saved[i]) return true;
  return false;
}

void SetUndoApplyDisabled(bool disabled) {
  gPage.undoApplyEnabled = disabled ? 0 : 1;
  SetDimmed(kNodeUndo, disabled);
  SetDimmed(kNodeApply, disabled);
}

void SetChartBackground(bool active) {
  SetShown(kNodeChartGround, active);
  SetShown(kNodeChartGroundDim, !active);
}

void FocusProfileButton(UINT32 profile) {
  if (profile > kFanFullSpeed) return;
  CView* v = NodeViewOf(kProfileButtonNode[profile]);
  CApplication* app = GetApplication();
  if (v && app) app->SetFocus(v);
}

void ShowFanTypeSwitch(bool show) {
  SetShown(kNodeTypeRow, show);
  SetShown(kNodeTypeSwitch, show);
}

// The output-type switch shows the chart's type (on: PWM), or goes for a
// fan whose type cannot be switched.
void ShowChartOutputType(const CFanCurveContainer* chart) {
  if (!chart || chart->outputType == 2) {
    ShowFanTypeSwitch(false);
    return;
  }
  ShowFanTypeSwitch(true);
  UiNode* n = Node(kNodeTypeSwitch);
  if (!n || !n->Action || !n->Action->Parameter) return;
  static_cast<GuiItemParameter*>(n->Action->Parameter)->StringId = chart->outputType == 0 ? 1 : 0;
  RefreshNodeValueText(n);
  if (CControlBase* c = NodeControl(n)) Redraw(c->GetView());
}

void UpdateFanOffControls(bool capable, UINT32 profile) {
  if (!capable) {
    SetShown(kNodeFanOff, false);
    SetShown(kNodeFanOffLabel, false);
    return;
  }
  SetShown(kNodeFanOff, true);
  SetShown(kNodeFanOffLabel, true);
  SetDimmed(kNodeFanOff, profile != kFanManual);
  SetDimmed(kNodeFanOffLabel, profile != kFanManual);
}

void ShowFanOffChoice(const CFanCurveContainer* chart) {
  auto* box = static_cast<CCheckBoxControl*>(Control(kNodeFanOff));
  if (!box || !box->IsClass(NodeClassName(kNodeCheckBox)) || !chart) return;
  box->ticked = chart->bottomStart;
  box->UpdateAppearance();
  Redraw(box->GetView());
}

void HideFanCharts() {
  UiNode* area = Node(kNodeChartArea);
  for (UiNode* c = area ? area->FirstChild : nullptr; c; c = c->NextSibling)
    if (CView* v = ViewOf(NodeControl(c))) v->SetVisible(false);
}

UiNode* FindFanChart(UINT16 nameId) {
  UiNode* area = Node(kNodeChartArea);
  for (UiNode* c = area ? area->FirstChild : nullptr; c; c = c->NextSibling)
    if (const FanItemParameter* f = FanOf(c); f && f->NameId == nameId) return c;
  return nullptr;
}

void MakeChartCurrent(UiNode* chart) {
  HideFanCharts();
  gPage.chart = chart;
  if (CView* v = ViewOf(CurrentChart())) {
    v->SetVisible(true);
    v->BringToFront();
    Redraw(v);
  }
  SyncPointStates();
  // The chart's fan by name above it.
  const FanItemParameter* fan = FanOf(chart);
  UiNode* name = Node(kNodeChartFanName);
  if (fan && name && name->Action && name->Action->Parameter) {
    static_cast<GuiItemParameter*>(name->Action->Parameter)->StringId = fan->NameId;
    RefreshNodeValueText(name);
    Redraw(ViewOf(NodeControl(name)));
  }
}

// The curve points take the pointer and the focus only where the user
// can move them: the inner three of the current chart in Manual, while
// the page is not dimmed for the fan list. The others (the hidden ends,
// the hidden charts' points, the preset curves') stay out of the focus
// order.
void SyncPointStates() {
  UiNode* area = Node(kNodeChartArea);
  for (UiNode* c = area ? area->FirstChild : nullptr; c; c = c->NextSibling) {
    CFanCurveContainer* chart = ChartOf(c);
    if (!chart || !chart->layout) continue;
    const bool editable = c == gPage.chart && chart->mode == kFanModeManual && !gPage.dimmed;
    for (UINT32 i = 0; i < chart->layout->Count(); ++i) {
      CView* p = chart->layout->Point(i);
      CElement* owner = p ? p->GetOwner() : nullptr;
      CWidget* w = owner ? owner->AsWidget() : nullptr;
      if (!w || !w->IsClass(NodeClassName(kNodeButton))) continue;
      auto* b = static_cast<CControlBase*>(w);
      const bool inner = i > 0 && i + 1 < chart->layout->Count();
      b->SetState(editable && inner ? 0 : 1);
      b->RegisterFocusable();
      b->UpdateAppearance();
      // The state's view flags leave a point's visibility to the chart.
      p->SetVisible(chart->mode == kFanModeManual && inner);
    }
  }
}

void SetFanControlsDimmed(bool dim) {
  SetChartBackground(!dim);
  gPage.dimmed = dim ? 1 : 0;
  CFanCurveContainer* chart = CurrentChart();
  SyncPointStates();
  SetDimmed(kNodeTypeSwitch, dim);
  for (UINT32 id : kProfileButtonNode) SetDimmed(id, dim);
  // Undo and Apply come back as the chart's changes left them.
  SetDimmed(kNodeUndo, dim || !gPage.undoApplyEnabled);
  SetDimmed(kNodeApply, dim || !gPage.undoApplyEnabled);
  if (ChartFanMayStop(chart)) {
    const bool off = dim || !chart || chart->mode != kFanModeManual;
    SetDimmed(kNodeFanOff, off);
    SetDimmed(kNodeFanOffLabel, off);
  }
  RedrawChart();
}

void NotifyCurvesChanged() {
  if (gCurvesChanged) gCurvesChanged();
}

// The chart's points as the fan's curve, applied to the fan (controller
// and "VFan"). In Manual the points then show what the fan runs: the
// services hold a curve to the controller's ranges (the cap, the minimum
// duty) and the chart follows.
void ApplyFanPageCurve() {
  CFanCurveContainer* chart = CurrentChart();
  if (!chart) return;
  INT32 points[10];
  chart->GetPoints(points);
  RedrawChart();
  ConvertChartToCurve(points);
  UINT32 curve[10];
  for (UINTN i = 0; i < 10; ++i) curve[i] = UINT32(points[i]);
  const EFI_STATUS status =
      ApplyFanSetting(chart->fanNumber, chart->mode, curve, chart->outputType, chart->bottomStart);
  if (!EFI_ERROR(status) && chart->mode == kFanModeManual) {
    FanControlRecord data;
    if (MakeChartData(chart->fanNumber, &data)) {
      SetChartData(chart, data);
      PlaceChartPoints(chart);
    }
  }
  NotifyCurvesChanged();
}

UiNode* BuildItemTree(const ScreenTable& table, NodeCommandFn command) { return BuildNodeTree(table, command); }

UINT32 FanPageCommand(UINT32 id) {
  switch (id) {
    case kNodeRoot: return kCommandFanPageRoot;
    case kNodeOptimizeAll:
    case kNodeFanOff:
    case kNodeUndo:
    case kNodeApply:
    case kNodeExit:
    case kNodeStandard:
    case kNodeSilent:
    case kNodeTurbo:
    case kNodeFullSpeed:
    case kNodeManual: return kCommandButton;
    case kNodeTypeSwitch: return kCommandOutputType;
    case kNodeFanButton: return kCommandFanButton;
    case kNodeChart: return kCommandFanChart;
    default:
      if (id >= kNodeFirstPoint && id <= kNodeLastPoint) return kCommandCurvePoint;
      return 0;
  }
}

// Texts without a handler are static texts.
void MarkStaticTexts(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->Action && n->Action->Command == 0 && !n->HasHandler && n->Action->Parameter &&
        static_cast<GuiItemParameter*>(n->Action->Parameter)->StringId)
      n->Action->Command = kCommandStaticText;
}

void SetFanParameter(UiNode* n, const FanPageFan& fan) {
  if (!n || !n->Action || !n->Action->Parameter) return;
  auto* p = static_cast<FanItemParameter*>(n->Action->Parameter);
  p->NameId = fan.NameId;
  p->Index = UINT8(fan.Index);
  p->Fan = fan.Fan;
}

// The chart of a fan under the chart area: the container with the fan's
// chart data (property 361) and its five points at the Manual block.
void AddFanChart(const FanPageFan& fan, UiNode* parent) {
  FanControlRecord& data = gPage.chartData[fan.Index];
  if (!MakeChartData(fan.Fan, &data)) return;
  UiNode* chart = BuildItemTree(screens::kFanPageChartScreen, &FanPageCommand);
  if (!chart) return;
  SetFanParameter(chart, fan);
  const UINT64 record = UINT64(reinterpret_cast<UINTN>(&data));
  AppendPropertyEntry(&chart->PropertyList, kPropFanCurveRecord, sizeof record, &record);
  UINT32 k = 0;
  for (UiNode* p = chart->FirstChild; p && k < kCurvePointCount; p = p->NextSibling, ++k) {
    const INT32 x = ScaleSigned(INT32(data.Words[kFanRecordManual + k]), LayoutScaleX);
    const INT32 y = ScaleSigned(INT32(data.Words[kFanRecordManual + 5 + k]), LayoutScaleY);
    AppendPropertyEntry(&p->PropertyList, kPropX, sizeof x, &x);
    AppendPropertyEntry(&p->PropertyList, kPropY, sizeof y, &y);
  }
  AppendChildNode(parent, chart);
}

UiNode* BuildFanPage() {
  UiNode* root = BuildNodeTree(screens::kFanPageScreen, &FanPageCommand);
  if (!root) return nullptr;
  MarkStaticTexts(root);
  for (UINT32 profile = 0; profile <= kFanFullSpeed; ++profile)
    if (UiNode* n = FindNodeById(root, kProfileButtonNode[profile]); n && n->Action && n->Action->Parameter)
      static_cast<ProfileItemParameter*>(n->Action->Parameter)->Profile = UINT8(profile);
  UiNode* list = FindNodeById(root, kNodeFanList);
  UiNode* area = FindNodeById(root, kNodeChartArea);
  for (const FanPageFan& fan : kFanPageFans) {
    UiNode* button = BuildItemTree(screens::kFanPageButtonScreen, &FanPageCommand);
    if (!button) continue;
    SetFanParameter(button, fan);
    AppendChildNode(list, button);
  }
  for (const FanPageFan& fan : kFanPageFans) AddFanChart(fan, area);
  return root;
}

void DropPage() {
  if (!gPage.root) return;
  if (CApplication* app = GetApplication()) {
    app->ClearFocusables();
    app->ResetPointerHover();
  }
  if (CurrentPage == gPage.root) ForgetShownPages();
  ReleaseNodeTree(gPage.root);
  gPage.root = nullptr;
  gPage.chart = nullptr;
}

const UINT16* EventValue() { return static_cast<const UINT16*>(CurrentActivation().value); }

// The tooltip of the fan buttons that open the page.
void ShowOpenTooltip(bool show) {
  CWindowManager* wm = GetWindowManager();
  CView* tip = wm ? wm->TooltipView() : nullptr;
  if (!tip) return;
  if (!show) {
    tip->SendToBack();
    tip->Invalidate();
    return;
  }
  CView* pointer = wm->PointerView();
  const INT32 x = pointer ? pointer->GetAbsX() : 0, y = pointer ? pointer->GetAbsY() : 0;
  if (pointer && UINT32(x) + kTooltipRoomX < ScreenWidth && UINT32(y) + kTooltipRoomY < ScreenHeight) {
    if (!gPage.tooltipText) gPage.tooltipText = engine::GetEngineHiiString(engine::OwnStrings(), kTooltipString);
    tip->SetX(x);
    tip->SetY(y + INT32(kTooltipBelow));
    tip->SetWidth(INT32(kTooltipWidth));
    tip->SetHeight(INT32(kTooltipHeight));
    tip->SetVisible(true);
    CElement* owner = tip->GetOwner();
    if (owner && owner->IsClass(kTooltipClass) && gPage.tooltipText)
      static_cast<CTooltip*>(owner)->SetText(gPage.tooltipText);
  }
  tip->BringToFront();
}

// Every chart from its fan's active record: profile, fan-off choice,
// output type, data and points.
void ResetChartsFromRecords() {
  UiNode* area = Node(kNodeChartArea);
  for (UiNode* c = area ? area->FirstChild : nullptr; c; c = c->NextSibling) {
    CFanCurveContainer* chart = ChartOf(c);
    const FanItemParameter* fan = FanOf(c);
    FanControlRecord data;
    if (!chart || !fan || !MakeChartData(fan->Fan, &data)) continue;
    SetChartData(chart, data);
    chart->SetMode(data.Words[kFanRecordProfile]);
    PlaceChartPoints(chart);
    SyncPointStates();
    Redraw(chart->GetView());
  }
}

// The controls that follow the current chart: its profile's button, the
// output-type switch, the fan-off choice.
void ShowCurrentChartControls() {
  CFanCurveContainer* chart = CurrentChart();
  if (!chart) return;
  FocusProfileButton(chart->mode);
  ShowChartOutputType(chart);
  ShowFanOffChoice(chart);
  UpdateFanOffControls(ChartFanMayStop(chart), chart->mode);
}

}  // namespace

void SetFanCurvesChangedHook(FanCurvesChangedHook hook) { gCurvesChanged = hook; }

UiNode* FanPageRoot() { return gPage.root; }

void ReleaseFanPage() {
  DropPage();
  fw::PoolFree(gPage.tooltipText);
  gPage.tooltipText = nullptr;
  gPage.previous = nullptr;
  gPage.previousAction = nullptr;
}

void ConvertCurveToChart(INT32 values[10], INT32 width, INT32 height) {
  if (!values) return;
  for (UINTN i = 0; i < 5; ++i) {
    const INT32 t = Clamp(values[i], 0, 100);
    const INT32 p = RoundHalfUp(float(Clamp(values[5 + i], 0, 255)) * 100.0f / 255.0f);
    values[i] = RoundHalfUp(float(width) * float(t) / 100.0f);
    values[5 + i] = RoundHalfUp(float(height) - float(p) * float(height) / 100.0f);
  }
}

void ConvertChartToCurve(INT32 values[10]) {
  if (!values) return;
  for (UINTN i = 0; i < 5; ++i) {
    values[i] = Clamp(CurveTemperature(values[i] < 0 ? 0 : values[i]), 0, 100);
    values[5 + i] = INT32(FanDutyOfPercent(Clamp(CurveDuty(values[5 + i]), 0, 100)));
  }
}

void ConvertRecordToChart(FanControlRecord* record) {
  if (!record) return;
  for (UINTN block :
       {kFanRecordStandard, kFanRecordSilent, kFanRecordTurbo, kFanRecordFullSpeedSet, kFanRecordManual}) {
    INT32 v[10];
    for (UINTN i = 0; i < 10; ++i) v[i] = INT32(record->Words[block + i]);
    ConvertCurveToChart(v, kChartWidth, kChartHeight);
    for (UINTN i = 0; i < 10; ++i) record->Words[block + i] = UINT32(v[i]);
  }
}

void OpenFanPage() {
  if (const UINT16* value = EventValue()) {
    ShowOpenTooltip(*value == 0);
    return;
  }
  if (CurrentPage && CurrentPage != gPage.root) {
    gPage.previous = CurrentPage;
    gPage.previousAction = CurrentPageAction;
  }
  DropPage();
  LoadFanControlRecords();
  gPage.root = BuildFanPage();
  if (!gPage.root) return;
  UiNode* list = Node(kNodeFanList);
  UiNode* first = list ? list->FirstChild : nullptr;
  ShowPage(gPage.root, first ? first->Action : nullptr);
  UiNode* area = Node(kNodeChartArea);
  MakeChartCurrent(area ? area->FirstChild : nullptr);
  for (UiNode* c = area ? area->FirstChild : nullptr; c; c = c->NextSibling)
    if (CFanCurveContainer* chart = ChartOf(c)) chart->SetMode(ChartWord(chart, kFanRecordProfile));
  SyncPointStates();
  // Focusing the first fan button dimmed the chart's controls; the focus
  // goes on to the profile button, which needs them back.
  gPage.undoApplyEnabled = 0;
  SetFanControlsDimmed(false);
  ShowCurrentChartControls();
  SetUndoApplyDisabled(true);
  SetChartBackground(true);
}

namespace screens {

// Escape on the page leaves it as Exit does.
void OnFanPageRoot() {
  if (CurrentActivation().event == kEventDismiss) OnFanPageExit();
}

void OnFanButton() {
  const ActivatedEvent& e = CurrentActivation();
  if (const UINT16* value = EventValue()) {
    // The fan list has the focus (1): the chart's controls wait, dimmed.
    SetFanControlsDimmed(*value == 1);
    return;
  }
  UiNode* button = FindNodeByAction(e.action, gPage.root);
  const FanItemParameter* fan = FanOf(button);
  UiNode* chart = fan ? FindFanChart(fan->NameId) : nullptr;
  if (!chart) return;
  MakeChartCurrent(chart);
  // The chart's controls take the focus: they cannot while dimmed.
  SetFanControlsDimmed(false);
  ShowCurrentChartControls();
  CFanCurveContainer* c = CurrentChart();
  SetUndoApplyDisabled(!(c && c->mode == kFanModeManual && c->modified));
}

void OnFanTypeSwitch() {
  CFanCurveContainer* chart = CurrentChart();
  UiNode* n = Node(kNodeTypeSwitch);
  if (!chart || !n || !n->Action || !n->Action->Parameter) return;
  const UINT32 type = (static_cast<GuiItemParameter*>(n->Action->Parameter)->StringId & 0xFF) ? 0 : 1;
  if (type == 0) chart->bottomStart = 0;
  SelectFanRecord(chart->fanNumber, type);
  // The type's own record (the DC one with its stored fan-off choice).
  FanControlRecord data;
  if (MakeChartData(chart->fanNumber, &data)) {
    data.Words[kFanRecordOutputType] = type;
    SetChartData(chart, data);
  }
  if (type == 0) chart->bottomStart = 0;
  chart->outputType = type;
  PlaceChartPoints(chart);
  ShowChartOutputType(chart);
  ShowFanOffChoice(chart);
  RedrawChart();
  UpdateFanOffControls(ChartFanMayStop(chart), chart->mode);
  OnApplyButton();
}

void OnProfileButton() {
  const ActivatedEvent& e = CurrentActivation();
  CFanCurveContainer* chart = CurrentChart();
  if (!chart || !e.action || !e.action->Parameter) return;
  const UINT32 profile = static_cast<const ProfileItemParameter*>(e.action->Parameter)->Profile;
  if (profile > kFanFullSpeed) return;
  if (profile == kFanManual) {
    // The fan's stored Manual curve, on the points.
    // (A fan whose type cannot be switched keeps its record.)
    SelectFanRecord(chart->fanNumber, chart->outputType);
    FanControlRecord data;
    if (MakeChartData(chart->fanNumber, &data)) {
      data.Words[kFanRecordOutputType] = chart->outputType;
      const UINT8 fanOff = chart->bottomStart;
      SetChartData(chart, data);
      chart->bottomStart = fanOff;
      PlaceChartPoints(chart);
    }
  }
  chart->SetMode(profile);
  SyncPointStates();
  RedrawChart();
  ShowFanOffChoice(chart);
  UpdateFanOffControls(ChartFanMayStop(chart), profile);
  SetUndoApplyDisabled(!(profile == kFanManual && chart->modified && ManualPointsChanged()));
  ApplyFanPageCurve();
}

void OnFanOffToggle() {
  CFanCurveContainer* chart = CurrentChart();
  auto* box = static_cast<CCheckBoxControl*>(Control(kNodeFanOff));
  if (!chart || !box || !box->IsClass(NodeClassName(kNodeCheckBox))) return;
  box->ticked = box->ticked ? 0 : 1;
  box->UpdateAppearance();
  Redraw(box->GetView());
  chart->bottomStart = box->ticked;
  chart->modified = 1;
  SetUndoApplyDisabled(false);
  RedrawChart();
}

void OnUndoButton() {
  CFanCurveContainer* chart = CurrentChart();
  if (!chart) return;
  if (chart->mode == kFanModeManual) {
    chart->RestorePoints();
    // The fan-off choice goes back to the applied one too.
    chart->bottomStart = chart->record[13] != 0;
    ShowFanOffChoice(chart);
  }
  RedrawChart();
  FocusProfileButton(chart->mode);
  SetUndoApplyDisabled(true);
  RedrawChart();
}

void OnApplyButton() {
  CFanCurveContainer* chart = CurrentChart();
  if (!chart) return;
  if (chart->mode == kFanModeManual) chart->SavePoints();
  ApplyFanPageCurve();
  FocusProfileButton(chart->mode);
  SetUndoApplyDisabled(true);
  RedrawChart();
}

void OnFanCurveChanged() { SetUndoApplyDisabled(!ManualPointsChanged()); }

void OnOptimizeAll() {
  RequestFanRecalibration();
  LoadFanControlRecords();
  NotifyCurvesChanged();
  if (gPage.root) ShowPage(gPage.root, nullptr);
  ResetChartsFromRecords();
  ShowCurrentChartControls();
  SetUndoApplyDisabled(true);
}

void OnFanPageExit() {
  UiNode* back = gPage.previous ? gPage.previous : CurrentFrame;
  if (!back) return;
  PageTextsStale = 1;
  ShowPage(back, back == gPage.previous ? gPage.previousAction : FrameFocusAction);
}

}  // namespace screens
}  // namespace gui
