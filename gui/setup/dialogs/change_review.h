// The change review (F10 "Save & reset") and the "Last modified" dialog.
//
// The review lists every setting of the board's setup pages whose value
// differs from the value it had when the setup pages were first entered
// (EntryValueSnapshot, gui/setup/tree/page_state.h), one line each:
// "prompt [old]->[new]", at most kChangeLineChars - 1 characters (a longer
// prompt is shortened with an ellipsis, the values stay whole while they
// fit). Compared are one-of, checkbox, numeric and string controls of the
// board's two setup form sets that are shown or greyed out, outside the
// skipped forms and outside special controls. Password and drive-security
// controls are never compared, so no password (or a hash of one) and no
// HDD field ever reaches a line or the log. A variable past the
// snapshot's count (one a dynamic form set added later) has no old value
// and is not listed.
//
// Ok saves first (SaveChangesNoPrompt); only a successful save writes the
// batch this review made into BiosEventLog (event_log.h), the favourites
// and the front page's layout, and ends the setup with a reset. A refused
// or failed save shows its reason (the save's own box) and stays in setup.
// Cancel returns to CurrentFrame.
//
// Lines handed out are pool texts owned by the ChangeLines record.
#pragma once

#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

inline constexpr UINTN kChangeLineChars = 100;

struct ChangeLines {
  CHAR16** Lines;
  UINT32 Count;
  UINT32 Capacity;
};
void FreeChangeLines(ChangeLines* lines);
// TRUE when an equal line is already collected.
BOOLEAN IsLineListed(const ChangeLines& lines, const CHAR16* text);

// Whether a page, and a control of a selected page, take part.
BOOLEAN IsReviewedPage(const engine::PageInfo* page);
BOOLEAN IsReviewedControl(const engine::ControlInfo* control);

// Walks the selected pages and controls and appends the changed lines
// (equal lines once). EFI_OUT_OF_RESOURCES when memory ran out (the lines
// so far stay).
EFI_STATUS CollectChangedSettings(ChangeLines* lines);

// Helpers of the comparison:
// the index of the first option whose value equals the `width` bytes
// (1, 2, 4 or 8, zero-extended), 0 when none does;
UINT32 FindOptionIndex(const UINT8* value, UINTN width, const UINT64* values, UINTN count);
// the value in hexadecimal (base 16) or decimal, a new pool text;
CHAR16* FormatNumberText(UINT32 base, UINT64 value);
// removes leading and trailing spaces of the text in place (length in
// characters, the text ends at its NUL or there);
void StripLeadingSpaces(CHAR16* text, UINTN length);
// the line "prompt [old]->[new]" as a new pool text of at most
// kChangeLineChars - 1 characters.
CHAR16* FormatChangeLine(const CHAR16* prompt, const CHAR16* oldText, const CHAR16* newText);

// The dialogs. ShowSaveResetReview (exit_commands.h: F10, the exit page's
// "Save & reset") builds the review page anew, fills it and runs it;
// ShowLastModified (the information panel's button) does the same for the
// stored log.
void ShowLastModified();
// The review's Ok: save, then log, favourites, layout, reset. The save's
// status (the setup stays on an error).
EFI_STATUS ConfirmSaveAndReset();
// The page roots while shown (null otherwise).
extern UiNode* ChangeReviewRoot;
extern UiNode* LastModifiedRoot;
// Frees the pages, the shown lines and the pending batch (at the end of a
// graphical setup run).
void ReleaseChangeReview();

}  // namespace gui
