// The IPv4 text parser and the address checks (no firmware services: the
// fuzz targets link them alone).
#include "base/memory.h"
#include "update/net/net_internal.h"
#include "update/net/network.h"

namespace net {

namespace {
bool IsBlank(CHAR8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(CHAR8 c) { return c >= '0' && c <= '9'; }
}  // namespace

EFI_STATUS EFIAPI ParseIpv4Address(CHAR16* Text, UINT8* Address) {
  if (!Text) return EFI_INVALID_PARAMETER;
  CHAR8 text[128];
  UINTN length = 0;
  for (; Text[length]; ++length) {
    if (length == sizeof text - 1) return EFI_INVALID_PARAMETER;  // longer than 127 characters
    // A character outside ASCII can be no part of an address.
    text[length] = Text[length] < 0x80 ? static_cast<CHAR8>(Text[length]) : '?';
  }
  text[length] = 0;
  const CHAR8* p = text;
  while (IsBlank(*p)) ++p;
  UINT8 parsed[4];
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return EFI_INVALID_PARAMETER;
      ++p;
    }
    if (!IsDigit(*p)) return EFI_INVALID_PARAMETER;
    UINT32 value = 0;
    for (int digits = 0; IsDigit(*p); ++p) {
      if (++digits > 3) return EFI_INVALID_PARAMETER;
      value = value * 10 + static_cast<UINT32>(*p - '0');
    }
    if (value > 255) return EFI_INVALID_PARAMETER;
    parsed[part] = static_cast<UINT8>(value);
  }
  if (*p && !IsBlank(*p)) return EFI_INVALID_PARAMETER;
  if (Address) fw::MemCopy(Address, parsed, 4);
  return EFI_SUCCESS;
}

bool IsZeroAddress(const UINT8* a) { return !a[0] && !a[1] && !a[2] && !a[3]; }

bool IsUnicastAddress(const UINT8* a) {
  if (a[0] == 0 || a[0] == 127 || a[0] >= 224) return false;  // this network, loopback, multicast, class E
  return true;
}

bool IsUsableSubnetMask(const UINT8* m) {
  UINT32 mask = (UINT32(m[0]) << 24) | (UINT32(m[1]) << 16) | (UINT32(m[2]) << 8) | m[3];
  UINT32 inverted = ~mask;
  if (inverted & (inverted + 1)) return false;  // the ones are not contiguous
  int ones = __builtin_popcount(mask);
  return ones >= 8 && ones <= 30;
}

}  // namespace net
