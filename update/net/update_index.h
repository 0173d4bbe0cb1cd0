// The reader of the update index: the server's text list of the board's
// firmware releases. For each release, in this order:
//
//   <version>       2007
//   <release-date>  13/11/2019
//   <path>          /pub/TARN/bios/K310P2007.zip
//
// Lines end in CR LF or LF; any other text is ignored. A release runs from
// its "<version>" to the next one; it counts when its version is a
// decimal number (below 2^64), its date and path tags follow in its span,
// and its path is a downloadable one: from its first '/' or '\' at most
// 127 visible ASCII characters, ending in a file name. Others are skipped
// and the reading goes on.
//
// The text is outside input, read as exactly `length` bytes. Touches no
// firmware service but the pool.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"
#include "update/firmware_release.h"

// One release of the index.
struct IdxRecord {
  CHAR8* Module_name;  // not filled (null)
  CHAR16* Name;        // the file name: the last part of the path
  UINT64 Version;
  UINT16 Year;      // (year + 48) mod 256: 2019 is 19; 0 when missing
  UINT8 Month;      // 1-12, 0 when missing
  UINT8 Day;        // 1-31, 0 when missing
  CHAR16* ROMPath;  // the path before the last separator ("" for a file at the root)
};
static_assert(sizeof(IdxRecord) == 40, "index record size");
static_assert(offsetof(IdxRecord, Version) == 16 && offsetof(IdxRecord, Year) == 24 && offsetof(IdxRecord, Day) == 27 &&
                  offsetof(IdxRecord, ROMPath) == 32,
              "index record layout");

namespace net {

inline constexpr UINTN kIdxRecordCount = 20;
inline constexpr UINTN kIdxPathMax = 127;  // the GET's path limit

// The running firmware's release number ("20" and "06" joined): the front
// end downloads a release only when its version is above this. It is
// also entry 0's Version when the index lists no release, so that an
// empty index is never "newer".
inline constexpr UINT64 kRunningFirmwareVersion = FW_FIRMWARE_RELEASE;

// Fills `records` (kIdxRecordCount entries, zeroed) with the complete
// releases of the highest versions, highest first (of equal versions the
// earlier in the text), and *count with their number (0 to 20). Entry 0
// is thus the newest release, with its own name and path. With no
// release, *count is 0 and entry 0 holds only Version =
// kRunningFirmwareVersion (Name and ROMPath null). Name and ROMPath of
// counted entries are pool strings (FreeUpdateIndex releases them).
// EFI_SUCCESS, or EFI_OUT_OF_RESOURCES (nothing kept).
EFI_STATUS ParseUpdateIndex(const CHAR8* text, UINTN length, IdxRecord* records, UINTN* count);

// Name and ROMPath of one record from the text at its "<path>" tag
// (`length` bytes of it). EFI_SUCCESS; EFI_NOT_FOUND when the line has no
// '/' or '\' (the record unchanged); EFI_INVALID_PARAMETER for a path that
// is over 127 characters, holds characters other than visible ASCII, or
// ends in a separator; EFI_OUT_OF_RESOURCES.
EFI_STATUS GetPath(const CHAR8* PathTag, UINTN Length, IdxRecord* Record);

// Frees the strings of the kIdxRecordCount entries and the array.
void FreeUpdateIndex(IdxRecord* records);

}  // namespace net
