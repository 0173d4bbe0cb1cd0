// The actions of the engine's special controls (controls whose condition
// tests a special variable, engine/forms/control_values.h): boot override,
// exit commands, the firmware-volume and file launches, legacy device
// selection, HDD security records, driver health, and the notification a
// driver asked for.
//
// Launches go only through LoadImage with a device path (the engine's
// LaunchBootOption), so that the platform's image verification decides
// every image; nothing is loaded from a buffer or started unchecked.
#pragma once

#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// Carries out a special control's action; true when the action handled
// the control (the caller then opens no destination page). An ordinary
// control (special value 0xFFFE) gives false.
bool SpecialControlAction(engine::ControlInfo* control, ActionRecord* action);

// The outcome of a launch from setup: what the user is told afterwards.
enum class LaunchVerdict : UINT8 {
  Started,   // an image started (and has returned)
  Denied,    // the platform's security policy refused an image
  NotFound,  // no image was found (or none could be loaded)
};

// Tries the firmware-volume file `file` (when given) and then each path of
// `paths` (separated by "|", on every file system; null for none) until one
// starts. A refusal by the security policy (EFI_SECURITY_VIOLATION or
// EFI_ACCESS_DENIED) at any attempt counts as Denied unless a later one
// started.
LaunchVerdict LaunchImageFromSetup(const EFI_GUID* file, const CHAR16* paths);

}  // namespace gui
