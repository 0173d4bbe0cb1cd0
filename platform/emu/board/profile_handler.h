// The board's user-profile handler: the module outside the setup driver
// that makes and applies the profiles the setup's user-profile page saves
// on and loads from a USB drive (the setup service's LaunchUserProfile).
//
// A profile holds the board's setup variables ("Setup", "AmdSetup") as the
// setup shows them (their working copies), in a format of the board's own:
//   "KYPROF01", UINT32 platform (the board model's hash), UINT32 processor
//   family, UINT32 control version, UINT32 record count; per record UINT32
//   name length (characters), the UTF-16 name, the vendor GUID, UINT32
//   size, the bytes; then the CRC-32 of everything before it.
// Mode 0 checks the whole file before it changes anything: a file that is
// cut, has a bad CRC, unknown or mis-sized variables or bytes after its
// records is damaged (-1); another platform -2, another family -3, another
// control version -4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace emu::board {

INT64 EFIAPI BoardProfileHandler(UINT64 mode, UINT64* size, VOID** data);

// The format's fields, for tests that make files of other boards.
struct ProfileHeader {
  uint32_t platform;
  uint32_t family;
  uint32_t controlVersion;
};
ProfileHeader ThisBoardProfileHeader();
// Seals a profile's bytes (header, records) with their CRC.
std::vector<uint8_t> SealProfile(std::vector<uint8_t> body);

}  // namespace emu::board
