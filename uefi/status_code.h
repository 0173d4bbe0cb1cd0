// Status-code reporting (PI specification, volume 2): the status-code
// protocol and the record layouts the engine reports through it.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiStatusCodeRuntimeProtocolGuid = {
    0xD2B2B828, 0x0826, 0x48A7, {0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0}};

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

// Type: the low byte is the kind, the high byte the severity.
#define EFI_STATUS_CODE_TYPE_MASK 0x000000FFu
#define EFI_STATUS_CODE_SEVERITY_MASK 0xFF000000u
#define EFI_PROGRESS_CODE 0x00000001u
#define EFI_ERROR_CODE 0x00000002u
#define EFI_DEBUG_CODE 0x00000003u
#define EFI_ERROR_MINOR 0x40000000u
#define EFI_ERROR_MAJOR 0x80000000u
#define EFI_ERROR_UNRECOVERED 0x90000000u
#define EFI_ERROR_UNCONTAINED 0xA0000000u

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "status code data header");

// Data type GUIDs of the standard records.
inline constexpr EFI_GUID kEfiStatusCodeDataTypeStringGuid = {
    0x92D11080, 0x496F, 0x4D95, {0xBE, 0x7E, 0x03, 0x74, 0x88, 0x38, 0x2B, 0x0A}};
inline constexpr EFI_GUID kEfiStatusCodeDataTypeDebugGuid = {
    0x9A4E9246, 0xD553, 0x11D5, {0x87, 0xE2, 0x00, 0x06, 0x29, 0x45, 0xC3, 0xB9}};

enum EFI_STRING_TYPE : UINT32 { EfiStringAscii, EfiStringUnicode, EfiStringToken };

// String record: the header, the string type, then a pointer to the text.
struct EFI_STATUS_CODE_STRING_DATA {
  EFI_STATUS_CODE_DATA DataHeader;
  EFI_STRING_TYPE StringType;
  const VOID* String;  // CHAR8* or CHAR16* by StringType
};

struct EFI_STATUS_CODE_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                   UINT32 Instance, EFI_GUID* CallerId, EFI_STATUS_CODE_DATA* Data);

struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};
