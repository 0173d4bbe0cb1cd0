#include "gui/framework/text/color_sequence.h"

namespace gui {

ColorSequence ParseColorSequence(const CHAR16*, uint32_t, uint32_t) { return {}; }
uint32_t TextColorForCode(uint32_t) { return 0xFF000000; }
CHAR16* StripTextColorSequences(const CHAR16*, uint32_t, uint32_t*) { return nullptr; }

}  // namespace gui
