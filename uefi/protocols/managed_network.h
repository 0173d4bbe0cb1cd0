// The Managed Network protocol: raw Ethernet frames of one protocol type
// shared between several users of one NIC. A child per user, made through
// the managed network service binding.
#pragma once

#include "uefi/protocols/simple_network.h"
#include "uefi/system_table.h"

// Lets each user of a NIC send and receive frames through a child of its own. A user creates a
// child, calls Configure with its filters, then queues tokens with Transmit and Receive; the
// driver signals a token's event when it completes. Received data stays the driver's until the
// user signals its recycle event, while transmit buffers stay the user's but must not change until
// completion.
inline constexpr EFI_GUID kEfiManagedNetworkServiceBindingProtocolGuid = {
    0xF36FF770, 0xA7E1, 0x42CF, {0x9E, 0xD2, 0x56, 0xF0, 0xF2, 0x71, 0xF4, 0x4C}};
inline constexpr EFI_GUID kEfiManagedNetworkProtocolGuid = {
    0x7AB33A91, 0xACE5, 0x4326, {0xB5, 0x72, 0xE7, 0xEE, 0x33, 0xD3, 0x9F, 0x16}};

// The filters decide which frames reach this child alone. The seven flags end at byte 17, and the
// 4-byte alignment of the timeouts rounds the size up to 20.
struct EFI_MANAGED_NETWORK_CONFIG_DATA {
  UINT32 ReceivedQueueTimeoutValue;  // microseconds; 0: no timeout
  UINT32 TransmitQueueTimeoutValue;
  UINT16 ProtocolTypeFilter;  // Ethernet type; 0: all
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  BOOLEAN DisableBackgroundPolling;
};
static_assert(offsetof(EFI_MANAGED_NETWORK_CONFIG_DATA, ProtocolTypeFilter) == 8, "MNP config layout");
static_assert(sizeof(EFI_MANAGED_NETWORK_CONFIG_DATA) == 20, "MNP config size");

// Filled by the driver and reached through a completed receive token. The four pointers lead into
// the driver's buffer, so copy what must outlive the recycle event.
struct EFI_MANAGED_NETWORK_RECEIVE_DATA {
  EFI_TIME Timestamp;
  EFI_EVENT RecycleEvent;  // signal it when done with the data
  // Whole frame, media header included: an untagged Ethernet frame with 1500 bytes of data has
  // PacketLength 1514, HeaderLength 14, AddressLength 6 and DataLength 1500.
  UINT32 PacketLength;
  UINT32 HeaderLength;
  UINT32 AddressLength;
  UINT32 DataLength;
  BOOLEAN BroadcastFlag;
  BOOLEAN MulticastFlag;
  BOOLEAN PromiscuousFlag;
  // The three flags end at 43, so one byte of padding puts this at 44.
  UINT16 ProtocolType;
  VOID* DestinationAddress;
  VOID* SourceAddress;
  VOID* MediaHeader;
  VOID* PacketData;
};
static_assert(offsetof(EFI_MANAGED_NETWORK_RECEIVE_DATA, RecycleEvent) == 16, "MNP receive data layout");
static_assert(offsetof(EFI_MANAGED_NETWORK_RECEIVE_DATA, ProtocolType) == 44, "MNP receive data layout");
static_assert(offsetof(EFI_MANAGED_NETWORK_RECEIVE_DATA, PacketData) == 72, "MNP receive data layout");
static_assert(sizeof(EFI_MANAGED_NETWORK_RECEIVE_DATA) == 80, "MNP receive data size");

struct EFI_MANAGED_NETWORK_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID* FragmentBuffer;
};

