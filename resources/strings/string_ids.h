// String ids of the fwsetup driver's own HII strings and the GUID of its
// package list. Generated from resources/strings/ids.txt by
// tools/strings/strc.py --header; the build checks that it is current.
#pragma once

#include "uefi/protocols/hii_database.h"

namespace fw::str {

// A string id has meaning only within its own package list, so this GUID and the numbers below
// belong together: the same number in another list names another text. As an inline variable it is
// one object for the whole program, so its address can be passed as an EFI_GUID pointer without a
// definition in a .cpp file.
inline constexpr EFI_GUID kPackageListGuid = {
    0x2B6F1E9A, 0x7D3C, 0x4C58, {0x9E, 0x41, 0xA0, 0xF3, 0x6C, 0x2D, 0x8B, 0x17}};

// HII reserves id 0 for "no string", so the ids begin at 1. By HII convention string 1 holds the
// language's own name, which differs in each translation.
inline constexpr EFI_STRING_ID kStrLanguageName = 1;
// The ids step from 1 to 3 here and have more gaps further down. The last id therefore says
// nothing about how many strings there are, and a loop over a range of ids meets numbers without a
// constant.
inline constexpr EFI_STRING_ID kStrSetupTitle = 3;
inline constexpr EFI_STRING_ID kStrVersionLine = 4;
// Enabled has the lower id, so adding a 0/1 flag to it picks the wrong text: 5 + 1 is
// kStrDisabled. The same holds for kStrYes (58) and kStrNo (59).
inline constexpr EFI_STRING_ID kStrEnabled = 5;
inline constexpr EFI_STRING_ID kStrDisabled = 6;
inline constexpr EFI_STRING_ID kStrItemHelp = 7;
inline constexpr EFI_STRING_ID kStrNoOptionToBoot = 18;
inline constexpr EFI_STRING_ID kStrEnterPassword = 19;
inline constexpr EFI_STRING_ID kStrInvalidPassword = 20;
inline constexpr EFI_STRING_ID kStrEnteringBootMenu = 23;
inline constexpr EFI_STRING_ID kStrOk = 56;
inline constexpr EFI_STRING_ID kStrCancel = 57;
inline constexpr EFI_STRING_ID kStrYes = 58;
inline constexpr EFI_STRING_ID kStrNo = 59;
// The seven days run without a gap from Sunday, so a day number counted from Sunday = 0 gives the
// id by addition: Wednesday is 3, and 60 + 3 = 63. Numbering that starts with Monday does not fit
// this order.
inline constexpr EFI_STRING_ID kStrSunday = 60;
inline constexpr EFI_STRING_ID kStrMonday = 61;
inline constexpr EFI_STRING_ID kStrTuesday = 62;
inline constexpr EFI_STRING_ID kStrWednesday = 63;
inline constexpr EFI_STRING_ID kStrThursday = 64;
inline constexpr EFI_STRING_ID kStrFriday = 65;
inline constexpr EFI_STRING_ID kStrSaturday = 66;
inline constexpr EFI_STRING_ID kStrEnterCurrentPassword = 67;
inline constexpr EFI_STRING_ID kStrCreateNewPassword = 68;
inline constexpr EFI_STRING_ID kStrConfirmNewPassword = 69;
inline constexpr EFI_STRING_ID kStrClearOldPassword = 70;
// The box titles are not one run: error and warning are 71 and 72, but kStrSuccessTitle is 423.
// Select them by name, not by adding a severity to a base.
inline constexpr EFI_STRING_ID kStrErrorTitle = 71;
inline constexpr EFI_STRING_ID kStrWarningTitle = 72;
inline constexpr EFI_STRING_ID kStrInvalidInputRange = 74;
inline constexpr EFI_STRING_ID kStrEmptyText = 75;
inline constexpr EFI_STRING_ID kStrInconsistencyError = 76;
inline constexpr EFI_STRING_ID kStrSubmitError = 77;
inline constexpr EFI_STRING_ID kStrSelectBootDevice = 78;
inline constexpr EFI_STRING_ID kStrBootMenuHelp = 82;
inline constexpr EFI_STRING_ID kStrEnterSetup = 83;
inline constexpr EFI_STRING_ID kStrLoadFailSafeDefaults = 84;
inline constexpr EFI_STRING_ID kStrLoadOptimizedDefaults = 85;
inline constexpr EFI_STRING_ID kStrSaveAndExitSetup = 86;
inline constexpr EFI_STRING_ID kStrExitWithoutSaving = 87;
inline constexpr EFI_STRING_ID kStrSaveAndReset = 88;
inline constexpr EFI_STRING_ID kStrResetWithoutSaving = 89;
inline constexpr EFI_STRING_ID kStrSaveDataToNvram = 90;
inline constexpr EFI_STRING_ID kStrAbandonAllData = 91;
// This question and the next lie 7 above their commands (85 and 92, 86 and 93), but that is no
// general rule: kStrLoadFailSafeDefaults is 84, and 84 + 7 = 91 is kStrAbandonAllData.
inline constexpr EFI_STRING_ID kStrLoadOptimizedDefaultsQuestion = 92;
inline constexpr EFI_STRING_ID kStrSaveAndExitQuestion = 93;
inline constexpr EFI_STRING_ID kStrProgressBoxTitle = 118;
inline constexpr EFI_STRING_ID kStrProgressBoxMessage = 119;
inline constexpr EFI_STRING_ID kStrSelectFileSystem = 120;
inline constexpr EFI_STRING_ID kStrDriverHealth = 123;
inline constexpr EFI_STRING_ID kStrReconnectController = 124;
inline constexpr EFI_STRING_ID kStrRebootSystem = 125;
inline constexpr EFI_STRING_ID kStrSecureBootViolation = 126;
inline constexpr EFI_STRING_ID kStrSecureBootImageRefused = 127;
inline constexpr EFI_STRING_ID kStrKeyHelpLegend = 151;
inline constexpr EFI_STRING_ID kStrGeneralHelpText = 152;
// 156 has no constant, so the Hdd names are this one and then 157 to 162 without a gap.
inline constexpr EFI_STRING_ID kStrHddPasswordNotSupported = 155;
inline constexpr EFI_STRING_ID kStrHddLocked = 157;
inline constexpr EFI_STRING_ID kStrHddLabel = 158;
inline constexpr EFI_STRING_ID kStrHddEnterUserPassword = 159;
inline constexpr EFI_STRING_ID kStrHddEnterMasterPassword = 160;
inline constexpr EFI_STRING_ID kStrHddPowerCycleToUnlock = 161;
inline constexpr EFI_STRING_ID kStrHddEscForMasterPassword = 162;
inline constexpr EFI_STRING_ID kStrFirmwareVendorLine = 164;
inline constexpr EFI_STRING_ID kStrFrontPageTitle = 165;
inline constexpr EFI_STRING_ID kStrFrontSetupButton = 166;
inline constexpr EFI_STRING_ID kStrFrontLeaveButton = 167;
inline constexpr EFI_STRING_ID kStrFrontShellButton = 168;
inline constexpr EFI_STRING_ID kStrFrontBootPriorityButton = 169;
inline constexpr EFI_STRING_ID kStrFrontBootOverrideButton = 170;
inline constexpr EFI_STRING_ID kStrBootPriorityTitle = 172;
inline constexpr EFI_STRING_ID kStrBootOrderMenu = 173;
inline constexpr EFI_STRING_ID kStrBootOverrideTitle = 174;
inline constexpr EFI_STRING_ID kStrNoValidFile = 176;
inline constexpr EFI_STRING_ID kStrGeneralHelp = 177;
// The Frame names are spread from 195 to 276 with gaps, and two more stand at 529 and 530, so a
// single range check does not cover them.
inline constexpr EFI_STRING_ID kStrFrameSearchButton = 195;
inline constexpr EFI_STRING_ID kStrFrameLanguageButton = 199;
inline constexpr EFI_STRING_ID kStrFrameFavoritesButton = 200;
inline constexpr EFI_STRING_ID kStrFrameHotKeysButton = 203;
inline constexpr EFI_STRING_ID kStrFrameFanButton = 204;
inline constexpr EFI_STRING_ID kStrFrameHardwareMonitor = 206;
inline constexpr EFI_STRING_ID kStrFrameLastModifiedButton = 275;
inline constexpr EFI_STRING_ID kStrFrameModeButton = 276;
inline constexpr EFI_STRING_ID kStrLegacySataDrive = 400;
// These four are ordered by channel, then by unit: 401 + 2 * channel + unit, each counted from 0.
// The secondary slave is 401 + 2 + 1 = 404.
inline constexpr EFI_STRING_ID kStrLegacyPrimaryMaster = 401;
inline constexpr EFI_STRING_ID kStrLegacyPrimarySlave = 402;
inline constexpr EFI_STRING_ID kStrLegacySecondaryMaster = 403;
inline constexpr EFI_STRING_ID kStrLegacySecondarySlave = 404;
inline constexpr EFI_STRING_ID kStrLegacyScsiDevice = 405;
inline constexpr EFI_STRING_ID kStrLegacyFibreChannelDevice = 406;
inline constexpr EFI_STRING_ID kStrLegacy1394Device = 407;
inline constexpr EFI_STRING_ID kStrLegacyUsbDevice = 408;
inline constexpr EFI_STRING_ID kStrLegacyI2oDevice = 409;
// UEFI's messaging device path subtypes cannot be turned into these ids with a fixed offset: SCSI
// is subtype 2 and 405 here, I2O is 6 and 409, but InfiniBand is 9 and 410.
inline constexpr EFI_STRING_ID kStrLegacyInfinibandDevice = 410;
inline constexpr EFI_STRING_ID kStrLegacyVendorDevice = 411;
inline constexpr EFI_STRING_ID kStrLegacyMacDevice = 412;
inline constexpr EFI_STRING_ID kStrLegacyIpv4Device = 413;
inline constexpr EFI_STRING_ID kStrLegacyIpv6Device = 414;
inline constexpr EFI_STRING_ID kStrLegacyUartDevice = 415;
inline constexpr EFI_STRING_ID kStrLegacyUsbPhysicalDevice = 416;
inline constexpr EFI_STRING_ID kStrLegacyUsbMassStorageDevice = 417;
inline constexpr EFI_STRING_ID kStrLegacyUsbClassDevice = 418;
inline constexpr EFI_STRING_ID kStrLegacyUsbLogicalDevice = 419;
inline constexpr EFI_STRING_ID kStrLegacySataDevice = 420;
inline constexpr EFI_STRING_ID kStrLegacyIscsiDevice = 421;
// The unbroken run of Legacy names, 400 to 421, ends just before this id.
inline constexpr EFI_STRING_ID kStrDisabledInBbsOrder = 422;
inline constexpr EFI_STRING_ID kStrSuccessTitle = 423;
inline constexpr EFI_STRING_ID kStrBootOptionDeleted = 424;
inline constexpr EFI_STRING_ID kStrDriverOptionDeleted = 425;
inline constexpr EFI_STRING_ID kStrFrameFaqButton = 529;
inline constexpr EFI_STRING_ID kStrFrameFaqHint = 530;
// The two highest ids, still far below the limit of the 16-bit EFI_STRING_ID. A table indexed
// directly by id would need 1003 slots for the 111 constants here.
inline constexpr EFI_STRING_ID kStrPostSetupPrompt = 1001;
inline constexpr EFI_STRING_ID kStrEnteringSetup = 1002;

}  // namespace fw::str
