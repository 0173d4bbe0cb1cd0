// Console control protocol: switches the platform's console between text
// mode (the text console draws on the screen) and graphics mode (the
// screen belongs to whoever draws through Graphics Output; text output is
// kept but not drawn), and reports whether standard input is locked.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiConsoleControlProtocolGuid = {
    0xF42F7782, 0x012E, 0x4C12, {0x99, 0x56, 0x49, 0xF9, 0x43, 0x04, 0xF7, 0x21}};

enum EFI_CONSOLE_CONTROL_SCREEN_MODE : UINT32 {
  EfiConsoleControlScreenText,
  EfiConsoleControlScreenGraphics,
  EfiConsoleControlScreenMaxValue
};

struct EFI_CONSOLE_CONTROL_PROTOCOL;

// GopUgaExists and StdInLocked are optional outputs.
typedef EFI_STATUS(EFIAPI* EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE)(EFI_CONSOLE_CONTROL_PROTOCOL* This,
                                                                  EFI_CONSOLE_CONTROL_SCREEN_MODE* Mode,
                                                                  BOOLEAN* GopUgaExists, BOOLEAN* StdInLocked);
typedef EFI_STATUS(EFIAPI* EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE)(EFI_CONSOLE_CONTROL_PROTOCOL* This,
                                                                  EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
// Locks standard input with a password when it is unlocked; the same
// password unlocks it again (the flash utility brackets a flash so).
typedef EFI_STATUS(EFIAPI* EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN)(EFI_CONSOLE_CONTROL_PROTOCOL* This,
                                                                     CHAR16* Password);

struct EFI_CONSOLE_CONTROL_PROTOCOL {
  EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE GetMode;       // +0x00
  EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE SetMode;       // +0x08
  EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN LockStdIn;  // +0x10
};
static_assert(sizeof(EFI_CONSOLE_CONTROL_PROTOCOL) == 24, "console control");
