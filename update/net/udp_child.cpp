// The UDP4 child of the DNS client: its record, tokens and buffers, the
// transmit and receive waits.
//
// Every notification function is given its record as the event context,
// so a late completion on a torn-down child cannot touch the current one;
// a wait that gives up cancels its token before it returns, so no token
// stays queued in the driver with buffers the caller may reuse.
#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"

namespace net {

namespace {

constexpr ChildTexts kTexts = {"Locate Udp4 Binding Protocol Fail\n", "Create Udp Instance Fail\n",
                               "Open Udp Protocol Fail Status = %r\n", "gBS->CloseProtocol(Udp4) = %r\n",
                               "UdpSb->DestroyChild() = %r\n"};

VOID EFIAPI UdpTransmitNotify(EFI_EVENT, VOID* context) { static_cast<Udp4pack*>(context)->TxDone = TRUE; }
VOID EFIAPI UdpReceiveNotify(EFI_EVENT, VOID* context) { static_cast<Udp4pack*>(context)->RxDone = TRUE; }

void CloseEvent(EFI_EVENT* event) {
  if (*event) fw::gBootServices->CloseEvent(*event);
  *event = nullptr;
}

}  // namespace

Udp4pack* UdpCreateRecord() {
  auto* pack = static_cast<Udp4pack*>(fw::PoolAllocZero(sizeof(Udp4pack)));
  if (!pack) return nullptr;
  // UdpConfigure writes through this pointer without a check, so no record may exist without its
  // session data; when this allocation fails, the record is given back too.
  pack->Udp4SessionData = static_cast<EFI_UDP4_SESSION_DATA*>(fw::PoolAllocZero(sizeof(EFI_UDP4_SESSION_DATA)));
  if (!pack->Udp4SessionData) {
    fw::PoolFree(pack);
    return nullptr;
  }
  pack->TransmitNotify = UdpTransmitNotify;
  pack->ReceiveNotify = UdpReceiveNotify;
  pack->RemotePort = 53;
  return pack;
}

EFI_STATUS UdpOpenChild(Udp4pack* pack, EFI_HANDLE networkHandle, EFI_HANDLE agent) {
  VOID* iface = nullptr;
  EFI_STATUS status = OpenServiceChild(networkHandle, kEfiUdp4ServiceBindingProtocolGuid, kEfiUdp4ProtocolGuid, agent,
                                       kTexts, &pack->ServiceBinding, &pack->ChildHandle, &iface);
  if (EFI_ERROR(status)) return status;
  pack->Udp4 = static_cast<EFI_UDP4_PROTOCOL*>(iface);
  pack->NetworkHandle = networkHandle;
  pack->Agent = agent;
  return EFI_SUCCESS;
}

// Each step runs only if the ones before it succeeded, and one failure branch releases what was
// obtained. Call it on a new or torn-down record, since old event handles and an old RxBuffer
// would be overwritten.
EFI_STATUS UdpInitializeInstanceData(Udp4pack* pack) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_STATUS status =
      bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, pack->TransmitNotify, pack, &pack->TransmitToken.Event);
  if (EFI_ERROR(status)) {
    NetLog("CreateEvent TransmitCallback error, Status = %r\n", status);
  } else {
    status = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, pack->ReceiveNotify, pack, &pack->ReceiveToken.Event);
    if (EFI_ERROR(status)) NetLog("CreateEvent ReceiveCallback error, Status = %r\n", status);
  }
  if (!EFI_ERROR(status)) {
    pack->RxBuffer = static_cast<UINT8*>(fw::PoolAllocZero(kUdpRxBufferSize));
    if (!pack->RxBuffer) {
      status = EFI_OUT_OF_RESOURCES;
      NetLog("CreateEvent FragmentBuffer error, Status = %r\n", status);
    }
  }
  if (EFI_ERROR(status)) {
    NetLog("InitializeInstanceData() error, close events\n");
    fw::PoolFreeAndNull(pack->RxBuffer);
    CloseEvent(&pack->TransmitToken.Event);
    CloseEvent(&pack->ReceiveToken.Event);
    return status;
  }
  // The token points to this descriptor while no received datagram is held. UdpRecycle compares
  // against its address to tell it from one supplied by the driver.
  pack->RxData.DataLength = kUdpRxBufferSize;
  pack->RxData.FragmentCount = 1;
  pack->RxData.FragmentTable[0].FragmentLength = kUdpRxBufferSize;
  pack->RxData.FragmentTable[0].FragmentBuffer = pack->RxBuffer;
  pack->ReceiveToken.Packet.RxData = &pack->RxData;
  pack->ReceiveToken.Status = EFI_NOT_READY;
  return EFI_SUCCESS;
}

