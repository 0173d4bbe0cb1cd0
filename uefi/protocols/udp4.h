// UDP over IPv4: one child per local port, made through the UDP4 service
// binding on a NIC's handle. Transmit and Receive are asynchronous: the
// token's Event is signalled and its Status set when they complete; Poll
// lets the driver make progress while a caller waits.
#pragma once

#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/simple_network.h"

// Declares the UDP4 driver's interface: configuration, datagram descriptions, completion tokens
// and the function table. A caller obtains a child through the service binding, calls Configure,
// then hands tokens to Transmit or Receive and learns the outcome from the token. Datagrams travel
// as fragment tables, so a payload may be spread over several buffers. Since operations finish
// later, a token and what it points to must stay valid until completion. The asserts hold the
// layouts to what the driver expects.
inline constexpr EFI_GUID kEfiUdp4ServiceBindingProtocolGuid = {
    0x83F01464, 0x99BD, 0x45E5, {0xB3, 0x83, 0xAF, 0x63, 0x05, 0xD8, 0xE9, 0xE6}};
inline constexpr EFI_GUID kEfiUdp4ProtocolGuid = {
    0x3AD9DF29, 0x4501, 0x478D, {0xB1, 0xF8, 0x7F, 0x7F, 0xE7, 0x0E, 0x50, 0xF3}};

// Addresses are byte-aligned, so StationAddress sits at the odd offset 17, right after
// UseDefaultAddress. The two addresses end at 25, and one pad byte puts StationPort at 26.
struct EFI_UDP4_CONFIG_DATA {
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  UINT32 ReceiveTimeout;  // microseconds; 0: none
  UINT32 TransmitTimeout;
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;  // 0: the driver picks one
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
};
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, ReceiveTimeout) == 8, "UDP4 config layout");
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, StationAddress) == 17, "UDP4 config layout");
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, StationPort) == 26, "UDP4 config layout");
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, RemotePort) == 32, "UDP4 config layout");
static_assert(sizeof(EFI_UDP4_CONFIG_DATA) == 36, "UDP4 config size");

// Packs without gaps: 4 + 2 + 4 + 2 = 12 bytes, with DestinationAddress at offset 6.
struct EFI_UDP4_SESSION_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  UINT16 SourcePort;
  EFI_IPv4_ADDRESS DestinationAddress;
  UINT16 DestinationPort;
};
static_assert(offsetof(EFI_UDP4_SESSION_DATA, DestinationPort) == 10, "UDP4 session layout");
static_assert(sizeof(EFI_UDP4_SESSION_DATA) == 12, "UDP4 session size");

// The pointer's alignment leaves four pad bytes after FragmentLength, so an entry takes 16 bytes.
struct EFI_UDP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID* FragmentBuffer;
};

struct EFI_UDP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;  // signal it when done with the data
  EFI_UDP4_SESSION_DATA UdpSession;
  UINT32 DataLength;
  UINT32 FragmentCount;
  // Declared with one entry but holds FragmentCount of them. Three fragments take 48 + 3 * 16 = 96
  // bytes, so sizeof covers only the single-fragment case.
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_UDP4_RECEIVE_DATA, UdpSession) == 24, "UDP4 receive data layout");
static_assert(offsetof(EFI_UDP4_RECEIVE_DATA, DataLength) == 36, "UDP4 receive data layout");
static_assert(offsetof(EFI_UDP4_RECEIVE_DATA, FragmentTable) == 48, "UDP4 receive data layout");
static_assert(sizeof(EFI_UDP4_RECEIVE_DATA) == 64, "UDP4 receive data size");

struct EFI_UDP4_TRANSMIT_DATA {
  EFI_UDP4_SESSION_DATA* UdpSessionData;  // null: the configured addresses
  // Overrides the next hop that the routing table would give.
  EFI_IPv4_ADDRESS* GatewayAddress;
  UINT32 DataLength;
  UINT32 FragmentCount;
  // Variable length as in the receive record: allocate 24 + 16 * FragmentCount bytes, which is 72
  // for three fragments.
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_UDP4_TRANSMIT_DATA, DataLength) == 16, "UDP4 transmit data layout");
static_assert(offsetof(EFI_UDP4_TRANSMIT_DATA, FragmentTable) == 24, "UDP4 transmit data layout");
static_assert(sizeof(EFI_UDP4_TRANSMIT_DATA) == 40, "UDP4 transmit data size");

struct EFI_UDP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  // The call decides which member counts: the caller sets TxData before Transmit, while the driver
  // stores RxData when a Receive completes.
  union {
    EFI_UDP4_RECEIVE_DATA* RxData;
    EFI_UDP4_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_UDP4_COMPLETION_TOKEN) == 24, "UDP4 token size");

struct EFI_UDP4_PROTOCOL;

// Each output pointer may be null when the caller does not want that record.
typedef EFI_STATUS(EFIAPI* EFI_UDP4_GET_MODE_DATA)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* Udp4ConfigData,
                                                   EFI_IP4_MODE_DATA* Ip4ModeData,
                                                   EFI_MANAGED_NETWORK_CONFIG_DATA* MnpConfigData,
                                                   EFI_SIMPLE_NETWORK_MODE* SnpModeData);
// A null UdpConfigData resets the child (its pending tokens end with
// EFI_ABORTED).
typedef EFI_STATUS(EFIAPI* EFI_UDP4_CONFIGURE)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* UdpConfigData);
// JoinFlag true joins the group and false leaves it; leaving with a null address drops all groups.
typedef EFI_STATUS(EFIAPI* EFI_UDP4_GROUPS)(EFI_UDP4_PROTOCOL* This, BOOLEAN JoinFlag,
                                            EFI_IPv4_ADDRESS* MulticastAddress);
// The flag's sense is the reverse of the one in Groups: true removes the route, false adds it.
typedef EFI_STATUS(EFIAPI* EFI_UDP4_ROUTES)(EFI_UDP4_PROTOCOL* This, BOOLEAN DeleteRoute,
                                            EFI_IPv4_ADDRESS* SubnetAddress, EFI_IPv4_ADDRESS* SubnetMask,
                                            EFI_IPv4_ADDRESS* GatewayAddress);
typedef EFI_STATUS(EFIAPI* EFI_UDP4_TRANSMIT)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_UDP4_RECEIVE)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* Token);
// A null Token cancels every pending token.
typedef EFI_STATUS(EFIAPI* EFI_UDP4_CANCEL)(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_UDP4_POLL)(EFI_UDP4_PROTOCOL* This);

struct EFI_UDP4_PROTOCOL {
  EFI_UDP4_GET_MODE_DATA GetModeData;
  EFI_UDP4_CONFIGURE Configure;
  EFI_UDP4_GROUPS Groups;
  EFI_UDP4_ROUTES Routes;
  EFI_UDP4_TRANSMIT Transmit;
  EFI_UDP4_RECEIVE Receive;
  EFI_UDP4_CANCEL Cancel;
  EFI_UDP4_POLL Poll;
};
// Eight function pointers of 8 bytes each.
static_assert(sizeof(EFI_UDP4_PROTOCOL) == 64, "UDP4 size");
