// The boot-UI protocol: this driver's interface for the platform's boot
// manager and for any firmware module that talks to the user before or
// during the boot: the boot flow, POST messages and their cursor, text on
// the quiet-boot logo, message, information, progress and text-entry
// boxes, a selection menu, the quiet-boot progress bar, the engine state
// and the invalidation of the boot logo.
//
// The interface is a native record of 19 function pointers without a
// This argument. The driver installs it together with
// BootLogoInvalidateProtocol (one member, InvalidateBootLogo) on one
// handle. A boot manager that only starts the boot flow calls member 0;
// it returns only when no boot option took the machine over.
#pragma once

#include <stddef.h>

#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/status.h"
#include "uefi/types.h"

// {8A91B1E1-56C7-4ADC-ABEB-1C2CA1729EFF}
inline constexpr EFI_GUID kBootUiProtocolGuid = {
    0x8A91B1E1, 0x56C7, 0x4ADC, {0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF}};
// {73905351-EB4D-4637-A83B-D1BF6C1C48EB}
inline constexpr EFI_GUID kBootLogoInvalidateProtocolGuid = {
    0x73905351, 0xEB4D, 0x4637, {0xA8, 0x3B, 0xD1, 0xBF, 0x6C, 0x1C, 0x48, 0xEB}};

// ---------------------------------------------------------------------------
// Records outside callers pass to the dialog members.

// A hot key of a dialog (8 bytes).
struct BootUiHotKey {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;  // matched with ShiftStateMatches
};
static_assert(sizeof(BootUiHotKey) == 8, "dialog hot key");

// One field of the text-entry popup (16 bytes).
struct TextEntryField {
  UINT16 PromptStringId;
  UINT8 MaxCharacters;
  UINT8 CharacterClass;  // 1 digits, 2 letters, 3 both, 4 the validator decides, else any
  UINT8 Masked;          // nonzero: '*' for each character
  UINT8 Reserved[3];
  CHAR16* Text;  // in: the initial text; out: the entered text
};
static_assert(sizeof(TextEntryField) == 16 && offsetof(TextEntryField, Text) == 8, "text-entry field");

// (field index, character, current text) -> nonzero to accept.
using TextEntryValidator = UINTN(EFIAPI*)(UINTN field, CHAR16 character, const CHAR16* text);

// One line of a menu (40 bytes).
struct BootUiMenuItem;
using MenuItemCallback = EFI_STATUS(EFIAPI*)(UINT64 userData, VOID* list, UINTN* selection, UINTN value);
struct BootUiMenuItem {
  UINT16 TextStringId;  // 0 a separator line; 1 hides the item
  UINT16 Unused1;
  UINT16 HotKeyScanCode;
  CHAR16 HotKeyUnicodeChar;
  UINT32 HotKeyShiftPattern;  // all three zero: no hot key
  UINT32 Unused2;
  MenuItemCallback Callback;
  UINT64 UserData;
  UINT8 Kind;  // 0 selectable, 1 shown only, 2 hidden (chosen by its hot key), 3 hidden (its hot key aborts)
  UINT8 Reserved[7];
};
static_assert(sizeof(BootUiMenuItem) == 40 && offsetof(BootUiMenuItem, Callback) == 16 &&
                  offsetof(BootUiMenuItem, Kind) == 32,
              "menu item");

// ---------------------------------------------------------------------------
// The interface

using BootUiRunBootFlow = EFI_STATUS(EFIAPI*)();
using BootUiPrintPostLine = EFI_STATUS(EFIAPI*)(const CHAR16* text);
using BootUiPrintPostText = EFI_STATUS(EFIAPI*)(const CHAR16* text, UINTN mode);
using BootUiDrawQuietBootText = EFI_STATUS(EFIAPI*)(const CHAR16* text, UINTN x, UINTN y, UINTN placement,
                                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL background);
using BootUiShowMessageBox = EFI_STATUS(EFIAPI*)(const CHAR16* title, const CHAR16* message, UINT8 type,
                                                 UINT8* selection);