// The addresses and the port are copied twice, into the configuration and into the session data
// that UdpTransmit sends with, so a change in the record takes effect only after another call.
EFI_STATUS UdpConfigure(Udp4pack* pack, DNSptr* dns) {
  if (!dns->Udp4CfgData) {
    dns->Udp4CfgData = static_cast<EFI_UDP4_CONFIG_DATA*>(fw::PoolAllocZero(sizeof(EFI_UDP4_CONFIG_DATA)));
    if (!dns->Udp4CfgData) return EFI_OUT_OF_RESOURCES;
  }
  EFI_UDP4_CONFIG_DATA* cfg = dns->Udp4CfgData;
  // Zero also has a meaning for fields not set below: station port 0 lets the driver pick the
  // local port, and receive timeout 0 sets no driver limit on a queued receive, so the expired
  // flag of UdpReceive has to end the wait.
  fw::MemZero(cfg, sizeof *cfg);
  cfg->AcceptBroadcast = TRUE;
  cfg->AllowDuplicatePort = TRUE;
  cfg->TimeToLive = 64;
  fw::MemCopy(cfg->StationAddress.Addr, pack->StationAddress, 4);
  fw::MemCopy(cfg->SubnetMask.Addr, pack->SubnetMask, 4);
  fw::MemCopy(cfg->RemoteAddress.Addr, pack->RemoteAddress, 4);
  cfg->RemotePort = pack->RemotePort;
  EFI_UDP4_SESSION_DATA* session = pack->Udp4SessionData;
  fw::MemCopy(session->SourceAddress.Addr, pack->StationAddress, 4);
  fw::MemCopy(session->DestinationAddress.Addr, pack->RemoteAddress, 4);
  session->DestinationPort = pack->RemotePort;
  EFI_STATUS status = pack->Udp4->Configure(pack->Udp4, cfg);
  if (EFI_ERROR(status)) NetLog("UDP Configure Fail\n");
  return status;
}

// Sends one datagram and waits until the driver is done with it. The fragment points straight at
// the caller's bytes, so they must stay unchanged until the return. The result is the token's
// final status, or the error from queuing, from starting the timer or from the time limit.
EFI_STATUS UdpTransmit(Udp4pack* pack, const UINT8* data, UINT32 length) {
  NetLogHex("DNS TransferData = ", data, length);
  pack->TxData.UdpSessionData = pack->Udp4SessionData;
  pack->TxData.GatewayAddress = nullptr;
  pack->TxData.DataLength = length;
  pack->TxData.FragmentCount = 1;
  pack->TxData.FragmentTable[0].FragmentLength = length;
  pack->TxData.FragmentTable[0].FragmentBuffer = const_cast<UINT8*>(data);
  pack->TransmitToken.Packet.TxData = &pack->TxData;
  // Both completion marks are reset before the token is queued. Done afterwards, the reset could
  // wipe out a completion that came during Transmit, and the loop would wait for nothing until it
  // timed out.
  pack->TransmitToken.Status = EFI_NOT_READY;
  pack->TxDone = FALSE;
  EFI_STATUS status = pack->Udp4->Transmit(pack->Udp4, &pack->TransmitToken);
  if (EFI_ERROR(status)) return status;
  pack->TransmitQueued = TRUE;
  EFI_EVENT timer;
  volatile BOOLEAN expired;
  status = StartGuardTimer(&timer, &expired, kUdpWaitTimeout);
  if (EFI_ERROR(status)) {
    pack->Udp4->Cancel(pack->Udp4, &pack->TransmitToken);
    pack->TransmitQueued = FALSE;
    return status;
  }
  EFI_STATUS wait = EFI_SUCCESS;
  // Completion is tested before the time limit, so a send that finishes just as the timer fires
  // still counts as done.
  while (!pack->TxDone && pack->TransmitToken.Status == EFI_NOT_READY) {
    if (expired) {
      wait = EFI_TIMEOUT;
      break;
    }
    pack->Udp4->Poll(pack->Udp4);
  }
  // The timer was given the address of a local variable, so it must be stopped on both outcomes
  // before this function returns.
  StopGuardTimer(&timer);
  if (wait == EFI_TIMEOUT) {
    // The data buffer is the caller's: the driver must let go of it.
    pack->Udp4->Cancel(pack->Udp4, &pack->TransmitToken);
    pack->TransmitQueued = FALSE;
    pack->TxDone = FALSE;
    NetLog("DNSTransmit timeout\n");
    return EFI_TIMEOUT;
  }
  pack->TransmitQueued = FALSE;
  pack->TxDone = FALSE;
  NetLog("Udp4Pack->TransmitToken.Status = %r\n", pack->TransmitToken.Status);
  return pack->TransmitToken.Status;
}

