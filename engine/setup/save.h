// The setup commands that act on all values at once: save, load previous
// values, load default values, exit without saving.
//
// Saving is where the working cache (engine/core/variable_cache.h) reaches
// storage: every variable of the VariableList is written from it (NVRAM
// with SetVariable, other drivers' variables through configuration
// routing), the orders are turned back from their setup form into the
// stored form, the load options' active bits follow them, and other
// drivers are told before and after.
//
// A save that cannot be written whole loses nothing. Every variable is
// attempted; each write is one SetVariable or one RouteConfig of the whole
// variable, so a stored variable is either its old value or its new one.
// A variable that failed keeps the user's edit in the working cache (a
// second save tries it again); an option deleted in setup is deleted only
// once the order that no longer names it is stored. The failures are
// counted, reported as a status code (kSaveFailedStatusCode, the count as
// its instance) and a box "N settings could not be saved", and the first
// failure's status is returned.
//
// Everything runs in the GUI's (or the text application's) context; the
// event GUIDs are signalled synchronously.
#pragma once

#include "engine/core/variable_cache.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/uefi.h"

namespace engine {

// A visible setup value changed (a control flagged reset-required, a
// defaults load, a restore, a save with changes): the graphical setup
// resets the system when it ends with this set.
extern UINT8 gValuesChanged;
// A save was requested; discard commands clear it.
extern UINT8 gSavePending;

// The error status code a save reports when variables could not be
// written (software, DXE boot-service driver class; the failure count as
// the instance).
inline constexpr UINT32 kSaveFailedStatusCode = 0x03051010;

// Confirmation boxes are MessageBoxRecords (uefi/fwsetup/setup_service.h):
// title and text ids of a string package (handle OwnStrings() for the
// engine's own), shown with Yes and No; any answer but Yes cancels.

// What the last save did.
struct SaveReport {
  UINT32 attempted;  // variables and load options written or tried
  UINT32 failed;     // of them, how many could not be written
  EFI_STATUS firstError;
};
const SaveReport& LastSaveReport();

// The graphical save: EFI_ACCESS_DENIED, nothing written and nothing
// signalled, while a no-submit condition holds ("Submit error" shown);
// else the save steps. Success, or the first write failure's status after
// every variable was attempted (the box and the status code then tell).
EFI_STATUS SaveChangesNoPrompt();

// The text-mode save: with a record, the Yes/No box first; then the
// no-submit check; then the save. TRUE when everything was saved.
BOOLEAN SaveChanges(const MessageBoxRecord* confirmation);
// SaveChanges with the "Save & reset" box; on success gSavePending and
// gValuesChanged are set.
BOOLEAN SaveAndReset();

// Back to the stored values: the working cache rebuilt from storage, the
// language as it was when setup started (or at the last save) written
// back, AfterLoadPreviousHook, RETRIEVE callbacks, the previous-values
// GUID signalled. gValuesChanged stays set only when gSavePending is set.
// With `ask`, the "Load Previous Values" box first (EFI_ABORTED when
// cancelled).
EFI_STATUS LoadPreviousValues(BOOLEAN ask);

// Loads a defaults cache (gStdDefaultsCache: "Load Optimized Defaults";
// gMfgDefaultsCache: the manufacturing defaults) into the working cache,
// control by control: a driver's control gets its DEFAULT_STANDARD (or
// DEFAULT_MANUFACTURING) callback first and keeps what the driver set;
// the language, the user-defaults blob, the HDD view, the engine's
// bookkeeping entries and the password fields are never loaded. Then the
// defaults GUID, gValuesChanged and AfterLoadDefaultsHook. With a record,
// the Yes/No box first (EFI_ABORTED when cancelled). EFI_NOT_READY
// without a working cache or a built defaults cache.
EFI_STATUS LoadDefaultValues(const VariableCacheTable* defaults, const MessageBoxRecord* confirmation);

// The "Exit Without Saving" box (FALSE: stay), then the stored values back
// as LoadPreviousValues does, gSavePending cleared; TRUE to leave setup.
// With `ask` FALSE the box is skipped.
BOOLEAN ExitWithoutSaving(BOOLEAN ask = TRUE);

// A control the user changed: a reset-required control sets
// gValuesChanged.
void NoteControlChanged(UINT32 controlFlags);

}  // namespace engine
