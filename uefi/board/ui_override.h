// The UI override: an outside module that takes over the dialogs of the
// boot-UI protocol (message, information, progress and text-entry boxes,
// menus, the quiet-boot progress bar). This system never installs it;
// when one is installed, the boot-UI members hand every call to it.
#pragma once

#include <stddef.h>

#include "uefi/fwsetup/boot_ui.h"
#include "uefi/system_table.h"

// {113FD31A-BE8B-418B-B034-7EAFE5C60C99}
inline constexpr EFI_GUID kUiOverrideProtocolGuid = {
    0x113FD31A, 0xBE8B, 0x418B, {0xB0, 0x34, 0x7E, 0xAF, 0xE5, 0xC6, 0x0C, 0x99}};

// Slots 0, 1, 2 and 4-8 take the
// arguments of the member they stand for and return its result.

// The password prompts' slots (the engine's own prompt otherwise):
// 9 reads a password text as ReadPasswordText does (buffer of maximum + 1
// characters; EFI_ABORTED for Escape), 10 draws the prompt box as
// DrawPromptBox does, 15 runs a whole prompt (context 0 at POST, 1 on
// entering setup; the attempts, counted down; reserved 0) and returns the
// access level granted (0 none, 1 user, 2 administrator).
using UiOverrideReadPassword = EFI_STATUS(EFIAPI*)(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row);
using UiOverrideDrawPromptBox = VOID(EFIAPI*)(UINT16 titleId, UINTN width, UINTN* column, UINTN* row);
using UiOverridePasswordPrompt = UINT32(EFIAPI*)(UINTN context, UINT32* attempts, UINTN reserved);

using UiOverrideSetDataItem = EFI_STATUS(EFIAPI*)(UINTN item, UINTN set, VOID* first, VOID* second);
using UiOverrideTakeTables = EFI_STATUS(EFIAPI*)(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

struct UiOverrideProtocol {
  BootUiShowMessageBox MessageBox;              // 0
  BootUiInitProgressBar InitProgressBar;        // 1
  BootUiAdvanceProgressBar AdvanceProgressBar;  // 2
  VOID* EngineState;                            // 3 (not called by the engine)
  BootUiShowInfoBox InfoBox;                    // 4
  BootUiShowPostMenu Menu;                      // 5
  BootUiShowMessageBoxEx MessageBoxEx;          // 6
  BootUiShowProgressBox ProgressBox;            // 7
  BootUiShowTextEntry TextEntry;                // 8
  UiOverrideReadPassword ReadPassword;          // 9
  UiOverrideDrawPromptBox DrawPromptBox;        // 10
  VOID* PasswordService11;                      // 11 (not called by the engine)
  UiOverrideTakeTables TakeTables;              // 12
  VOID* Unused13;                               // 13
  UiOverrideSetDataItem SetDataItem;            // 14
  UiOverridePasswordPrompt PasswordPrompt;      // 15
};
static_assert(offsetof(UiOverrideProtocol, TakeTables) == 12 * 8 && offsetof(UiOverrideProtocol, SetDataItem) == 14 * 8,
              "override slots");
static_assert(offsetof(UiOverrideProtocol, ReadPassword) == 72 && offsetof(UiOverrideProtocol, DrawPromptBox) == 80 &&
                  offsetof(UiOverrideProtocol, PasswordPrompt) == 120,
              "override password slots");

// The data items ConnectUiOverride hands to the override (item id: what).
enum UiOverrideItem : UINTN {
  kUiItemHiiHandle = 0,          // (address of the engine's HII handle, none)
  kUiItemLanguages = 3,          // (address of the language list, address of its count)
  kUiItemGraphicsOutput = 4,     // (address of the graphics-output pointer, none)
  kUiItemEngineState = 5,        // (none, address of EngineState)
  kUiItemQuietBoot = 6,          // (none, address of QuietBootActive)
  kUiItemPostFlags = 7,          // (none, address of the four POST flag bytes)
  kUiItemBootOrderMarker = 8,    // (none, address of the boot-order disabled-option marker)
  kUiItemDriverOrderMarker = 9,  // (none, address of the driver-order disabled-option marker)
  kUiItemBgrtTable = 12,         // (none, address of the BGRT table pointer)
  kUiItemBgrtKey = 13,           // (none, address of the BGRT table key)
};
