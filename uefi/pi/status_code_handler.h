// Report Status Code Handler protocol (PI specification, volume 3): the
// firmware's status-code router calls the functions registered here with
// every status code reported through the status-code protocol.
#pragma once

#include "uefi/status_code.h"
#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiRscHandlerProtocolGuid = {
    0x86212936, 0x0E76, 0x41C8, {0xA0, 0x3A, 0x2A, 0xF2, 0xFC, 0x1C, 0x39, 0xE2}};

typedef EFI_STATUS(EFIAPI* EFI_RSC_HANDLER_CALLBACK)(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                                     UINT32 Instance, EFI_GUID* CallerId, EFI_STATUS_CODE_DATA* Data);
// Records reported above Tpl reach the callback later, at Tpl.
typedef EFI_STATUS(EFIAPI* EFI_RSC_HANDLER_REGISTER)(EFI_RSC_HANDLER_CALLBACK Callback, EFI_TPL Tpl);
typedef EFI_STATUS(EFIAPI* EFI_RSC_HANDLER_UNREGISTER)(EFI_RSC_HANDLER_CALLBACK Callback);

struct EFI_RSC_HANDLER_PROTOCOL {
  EFI_RSC_HANDLER_REGISTER Register;
  EFI_RSC_HANDLER_UNREGISTER Unregister;
};
