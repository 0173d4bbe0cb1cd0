// A page's controls by position, and the submit and discard of one page
// and the pages its submenus lead to (the front end runs them when a
// driver's callback asks it to), with the list of pages visited on the
// way; and a page's extra defaults applied by default id.
//
// Submit writes what the working cache holds for the page's questions to
// storage; discard puts the stored bytes back over the working cache.
// Offsets and widths come from other drivers' IFR and the stored copy from
// storage: a question's range is used only when it lies inside both the
// variable's recorded size and the stored copy (else the question is
// skipped and a debug record names it). Submit collects the questions of
// a variable first and writes each changed variable once; every variable
// is attempted, and the first failure is returned.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace engine {

// EFI_NOT_READY without a page list; the failure of GetPageInfo;
// EFI_NOT_FOUND for a page without a handle; EFI_INVALID_PARAMETER for a
// control index at or past the count.
EFI_STATUS GetPageControl(UINTN pageIndex, UINTN controlIndex, ControlInfo** control);
// The count, whatever the page's handle.
EFI_STATUS GetPageControlCount(UINTN pageIndex, UINT32* count);

EFI_STATUS SubmitFormValues(UINTN pageIndex);
EFI_STATUS DiscardFormValues(UINTN pageIndex);

// The pages submit and discard entered (the front end empties the list
// once it has carried out an action request; the storage stays).
BOOLEAN IsPageVisited(UINTN pageIndex);
void MarkPageVisited(UINTN pageIndex);
void ClearVisitedPages();

// Writes into the working cache, for each control of the control's page,
// its extra default with that default id, and for an expression default
// its evaluated value (which, for the standard id, also goes into
// gStdDefaultsCache). EFI_UNSUPPORTED for a page without a handle; the
// last write's status. Default ids are the forms' default classes:
// EFI_HII_DEFAULT_CLASS_STANDARD (0) and _MANUFACTURING (1).
EFI_STATUS ApplyPageDefaults(const ControlInfo* control, UINT16 defaultId);

}  // namespace engine
