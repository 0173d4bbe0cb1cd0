// Outside services of the board that the POST screen calls when the board
// has them (each absent on a board that does not): the POST password
// gate, OEM badges drawn with the logo, a platform service polled with the
// POST keys, a reset another module asks for after the logo, and the
// firmware-information records.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

// {0302CB4F-AF05-4A16-99A9-31ADCF870890}: bytes 0 and 69 of its
// interface gate the POST password prompt.
inline constexpr EFI_GUID kPostPasswordGateProtocolGuid = {
    0x0302CB4F, 0xAF05, 0x4A16, {0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90}};
// {170E13C0-BF1B-4218-871D-2ABDC6F887BC}: OEM badges drawn with
// the logo.
inline constexpr EFI_GUID kOemBadgingProtocolGuid = {
    0x170E13C0, 0xBF1B, 0x4218, {0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC}};
struct OemBadgingProtocol;
using OemBadgingGetImage = EFI_STATUS(EFIAPI*)(OemBadgingProtocol* This, UINT32* instance, UINT32* format,
                                               UINT8** image, UINTN* size, UINT32* attribute, UINTN* x, UINTN* y);
struct OemBadgingProtocol {
  OemBadgingGetImage GetImage;
};
// {C7D5F90C-142D-4378-9CEA-50999C883913}: its first member is
// called on every POST key poll.
inline constexpr EFI_GUID kPlatformPostServiceGuid = {
    0xC7D5F90C, 0x142D, 0x4378, {0x9C, 0xEA, 0x50, 0x99, 0x9C, 0x88, 0x39, 0x13}};
using PlatformPostServicePoll = EFI_STATUS(EFIAPI*)(VOID* This, UINTN value);

// {6CECD5BB-28B5-479A-9532-699B9A0912DE}: its interface is the
// byte record {request, reset type}.
inline constexpr EFI_GUID kPendingResetProtocolGuid = {
    0x6CECD5BB, 0x28B5, 0x479A, {0x95, 0x32, 0x69, 0x9B, 0x9A, 0x09, 0x12, 0xDE}};
struct PendingResetRequest {
  UINT8 Request;    // nonzero: reset
  UINT8 ResetType;  // EFI_RESET_TYPE; 0 cold
};

// The platform's firmware-information service: member 0 gives a
// record by id; record 18 is the firmware version text "M.mm.bbbb.yyyy".
// {17843A87-5EC9-4AD4-BE5E-E9EEEA706525}
inline constexpr EFI_GUID kFirmwareInfoProtocolGuid = {
    0x17843A87, 0x5EC9, 0x4AD4, {0xBE, 0x5E, 0xE9, 0xEE, 0xEA, 0x70, 0x65, 0x25}};
using FirmwareInfoGetRecord = EFI_STATUS(EFIAPI*)(UINTN recordId, VOID** data, UINTN* size);
struct FirmwareInfoProtocol {
  FirmwareInfoGetRecord GetRecord;
};
inline constexpr UINTN kFirmwareVersionRecord = 18;
