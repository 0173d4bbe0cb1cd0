// The engine's wrappers of firmware services: variables read into pool
// buffers, status-code reports, timer events, the capsule hand-off blocks,
// controller names from the component-name protocols, the GUID signal by
// which the engine wakes other drivers, and adding one string in several
// languages.
//
// They reach the firmware through the service tables that base/services.h
// keeps for the running image (the engine keeps no second copy).
#pragma once

#include "base/services.h"
#include "uefi/protocols/hii_unicode_collation.h"
#include "uefi/uefi.h"

namespace engine {

// GetVariable into a buffer that grows to fit. A null *buffer first sets
// *size to 0. The variable is read into the caller's buffer; when that is
// too small the old buffer is freed, one of the reported size is
// allocated and stored in *buffer, and the variable is read again. Returns
// the last GetVariable status, or EFI_OUT_OF_RESOURCES with *buffer null.
// The caller owns *buffer in every case.
EFI_STATUS EngineGetVariableGrow(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                 void** buffer);

// The whole variable in a new pool buffer two bytes longer than its data,
// those bytes zero, so a UTF-16 string value always ends in a terminator.
// *size receives the data size and *attributes (when asked) its
// attributes. Null when the variable cannot be read or memory runs out.
void* GetVariableAlloc(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size);

// Reports a status code through the status-code protocol (located on first
// use and kept): no caller id. Returns the protocol's result, or the
// failure of locating it.
EFI_STATUS EngineReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance = 0,
                                  EFI_STATUS_CODE_DATA* data = nullptr);

// A debug status code carrying an ASCII text (the engine's log lines).
void EngineReportDebugText(const CHAR8* text);

// A timer event (notify-signal too when a notify function is given) at
// the given TPL, armed with SetTimer(type, period in 100 ns units). When
// SetTimer fails the event is closed again, *event cleared and the status
// returned.
EFI_STATUS CreateTimerEvent(EFI_EVENT* event, EFI_EVENT_NOTIFY notify, VOID* context, EFI_TIMER_DELAY type,
                            UINT64 period, EFI_TPL tpl);

// LocateProtocol into a typed pointer: *out is null unless the protocol
// was found (EFI_NOT_READY before the boot services are known, EFI_NOT_FOUND
// for an instance that is a null pointer).
template <class T>
EFI_STATUS LocateProtocolAs(const EFI_GUID& guid, T** out);

// Closes the event a variable holds and clears the variable; a null
// address or an empty variable does nothing.
void CloseEventAndNull(EFI_EVENT* event);

// Moves *hob (a hand-off block, uefi/pi/hob.h) to the next capsule block
// (type 11) after it; the given block
// itself is never returned. EFI_NOT_FOUND when the end of the list (or a
// block whose length is below its header) comes first,
// EFI_INVALID_PARAMETER for a null pointer.
EFI_STATUS GetNextCapsuleHob(VOID* ignored, VOID** hob);

// A display name for a controller, or for one of its children, from the
// drivers that manage it (Component Name 2 in "en-US", then "en", then
// Component Name in "eng"). TRUE when a name was found; the name is the
// driver's own string, not to be freed. *childMatched (when asked) tells
// whether the name came from a driver that opened the controller for the
// given child.
BOOLEAN EngineGetControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16** name, BOOLEAN* childMatched);

// Wakes every protocol notification registered for the GUID: a null
// interface is installed under it on a new handle and removed at once.
// Returns the status of the install.
EFI_STATUS SignalProtocolEvent(const EFI_GUID* guid);

// Sets (id != 0) or creates (id 0) a string in one language of an HII
// package list; returns the string id, 0xFFFF when it failed.
using SetStringForLanguageFn = UINT16 (*)(VOID* hiiHandle, UINT16 id, const CHAR16* language, const CHAR16* text);

// Adds one string under one id in every given language: the first
// language creates the id and each further one sets it. When a language
// refuses the id, it creates a new id, and every other language is set
// again under that new id. Returns the final id; 0xFFFF when the first
// language fails (or no language is given); the first id when a
// replacement id cannot be created either.
UINT16 AddStringInLanguages(VOID* hiiHandle, const CHAR16* text, const CHAR16* const* languages, UINTN count,
                            SetStringForLanguageFn setString);

// Unicode Collation 2, else Unicode Collation.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL** collation);

template <class T>
EFI_STATUS LocateProtocolAs(const EFI_GUID& guid, T** out) {
  *out = nullptr;
  if (!fw::gBootServices) return EFI_NOT_READY;
  VOID* p = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateProtocol(const_cast<EFI_GUID*>(&guid), nullptr, &p);
  if (EFI_ERROR(status)) return status;
  *out = static_cast<T*>(p);
  return p ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // namespace engine
