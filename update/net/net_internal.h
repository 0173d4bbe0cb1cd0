// The network client's shared module state and the records its members
// pass around: the UDP4 and TCP4 child records, DNSptr and HTTPptr.
//
// One connection attempt runs at a time. DNSInit and HTTPInit tear the
// previous attempt's child down (its tokens cancelled, events closed,
// child destroyed) before they make the next; the instance records
// themselves are never freed, since the front end may still hold them: a
// record whose child was torn down answers EFI_INVALID_PARAMETER.
#pragma once

#include "uefi/fwsetup/network.h"
#include "uefi/protocols/http.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/tcp4.h"
#include "uefi/protocols/udp4.h"

namespace net {

inline constexpr UINT32 kUdpRxBufferSize = 512;
inline constexpr UINT32 kTcpRxBufferSize = 4096;
inline constexpr UINT64 kUdpWaitTimeout = 10 * 10'000'000ull;  // 10 s in 100 ns units
// Connect waits for the TCP4 driver's own 15 s connection timeout; the
// guard only catches a driver that never completes the token.
inline constexpr UINT64 kTcpConnectGuard = 20 * 10'000'000ull;
inline constexpr UINT64 kTcpCloseGuard = 10 * 10'000'000ull;

struct Udp4pack {
  EFI_EVENT_NOTIFY TransmitNotify;
  EFI_EVENT_NOTIFY ReceiveNotify;
  EFI_UDP4_PROTOCOL* Udp4;
  EFI_HANDLE ChildHandle;
  EFI_SERVICE_BINDING_PROTOCOL* ServiceBinding;
  EFI_UDP4_COMPLETION_TOKEN TransmitToken;
  EFI_UDP4_COMPLETION_TOKEN ReceiveToken;
  EFI_UDP4_TRANSMIT_DATA TxData;
  EFI_UDP4_SESSION_DATA* Udp4SessionData;
  EFI_UDP4_RECEIVE_DATA RxData;
  UINT8* RxBuffer;
  UINT8 StationAddress[4];
  UINT8 RemoteAddress[4];
  UINT8 SubnetMask[4];
  volatile BOOLEAN TxDone;
  volatile BOOLEAN RxDone;
  UINT16 RemotePort;
  // Set while a token is queued in the UDP4 driver.
  BOOLEAN TransmitQueued;
  BOOLEAN ReceiveQueued;
  EFI_HANDLE Agent;  // the agent the child was opened with
  EFI_HANDLE NetworkHandle;
};

struct Tcp4pack {
  EFI_EVENT_NOTIFY ConnectNotify;
  EFI_EVENT_NOTIFY TransmitNotify;
  EFI_EVENT_NOTIFY ReceiveNotify;
  EFI_EVENT_NOTIFY CloseNotify;
  EFI_TCP4_PROTOCOL* Tcp4;
  EFI_HANDLE ChildHandle;
  EFI_SERVICE_BINDING_PROTOCOL* ServiceBinding;
  EFI_TCP4_CONNECTION_TOKEN ConnectToken;
  EFI_TCP4_IO_TOKEN TransmitToken;
  EFI_TCP4_IO_TOKEN ReceiveToken;
  EFI_TCP4_TRANSMIT_DATA TxData;
  EFI_TCP4_RECEIVE_DATA RxData;
  UINT8* RxBuffer;
  EFI_TCP4_CLOSE_TOKEN CloseToken;
  UINT8 StationAddress[4];
  UINT8 SubnetMask[4];
  volatile BOOLEAN ConnectDone;
  volatile BOOLEAN TransmitDone;
  volatile BOOLEAN ReceiveDone;
  volatile BOOLEAN CloseDone;
  UINT16 RemotePort;
  BOOLEAN Configured;
  EFI_HANDLE Agent;
  EFI_HANDLE NetworkHandle;
};

}  // namespace net

// The instance records the interfaces name (declared in uefi/fwsetup/network.h).
struct DNSptr {
  LinkInfo* Routes;
  net::Udp4pack* Udp;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE InstallHandle;
  EFI_UDP4_CONFIG_DATA* Udp4CfgData;
  UINT16 TransactionID;
};

struct IdxRecord;

struct HTTPptr {
  LinkInfo* Routes;
  VOID* Rom;
  UINTN RomSize;
  VOID* zipRom;
  UINTN zipRomSize;
  CHAR16 outFileName[128];
  net::Tcp4pack* Command;
  net::Tcp4pack* Second;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE InstallHandle;
  UINT8 IndexCount;
  IdxRecord* IdexDataptr;
  EFI_TCP4_CONFIG_DATA* TcpConfig;
};

