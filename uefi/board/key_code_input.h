// The firmware's key-code input service: on the console-in handle, laid
// out like Simple Text Input Ex, delivering each key as a 20-byte
// KeyRecord that adds the physical key (EFI_KEY numbering) to the key data.
//
// A record whose toggle state has EFI_KEY_STATE_EXPOSED set and whose scan
// code and character are both 0 is a partial key (a modifier or toggle key
// alone) and carries no key.
#pragma once

#include "uefi/protocols/efi_key.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kKeyCodeInputProtocolGuid = {
    0x0ADFB62D, 0xFF74, 0x484C, {0x89, 0x44, 0xF8, 0x5C, 0x4B, 0xEA, 0x87, 0xA8}};

// One key as the service delivers it. The first 12 bytes are an
// EFI_KEY_DATA.
struct KeyRecord {
  UINT16 ScanCode;       // +0
  CHAR16 UnicodeChar;    // +2
  UINT32 KeyShiftState;  // +4: bit 31 valid; 0/1 right/left shift, 2/3 control,
                         //     4/5 alt, 6/7 logo, 8 menu, 9 system request
  UINT8 KeyToggleState;  // +8: 0x40 = partial key
  UINT8 Reserved1[3];
  UINT32 PhysicalKey;  // +12: EFI_KEY; 0 when the source does not know it
  UINT32 Reserved2;    // +16
};
static_assert(sizeof(KeyRecord) == 20, "KeyRecord is 20 bytes");
static_assert(offsetof(KeyRecord, UnicodeChar) == 2 && offsetof(KeyRecord, KeyShiftState) == 4 &&
                  offsetof(KeyRecord, KeyToggleState) == 8 && offsetof(KeyRecord, PhysicalKey) == 12,
              "KeyRecord layout");

struct KEY_CODE_INPUT_PROTOCOL;

typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_RESET)(KEY_CODE_INPUT_PROTOCOL* This, BOOLEAN ExtendedVerification);
// EFI_SUCCESS with one record, EFI_NOT_READY when no key is waiting.
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_READ_KEY)(KEY_CODE_INPUT_PROTOCOL* This, KeyRecord* Key);
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_SET_STATE)(KEY_CODE_INPUT_PROTOCOL* This,
                                                     EFI_KEY_TOGGLE_STATE* KeyToggleState);
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_REGISTER_KEY_NOTIFY)(KEY_CODE_INPUT_PROTOCOL* This, EFI_KEY_DATA* KeyData,
                                                               EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                               VOID** NotifyHandle);
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_UNREGISTER_KEY_NOTIFY)(KEY_CODE_INPUT_PROTOCOL* This,
                                                                 VOID* NotificationHandle);

struct KEY_CODE_INPUT_PROTOCOL {
  KEY_CODE_INPUT_RESET Reset;
  KEY_CODE_INPUT_READ_KEY ReadKey;
  EFI_EVENT WaitForKey;  // signalled while a key is waiting
  KEY_CODE_INPUT_SET_STATE SetState;
  KEY_CODE_INPUT_REGISTER_KEY_NOTIFY RegisterKeyNotify;
  KEY_CODE_INPUT_UNREGISTER_KEY_NOTIFY UnregisterKeyNotify;
};
static_assert(sizeof(KEY_CODE_INPUT_PROTOCOL) == 48, "key-code input");
