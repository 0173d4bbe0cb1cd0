// The layout factors live with the views (the text objects use them too).
#pragma once

#include "gui/framework/views/layout_scale.h"
