// The IFR parser: one published form set (the FORMS package copy of a
// FormSetItem) becomes records of the setup tables. Each form becomes a
// PageInfo; each question, statement and check a ControlInfo with its
// defaults, flags and condition pointer; each varstore a VariableInfo
// (new, or one that already names the same storage); each distinct
// (form-set GUID, class, subclass) a FormSetInfo.
//
// It runs while the tables are in their build buffers (setup_tables.h):
// during BuildSetupTables and inside a re-parse.
//
// IFR is outside input. The package is checked whole first
// (ValidateFormPackage); a form set that fails that check or any check of
// the parse (a FORM_MAP without a method, a question whose defaults or
// options pass the limits, a missing title or name string, more forms or
// pages than the tables hold) is abandoned whole: everything its parse
// appended is taken back, a debug record says why, and the status tells
// the caller, who goes on with the other form sets.
//
// Variables the engine owns (the setup data's entries) are never
// re-sized, re-flagged or re-numbered by a parsed form set: a varstore is
// bound to one of them only when GUID, name and size all match, the
// password record (5) and the HDD-security view (6) never, and a varstore
// that names one of them otherwise gets an entry of its own that is
// reached through its driver's configuration routing.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace engine {

// Parses the item's form set into the build buffers. Results: EFI_SUCCESS;
// EFI_ABORTED when the form set's class is not accepted (nothing is
// parsed) or when a driver-health form set is parsed outside SendForm
// (its pages are built); EFI_UNSUPPORTED for a package that is not a
// FORMS package; EFI_INVALID_PARAMETER for a FORM_MAP shorter than 22
// bytes; EFI_COMPROMISED_DATA for a package the checks refuse;
// EFI_OUT_OF_RESOURCES. Every result but EFI_SUCCESS and the first
// EFI_ABORTED leaves the tables as they were before the call. The item's
// Parsed flag is set when the walk finished.
EFI_STATUS ParseFormPackage(FormSetItem* item);

// The first variable whose GUID matches and whose name is "Setup" or
// "setup": a run-time entry, or a placeholder of the setup data (an
// entry without size or storage flags, which the built-in form sets'
// questions without a varstore use); the setup data's other entries are
// not looked at.
bool FindSetupVariable(const EFI_GUID& guid, UINT32* index);

// The index of the FormSetInfo with this GUID, class and subclass in the
// form-set build buffers, appended when there is none (the old count).
EFI_STATUS FindOrAddFormSetInfo(const EFI_GUID& guid, UINT16 formSetClass, UINT16 subclass, UINT16* index);

// The decoded value of a DEFAULT or ONE_OF_OPTION value field: the width
// its type gives (8-bit 1, 16-bit and string id 2, 32-bit 4, 64-bit 8,
// boolean 1, time 3, date 4, buffer `length`, REF 22) and up to that many
// bytes of `value`, which lies inside an opcode whose bytes end at
// `valueEnd`. A value field shorter than its type's width, and the types
// OTHER, UNDEFINED and ACTION, give width 0.
struct DecodedValue {
  UINT32 width;
  const UINT8* bytes;
};
DecodedValue DecodeDefaultValue(UINT8 type, const UINT8* value, const UINT8* valueEnd, UINT32 bufferLength);

// The form ids of the form set being parsed and their pages: kept from its
// FORM_SET to its END. The page index of the form (0 when the form set has
// no such form).
UINT16 FindPageForForm(UINT16 formId);

// The dynamic page's links in the parser: the parent given to top pages of
// dynamic form sets (the front end sets it when it builds its advanced
// pages).
extern UINT16 gDynamicParentPage;

// While SendForm runs: the handles it accepted and the form set it asked
// for (null: none asked for).
extern BOOLEAN gSendFormActive;
extern const EFI_GUID* gSendFormFormSetGuid;
extern EFI_HII_HANDLE* gSendFormHandles;
extern UINTN gSendFormHandleCount;

// The GUID of the REFRESH_ID opcode met last (the refresh events' group).
extern EFI_GUID gRefreshEventGroup;
// Creates the refresh event of a control that carries REFRESH_ID (in the
// group gRefreshEventGroup; dynamic_forms.cpp): its notification only
// marks the control, RunPendingRefreshes does the work.
EFI_STATUS CreateRefreshEvent(const ControlInfo* control);

// The end of the package the parse in progress walks, when it holds the
// opcode (IfrBoundOf asks it first); null otherwise.
const UINT8* ParseBoundOf(const UINT8* op);

}  // namespace engine
