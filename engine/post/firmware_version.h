// The firmware version the sign-on shows: read from the board's
// firmware-information record, and filled into the engine's title and
// version strings in every language.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// The firmware version from record 18: major, minor, build and year, each
// run of decimal digits read as hexadecimal digits so that "%x"
// conversions print it unchanged. The service's status, EFI_NOT_FOUND for
// a record shorter than 14 characters or one whose digit positions hold
// other characters.
struct FirmwareVersion {
  UINT32 Major, Minor, Build, Year;
};
EFI_STATUS ReadFirmwareVersion(FirmwareVersion* version);
// A new pool text: the format (four conversions: major, minor, build,
// year) filled from record 18, or from the built-in 1, 0x05, 0x0300 and
// 0x2019 when the record cannot be had.
CHAR16* FormatFirmwareVersion(const CHAR16* format);

// The one routine that fills the sign-on strings: for every language of
// the engine's language list, engine string 4 (the version line) from
// FormatFirmwareVersion and string 3 (the title line) with the year,
// each formatted from its text in the driver's own package and stored
// back in that language. Running it again gives the same strings.
void UpdateVersionStrings();

}  // namespace engine
