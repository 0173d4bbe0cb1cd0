#include "gui/setup/events/special_controls.h"

namespace gui {

bool SpecialControlAction(engine::ControlInfo*, ActionRecord*) { return false; }

LaunchVerdict LaunchImageFromSetup(const EFI_GUID*, const CHAR16*) { return LaunchVerdict::NotFound; }

}  // namespace gui
