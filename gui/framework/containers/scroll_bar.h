// The scroll bar is the widgets' (the list box of the controls scrolls
// with it too); the containers include it from here.
#pragma once

#include "gui/framework/widgets/scroll_bar.h"
