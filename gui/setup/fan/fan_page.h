// The fan page ("V-Fan Control"): the user picks a fan, its output type
// (PWM or DC), a profile (Standard, Silent, Turbo, Full Speed, Manual),
// drags the points of a Manual curve on the fan's chart, lets the chassis
// fan stop, applies or undoes, and asks the platform to recalibrate the
// fans ("Optimize All"). Every applied choice goes to the fan controller
// at once and into the working copy of "VFan" (fan_control.h); it is saved
// with the other setup values.
//
// The page is opened by the KY page's fan button, the advanced frame's fan
// button and F6. It is built anew on every opening and keeps its nodes
// until the next one. Everything here belongs to the GUI's single thread.
#pragma once

#include "uefi/uefi.h"

namespace gui {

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

}  // namespace gui
