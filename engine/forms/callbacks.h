// Driver callbacks: the HII Config Access Callback of the driver that owns
// a form set, called for one control (InvokeControlCallback), for every
// interactive control at setup entry, exit and default loading
// (InvokeAllControlCallbacks), for an action that fires on a timer
// (InvokeActionCallback), and bare (CallDriverCallback), with the action
// request a driver returns handed to the front end.
//
// A change the user makes travels: SaveControlValueForCallback (the old
// value kept), WriteVariableValue (the new one in the working cache), then
// for an interactive control InvokeControlCallback with CHANGING: the
// driver sees the old value in the cache and the new one in the callback
// value; when it accepts, the new value (as the driver may have changed
// it) is written back and the driver gets CHANGED; when it refuses, the
// old value stays. ChangeControlValue does all of it.
//
// Secrets: a password's text reaches the driver as a string of the
// driver's package that is emptied in every language right after the
// call, and every buffer that held a password is zeroed before it is
// freed. Texts and values are never logged.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_ifr.h"
#include "uefi/uefi.h"

namespace engine {

// Callers name the browser action by a kind.
enum CallbackKind : UINT32 {
  kCallbackChanging = 1,
  kCallbackRetrieve = 2,
  kCallbackFormOpen = 3,
  kCallbackFormClose = 4,
  kCallbackDefaultStandard = 0x1000,
  kCallbackDefaultManufacturing = 0x1001,
};

// Set while a sequence of callbacks runs (InvokeAllControlCallbacks) and
// during each driver call; the form browser's callback service accepts
// calls only then or while gInsideDriverCall is set.
extern UINT8 gCallbackSequenceActive;
// The browser action in progress (0 outside a callback).
extern EFI_BROWSER_ACTION gCurrentCallbackAction;
// Set by the action-request handling when a driver asked to discard; while
// set after a callback, the callback's value is not written back.
extern UINT8 gCallbackValueDiscarded;

// Who carries out the action request a driver returned (the front end
// registers its HandleBrowserActionRequest). Without one the engine honours
// the two discard requests (5, 7) itself, by not writing the value back.
using BrowserActionHandler = EFI_STATUS (*)(EFI_BROWSER_ACTION_REQUEST request);
void SetBrowserActionHandler(BrowserActionHandler handler);

// Stores a password text in its encoded form (the password code registers
// it); without one, a password callback of an encoded password record
// writes nothing back. `out` has `width` bytes.
using PasswordEncoder = EFI_STATUS (*)(const ControlInfo* control, const CHAR16* text, UINT8* out, UINTN width);
void SetPasswordEncoder(PasswordEncoder encoder);

// The Config Access of the driver that published a package list;
// EFI_UNSUPPORTED when it has no Callback.
EFI_STATUS GetDriverConfigAccess(EFI_HII_HANDLE handle, EFI_HII_CONFIG_ACCESS_PROTOCOL** access);

// Calls the Config Access Callback of the driver of a package list. A
// failed callback returns its status; otherwise the form update runs and a
// non-zero action request goes to the handler, whose result is returned.
EFI_STATUS CallDriverCallback(EFI_HII_HANDLE handle, UINT16 questionId, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                              EFI_BROWSER_ACTION action);

// The callback of one control (kind above; another kind gives
// EFI_UNSUPPORTED without a call). A control of the engine's own package
// gives success at once. EFI_NOT_FOUND from the driver counts as
// acceptance for the write-back; after a successful CHANGING, CHANGED
// follows with the same value and the result is success.
EFI_STATUS InvokeControlCallback(const ControlInfo* control, UINT16 questionId, UINT32 kind);
// CHANGING for an ACTION control, its value the ACTION's prompt id.
EFI_STATUS InvokeActionCallback(const ControlInfo* control, UINT16 questionId);

// Keeps a copy of an interactive control's working value for the next
// callback (null drops it).
void SaveControlValueForCallback(const ControlInfo* control);
// Keeps the new text of an interactive PASSWORD or STRING control for the
// next callback (its storage width at most).
void SavePasswordTextForCallback(const ControlInfo* control, const CHAR16* text);

// Every interactive control of every page with a handle, in order.
void InvokeAllControlCallbacks(UINT32 kind);

// The road of a user's change of a value control (not a password): the
// old value kept, `size` bytes written at the question's place, WRITE
// expressions run, and for an interactive control its CHANGING callback
// (then CHANGED); a refused change leaves the old value. The status of
// the write or of the callback.
EFI_STATUS ChangeControlValue(const ControlInfo* control, const VOID* value, UINTN size);

}  // namespace engine
