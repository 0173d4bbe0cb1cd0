// The setup passwords: a user and an administrator password kept in the
// password record ("ORLQVSSetup", variable index 5: bytes 0-39 the user
// field, 40-79 the administrator field, each in the hashed form of
// password_hash.h; byte 80 the quiet-boot setting). The record is stored
// without runtime access, so the operating system can neither read nor
// delete it.
//
// When a user password is installed the boot stops at POST until one of
// the passwords is given; entering setup asks for the administrator
// password, or for the user password when only that one is installed and
// no level was granted yet. Three attempts; after the last failure the
// machine halts until it is reset. The level granted (1 user, 2
// administrator) is published in "SystemAccess" and by events.
//
// The text prompt is drawn into the engine's text screen and reads keys
// as the text dialogs do (key-code service, else Simple Text Input Ex).
// Typed text lives only in buffers that are zeroed before release; it is
// never logged, shown or reported. A board's UI override, when present,
// takes the prompt through its password slots.
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kUserFieldOffset = 0;
inline constexpr UINTN kAdminFieldOffset = 40;
inline constexpr UINT32 kPasswordAttempts = 3;

enum PasswordBits : UINT32 { kUserPasswordBit = 1, kAdminPasswordBit = 2 };

// The record: the working cache's entry 5 when it is exactly 81 bytes,
// else the stored value. FALSE when neither is 81 bytes.
BOOLEAN ReadPasswordRecord(UINT8 record[kPasswordRecordSize]);
// Bit 0: a user password, bit 1: an administrator password.
UINT32 GetInstalledPasswords();
UINT32 PasswordAccessLevel();
void SetSystemAccess(UINT32 level);

// Prompts for a setup password with `*attempts` tries; the level granted
// (0 when every attempt failed). A field still in the older scrambled
// form that matched is rewritten in the hashed form.
UINT32 PromptPassword(UINT32* attempts);

// Hook 0x02's check at POST: 1 when a level was granted now.
UINT8 PostPasswordCheck();
// Hook 0x03's default: the check on entering setup.
void SetupPasswordCheck();

// Text prompt building blocks (also the drive-password prompts'):
// a framed box centred on the text screen titled by an engine string
// (0xFFFF none); returns the input line's column and row.
void DrawPromptBox(UINT16 titleId, UINTN width, UINTN* column, UINTN* row);
// An engine string in the input line; with `wait`, waits for Enter and
// blanks the line.
void ShowPromptLine(UINTN width, UINT16 stringId, UINTN column, UINTN row, BOOLEAN wait);
// Reads a text echoed as '*' into buffer (maximum + 1 characters).
// EFI_ABORTED for Escape (the buffer cleared); EFI_NOT_READY when the
// console has no key input.
EFI_STATUS ReadPasswordText(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row);
// Waits for keys for ever and ignores them: only a reset leaves.
[[noreturn]] void HaltUntilReset();

// Attaches the checks and the hash hook to their hook-table names.
void AttachPasswordHookMembers();

}  // namespace engine