using BootUiLeaveQuietBoot = EFI_STATUS(EFIAPI*)();
using BootUiSetPostCursor = EFI_STATUS(EFIAPI*)(UINTN column, UINTN row);
using BootUiGetPostCursor = EFI_STATUS(EFIAPI*)(UINTN* column, UINTN* row);
using BootUiInitProgressBar = EFI_STATUS(EFIAPI*)(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
using BootUiAdvanceProgressBar = EFI_STATUS(EFIAPI*)();
using BootUiGetEngineState = UINT32(EFIAPI*)();
using BootUiShowInfoBox = EFI_STATUS(EFIAPI*)(const CHAR16* title, const CHAR16* message, UINTN timeoutSeconds,
                                              EFI_EVENT* timer);
using BootUiSetPostAttribute = EFI_STATUS(EFIAPI*)(UINTN attribute);
using BootUiShowPostMenu = EFI_STATUS(EFIAPI*)(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 legendId,
                                               BootUiMenuItem* items, UINTN count, UINTN* selection);
using BootUiShowMessageBoxEx = EFI_STATUS(EFIAPI*)(const CHAR16* title, const CHAR16* message, const CHAR16* extraLine,
                                                   UINTN style, UINTN type, const UINT16* optionIds, UINTN optionCount,
                                                   const BootUiHotKey* hotKeys, UINTN hotKeyCount, UINTN* selection,
                                                   EFI_INPUT_KEY* key);
using BootUiShowProgressBox = EFI_STATUS(EFIAPI*)(UINTN action, const CHAR16* title, const CHAR16* message,
                                                  const CHAR16* legend, UINTN percent, VOID** box, EFI_INPUT_KEY* key);
using BootUiGetPostAttribute = EFI_STATUS(EFIAPI*)(UINT8* attribute);
using BootUiShowTextEntry = EFI_STATUS(EFIAPI*)(EFI_HII_HANDLE hiiHandle, UINT16 titleId, TextEntryField* fields,
                                                UINTN count, TextEntryValidator validator);
using BootUiInvalidateBootLogo = EFI_STATUS(EFIAPI*)();

// Member  state in this build
//  0 RunBootFlow         the boot flow
//  1 PrintPostLine       POST message window
//  2 PrintPostText       POST message window (mode must be 1)
//  3 DrawQuietBootText   text over the quiet-boot logo
//  4 ShowMessageBox      the override's, else a text box
//  5 LeaveQuietBoot      back to the text POST screen
//  6 SetPostCursor       POST window cursor
//  7 GetPostCursor       POST window cursor, held to the screen
//  8 InitProgressBar     quiet-boot progress bar (or the override's)
//  9 AdvanceProgressBar  quiet-boot progress bar (or the override's)
// 10 GetEngineState      low 32 bits of the engine state
// 11 ShowInfoBox         the override's, else a text box
// 12 SetPostAttribute    POST text attribute
// 13 ShowPostMenu        the override's, else a text menu
// 14 ShowMessageBoxEx    the override's, else a text box
// 15 ShowProgressBox     the override's, else a text box
// 16 GetPostAttribute    POST text attribute
// 17 ShowTextEntry       the override's, else a text popup
// 18 InvalidateBootLogo  the BGRT no longer shows the logo as displayed
struct BootUiProtocol {
  BootUiRunBootFlow RunBootFlow;
  BootUiPrintPostLine PrintPostLine;
  BootUiPrintPostText PrintPostText;
  BootUiDrawQuietBootText DrawQuietBootText;
  BootUiShowMessageBox ShowMessageBox;
  BootUiLeaveQuietBoot LeaveQuietBoot;
  BootUiSetPostCursor SetPostCursor;
  BootUiGetPostCursor GetPostCursor;
  BootUiInitProgressBar InitProgressBar;
  BootUiAdvanceProgressBar AdvanceProgressBar;
  BootUiGetEngineState GetEngineState;
  BootUiShowInfoBox ShowInfoBox;
  BootUiSetPostAttribute SetPostAttribute;
  BootUiShowPostMenu ShowPostMenu;
  BootUiShowMessageBoxEx ShowMessageBoxEx;
  BootUiShowProgressBox ShowProgressBox;
  BootUiGetPostAttribute GetPostAttribute;
  BootUiShowTextEntry ShowTextEntry;
  BootUiInvalidateBootLogo InvalidateBootLogo;
};
static_assert(sizeof(BootUiProtocol) == 19 * sizeof(VOID*), "19 members");
static_assert(offsetof(BootUiProtocol, InitProgressBar) == 8 * 8 &&
                  offsetof(BootUiProtocol, GetEngineState) == 10 * 8 &&
                  offsetof(BootUiProtocol, InvalidateBootLogo) == 18 * 8,
              "member order");

struct BootLogoInvalidateProtocol {
  BootUiInvalidateBootLogo InvalidateBootLogo;
};
