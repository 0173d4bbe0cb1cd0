/*
 * Finds single options in a DHCP reply and checks a lease against them. DhcpReadLease walks the
 * packet three times, for the mask, the router and the DNS servers, and each walk starts afresh
 * with no state kept between them. A walk goes on to the end option even after a match, so broken
 * bytes behind the wanted option still refuse the lease.
 */
#include "update/net/dhcp_options.h"

#include "base/memory.h"
#include "update/net/net_internal.h"

namespace net {

namespace {
constexpr UINT32 kMagicCookie = 0x63538263;  // 99.130.83.99 as read from memory
constexpr UINTN kFixedPart = sizeof(EFI_DHCP4_HEADER) + 4;
constexpr UINT8 kPad = 0, kEnd = 255;
}  // namespace

EFI_STATUS DhcpFindOption(const EFI_DHCP4_PACKET* packet, UINT8 code, DhcpOptionView* found, bool* present) {
  *present = false;
  *found = {};
  if (!packet) return EFI_PROTOCOL_ERROR;
  UINT32 length = packet->Length;
  // Size counts the two length fields; Length only the message.
  if (packet->Size < 8 || length > packet->Size - 8 || length < kFixedPart) return EFI_PROTOCOL_ERROR;
  UINT32 magic;
  fw::MemCopy(&magic, &packet->Dhcp4.Magik, 4);
  if (magic != kMagicCookie) return EFI_PROTOCOL_ERROR;
  const UINT8* options = packet->Dhcp4.Option;
  // The check against kFixedPart above keeps this from wrapping; a message of exactly that size
  // has an area of 0 and fails for want of an end option.
  UINTN area = length - kFixedPart;
  UINTN at = 0;
  bool seen[256] = {};
  while (at < area) {
    UINT8 op = options[at];
    if (op == kPad) {
      ++at;
      continue;
    }
    if (op == kEnd) return EFI_SUCCESS;
    if (area - at < 2) return EFI_PROTOCOL_ERROR;
    UINT8 len = options[at + 1];
    // Two bytes of the area go to code and length: with area 10 and at 6, two are left for data,
    // so a len of 3 is refused.
    if (len > area - at - 2) return EFI_PROTOCOL_ERROR;
    // A repeated option would be one long option split in two (RFC 3396);
    // none of the client's is ever sent so.
    if (seen[op] && op == code) return EFI_PROTOCOL_ERROR;
    seen[op] = true;
    if (op == code) {
      *present = true;
      found->data = options + at + 2;
      found->length = len;
    }
    at += 2 + static_cast<UINTN>(len);
  }
  return EFI_PROTOCOL_ERROR;  // no end option
}

EFI_STATUS DhcpReadLease(const EFI_DHCP4_PACKET* packet, const UINT8 mask[4], const UINT8 router[4], UINT8 dns[4]) {
  fw::MemZero(dns, 4);
  DhcpOptionView v;
  bool present;
  EFI_STATUS status = DhcpFindOption(packet, 1, &v, &present);
  if (EFI_ERROR(status)) return status;
  if (present && (v.length != 4 || fw::MemCompare(v.data, mask, 4) != 0)) return EFI_PROTOCOL_ERROR;
  status = DhcpFindOption(packet, 3, &v, &present);
  if (EFI_ERROR(status)) return status;
  // Only the first router is compared, so a list of 8 bytes passes when its first four match.
  if (present && (v.length == 0 || v.length % 4 || fw::MemCompare(v.data, router, 4) != 0)) return EFI_PROTOCOL_ERROR;
  status = DhcpFindOption(packet, 6, &v, &present);
  if (EFI_ERROR(status)) return status;
  if (!present) return EFI_SUCCESS;
  if (v.length == 0 || v.length % 4) return EFI_PROTOCOL_ERROR;
  for (UINTN i = 0; i + 4 <= v.length; i += 4) {
    if (IsUnicastAddress(v.data + i)) {
      fw::MemCopy(dns, v.data + i, 4);
      break;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace net