// HeaderLength 0: the MNP driver builds the media header from the
// addresses and type; otherwise the first fragment starts with it.
struct EFI_MANAGED_NETWORK_TRANSMIT_DATA {
  EFI_MAC_ADDRESS* DestinationAddress;
  EFI_MAC_ADDRESS* SourceAddress;
  UINT16 ProtocolType;
  // Leaves out the media header. The fragment lengths must add up to DataLength plus HeaderLength:
  // 1500 and 14 need 1514 bytes of fragments, 1500 and 0 need 1500.
  UINT32 DataLength;
  UINT16 HeaderLength;
  UINT16 FragmentCount;
  // First of FragmentCount entries, so a record with more fragments must be allocated larger than
  // the struct. Entries are 16 bytes from offset 32: three fragments need 32 + 3 * 16 = 80 bytes.
  EFI_MANAGED_NETWORK_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_MANAGED_NETWORK_TRANSMIT_DATA, DataLength) == 20, "MNP transmit data layout");
static_assert(offsetof(EFI_MANAGED_NETWORK_TRANSMIT_DATA, FragmentCount) == 26, "MNP transmit data layout");
static_assert(offsetof(EFI_MANAGED_NETWORK_TRANSMIT_DATA, FragmentTable) == 32, "MNP transmit data layout");

// The same token serves both directions, and the call it is passed to decides which union member
// counts. It must stay in memory until Event is signalled; only then is Status final.
struct EFI_MANAGED_NETWORK_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_MANAGED_NETWORK_RECEIVE_DATA* RxData;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_COMPLETION_TOKEN) == 24, "MNP token size");

// Carries no tag for its version, so the Ipv6Flag passed beside it says which member to read.
union EFI_IP_ADDRESS {
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};

struct EFI_MANAGED_NETWORK_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_GET_MODE_DATA)(EFI_MANAGED_NETWORK_PROTOCOL* This,
                                                              EFI_MANAGED_NETWORK_CONFIG_DATA* MnpConfigData,
                                                              EFI_SIMPLE_NETWORK_MODE* SnpModeData);
// A null MnpConfigData resets the child, which drops its pending tokens; a child must be
// configured before it can transmit or receive.
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_CONFIGURE)(EFI_MANAGED_NETWORK_PROTOCOL* This,
                                                          EFI_MANAGED_NETWORK_CONFIG_DATA* MnpConfigData);
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC)(EFI_MANAGED_NETWORK_PROTOCOL* This, BOOLEAN Ipv6Flag,
                                                                EFI_IP_ADDRESS* IpAddress, EFI_MAC_ADDRESS* MacAddress);
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_GROUPS)(EFI_MANAGED_NETWORK_PROTOCOL* This, BOOLEAN JoinFlag,
                                                       EFI_MAC_ADDRESS* MacAddress);
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_TRANSMIT)(EFI_MANAGED_NETWORK_PROTOCOL* This,
                                                         EFI_MANAGED_NETWORK_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_RECEIVE)(EFI_MANAGED_NETWORK_PROTOCOL* This,
                                                        EFI_MANAGED_NETWORK_COMPLETION_TOKEN* Token);
// A null Token cancels every pending request of this child; cancelled tokens complete with
// EFI_ABORTED.
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_CANCEL)(EFI_MANAGED_NETWORK_PROTOCOL* This,
                                                       EFI_MANAGED_NETWORK_COMPLETION_TOKEN* Token);
// Drives the driver's receive and transmit work at once, for callers that wait in a loop and
// cannot rely on its background timer.
typedef EFI_STATUS(EFIAPI* EFI_MANAGED_NETWORK_POLL)(EFI_MANAGED_NETWORK_PROTOCOL* This);

struct EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_MANAGED_NETWORK_GET_MODE_DATA GetModeData;
  EFI_MANAGED_NETWORK_CONFIGURE Configure;
  EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC McastIpToMac;
  EFI_MANAGED_NETWORK_GROUPS Groups;
  EFI_MANAGED_NETWORK_TRANSMIT Transmit;
  EFI_MANAGED_NETWORK_RECEIVE Receive;
  EFI_MANAGED_NETWORK_CANCEL Cancel;
  EFI_MANAGED_NETWORK_POLL Poll;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_PROTOCOL) == 64, "MNP size");
