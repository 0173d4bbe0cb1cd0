// The values the dialogs' fields store: text fields, address octets and
// the edited date and time.
#include "engine/core/calendar.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/text_input.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/rows/engine_rows.h"

namespace gui {

namespace {

TextField gTextFields[3];
TextField gTextInputField;

}  // namespace

TextField* TextFieldOfCommand(UINT32 command) {
  switch (command) {
    case kCommandTextInputEdit:
      // The text input's caller buffer: its maximum and the NUL.
      gTextInputField = {TextInput.Text, TextInput.Text ? UINTN(TextInput.MaxLength) + 1 : 0};
      return &gTextInputField;
    case kCommandUpdateServer: return &gTextFields[0];
    case kCommandUpdatePath: return &gTextFields[1];
    case kCommandSearchText: return &gTextFields[2];
    default: return nullptr;
  }
}

bool CopyIntoTextField(TextField* field, const CHAR16* text) {
  if (!field || !field->Buffer || field->Capacity == 0) return false;
  UINTN n = 0;
  if (text)
    for (; n + 1 < field->Capacity && text[n]; ++n) field->Buffer[n] = text[n];
  field->Buffer[n] = 0;
  return true;
}

UINT16 ClampOctet(UINT32 command, UINT32 value) {
  const bool first =
      command == kCommandOctetFirst || command == kCommandOctetFirst + 8 || command == kCommandOctetFirst + 12;
  const UINT32 top = first ? 223 : 255;
  return UINT16(value > top ? top : value);
}

void StoreEditedTimeField(EFI_TIME* time, UINT32 command, UINT32 value) {
  if (!time) return;
  switch (command) {
    case kCommandDateYear:
      time->Year = UINT16(value < kRtcFirstYear ? kRtcFirstYear : value > kRtcLastYear ? kRtcLastYear : value);
      break;
    case kCommandDateYear + 1:  // month; the day follows the month's length
      time->Month = UINT8(value >= 13 ? 12 : value == 0 ? 1 : value);
      break;
    case kCommandDateYear + 2:  // day
      time->Day = UINT8(value == 0 ? 1 : value > 31 ? 31 : value);
      break;
    case kCommandDateYear + 3: time->Hour = UINT8(value >= 24 ? 0 : value); return;
    case kCommandDateYear + 4: time->Minute = UINT8(value >= 60 ? 0 : value); return;
    case kCommandTimeSecond: time->Second = UINT8(value >= 60 ? 0 : value); return;
    default: return;
  }
  // A date field changed: the day within the month's length (a month
  // outside 1-12 in the record is taken as it would be stored).
  UINT8 month = time->Month < 1 ? 1 : time->Month > 12 ? 12 : time->Month;
  UINT8 last = engine::DaysInMonth(time->Year, month);
  if (time->Day > last) time->Day = last;
  if (time->Day == 0) time->Day = 1;
}

}  // namespace gui
