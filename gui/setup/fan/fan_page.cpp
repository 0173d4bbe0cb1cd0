#include "gui/setup/fan/fan_page.h"

namespace gui {

namespace {
FanCurvesChangedHook gCurvesChanged = nullptr;
}  // namespace

void SetFanCurvesChangedHook(FanCurvesChangedHook hook) { gCurvesChanged = hook; }

// FIXME: the page itself follows.
void OpenFanPage() {}

}  // namespace gui
