#include "gui/framework/widgets/value_text.h"

namespace gui {

void IntToDecimalString(int64_t, CHAR16* buffer) { buffer[0] = 0; }
int64_t ReadNumber(const void*, int64_t* out, uint32_t) { return *out; }
void NumberToText(const void*, CHAR16** out, uint32_t, uint8_t) { *out = nullptr; }
void TimeToText(const TimeRecord*, CHAR16** out, uint32_t, bool) { *out = nullptr; }
void ValueToText(const void*, CHAR16** out, uint32_t, uint8_t) { *out = nullptr; }
void TextToValue(const CHAR16*, void** out, uint32_t, uint8_t) { *out = nullptr; }
bool HexTextToValue(const CHAR16*, void**) { return false; }
uint16_t DigitCount(const void*, uint8_t, uint32_t) { return 0; }
uint32_t ValueBlockSize(const void*, uint32_t) { return 0; }

}  // namespace gui
