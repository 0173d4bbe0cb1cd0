// The fan page ("V-Fan Control"): the user picks a fan, its output type
// (PWM or DC), a profile (Standard, Silent, Turbo, Full Speed, Manual),
// drags the points of a Manual curve on the fan's chart (or moves a
// focused point with the arrow keys), lets the chassis fan stop, applies
// or undoes, and asks the platform to recalibrate the fans ("Optimize
// All"). Every applied choice goes to the fan controller at once and into
// the working copy of "VFan" (fan_control.h); it is saved with the other
// setup values.
//
// The page is opened by the KY page's fan button, the advanced frame's fan
// button and F6. It is built anew on every opening and keeps its nodes
// until the next one (or the end of the graphical setup run). Everything
// here belongs to the GUI's single thread.
//
// Chart units: a chart is 495 x 246 pixels at 1024 x 768 (100 degrees
// across, 100 % of duty up), scaled by the layout factors on the screen.
#pragma once

#include "uefi/fwsetup/fan_control.h"
#include "uefi/uefi.h"

namespace gui {

struct UiNode;

// The handler of the fan buttons (KY page, advanced frame) and of F6: on
// activation the page is (re)built from fresh fan records and shown with
// the first fan's chart; pointer entered/left (a button's hover) shows and
// hides the button's tooltip. Reads its event through CurrentActivation()
// (gui/setup/tree/ui_tree.h).
void OpenFanPage();

// Whoever shows a copy of the fan curves elsewhere (the KY page's curve
// graph) registers here to be told when the page changed the fan records
// (an apply, a profile, an output type or a recalibration). Null: nobody.
using FanCurvesChangedHook = void (*)();
void SetFanCurvesChangedHook(FanCurvesChangedHook hook);

// The page's root while it exists (null before the first opening), for
// the callers that ask whether the fan page is on the screen.
UiNode* FanPageRoot();
// At the end of a graphical setup run, while its views still exist: the
// page's tree is freed and forgotten.
void ReleaseFanPage();

// Chart conversions, rounded half up. ConvertCurveToChart: values 0-4
// temperatures (degrees) and 5-9 duties (0-255) into x and y pixels of a
// width x height chart. ConvertChartToCurve: five x and five y positions
// of a 495 x 246 chart (times the layout factors) back into temperatures
// and duties. ConvertRecordToChart: the five curve blocks of a record
// (words 4, 14, 24, 34, 44) into a 495 x 246 chart. Out-of-range inputs
// are clamped to the chart, 0-100 degrees and duties 0-255.
void ConvertCurveToChart(INT32 values[10], INT32 width, INT32 height);
void ConvertChartToCurve(INT32 values[10]);
void ConvertRecordToChart(FanControlRecord* record);

}  // namespace gui
