// The Simple Network protocol's mode record: the NIC's state and
// addresses, which the managed network, IP4, UDP4 and TCP4 protocols
// hand back from their GetModeData. (The protocol's own functions are
// the NIC driver's; nothing here calls them.)
#pragma once

#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiSimpleNetworkProtocolGuid = {
    0xA19832B9, 0xAC25, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

enum EFI_SIMPLE_NETWORK_STATE : UINT32 {
  EfiSimpleNetworkStopped,
  EfiSimpleNetworkStarted,
  EfiSimpleNetworkInitialized,
  EfiSimpleNetworkMaxState
};

inline constexpr UINTN kMaxMcastFilterCount = 16;

struct EFI_SIMPLE_NETWORK_MODE {
  UINT32 State;
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[kMaxMcastFilterCount];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MCastFilter) == 40, "SNP mode layout");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, CurrentAddress) == 552, "SNP mode layout");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, IfType) == 648, "SNP mode layout");
static_assert(sizeof(EFI_SIMPLE_NETWORK_MODE) == 656, "SNP mode size");
