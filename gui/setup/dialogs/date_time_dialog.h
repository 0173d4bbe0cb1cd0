// The date and time dialog: opened by the clock, it edits the firmware
// clock's month, day, year, hour, minute and second in six edit boxes.
// While the user has not started typing, the boxes follow the running
// clock (the dialog's one-second timer); Save writes the edited time with
// the runtime service SetTime and returns to the frame, Cancel and Escape
// return without writing.
//
// A field's committed number is stored by the widget events into
// EditedDateTime (StoreEditedTimeField clamps it and keeps the day within
// its month after every field). Save refuses a time that is not a valid
// date and time (a clock that could not be read leaves a zeroed record)
// and stays in the dialog with a message when SetTime refuses, so the user
// always learns that the clock was not set.
//
// The page is rebuilt from its table on every opening and released at the
// end of a GUI run. Everything runs on the GUI's thread.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The time the dialog edits (EFI_TIME's first seven bytes are the record
// the fields read and write).
extern EFI_TIME EditedDateTime;
// The dialog's root while it exists (null otherwise) and whether the
// fields follow the clock.
extern UiNode* DateTimePage;
extern UINT8 DateTimeLive;

inline constexpr UINT32 kDateTimeRootId = 40960;

// The clock's activate handler: reads the clock, rebuilds and shows the
// dialog.
void ShowDateTimeDialog();
UiNode* BuildDateTimePage();
// True for the dialog's root (the widget events send it its ticks).
bool IsDateTimeDialog(const UiNode* page);
// Save's work: EFI_SUCCESS when the clock took EditedDateTime; the
// dialog stays open otherwise (EFI_INVALID_PARAMETER for a time that is no
// valid date, SetTime's error, EFI_NOT_READY without runtime services).
EFI_STATUS SaveEditedDateTime();
void ReleaseDateTimeDialog();

}  // namespace gui
