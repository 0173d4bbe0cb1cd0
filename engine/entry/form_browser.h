// The engine's Form Browser 2: SendForm runs the engine's setup over
// another driver's form sets; BrowserCallback lets a driver whose Config
// Access callback the engine is running read or replace the browser's
// working copy of one of its own variables.
#pragma once

#include "uefi/protocols/form_browser2.h"
#include "uefi/uefi.h"

namespace engine {

// A reset was asked for while setup ran (SendForm answers action 1).
extern UINT8 gResetRequested;

// The interface the engine installs.
const EFI_FORM_BROWSER2_PROTOCOL* EngineFormBrowser2();

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL* self, EFI_HII_HANDLE* handles, UINTN handleCount,
                           EFI_GUID* formSetGuid, UINT16 formId, const EFI_SCREEN_DESCRIPTOR* screen,
                           UINTN* actionRequest);
// Results are "OFFSET=<o>&WIDTH=<w>&VALUE=<hex>" blocks behind no header;
// a retrieve gives one block of the whole variable. A store writes
// exactly the blocks given, each checked against the variable's size
// first (EFI_INVALID_PARAMETER, nothing written, when one is outside it
// or malformed). Only the variables of the form set whose callback runs
// are reachable.
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL* self, UINTN* resultsSize, EFI_STRING results,
                                  BOOLEAN retrieve, const EFI_GUID* variableGuid, const CHAR16* variableName);

}  // namespace engine
