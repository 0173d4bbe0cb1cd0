// DHCP over IPv4: a DHCP client per NIC, made through the DHCP4 service
// binding. Configure sets the options the client asks for; Start runs the
// exchange (signalling the completion event when it ends, or blocking
// when none is given); GetModeData reports the lease.
#pragma once

#include "uefi/system_table.h"

// Gives the binary layouts and call signatures through which a program drives the firmware's
// DHCPv4 client. The service binding GUID finds the object that creates a child, and the second
// GUID opens the client on that child. The caller fills the config structure for Configure and
// then calls Start, while an optional callback sees the state, event and packet at steps on the
// way. The resulting lease is read back through the mode data. Packet structures are byte-packed,
// the others naturally aligned, and the assertions assume 8-byte pointers.
inline constexpr EFI_GUID kEfiDhcp4ServiceBindingProtocolGuid = {
    0x9D9A39D8, 0xBD42, 0x4A73, {0xA4, 0xD5, 0x8E, 0xE9, 0x4B, 0xE1, 0x13, 0x80}};
inline constexpr EFI_GUID kEfiDhcp4ProtocolGuid = {
    0x8A219718, 0x4EF5, 0x4761, {0x91, 0xC8, 0xC0, 0xF0, 0x4B, 0xDA, 0x9E, 0x56}};

enum EFI_DHCP4_STATE : UINT32 {
  Dhcp4Stopped = 0,
  Dhcp4Init = 1,
  Dhcp4Selecting = 2,
  Dhcp4Requesting = 3,
  Dhcp4Bound = 4,
  Dhcp4Renewing = 5,
  Dhcp4Rebinding = 6,
  Dhcp4InitReboot = 7,
  Dhcp4Rebooting = 8
};

// Unnumbered names count up from 1, so Dhcp4RcvdAck is 5 and Dhcp4Fail is 12. Inserting a name in
// the middle would shift the values shared with the firmware.
enum EFI_DHCP4_EVENT : UINT32 {
  Dhcp4SendDiscover = 1,
  Dhcp4RcvdOffer,
  Dhcp4SelectOffer,
  Dhcp4SendRequest,
  Dhcp4RcvdAck,
  Dhcp4RcvdNak,
  Dhcp4SendDecline,
  Dhcp4BoundCompleted,
  Dhcp4EnterRenewing,
  Dhcp4EnterRebinding,
  Dhcp4AddressLost,
  Dhcp4Fail
};

#pragma pack(push, 1)
// The fixed part of a DHCP message as on the wire (RFC 2131).
struct EFI_DHCP4_HEADER {
  UINT8 OpCode;
  UINT8 HwType;
  UINT8 HwAddrLen;
  UINT8 Hops;
  // Multi-byte fields are big-endian on the wire, so a little-endian CPU must swap Xid and Seconds
  // to use them as numbers.
  UINT32 Xid;
  UINT16 Seconds;
  UINT16 Reserved;
  EFI_IPv4_ADDRESS ClientAddr;
  EFI_IPv4_ADDRESS YourAddr;
  EFI_IPv4_ADDRESS ServerAddr;
  EFI_IPv4_ADDRESS GatewayAddr;
  // Only the first HwAddrLen bytes hold the address, 6 for Ethernet; the rest is padding.
  UINT8 ClientHwAddr[16];
  CHAR8 ServerName[64];
  CHAR8 BootFileName[128];
};

// Size: the buffer's size; Length: the bytes of Dhcp4 in use (header,
// magic and options).
struct EFI_DHCP4_PACKET {
  UINT32 Size;
  UINT32 Length;
  struct {
    EFI_DHCP4_HEADER Header;
    UINT32 Magik;
    // Start of a variable-length area, not a single byte. It lies 240 bytes into Dhcp4 (236 of
    // header, 4 of Magik), so a Length of 300 means 60 bytes of options.
    UINT8 Option[1];
  } Dhcp4;
};

// An option with data takes Length + 2 bytes: a 4-byte subnet mask fills 6. The pad and end codes
// are lone bytes with no Length, so a walker must test OpCode first.
struct EFI_DHCP4_PACKET_OPTION {
  UINT8 OpCode;
  UINT8 Length;
  UINT8 Data[1];
};
#pragma pack(pop)
static_assert(sizeof(EFI_DHCP4_HEADER) == 236, "DHCP4 header size");
static_assert(offsetof(EFI_DHCP4_PACKET, Dhcp4) == 8, "DHCP4 packet layout");
static_assert(offsetof(EFI_DHCP4_PACKET, Dhcp4.Magik) == 244, "DHCP4 packet layout");
static_assert(offsetof(EFI_DHCP4_PACKET, Dhcp4.Option) == 248, "DHCP4 packet layout");

struct EFI_DHCP4_PROTOCOL;

// The returned status steers the exchange: success lets it go on, an abort status ends it.
// NewPacket lets the callback substitute its own packet for the one about to be sent.
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_CALLBACK)(EFI_DHCP4_PROTOCOL* This, VOID* Context, EFI_DHCP4_STATE CurrentState,
                                               EFI_DHCP4_EVENT Dhcp4Event, EFI_DHCP4_PACKET* Packet,
                                               EFI_DHCP4_PACKET** NewPacket);

