// The firmware's key-code input service: on the console-in handle, laid
// out like Simple Text Input Ex, delivering each key as a 20-byte
// KeyRecord that adds the physical key (EFI_KEY numbering) to the key data.
//
// A record whose toggle state has EFI_KEY_STATE_EXPOSED set and whose scan
// code and character are both 0 is a partial key (a modifier or toggle key
// alone) and carries no key.
#pragma once

#include "uefi/types.h"
#include "uefi/status.h"
#include "uefi/protocols/simple_text.h"

#define KEY_CODE_INPUT_PROTOCOL_GUID \
  { 0x0ADFB62D, 0xFF74, 0x484C, { 0x89, 0x44, 0xF8, 0x5C, 0x4B, 0xEA, 0x87, 0xA8 } }

// Physical keys, by their place on a 104/105-key keyboard (rows A, the
// bottom, to E, the digits; numbered from the left).
enum EFI_KEY : UINT32 {
  EfiKeyLCtrl, EfiKeyA0, EfiKeyLAlt, EfiKeySpaceBar, EfiKeyA2, EfiKeyA3, EfiKeyA4, EfiKeyRCtrl,
  EfiKeyLeftArrow, EfiKeyDownArrow, EfiKeyRightArrow, EfiKeyZero, EfiKeyPeriod, EfiKeyEnter,
  EfiKeyLShift, EfiKeyB0, EfiKeyB1, EfiKeyB2, EfiKeyB3, EfiKeyB4, EfiKeyB5, EfiKeyB6, EfiKeyB7,
  EfiKeyB8, EfiKeyB9, EfiKeyB10, EfiKeyRShift, EfiKeyUpArrow, EfiKeyOne, EfiKeyTwo, EfiKeyThree,
  EfiKeyCapsLock, EfiKeyC1, EfiKeyC2, EfiKeyC3, EfiKeyC4, EfiKeyC5, EfiKeyC6, EfiKeyC7, EfiKeyC8,
  EfiKeyC9, EfiKeyC10, EfiKeyC11, EfiKeyC12, EfiKeyFour, EfiKeyFive, EfiKeySix, EfiKeyPlus,
  EfiKeyTab, EfiKeyD1, EfiKeyD2, EfiKeyD3, EfiKeyD4, EfiKeyD5, EfiKeyD6, EfiKeyD7, EfiKeyD8,
  EfiKeyD9, EfiKeyD10, EfiKeyD11, EfiKeyD12, EfiKeyD13, EfiKeyDel, EfiKeyEnd, EfiKeyPgDn,
  EfiKeySeven, EfiKeyEight, EfiKeyNine, EfiKeyE0, EfiKeyE1, EfiKeyE2, EfiKeyE3, EfiKeyE4,
  EfiKeyE5, EfiKeyE6, EfiKeyE7, EfiKeyE8, EfiKeyE9, EfiKeyE10, EfiKeyE11, EfiKeyE12,
  EfiKeyBackSpace, EfiKeyIns, EfiKeyHome, EfiKeyPgUp, EfiKeyNLck, EfiKeySlash, EfiKeyAsterisk,
  EfiKeyMinus, EfiKeyEsc, EfiKeyF1, EfiKeyF2, EfiKeyF3, EfiKeyF4, EfiKeyF5, EfiKeyF6, EfiKeyF7,
  EfiKeyF8, EfiKeyF9, EfiKeyF10, EfiKeyF11, EfiKeyF12, EfiKeyPrint, EfiKeySLck, EfiKeyPause
};
static_assert(EfiKeyC1 == 32 && EfiKeyTab == 48 && EfiKeyE0 == 68 && EfiKeyEsc == 89 &&
                  EfiKeyPause == 104,
              "EFI_KEY numbering");

// One key as the service delivers it. The first 12 bytes are an
// EFI_KEY_DATA.
struct KeyRecord {
  UINT16 ScanCode;        // +0
  CHAR16 UnicodeChar;     // +2
  UINT32 KeyShiftState;   // +4
  UINT8 KeyToggleState;   // +8
  UINT8 Reserved1[3];
  UINT32 PhysicalKey;     // +12: EFI_KEY; 0 when the source does not know it
  UINT32 Reserved2;       // +16
};
static_assert(sizeof(KeyRecord) == 20, "KeyRecord is 20 bytes");
static_assert(offsetof(KeyRecord, KeyShiftState) == 4 &&
                  offsetof(KeyRecord, KeyToggleState) == 8 &&
                  offsetof(KeyRecord, PhysicalKey) == 12,
              "KeyRecord layout");

struct KEY_CODE_INPUT_PROTOCOL;

typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_RESET)(KEY_CODE_INPUT_PROTOCOL* This,
                                                 BOOLEAN ExtendedVerification);
// EFI_SUCCESS with one record, EFI_NOT_READY when no key is waiting.
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_READ_KEY)(KEY_CODE_INPUT_PROTOCOL* This,
                                                    KeyRecord* Key);
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_SET_STATE)(KEY_CODE_INPUT_PROTOCOL* This,
                                                     EFI_KEY_TOGGLE_STATE* KeyToggleState);
typedef EFI_STATUS(EFIAPI* KEY_CODE_INPUT_REGISTER_KEY_NOTIFY)(
    KEY_CODE_INPUT_PROTOCOL* This, EFI_KEY_DATA* KeyData,
    EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID** NotifyHandle);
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
