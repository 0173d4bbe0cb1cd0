// The actions of the engine's special controls (controls whose condition
// tests a special variable, engine/forms/control_values.h): boot override,
// exit commands, the firmware-volume and file launches, legacy device
// selection, HDD security records, driver health, and the notification a
// driver asked for.
// Launches go through launches.h.
#pragma once

#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// Carries out a special control's action; true when the action handled
// the control (the caller then opens no destination page). An ordinary
// control (special value 0xFFFE) gives false.
bool SpecialControlAction(engine::ControlInfo* control, ActionRecord* action);

}  // namespace gui
