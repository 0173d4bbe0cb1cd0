// What the online update takes from the user and from the update server
// before anything goes on the wire: the PPPoE account and password, the
// fixed addresses, the newer release's download path, and what an index
// says about the running firmware.
//
// Everything here is checked, never mended: a text or number that does
// not fit is refused (the page says so), so what is sent is what the user
// typed.
#pragma once

#include "uefi/fwsetup/network.h"
#include "uefi/status.h"
#include "uefi/types.h"
#include "update/net/update_index.h"

namespace gui {

// An account or password: at most kPppoeCredentialMax printable ASCII
// characters (space to '~'); the account not empty.
bool CredentialAcceptable(const CHAR16* text, bool mayBeEmpty);

// The PPPoE configuration PPPOEInit is given: zeroed, with the account
// and password as NUL-terminated ASCII. EFI_INVALID_PARAMETER (the config
// zeroed) when either is refused by CredentialAcceptable.
EFI_STATUS FillPppoeConfig(PppoeConfig* config, const CHAR16* account, const CHAR16* password);

// The four addresses of the fixed-IP panel, in network order.
struct FixedAddresses {
  UINT8 station[4];
  UINT8 mask[4];
  UINT8 gateway[4];
  UINT8 dns[4];
};
inline constexpr UINTN kFixedOctets = 16;

// One octet box's text: 1 to 3 decimal digits (blanks around allowed) of
// a value up to `top`. False for anything else (an empty box too).
bool ParseOctet(const CHAR16* text, UINT16 top, UINT8* octet);
// The largest value an octet box takes: 223 for the first octet of the
// IP address, the gateway and the DNS server (index 0, 8 and 12), 255 for
// the others.
UINT16 OctetTop(UINTN index);
// The sixteen boxes' texts in row order. False (out unchanged) when any
// one is refused; *refused is then its index.
bool ParseFixedAddresses(const CHAR16* const texts[kFixedOctets], FixedAddresses* out, UINTN* refused);

// The newer release's path on the server: ROMPath, '/', Name, every
// backslash made a slash, as ASCII into `out` (`capacity` bytes with the
// NUL). EFI_INVALID_PARAMETER for a null part or a character outside
// visible ASCII; EFI_BUFFER_TOO_SMALL when it does not fit (out empty).
inline constexpr UINTN kDownloadPathSize = net::kIdxPathMax + 1;
EFI_STATUS BuildDownloadPath(const CHAR16* romPath, const CHAR16* name, CHAR8* out, UINTN capacity);

enum class IndexVerdict {
  kNewer,      // entry 0 is newer than the running firmware: offer it
  kUpToDate,   // the newest release is not newer
  kNoRelease,  // the index lists no complete release
};
// What the parsed index (its count and entry 0) says against the running
// release.
IndexVerdict JudgeIndex(const IdxRecord* records, UINTN count, UINT64 runningRelease);

}  // namespace gui
