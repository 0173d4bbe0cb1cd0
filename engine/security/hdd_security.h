// HDD security: the drives behind the board's HDD-security service
// (uefi/board/hdd_security.h), one service interface per drive.
//
// At POST every locked drive is asked for its password once: the user
// password (three attempts, Escape turns to the master password when the
// drive accepts one), then the master password, five attempts in all, as
// many as the drive itself counts before it refuses every attempt until a
// power cycle. A drive whose counter ran out only shows the power-off
// message. The boot goes on either way; a drive left locked stays locked.
//
// Before every boot option starts (RunHddSecurityOnce) each drive not yet
// frozen is freeze-locked, so the operating system cannot set a password;
// a drive whose freeze failed, or one that appeared later, is tried again
// before the next boot. Once a freeze succeeded no more POST prompts run.
//
// Passwords: a drive's password goes to the drive and nowhere else. The
// text typed at a prompt lives in a buffer zeroed before release; the
// ASCII form that unlocked a drive stays in its record (where the service
// may read it) only until the drive was connected, and every record's copy
// is wiped before a boot option starts. Removing a password therefore
// needs the current one. The setup view ("IDESecDev", variable index 6)
// never holds a password text outside the moment a setup control uses it,
// and never in storage.
//
// The POST prompts need keys, which a notification cannot wait for: the
// service's ready notification runs the processing at once when it comes
// at TPL_APPLICATION, else it leaves it for the boot flow
// (RunPendingHddSecurity), which runs before the boot options are read.
#pragma once

#include <stddef.h>

#include "engine/forms/setup_tables.h"
#include "uefi/board/hdd_security.h"
#include "uefi/uefi.h"

namespace engine {

// One drive, in handle order; the array is shared with the service.
struct HddDriveRecord {
  HddSecurityProtocol* Security;
  EFI_HII_HANDLE HiiHandle;  // the engine's package, owner of the two strings
  UINT16 NameId;
  UINT16 LabelId;
  UINT8 Locked;
  UINT8 UnlockedWithMaster;
  UINT8 Prompted;
  UINT8 Password[kHddPasswordChars + 1];  // ASCII, NUL-padded; wiped once used
  EFI_HANDLE Device;
};
static_assert(sizeof(HddDriveRecord) == 64, "HDD drive record");
static_assert(offsetof(HddDriveRecord, Locked) == 20 && offsetof(HddDriveRecord, Password) == 23 &&
                  offsetof(HddDriveRecord, Device) == 56,
              "HDD drive record layout");

// The setup view of one drive: "IDESecDev" and working entry 6.
inline constexpr UINTN kHddViewSize = 146;
inline constexpr UINTN kHddViewIndex = 6;
enum HddViewOffsets : UINTN {
  kHddViewDriveCount = 0,
  kHddViewSupported = 2,
  kHddViewEnabled = 4,
  kHddViewLocked = 6,
  kHddViewFrozen = 8,
  kHddViewUserSet = 10,
  kHddViewMasterUsable = 12,
  kHddViewOfferMaster = 14,
  kHddViewMasterCopy = 16,
  kHddViewUserText = 18,    // 32 UTF-16 characters
  kHddViewMasterText = 82,  // 32 UTF-16 characters
};
inline constexpr UINTN kHddViewTextBytes = kHddViewSize - kHddViewUserText;

// Hook 0x02's member: watches for the service's ready protocol and
// handles the instances already installed. Result 0.
UINT8 RegisterHddSecurityNotify();
// The processing the ready notification left to the boot flow.
void RunPendingHddSecurity();

UINT16 EnumerateHddSecurityDevices();
// Null for an index at or past the count (enumerates first when needed).
HddDriveRecord* GetHddSecurityDevice(UINTN index);
UINT16 HddDriveCount();

void FillHddSecurityRecord(UINT8 view[kHddViewSize], UINTN index);
// Refreshes working entry 6 for the selected drive.
void StoreHddSecurityRecord();
// Reads "IDESecDev", fills it for the drive and writes it back; the
// drive's label string id, 0 when there is no such drive.
UINT16 RefreshHddSecurityVariable(UINTN index);
// The drive last shown in setup.
extern UINTN gSelectedHddIndex;

// Unlocks with the user (`user` TRUE) or master password. EFI_ACCESS_DENIED
// when the drive refuses it.
EFI_STATUS UnlockHddDrive(const CHAR16* text, HddDriveRecord* drive, BOOLEAN user);
// Sets the user or master password to `text`, or with an empty text
// removes it, which needs the current password (`current`). Results:
// EFI_NOT_FOUND (no such drive: the "not supported" message is shown),
// EFI_ACCESS_DENIED (the drive is locked, or a removal without the right
// current password), else the service's status.
EFI_STATUS SetOrClearHddPasswordStatus(UINTN index, const CHAR16* text, BOOLEAN user, const CHAR16* current);
BOOLEAN SetOrClearHddPassword(UINTN index, const CHAR16* text, BOOLEAN user, const CHAR16* current);

// The setup controls' services for the HDD-security entry (variable 6;
// offset 18 is the user password's control, any other the master's):
// ChangeHddPassword hands the text to the selected drive and returns the
// drive's real status (EFI_UNSUPPORTED for a control of another variable).
EFI_STATUS ChangeHddPassword(const ControlInfo* control, const CHAR16* text, const CHAR16* current);
// With `unlock` 1 the drive checks the password: EFI_ACCESS_DENIED when it
// is wrong. With 0 it is only a capability check (success says the drive
// supports the password kind, nothing about the text): never use it to
// authenticate. EFI_NOT_FOUND without a drive view, EFI_UNSUPPORTED when
// the drive has no security or no usable master password.
EFI_STATUS VerifyHddPassword(const ControlInfo* control, const CHAR16* text, UINT8 unlock);

// Member 2 of the POST key service, and before every boot option:
// freeze-locks every drive not frozen yet and wipes every kept password.
// EFI_SUCCESS when all drives are frozen (or there are none).
EFI_STATUS EFIAPI RunHddSecurityOnce();

// Attaches the hook member.
void AttachHddSecurityHookMembers();

}  // namespace engine
