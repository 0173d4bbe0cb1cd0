#include "gui/setup/ky/ky_mode_page.h"

namespace gui {

UiNode* KyModeRoot;

// FIXME: the page is being built; until then the advanced frame stays.
void FillKyInformation() {}
UINTN ShowKyModePage() { return 0; }
UINTN LeaveKyModeForAdvanced() { return 0; }
void ReleaseKyModePage() {}

}  // namespace gui
