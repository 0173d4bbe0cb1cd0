// IPv4: the configuration, route and mode records that the IP4 protocol
// and the transports over it (UDP4, TCP4) share, and the GUIDs of the IP4
// protocol and its service binding. (The IP4 protocol's own functions are
// the platform's; nothing in this driver sends raw IP.)
#pragma once

#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiIp4ServiceBindingProtocolGuid = {
    0xC51711E7, 0xB4BF, 0x404A, {0xBF, 0xB8, 0x0A, 0x04, 0x8E, 0xF1, 0xFF, 0xE4}};
inline constexpr EFI_GUID kEfiIp4ProtocolGuid = {
    0x41D94CD2, 0x35B6, 0x455A, {0x82, 0x58, 0xD4, 0xE5, 0x13, 0x34, 0xAA, 0xDD}};

struct EFI_IP4_CONFIG_DATA {
  UINT8 DefaultProtocol;
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  BOOLEAN RawData;
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
};
static_assert(offsetof(EFI_IP4_CONFIG_DATA, StationAddress) == 6, "IP4 config layout");
static_assert(offsetof(EFI_IP4_CONFIG_DATA, ReceiveTimeout) == 20, "IP4 config layout");
static_assert(sizeof(EFI_IP4_CONFIG_DATA) == 28, "IP4 config size");

struct EFI_IP4_ROUTE_TABLE {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
};
static_assert(sizeof(EFI_IP4_ROUTE_TABLE) == 12, "IP4 route size");

struct EFI_IP4_ICMP_TYPE {
  UINT8 Type;
  UINT8 Code;
};

struct EFI_IP4_MODE_DATA {
  BOOLEAN IsStarted;
  UINT32 MaxPacketSize;
  EFI_IP4_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;
  UINT32 GroupCount;
  EFI_IPv4_ADDRESS* GroupTable;
  UINT32 RouteCount;
  EFI_IP4_ROUTE_TABLE* RouteTable;
  UINT32 IcmpTypeCount;
  EFI_IP4_ICMP_TYPE* IcmpTypeList;
};
static_assert(offsetof(EFI_IP4_MODE_DATA, ConfigData) == 8, "IP4 mode layout");
static_assert(offsetof(EFI_IP4_MODE_DATA, IsConfigured) == 36, "IP4 mode layout");
static_assert(offsetof(EFI_IP4_MODE_DATA, RouteTable) == 64, "IP4 mode layout");
static_assert(sizeof(EFI_IP4_MODE_DATA) == 88, "IP4 mode size");

// The IP4 protocol of a child of the IP4 service binding. The PPPoE link
// holds one child open for the session's lifetime (the outside
// encapsulating driver carries IP through it); nothing here sends or
// receives raw IP, so the token records stay opaque.
struct EFI_IP4_PROTOCOL;
struct EFI_IP4_COMPLETION_TOKEN;
struct EFI_MANAGED_NETWORK_CONFIG_DATA;
struct EFI_SIMPLE_NETWORK_MODE;

typedef EFI_STATUS(EFIAPI* EFI_IP4_GET_MODE_DATA)(EFI_IP4_PROTOCOL* This, EFI_IP4_MODE_DATA* Ip4ModeData,
                                                  EFI_MANAGED_NETWORK_CONFIG_DATA* MnpConfigData,
                                                  EFI_SIMPLE_NETWORK_MODE* SnpModeData);
typedef EFI_STATUS(EFIAPI* EFI_IP4_CONFIGURE)(EFI_IP4_PROTOCOL* This, EFI_IP4_CONFIG_DATA* IpConfigData);
typedef EFI_STATUS(EFIAPI* EFI_IP4_GROUPS)(EFI_IP4_PROTOCOL* This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS* GroupAddress);
typedef EFI_STATUS(EFIAPI* EFI_IP4_ROUTES)(EFI_IP4_PROTOCOL* This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS* SubnetAddress,
                                           EFI_IPv4_ADDRESS* SubnetMask, EFI_IPv4_ADDRESS* GatewayAddress);
typedef EFI_STATUS(EFIAPI* EFI_IP4_TRANSMIT)(EFI_IP4_PROTOCOL* This, EFI_IP4_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_IP4_RECEIVE)(EFI_IP4_PROTOCOL* This, EFI_IP4_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_IP4_CANCEL)(EFI_IP4_PROTOCOL* This, EFI_IP4_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_IP4_POLL)(EFI_IP4_PROTOCOL* This);

struct EFI_IP4_PROTOCOL {
  EFI_IP4_GET_MODE_DATA GetModeData;
  EFI_IP4_CONFIGURE Configure;
  EFI_IP4_GROUPS Groups;
  EFI_IP4_ROUTES Routes;
  EFI_IP4_TRANSMIT Transmit;
  EFI_IP4_RECEIVE Receive;
  EFI_IP4_CANCEL Cancel;
  EFI_IP4_POLL Poll;
};
static_assert(sizeof(EFI_IP4_PROTOCOL) == 64, "IP4 protocol size");