// The time limit is the caller's, so one timer can span several receives. EFI_SUCCESS says only
// that the token completed: the driver's result is in ReceiveToken.Status, and a datagram is
// reached through ReceiveToken.Packet.RxData until UdpRecycle hands it back.
EFI_STATUS UdpReceive(Udp4pack* pack, volatile BOOLEAN* expired) {
  pack->RxDone = FALSE;
  pack->ReceiveToken.Status = EFI_NOT_READY;
  // A datagram from an earlier receive must be recycled before this point, because this line drops
  // the record's pointer to it.
  pack->ReceiveToken.Packet.RxData = &pack->RxData;
  EFI_STATUS status = pack->Udp4->Receive(pack->Udp4, &pack->ReceiveToken);
  if (EFI_ERROR(status)) {
    NetLog("DNSReceive failed: %r\n", status);
    return status;
  }
  pack->ReceiveQueued = TRUE;
  while (!pack->RxDone && pack->ReceiveToken.Status == EFI_NOT_READY) {
    if (*expired) {
      pack->Udp4->Cancel(pack->Udp4, &pack->ReceiveToken);
      pack->ReceiveQueued = FALSE;
      pack->RxDone = FALSE;
      pack->ReceiveToken.Packet.RxData = &pack->RxData;
      return EFI_TIMEOUT;
    }
    pack->Udp4->Poll(pack->Udp4);
  }
  pack->ReceiveQueued = FALSE;
  pack->RxDone = FALSE;
  return EFI_SUCCESS;
}

// The driver lends its own receive buffer and takes it back when RecycleSignal is signalled, so
// the data must not be read after this call. Resetting the pointer makes a second call do nothing.
void UdpRecycle(Udp4pack* pack) {
  EFI_UDP4_RECEIVE_DATA* rx = pack->ReceiveToken.Packet.RxData;
  if (rx && rx != &pack->RxData && rx->RecycleSignal) fw::gBootServices->SignalEvent(rx->RecycleSignal);
  pack->ReceiveToken.Packet.RxData = &pack->RxData;
}

void UdpTearDown(Udp4pack* pack) {
  if (!pack) return;
  if (pack->Udp4) {
    if (pack->TransmitQueued) pack->Udp4->Cancel(pack->Udp4, &pack->TransmitToken);
    if (pack->ReceiveQueued) pack->Udp4->Cancel(pack->Udp4, &pack->ReceiveToken);
    pack->TransmitQueued = pack->ReceiveQueued = FALSE;
    // A datagram still held goes back before the configuration is reset and the child closed,
    // while the instance that lent it still exists.
    UdpRecycle(pack);
    pack->Udp4->Configure(pack->Udp4, nullptr);
  }
  CloseServiceChild(pack->ServiceBinding, pack->ChildHandle, kEfiUdp4ProtocolGuid, pack->Agent, kTexts);
  pack->Udp4 = nullptr;
  pack->ChildHandle = nullptr;
  CloseEvent(&pack->TransmitToken.Event);
  CloseEvent(&pack->ReceiveToken.Event);
  fw::PoolFreeAndNull(pack->RxBuffer);
  pack->TxDone = FALSE;
  pack->RxDone = FALSE;
}

}  // namespace net
