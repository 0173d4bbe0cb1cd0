// The setup service: this driver's interface for the board's own firmware
// modules while the graphical setup runs. It gives access to the setup
// engine's variables by index or by name, message boxes and a text input
// in the current user interface, the user-profile page and the optimized
// defaults.
//
// The interface is a native record of ten function pointers without a
// This argument. It is installed when the graphical setup starts (its
// installation is announced with kSetupServiceReadyGuid, uefi/fwsetup/signals.h) and uninstalled
// when the setup ends; an interface pointer kept past that still works
// for the variable members, while the user-interface members refuse
// (EFI_NOT_READY, answer 255).
//
// Variables are the setup engine's working copies, the values setup shows
// and saves when the user saves: a caller that writes into a buffer
// FindVariable hands out changes them at once, without setup's own checks
// (ranges, the values-changed state, the change log). The password record
// (index 5) and the HDD-security view (index 6) are never handed out:
// the members refuse them and GetVariableTables shows both entries empty.
#pragma once

#include <stddef.h>

#include "uefi/protocols/hii_database.h"
#include "uefi/status.h"
#include "uefi/types.h"

// {451175CF-377B-4BBC-B0C3-F592C4920871}
inline constexpr EFI_GUID kSetupServiceProtocolGuid = {
    0x451175CF, 0x377B, 0x4BBC, {0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71}};

// One entry of the variable cache: the variable's working buffer and its
// size; null and 0 for an entry that has no value.
struct SetupServiceCacheEntry {
  UINT8* Data;
  UINT64 Size;
};
static_assert(sizeof(SetupServiceCacheEntry) == 16, "cache entry");

// What GetVariableTables writes: the cache, one entry per index of the
// variable list, and the list itself (a UINT32 count and UINT32 offsets,
// from the list, of 128-byte records: the GUID, then the UTF-16 name).
struct SetupServiceTables {
  SetupServiceCacheEntry* VariableCache;
  const UINT8* VariableList;
};

// A message box of HII strings (24 bytes). An HII handle of all ones
// means this driver's own strings.
struct MessageBoxRecord {
  UINT16 Reserved0;
  UINT16 TitleStringId;
  UINT32 Reserved1;
  EFI_HII_HANDLE HiiHandle;
  UINT16 MessageStringId;
  UINT8 Reserved2[6];
};
static_assert(sizeof(MessageBoxRecord) == 24, "message box record");
static_assert(offsetof(MessageBoxRecord, TitleStringId) == 2, "message box record");
static_assert(offsetof(MessageBoxRecord, HiiHandle) == 8, "message box record");
static_assert(offsetof(MessageBoxRecord, MessageStringId) == 16, "message box record");

// Message box types: 1 OK, 3 Yes/No, 0x11 OK with left-aligned text.
// The answer is the chosen button (0 OK/Yes, 1 No), 255 when no box could
// be shown.
inline constexpr UINT8 kMessageBoxOk = 1;
inline constexpr UINT8 kMessageBoxYesNo = 3;
inline constexpr UINT8 kMessageBoxOkLeft = 0x11;
inline constexpr UINT8 kMessageBoxFailed = 255;

// A user profile's producer and applier, the caller's: mode 1 produces a
// profile (buffer and size through the pointers), mode 0 applies the one
// given and returns 0, or -1 damaged, -2 another platform, -3 another CPU
// family, -4 another control version.
using ProfileHandler = INT64(EFIAPI*)(UINT64 mode, UINT64* size, VOID** data);

struct SetupServiceProtocol {
  // Writes the cache (a copy of the engine's table of entries, valid until
  // the next call or the end of setup; the buffers it points at are the
  // live ones) and the variable list. EFI_SUCCESS; the cache pointer is
  // null while the engine has no working cache.
  EFI_STATUS(EFIAPI* GetVariableTables)(SetupServiceTables* out);
  // Writes a whole variable to storage and refreshes its working copy.
  // EFI_ACCESS_DENIED for the password record and the HDD view.
  EFI_STATUS(EFIAPI* SetVariableByIndex)(UINTN index, VOID* data, UINTN size);
  // The stored value in a new pool buffer (the caller frees it), or null
  // with *size 0 (also for the password record and the HDD view).
  UINT8*(EFIAPI* GetVariableByIndex)(UINTN index, UINTN* size);
  UINT8(EFIAPI* ShowRecordMessageBox)(MessageBoxRecord* message, UINT8 type);
  // The working buffer of the first variable of that name (exact) and
  // GUID: EFI_SUCCESS; EFI_NOT_FOUND when none matches or it has no
  // value; EFI_ACCESS_DENIED for the password record and the HDD view;
  // EFI_NOT_READY without a working cache; EFI_INVALID_PARAMETER for a
  // null argument.
  EFI_STATUS(EFIAPI* FindVariable)(const CHAR16* name, const EFI_GUID* guid, VOID** data, UINTN* size);
  // Bit 0 while an auto-commit text box commits because of Plus, bit 1
  // because of Minus.
  UINT64(EFIAPI* GetEditCommitFlags)();
  UINT64(EFIAPI* Reserved)();  // returns 0
  // A text input page: EFI_SUCCESS with the text entered into `text` (at
  // most maxLength characters and the NUL).
  EFI_STATUS(EFIAPI* ShowTextInputDialog)
  (EFI_HII_HANDLE hii, UINT16 titleId, UINT16 promptId, CHAR16* text, UINT64 maxLength);
  EFI_STATUS(EFIAPI* LaunchUserProfile)(ProfileHandler handler);
  // Copies the standard defaults into the working values, without asking.
  VOID(EFIAPI* LoadOptimizedDefaults)();
};
static_assert(sizeof(SetupServiceProtocol) == 80, "ten members");
