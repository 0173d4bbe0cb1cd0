// A sample configuration driver for the emulated board: it publishes a
// form set (built with the IFR builder) with an EFI varstore and a
// name/value store, its strings in the nine languages of the board, and
// an NVRAM-backed Config Access protocol on its own handle. Tests and
// demo boards add it to a machine's driver list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/emu/hii/nvram_config_access.h"
#include "platform/emu/machine.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_ifr.h"

namespace emu::hii {

namespace sample {

// The EFI varstore "SampleConfig" (8 bytes): Enabled (byte 0, checkbox,
// default 1), Mode (byte 1, one-of 0-2, default 1, manufacturing 2),
// Timeout (u16 at 2, numeric 0-600, default 5, manufacturing 10), Level
// (u32 at 4, numeric, default 0x01020304).
inline constexpr EFI_GUID kFormSetGuid = {0x4D2A6F3E, 0x19B7, 0x4C05, {0x8E, 0x61, 0x2F, 0x7A, 0xC0, 0x5D, 0x93, 0x1B}};
inline constexpr EFI_GUID kVarGuid = {0x8F0C2B51, 0x6A3D, 0x47E2, {0xB1, 0x94, 0x5C, 0x0E, 0x7D, 0x23, 0xA6, 0x48}};
// The name/value store: "Brightness" (1 byte, default 50), "Volume"
// (2 bytes, default 300) and "Owner" (a text of up to 8 characters,
// default "Nobody"), each an NVRAM variable under this GUID.
inline constexpr EFI_GUID kNameValueGuid = {
    0x31E5D7A9, 0x0C4B, 0x4F8E, {0x9D, 0x27, 0x61, 0xB8, 0x3A, 0xF0, 0x5E, 0xC2}};
inline constexpr EFI_GUID kPackageListGuid = {
    0xC6A94E20, 0x5B1F, 0x4D73, {0xA0, 0x8C, 0x14, 0x9E, 0x6B, 0xD2, 0x37, 0x5F}};
inline constexpr EFI_GUID kDevicePathGuid = {  // vendor node of the driver's handle
    0x6E3B0D48,
    0xA27C,
    0x4B91,
    {0x85, 0x3F, 0xD1, 0x0A, 0x9C, 0x64, 0x2E, 0x77}};

inline constexpr uint16_t kVarStoreEfi = 1;
inline constexpr uint16_t kVarStoreNameValue = 2;
inline constexpr const char16_t* kVarName = u"SampleConfig";
inline constexpr uint32_t kVarAttributes = 0x3;  // non-volatile, boot-service access

// The buffer store "SampleExtra" (24 bytes, routed through the driver's
// Config Access) of the second form, "Callbacks", whose questions are
// interactive and whose callback answers as a driver would:
//   Policy  (0x300, one-of at 0: 0-2, default 0)  refuses 2
//   Limit   (0x301, u16 at 2: 0-1000, default 10) makes a value above 100 100
//   Label   (0x302, string at 4, 4 characters)     answers EFI_NOT_FOUND
//   Secret  (0x303, password at 12, 4 characters)  accepts "open" only
//   Advanced (0x320, checkbox at 20): Tuning (0x321, u8 at 21) is
//     suppressed and Boost (0x322, u8 at 22) greyed out while it is 0
//   Request N (0x310 + N, actions, N = 0..7) answer CHANGING with the
//     browser action request N
inline constexpr EFI_GUID kExtraGuid = {0x2B9E41D7, 0x6C05, 0x4A8F, {0x93, 0x1E, 0x7D, 0x52, 0xC8, 0x0A, 0x64, 0xB3}};
inline constexpr uint16_t kVarStoreExtra = 3;
inline constexpr const char16_t* kExtraName = u"SampleExtra";
inline constexpr uint16_t kExtraSize = 24;
enum : EFI_QUESTION_ID {
  kQPolicy = 0x300,
  kQLimit = 0x301,
  kQLabel = 0x302,
  kQSecret = 0x303,
  kQRequest0 = 0x310,
  kQAdvanced = 0x320,
  kQTuning = 0x321,
  kQBoost = 0x322,
};

// String ids of the sample's package.
enum : EFI_STRING_ID {
  kStrTitle = 1,
  kStrHelp,
  kStrFormTitle,
  kStrEnabled,
  kStrMode,
  kStrModeOff,
  kStrModeAuto,
  kStrModeOn,
  kStrTimeout,
  kStrLevel,
  kStrBrightness,  // the name/value names: English only
  kStrVolume,
  kStrOwner,
  kStrOwnerDefault,
  kStrCallbacks,  // the second form; English only from here
  kStrPolicy,
  kStrLimit,
  kStrLabel,
  kStrSecret,
  kStrAdvanced,
  kStrTuning,
  kStrBoost,
  kStrRequest,
  kStrCount = kStrRequest,
};

}  // namespace sample

// One call of the driver's callback, as the driver saw it (a string
// value's text is kept for tests only; the event log never shows values).
struct SampleCallback {
  EFI_BROWSER_ACTION action;
  EFI_QUESTION_ID question;
  uint8_t type;
  EFI_IFR_TYPE_VALUE value;
  std::u16string text;  // of a string value, in English
};

// What the sample driver leaves on the machine once started.
struct SampleDriverState : Component {
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  std::unique_ptr<NvramConfigAccess> access;
  std::vector<uint8_t> devicePath;
  std::vector<SampleCallback> callbacks;
};

// The driver as an image the dispatcher starts.
ImageDefinition SampleDriverDefinition();
// The sample's package list (forms and strings), for tests that publish it
// themselves.
std::vector<uint8_t> SamplePackageList();
std::vector<uint8_t> SampleFormsPackage();

}  // namespace emu::hii