namespace net {

// Shared addresses (network order), zero at load.
extern UINT8 DnsServerAddress[4];
extern UINT8 DnsStationAddress[4];
extern UINT8 ServerIP[4];
extern UINT8 GatewayAddress[4];

// The current records of the attempt in progress.
extern Udp4pack* gCurrentUdp;
extern Tcp4pack* gCurrentTcp;

// ---- UDP4 child (udp_child.cpp) -------------------------------------------
// A zeroed record with its notification functions and session data, or null.
Udp4pack* UdpCreateRecord();
EFI_STATUS UdpOpenChild(Udp4pack* pack, EFI_HANDLE networkHandle, EFI_HANDLE agent);
EFI_STATUS UdpInitializeInstanceData(Udp4pack* pack);
EFI_STATUS UdpConfigure(Udp4pack* pack, DNSptr* dns);
// Sends one datagram to the configured remote and waits for the send (10 s).
EFI_STATUS UdpTransmit(Udp4pack* pack, const UINT8* data, UINT32 length);
// Queues a receive and waits until it completes (EFI_SUCCESS: read
// ReceiveToken.Status and its data) or *expired is set (EFI_TIMEOUT, the
// token cancelled). The caller's guard timer sets *expired.
EFI_STATUS UdpReceive(Udp4pack* pack, volatile BOOLEAN* expired);
// Hands the received data back to the driver (RecycleSignal).
void UdpRecycle(Udp4pack* pack);
// Cancels what is queued, closes the child and the events, frees the buffers
// and the session data; the record stays (zeroed handles).
void UdpTearDown(Udp4pack* pack);

// ---- TCP4 child (tcp_child.cpp) -------------------------------------------
Tcp4pack* TcpCreateRecord();
EFI_STATUS TcpOpenChild(Tcp4pack* pack, EFI_HANDLE networkHandle, EFI_HANDLE agent);
EFI_STATUS TcpInitializeInstanceData(Tcp4pack* pack);
EFI_STATUS TcpConfigure(Tcp4pack* pack, HTTPptr* http);
void TcpTearDown(Tcp4pack* pack);

// ---- Children of a service binding ---------------------------------------
// The texts a child's open and close log on failure, in this order:
// locating the binding, creating the child, opening its protocol, closing
// it, destroying the child.
struct ChildTexts {
  const CHAR8* locate;
  const CHAR8* create;
  const CHAR8* open;
  const CHAR8* close;
  const CHAR8* destroy;
};
// Finds the binding on `networkHandle`, creates a child and opens its
// protocol BY_DRIVER for `agent`; on failure nothing stays (the child is
// destroyed again) and *child is null.
EFI_STATUS OpenServiceChild(EFI_HANDLE networkHandle, const EFI_GUID& binding, const EFI_GUID& protocol,
                            EFI_HANDLE agent, const ChildTexts& texts, EFI_SERVICE_BINDING_PROTOCOL** service,
                            EFI_HANDLE* child, VOID** iface);
// Closes the child's protocol and destroys the child (a null child: nothing).
void CloseServiceChild(EFI_SERVICE_BINDING_PROTOCOL* service, EFI_HANDLE child, const EFI_GUID& protocol,
                       EFI_HANDLE agent, const ChildTexts& texts);

// ---- Waits ----------------------------------------------------------------
// A one-shot timer that sets *expired, at TPL_CALLBACK.
EFI_STATUS StartGuardTimer(EFI_EVENT* timer, volatile BOOLEAN* expired, UINT64 units);
void StopGuardTimer(EFI_EVENT* timer);

// ---- Routes ---------------------------------------------------------------
// Adds every route of `routes` whose gateway is not 0.0.0.0 through `add`
// and copies the gateways into GatewayAddress. The first failing add ends
// the walk with its status.
using AddRouteFn = EFI_STATUS (*)(VOID* child, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask,
                                  EFI_IPv4_ADDRESS* gateway);
EFI_STATUS AddRoutes(const LinkInfo* routes, VOID* child, AddRouteFn add, const CHAR8* failText);

// ---- Address checks -------------------------------------------------------
bool IsZeroAddress(const UINT8* a);
// A host address one can talk to: not 0.0.0.0, not broadcast, multicast,
// loopback or class E.
bool IsUnicastAddress(const UINT8* a);
// A mask of 8 to 30 leading ones.
bool IsUsableSubnetMask(const UINT8* m);

}  // namespace net
