/*
 * Builds the function table behind the boot-UI protocol and gives access to its single instance.
 * The dialog slots hold the wrappers defined here, which choose on each call between an outside
 * override and the text dialogs; the other slots point straight at the engine's boot-flow, POST
 * and logo functions. The wrappers keep no state of their own: what they do depends on the
 * console, the override and, for the menu, the engine state at that moment.
 */
#include "engine/entry/boot_ui.h"
#include "engine/core/consoles.h"
#include "engine/entry/entry.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/post/bgrt.h"
#include "engine/post/logo.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "engine/post/progress_bar.h"
#include "engine/post/ui_override.h"
#include "engine/textui/text_dialogs.h"

namespace engine {

namespace {

// ---------------------------------------------------------------------------
// Forwarding members: no console output gives EFI_NOT_READY; a present
// override takes the call unchanged; else the text dialog.

EFI_STATUS EFIAPI ShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  // Tested before the override, so without console output even an installed override is not asked.
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  // The connection must succeed before ConnectedUiOverride is dereferenced. The member is tested
  // as well, so an override may leave out MessageBox and still serve other dialogs. Once called,
  // its status is final: an error does not lead to the text dialog.
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->MessageBox)
    return ConnectedUiOverride()->MessageBox(title, message, type, selection);
  return ShowTextMessageBox(title, message, type, selection);
}

EFI_STATUS EFIAPI ShowInfoBox(const CHAR16* title, const CHAR16* message, UINTN timeout, EFI_EVENT* timer) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->InfoBox)
    return ConnectedUiOverride()->InfoBox(title, message, timeout, timer);
  return ShowTextInfoBox(title, message, timeout, timer);
}

EFI_STATUS EFIAPI ShowPostMenu(EFI_HII_HANDLE hii, UINT16 titleId, UINT16 legendId, BootUiMenuItem* items, UINTN count,
                               UINTN* selection) {
  // The states are compared by order, so kEngineBootFlow and every higher value pass. A caller
  // gets the same status for a missing console and for a call made too early.
  if (!HaveConsoleOut() || gEngineState < kEngineBootFlow) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->Menu)
    return ConnectedUiOverride()->Menu(hii, titleId, legendId, items, count, selection);
  return ShowTextMenu(hii, titleId, legendId, items, count, selection);
}

EFI_STATUS EFIAPI ShowMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* extraLine, UINTN style,
                                   UINTN type, const UINT16* optionIds, UINTN optionCount, const BootUiHotKey* hotKeys,
                                   UINTN hotKeyCount, UINTN* selection, EFI_INPUT_KEY* key) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  // Tested apart from MessageBox: an override with only the simple box leaves this one to the text
  // dialog.
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->MessageBoxEx)
    return ConnectedUiOverride()->MessageBoxEx(title, message, extraLine, style, type, optionIds, optionCount, hotKeys,
                                               hotKeyCount, selection, key);
  return ShowTextMessageBoxEx(title, message, extraLine, style, type, optionIds, optionCount, hotKeys, hotKeyCount,
                              selection, key);
}

EFI_STATUS EFIAPI ShowProgressBox(UINTN action, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                                  UINTN percent, VOID** box, EFI_INPUT_KEY* key) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->ProgressBox)
    return ConnectedUiOverride()->ProgressBox(action, title, message, legend, percent, box, key);
  return ShowTextProgressBox(action, title, message, legend, percent, box, key);
}

EFI_STATUS EFIAPI ShowTextEntry(EFI_HII_HANDLE hii, UINT16 titleId, TextEntryField* fields, UINTN count,
                                TextEntryValidator validator) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && ConnectedUiOverride()->TextEntry)
    return ConnectedUiOverride()->TextEntry(hii, titleId, fields, count, validator);
  return ShowTextEntryPopup(hii, titleId, fields, count, validator);
}

// The initialisers are positional, so their order is the protocol's layout. Counting from 0 with
// five to a row, ShowMessageBox is member 4, GetEngineState 10 and ShowProgressBox 15. The table
// is not const because setup replaces some members while it runs.
BootUiProtocol gBootUi = {
    RunBootFlow,     PrintPostLine,    PrintPostText,    DrawQuietBootText,  ShowMessageBox,
    LeaveQuietBoot,  SetPostCursor,    GetPostCursor,    InitProgressBar,    AdvanceProgressBar,
    GetEngineState,  ShowInfoBox,      SetPostAttribute, ShowPostMenu,       ShowMessageBoxEx,
    ShowProgressBox, GetPostAttribute, ShowTextEntry,    InvalidateBootLogo,
};

// Holds its own pointer to the function that is also member 18 above, so changing one table leaves
// the other as it was.
BootLogoInvalidateProtocol gBootLogoInvalidate = {InvalidateBootLogo};

}  // namespace

// Hands out the table itself, not a copy: a replaced member takes effect for everyone holding the
// pointer, and uninstalling the protocol needs the same address that was installed.
BootUiProtocol* EngineBootUi() { return &gBootUi; }
BootLogoInvalidateProtocol* EngineBootLogoInvalidate() { return &gBootLogoInvalidate; }

// ---------------------------------------------------------------------------
// POST text

UINT32 EFIAPI GetEngineState() { return static_cast<UINT32>(gEngineState); }

}  // namespace engine
