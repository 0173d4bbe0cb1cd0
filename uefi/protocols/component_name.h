// Component Name and Component Name 2 protocols: the display names of
// drivers and of the controllers they manage. Component Name takes ISO
// 639-2 language codes ("eng"), Component Name 2 RFC 4646 codes
// ("en-US"); both have the same layout.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiComponentNameProtocolGuid = {
    0x107A772C, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID kEfiComponentName2ProtocolGuid = {
    0x6A7A5CFF, 0xE8D9, 0x4F70, {0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14}};

struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_COMPONENT_NAME_GET_DRIVER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL* This, CHAR8* Language,
                                                               CHAR16** DriverName);
typedef EFI_STATUS(EFIAPI* EFI_COMPONENT_NAME_GET_CONTROLLER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL* This,
                                                                   EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                   CHAR8* Language, CHAR16** ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  CHAR8* SupportedLanguages;  // ';'-separated (Component Name: concatenated 3-letter codes)
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24, "component name layout");

// Component Name has the same members; only the language codes differ.
typedef EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME_PROTOCOL;
