// TCP over IPv4: one child per connection, made through the TCP4 service
// binding on a NIC's handle. Connect, Transmit, Receive and Close are
// asynchronous: each token's Event is signalled and its Status set when
// the operation completes; Poll lets the driver make progress meanwhile.
#pragma once

#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/simple_network.h"

inline constexpr EFI_GUID kEfiTcp4ServiceBindingProtocolGuid = {
    0x00720665, 0x67EB, 0x4A99, {0xBA, 0xF7, 0xD3, 0xC3, 0x3A, 0x1C, 0x7C, 0xC9}};
inline constexpr EFI_GUID kEfiTcp4ProtocolGuid = {
    0x65530BC7, 0xA359, 0x410F, {0xB0, 0x10, 0x5A, 0xAD, 0xC7, 0xEC, 0x2B, 0x62}};

struct EFI_TCP4_ACCESS_POINT {
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  BOOLEAN ActiveFlag;  // TRUE: Connect; FALSE: Accept
};
static_assert(offsetof(EFI_TCP4_ACCESS_POINT, StationPort) == 10, "TCP4 access point layout");
static_assert(offsetof(EFI_TCP4_ACCESS_POINT, RemotePort) == 16, "TCP4 access point layout");
static_assert(sizeof(EFI_TCP4_ACCESS_POINT) == 20, "TCP4 access point size");

struct EFI_TCP4_OPTION {
  UINT32 ReceiveBufferSize;
  UINT32 SendBufferSize;
  UINT32 MaxSynBackLog;
  UINT32 ConnectionTimeout;  // seconds
  UINT32 DataRetries;
  UINT32 FinTimeout;
  UINT32 TimeWaitTimeout;
  UINT32 KeepAliveProbes;
  UINT32 KeepAliveTime;
  UINT32 KeepAliveInterval;
  BOOLEAN EnableNagle;
  BOOLEAN EnableTimeStamp;
  BOOLEAN EnableWindowScaling;
  BOOLEAN EnableSelectiveAck;
  BOOLEAN EnablePathMtuDiscovery;
};
static_assert(offsetof(EFI_TCP4_OPTION, EnableNagle) == 40, "TCP4 option layout");
static_assert(sizeof(EFI_TCP4_OPTION) == 48, "TCP4 option size");

struct EFI_TCP4_CONFIG_DATA {
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  EFI_TCP4_ACCESS_POINT AccessPoint;
  EFI_TCP4_OPTION* ControlOption;  // null: the driver's defaults
};
static_assert(offsetof(EFI_TCP4_CONFIG_DATA, AccessPoint) == 2, "TCP4 config layout");
static_assert(offsetof(EFI_TCP4_CONFIG_DATA, ControlOption) == 24, "TCP4 config layout");
static_assert(sizeof(EFI_TCP4_CONFIG_DATA) == 32, "TCP4 config size");

enum EFI_TCP4_CONNECTION_STATE : UINT32 {
  Tcp4StateClosed,
  Tcp4StateListen,
  Tcp4StateSynSent,
  Tcp4StateSynReceived,
  Tcp4StateEstablished,
  Tcp4StateFinWait1,
  Tcp4StateFinWait2,
  Tcp4StateClosing,
  Tcp4StateTimeWait,
  Tcp4StateCloseWait,
  Tcp4StateLastAck
};

struct EFI_TCP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
};
static_assert(sizeof(EFI_TCP4_COMPLETION_TOKEN) == 16, "TCP4 completion token size");

struct EFI_TCP4_CONNECTION_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
};

struct EFI_TCP4_LISTEN_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  EFI_HANDLE NewChildHandle;
};

struct EFI_TCP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID* FragmentBuffer;
};

struct EFI_TCP4_RECEIVE_DATA {
  BOOLEAN UrgentFlag;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_TCP4_RECEIVE_DATA, FragmentTable) == 16, "TCP4 receive data layout");
static_assert(sizeof(EFI_TCP4_RECEIVE_DATA) == 32, "TCP4 receive data size");

struct EFI_TCP4_TRANSMIT_DATA {
  BOOLEAN Push;
  BOOLEAN Urgent;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_TCP4_TRANSMIT_DATA, DataLength) == 4, "TCP4 transmit data layout");
static_assert(offsetof(EFI_TCP4_TRANSMIT_DATA, FragmentTable) == 16, "TCP4 transmit data layout");
static_assert(sizeof(EFI_TCP4_TRANSMIT_DATA) == 32, "TCP4 transmit data size");

struct EFI_TCP4_IO_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  union {
    EFI_TCP4_RECEIVE_DATA* RxData;
    EFI_TCP4_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_TCP4_IO_TOKEN) == 24, "TCP4 I/O token size");

struct EFI_TCP4_CLOSE_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  BOOLEAN AbortOnClose;  // TRUE: reset, FALSE: orderly close
};
static_assert(offsetof(EFI_TCP4_CLOSE_TOKEN, AbortOnClose) == 16, "TCP4 close token layout");

struct EFI_TCP4_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_TCP4_GET_MODE_DATA)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_STATE* Tcp4State,
                                                   EFI_TCP4_CONFIG_DATA* Tcp4ConfigData, EFI_IP4_MODE_DATA* Ip4ModeData,
                                                   EFI_MANAGED_NETWORK_CONFIG_DATA* MnpConfigData,
                                                   EFI_SIMPLE_NETWORK_MODE* SnpModeData);
// A null TcpConfigData resets the child: the connection is aborted and its
// pending tokens end.
typedef EFI_STATUS(EFIAPI* EFI_TCP4_CONFIGURE)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONFIG_DATA* TcpConfigData);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_ROUTES)(EFI_TCP4_PROTOCOL* This, BOOLEAN DeleteRoute,
                                            EFI_IPv4_ADDRESS* SubnetAddress, EFI_IPv4_ADDRESS* SubnetMask,
                                            EFI_IPv4_ADDRESS* GatewayAddress);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_CONNECT)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_TOKEN* ConnectionToken);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_ACCEPT)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_LISTEN_TOKEN* ListenToken);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_TRANSMIT)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_RECEIVE)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_CLOSE)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CLOSE_TOKEN* CloseToken);
// A null Token cancels every pending token.
typedef EFI_STATUS(EFIAPI* EFI_TCP4_CANCEL)(EFI_TCP4_PROTOCOL* This, EFI_TCP4_COMPLETION_TOKEN* Token);
typedef EFI_STATUS(EFIAPI* EFI_TCP4_POLL)(EFI_TCP4_PROTOCOL* This);

struct EFI_TCP4_PROTOCOL {
  EFI_TCP4_GET_MODE_DATA GetModeData;
  EFI_TCP4_CONFIGURE Configure;
  EFI_TCP4_ROUTES Routes;
  EFI_TCP4_CONNECT Connect;
  EFI_TCP4_ACCEPT Accept;
  EFI_TCP4_TRANSMIT Transmit;
  EFI_TCP4_RECEIVE Receive;
  EFI_TCP4_CLOSE Close;
  EFI_TCP4_CANCEL Cancel;
  EFI_TCP4_POLL Poll;
};
static_assert(sizeof(EFI_TCP4_PROTOCOL) == 80, "TCP4 size");
