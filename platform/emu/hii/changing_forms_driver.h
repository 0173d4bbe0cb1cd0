// A driver that changes its form set while setup runs, as an add-in
// card's driver may when a device comes and goes: each step of its timer
// (or a call of Step) publishes the form set, then updates it (its second
// form gains a question), then removes it, and so on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/hii_database.h"

namespace emu::hii {

namespace changing {

inline constexpr EFI_GUID kFormSetGuid = {0x3E6A0F15, 0x8B27, 0x4C94, {0xA1, 0x5D, 0x62, 0x0B, 0xE8, 0x37, 0xC4, 0x9F}};
inline constexpr EFI_GUID kPackageListGuid = {
    0x74C1B09E, 0x2F63, 0x4A58, {0x96, 0x0D, 0xB5, 0x21, 0x7E, 0x4A, 0x83, 0x16}};
inline constexpr EFI_GUID kDevicePathGuid = {
    0xA83D2C51, 0x6E94, 0x47B0, {0x8F, 0x32, 0x1C, 0x75, 0xD9, 0x0E, 0x6B, 0x28}};
// Seconds between the timer's steps.
inline constexpr uint64_t kStepSeconds = 5;

}  // namespace changing

struct ChangingFormsState : Component {
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;  // null while the form set is removed
  EFI_EVENT timer = nullptr;
  unsigned steps = 0;
  std::vector<uint8_t> devicePath;
  // Publishes, updates or removes the form set (in that turn); the status
  // of the HII call.
  EFI_STATUS Step();
};

// The form set's package list: `extra` more questions on its second form.
std::vector<uint8_t> ChangingFormsList(int extra);

// The driver as an image the dispatcher starts.
ImageDefinition ChangingFormsDriverDefinition();

}  // namespace emu::hii
