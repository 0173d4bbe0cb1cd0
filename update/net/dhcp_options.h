// The reader of a DHCP reply's options (RFC 2132), as the platform's
// DHCP4 driver hands the packet back: outside input.
//
// The walk covers the option area the packet's Length says is there
// (never beyond its Size), checks the magic cookie, skips pads, and
// refuses an option whose length runs past the area or an area without
// its end option. Option overload (52) is not followed: the client needs
// no option the file and server-name fields could carry.
#pragma once

#include "uefi/protocols/dhcp4.h"

namespace net {

struct DhcpOptionView {
  const UINT8* data = nullptr;
  UINT8 length = 0;
};

// EFI_SUCCESS and *found (null when the option is absent) for a packet
// whose options walk cleanly; EFI_PROTOCOL_ERROR otherwise. The view
// points into the packet.
EFI_STATUS DhcpFindOption(const EFI_DHCP4_PACKET* packet, UINT8 code, DhcpOptionView* found, bool* present);

// The addresses of a lease the client relies on, read from the reply and
// checked: the mask (option 1) and the router (option 3, when present)
// must match what the driver reported, a DNS server list (option 6) must
// hold whole addresses. *dns is the first DNS server that is a unicast
// address, or 0.0.0.0. EFI_PROTOCOL_ERROR for a packet that fails.
EFI_STATUS DhcpReadLease(const EFI_DHCP4_PACKET* packet, const UINT8 mask[4], const UINT8 router[4], UINT8 dns[4]);

}  // namespace net
