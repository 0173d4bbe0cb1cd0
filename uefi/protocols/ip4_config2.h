// IP4 Config2: a NIC's IPv4 configuration policy (static or DHCP), its
// manual address, gateways and DNS servers, on the NIC's handle.
#pragma once

#include "uefi/protocols/ip4.h"

// Gives callers one typed get/set interface to a NIC's IPv4 settings. A data type value selects
// the setting and fixes the record behind the untyped Data pointer, so the type, the size and the
// record must agree on every call. Register an event for a data type to learn when that setting
// changes.
inline constexpr EFI_GUID kEfiIp4Config2ProtocolGuid = {
    0x5B446ED1, 0xE30B, 0x4FAA, {0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80}};

// The numbers are passed to the firmware, from 0 for the interface info to 4 for the DNS servers,
// so the order must not change. The array types have no count field: DataSize gives the length, so
// two gateways are 8 bytes.
enum EFI_IP4_CONFIG2_DATA_TYPE : UINT32 {
  Ip4Config2DataTypeInterfaceInfo,  // EFI_IP4_CONFIG2_INTERFACE_INFO, read only
  Ip4Config2DataTypePolicy,         // EFI_IP4_CONFIG2_POLICY
  Ip4Config2DataTypeManualAddress,  // EFI_IP4_CONFIG2_MANUAL_ADDRESS
  Ip4Config2DataTypeGateway,        // EFI_IPv4_ADDRESS array
  Ip4Config2DataTypeDnsServer,      // EFI_IPv4_ADDRESS array
  Ip4Config2DataTypeMaximum
};

// A manual address is accepted only under the static policy, so set that first.
enum EFI_IP4_CONFIG2_POLICY : UINT32 { Ip4Config2PolicyStatic, Ip4Config2PolicyDhcp, Ip4Config2PolicyMax };

struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  CHAR16 Name[32];
  UINT8 IfType;
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  // Sits at 120, not 116: RouteTableSize ends at 116 and the pointer needs 8-byte alignment.
  EFI_IP4_ROUTE_TABLE* RouteTable;
};
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddress) == 72, "IP4 Config2 info layout");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, StationAddress) == 104, "IP4 Config2 info layout");
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTable) == 120, "IP4 Config2 info layout");
static_assert(sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) == 128, "IP4 Config2 info size");

struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

struct EFI_IP4_CONFIG2_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_IP4_CONFIG2_SET_DATA)(EFI_IP4_CONFIG2_PROTOCOL* This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                     UINTN DataSize, VOID* Data);
// *DataSize too small: EFI_BUFFER_TOO_SMALL with the size needed.
typedef EFI_STATUS(EFIAPI* EFI_IP4_CONFIG2_GET_DATA)(EFI_IP4_CONFIG2_PROTOCOL* This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                     UINTN* DataSize, VOID* Data);
// SetData may finish a manual address later and return EFI_NOT_READY; the event registered here
// then tells when to read the result.
typedef EFI_STATUS(EFIAPI* EFI_IP4_CONFIG2_REGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL* This,
                                                            EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI* EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL* This,
                                                              EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};
static_assert(sizeof(EFI_IP4_CONFIG2_PROTOCOL) == 32, "IP4 Config2 size");
