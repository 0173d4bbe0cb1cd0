// Form Browser 2 protocol: the platform's form browser, which drivers call
// (SendForm) to show their HII forms. This driver installs its own and
// removes every other instance.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiFormBrowser2ProtocolGuid = {
    0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};

struct EFI_FORM_BROWSER2_PROTOCOL;

// The screen area SendForm may use (columns and rows).
struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

typedef EFI_STATUS(EFIAPI* EFI_SEND_FORM2)(CONST EFI_FORM_BROWSER2_PROTOCOL* This, EFI_HII_HANDLE* Handle,
                                           UINTN HandleCount, EFI_GUID* FormSetGuid, UINT16 FormId,
                                           CONST EFI_SCREEN_DESCRIPTOR* ScreenDimensions, UINTN* ActionRequest);
// Retrieves (RetrieveData TRUE) or stores the browser's current copy of a
// variable as a configuration string; ResultsDataSize counts bytes.
typedef EFI_STATUS(EFIAPI* EFI_BROWSER_CALLBACK2)(CONST EFI_FORM_BROWSER2_PROTOCOL* This, UINTN* ResultsDataSize,
                                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                  CONST EFI_GUID* VariableGuid, CONST CHAR16* VariableName);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
