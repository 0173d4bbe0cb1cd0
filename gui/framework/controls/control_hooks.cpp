/*
 * Static storage zeroes both hook tables; the refresh flag starts as allowed.
 */
#include "gui/framework/controls/control_hooks.h"

namespace gui {

EditControlHooks gEditControlHooks;
ListBoxHooks gListBoxHooks;
uint8_t GuiRefreshAllowed = 1;

}  // namespace gui
