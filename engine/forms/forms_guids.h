// The UEFI GUIDs the forms engine names, as constants.
//
// FIXME: the uefi/ headers are becoming the one home of every GUID
// constant; when they carry these, this file goes and its users take
// those names.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

inline constexpr EFI_GUID kHiiDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
inline constexpr EFI_GUID kPlatformSetupFormSetGuid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
inline constexpr EFI_GUID kDriverHealthFormSetGuid = EFI_HII_DRIVER_HEALTH_FORMSET_GUID;
inline constexpr EFI_GUID kUserCredentialFormSetGuid = EFI_HII_USER_CREDENTIAL_FORMSET_GUID;
inline constexpr EFI_GUID kStandardFormMethodGuid = EFI_HII_STANDARD_FORM_GUID;
inline constexpr EFI_GUID kDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

}  // namespace engine
