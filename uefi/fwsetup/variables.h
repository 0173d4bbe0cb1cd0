// Vendor GUIDs of the NVRAM variables this system owns (the engine's and
// the board front end's), with the names stored under each.
#pragma once

#include "uefi/fwsetup/forms.h"
#include "uefi/types.h"

// "BootFlow".
inline constexpr EFI_GUID kBootFlowVariableGuid = {
    0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};
// "LegacyDevOrder", "LegacyDev", "LegacyGroup".
inline constexpr EFI_GUID kLegacyDevOrderGuid = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
// "BootManager", "DisabledDevs".
inline constexpr EFI_GUID kBootManagerGuid = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
// "DriverManager".
inline constexpr EFI_GUID kDriverManagerGuid = {
    0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}};
// "BbsPopupCalled", set when the POST boot popup was shown.
inline constexpr EFI_GUID kBbsPopupGuid = {
    0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}};
// "BootNowCount".
inline constexpr EFI_GUID kBootNowCountGuid = {
    0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}};
// "ORLQVSSetup", the password record (byte 80: the quiet-boot setting).
inline constexpr EFI_GUID kPasswordRecordGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
// "IDESecDev", the HDD-security view of a drive (boot-service access
// only; the password texts of its setup controls are never stored).
inline constexpr EFI_GUID kIdeSecDevGuid = {
    0x3DD0DE67, 0x02D7, 0x4129, {0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D}};
// "SIBoardItemControl" (byte 7 enables the setup prompt).
inline constexpr EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};
// "EnterKyUpdate", the request to open the flash utility.
inline constexpr EFI_GUID kEnterKyUpdateGuid = {
    0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};
// "NetworkStackVar", the firmware's network stack (byte 0: 1 enabled).
inline constexpr EFI_GUID kNetworkStackVariableGuid = {
    0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};
// "CheckUserPSW".
inline constexpr EFI_GUID kCheckUserPasswordGuid = {
    0xEF08280A, 0xBC68, 0x491B, {0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83}};
// "DefaultBootOrder", the boot order that loading defaults restores.
inline constexpr EFI_GUID kDefaultBootOrderGuid = {
    0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
// "DefaultLegacyDevOrder", the same for LegacyDevOrder.
inline constexpr EFI_GUID kDefaultLegacyDevOrderGuid = {
    0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}};
// "SecureVarPresent", the state of the six secure-boot key variables (one
// byte each: 0 absent, 1 present, 2 its default, 3 its default and more
// lists, 4 a recognised certificate); the board's setup form set GUID.
inline constexpr const EFI_GUID& kSecureVarPresentGuid = kSetupFormSetGuid;
// "SetUpdateCountVar", the u32 count of saves.
inline constexpr EFI_GUID kSaveCountVariableGuid = {
    0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};
// "StdDefaults" and "MfgDefaults": NVAR store images of the standard and
// manufacturing default values, written when the firmware is built.
inline constexpr EFI_GUID kDefaultsStoreGuid = {
    0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};
// "DefaultDriverOrder": the standard default of DriverOrder.
inline constexpr EFI_GUID kDefaultDriverOrderGuid = {
    0xDE788BED, 0xB6E2, 0x4290, {0xBD, 0xC8, 0x2A, 0xBB, 0x65, 0xD6, 0x21, 0x78}};
// "DrvHealthCtrlCnt": the u64 number of controllers and children listed for
// the driver chosen on the driver-health page.
inline constexpr EFI_GUID kDriverHealthCountGuid = {
    0x58279C2D, 0xFB19, 0x466E, {0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25}};

// "SystemAccess" (boot-service access, 1 byte): 1 when the user password
// opened the machine, 0 for the administrator's.
inline constexpr EFI_GUID kSystemAccessGuid = {
    0xE770BB69, 0xBCB4, 0x4D04, {0x9E, 0x97, 0x23, 0xFF, 0x94, 0x56, 0xFE, 0xAC}};

// "BiosEventLog", the history of changed settings, and "MyFav", the
// favourites (the board front end's variables).
inline constexpr EFI_GUID kBoardSetupVariableGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

// "FPLayoutOrder", the front page's button order (one UINT16 per button:
// its position in the front page's table).
inline constexpr EFI_GUID kFrontPageLayoutGuid = {
    0x4DB88A62, 0x6721, 0x47A0, {0x90, 0x82, 0x28, 0x0B, 0x00, 0x32, 0x35, 0x94}};
