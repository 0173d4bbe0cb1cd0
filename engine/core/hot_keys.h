// The hot keys of the Key#### variables: the keys that start a boot
// option, read from the variables and kept for the POST key poll and the
// boot flow.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// One hot key of a valid Key#### variable: the keys that start a boot
// option. A key option may name up to three keys pressed in turn; the
// first also stands in ScanCode and UnicodeChar.
inline constexpr UINTN kHotKeyMaxKeys = 3;
struct HotKeyInfo {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;  // shift state valid + the modifier pairs the option asks for
  UINT16 BootOption;    // the number of Boot####
  UINT32 BootOptionCrc;
  UINT8 KeyCount;  // 0-3
  EFI_INPUT_KEY Keys[kHotKeyMaxKeys];
};

// Rebuilds the hot-key list from the Key#### variables of the EFI global
// variable GUID, and marks hot keys as supported in "BootOptionSupport".
// A variable of the wrong size, a boot option that is missing or whose
// CRC-32 differs is left out.
void BuildHotKeyList();
// The list (null and 0 before it is built).
const HotKeyInfo* HotKeys(UINTN* count);
void FreeHotKeyList();

}  // namespace engine