struct EFI_DHCP4_CONFIG_DATA {
  // Must match the number of entries behind DiscoverTimeout: a count of 3 needs three values
  // there. RequestTryCount and RequestTimeout pair up the same way.
  UINT32 DiscoverTryCount;
  UINT32* DiscoverTimeout;  // seconds, one per try
  UINT32 RequestTryCount;
  UINT32* RequestTimeout;
  EFI_IPv4_ADDRESS ClientAddress;  // to ask for again; 0.0.0.0: none
  EFI_DHCP4_CALLBACK Dhcp4Callback;
  VOID* CallbackContext;
  UINT32 OptionCount;
  // An array of pointers, because options differ in length and could not be indexed as a plain
  // array.
  EFI_DHCP4_PACKET_OPTION** OptionList;
};
// Each 32-bit count before a pointer is followed by 4 bytes of padding, which puts the pointers at
// 8 and 24 and this address at 32.
static_assert(offsetof(EFI_DHCP4_CONFIG_DATA, ClientAddress) == 32, "DHCP4 config layout");
static_assert(offsetof(EFI_DHCP4_CONFIG_DATA, OptionCount) == 56, "DHCP4 config layout");
static_assert(sizeof(EFI_DHCP4_CONFIG_DATA) == 72, "DHCP4 config size");

struct EFI_DHCP4_MODE_DATA {
  EFI_DHCP4_STATE State;
  EFI_DHCP4_CONFIG_DATA ConfigData;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_MAC_ADDRESS ClientMacAddress;
  EFI_IPv4_ADDRESS ServerAddress;
  EFI_IPv4_ADDRESS RouterAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  // In seconds; all bits set means a lease that does not expire.
  UINT32 LeaseTime;
  EFI_DHCP4_PACKET* ReplyPacket;  // the driver's: read, never free
};
static_assert(offsetof(EFI_DHCP4_MODE_DATA, ConfigData) == 8, "DHCP4 mode layout");
static_assert(offsetof(EFI_DHCP4_MODE_DATA, ClientAddress) == 80, "DHCP4 mode layout");
// 80 plus 4 for the client address, 32 for the MAC address and 4 for the server address gives 120,
// so this also checks that EFI_MAC_ADDRESS is 32 bytes.
static_assert(offsetof(EFI_DHCP4_MODE_DATA, RouterAddress) == 120, "DHCP4 mode layout");
static_assert(offsetof(EFI_DHCP4_MODE_DATA, ReplyPacket) == 136, "DHCP4 mode layout");
static_assert(sizeof(EFI_DHCP4_MODE_DATA) == 144, "DHCP4 mode size");

struct EFI_DHCP4_LISTEN_POINT {
  EFI_IPv4_ADDRESS ListenAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 ListenPort;
};

struct EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN {
  EFI_STATUS Status;
  // When null, TransmitReceive blocks until it is done; otherwise Status and the responses are to
  // be read after the event is signalled.
  EFI_EVENT CompletionEvent;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  EFI_IPv4_ADDRESS GatewayAddress;
  UINT32 ListenPointCount;
  EFI_DHCP4_LISTEN_POINT* ListenPoints;
  UINT32 TimeoutValue;
  EFI_DHCP4_PACKET* Packet;
  UINT32 ResponseCount;
  EFI_DHCP4_PACKET* ResponseList;
};
static_assert(offsetof(EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN, ListenPoints) == 32, "DHCP4 token layout");
static_assert(sizeof(EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN) == 72, "DHCP4 token size");

typedef EFI_STATUS(EFIAPI* EFI_DHCP4_GET_MODE_DATA)(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_MODE_DATA* Dhcp4ModeData);
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_CONFIGURE)(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_CONFIG_DATA* Dhcp4CfgData);
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_START)(EFI_DHCP4_PROTOCOL* This, EFI_EVENT CompletionEvent);
// RebindRequest false asks the server that gave the lease; true broadcasts to any server. There
// must already be a lease to extend.
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_RENEW_REBIND)(EFI_DHCP4_PROTOCOL* This, BOOLEAN RebindRequest,
                                                   EFI_EVENT CompletionEvent);
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_RELEASE)(EFI_DHCP4_PROTOCOL* This);
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_STOP)(EFI_DHCP4_PROTOCOL* This);
// DeleteList holds option codes to drop from the seed, AppendList whole options to add. The result
// is a new packet that the caller frees.
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_BUILD)(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_PACKET* SeedPacket, UINT32 DeleteCount,
                                            UINT8* DeleteList, UINT32 AppendCount,
                                            EFI_DHCP4_PACKET_OPTION* AppendList[], EFI_DHCP4_PACKET** NewPacket);
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_TRANSMIT_RECEIVE)(EFI_DHCP4_PROTOCOL* This,
                                                       EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN* Token);
// OptionCount is the capacity on input and the number found on output, so a first call with 0
// gives the size of the array to allocate.
typedef EFI_STATUS(EFIAPI* EFI_DHCP4_PARSE)(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_PACKET* Packet, UINT32* OptionCount,
                                            EFI_DHCP4_PACKET_OPTION* PacketOptionList[]);

struct EFI_DHCP4_PROTOCOL {
  EFI_DHCP4_GET_MODE_DATA GetModeData;
  EFI_DHCP4_CONFIGURE Configure;
  EFI_DHCP4_START Start;
  EFI_DHCP4_RENEW_REBIND RenewRebind;
  EFI_DHCP4_RELEASE Release;
  EFI_DHCP4_STOP Stop;
  EFI_DHCP4_BUILD Build;
  EFI_DHCP4_TRANSMIT_RECEIVE TransmitReceive;
  EFI_DHCP4_PARSE Parse;
};
static_assert(sizeof(EFI_DHCP4_PROTOCOL) == 72, "DHCP4 size");
