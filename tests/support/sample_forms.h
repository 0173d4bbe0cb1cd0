// The example form sets the build compiles from resources/forms/samples
// into generated/ next to fwsetup-emu: their package lists' paths and the
// GUIDs the tests find them and their stores by.
#pragma once

#include <cstdlib>
#include <string>

#include "uefi/uefi.h"

namespace fwtest {

inline std::string GeneratedHii(const std::string& name) {
  const char* emu = std::getenv("FWSETUP_EMU");
  std::string path = emu ? emu : "./fwsetup-emu";
  return path.substr(0, path.find_last_of('/') + 1) + "generated/" + name;
}

namespace samples {

// nic.forms: the add-in card's form set.
inline constexpr EFI_GUID kNicFormSet = {0x3F8C5A12, 0x7B4E, 0x4D21, {0x9E, 0x06, 0x5A, 0xC1, 0xD2, 0xB7, 0xE9, 0x40}};
// values.forms: one question of every kind over a buffer store, an EFI
// variable store and a name/value store.
inline constexpr EFI_GUID kValuesFormSet = {
    0x1C7E5A90, 0x3F2B, 0x4D86, {0xA1, 0xE4, 0x6B, 0x0C, 0x9D, 0x2F, 0x7E, 0x31}};
inline constexpr EFI_GUID kValBuffer = {0x6A2F0C84, 0x1B7D, 0x4E93, {0x8C, 0x56, 0x0F, 0x4D, 0x9B, 0x2A, 0x7E, 0x13}};
inline constexpr EFI_GUID kValEfi = {0x6A2F0C84, 0x1B7D, 0x4E93, {0x8C, 0x56, 0x0F, 0x4D, 0x9B, 0x2A, 0x7E, 0x14}};
inline constexpr EFI_GUID kValNames = {0x6A2F0C84, 0x1B7D, 0x4E93, {0x8C, 0x56, 0x0F, 0x4D, 0x9B, 0x2A, 0x7E, 0x15}};

}  // namespace samples
}  // namespace fwtest
