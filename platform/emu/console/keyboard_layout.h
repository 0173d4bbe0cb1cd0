// The emulated keyboard's keys: a US 104-key layout by physical key
// (EFI_KEY), the characters and scan codes each key gives, and the key
// names of scripts and of the event log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/board/key_code_input.h"

namespace emu {

struct KeyInfo {
  EFI_KEY key;
  const char* name;   // script name (upper case), or the character
  uint16_t scan;      // scan code, SCAN_NULL for character keys
  char16_t normal;    // character without shift (0: none)
  char16_t shifted;   // character with shift
  uint32_t modifier;  // EFI_*_PRESSED bit of a modifier key, else 0
  uint8_t toggle;     // EFI_*_LOCK_ACTIVE bit of a lock key, else 0
  bool letter;        // caps lock inverts shift
  bool keypad;        // num lock selects `normal`; otherwise `keypadScan`
  uint16_t keypadScan;
};

const KeyInfo* FindKey(EFI_KEY key);
// Looks a key up by script name: names are case-insensitive ("F2", "esc",
// "PgDn"); a single character names the key that types it.
const KeyInfo* FindKeyByName(const std::string& name, bool* impliesShift);
// The key that types `c` on this layout and whether shift is needed;
// null when no key types it.
const KeyInfo* KeyForCharacter(char32_t c, bool* shift);

// A key with the modifiers held while it is pressed ("CTRL+ALT+DEL").
struct KeyCombo {
  std::vector<EFI_KEY> modifiers;
  EFI_KEY key = EfiKeyEsc;
};
bool ParseKeyCombo(const std::string& text, KeyCombo* combo, std::string* error);
// The script name of a keystroke: modifiers in a fixed order, then the key.
std::string KeyComboName(uint32_t shiftState, EFI_KEY key);

}  // namespace emu
