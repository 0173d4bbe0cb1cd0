// The TCP4 child of the HTTP client: its record, tokens and buffers.
// Notification functions get their record as the event context.
#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"

namespace net {

namespace {

constexpr ChildTexts kTexts = {"Locate Tcp4 Binding Protocol Fail\n", "Create Tcp Instance Fail\n",
                               "Open Tcp Protocol Fail\n", "gBS->CloseProtocol(Tcp4) = %r\n",
                               "TcpSb->DestroyChild() = %r\n"};

// Runs at TPL_CALLBACK with the record as its context and does no more than raise a flag there;
// the code waiting at a lower level sees the completion through that flag. The three functions
// below work the same way.
VOID EFIAPI TcpConnectNotify(EFI_EVENT, VOID* c) { static_cast<Tcp4pack*>(c)->ConnectDone = TRUE; }
VOID EFIAPI TcpTransmitNotify(EFI_EVENT, VOID* c) { static_cast<Tcp4pack*>(c)->TransmitDone = TRUE; }
VOID EFIAPI TcpReceiveNotify(EFI_EVENT, VOID* c) { static_cast<Tcp4pack*>(c)->ReceiveDone = TRUE; }
VOID EFIAPI TcpCloseNotify(EFI_EVENT, VOID* c) { static_cast<Tcp4pack*>(c)->CloseDone = TRUE; }

void CloseEvent(EFI_EVENT* event) {
  if (*event) fw::gBootServices->CloseEvent(*event);
  *event = nullptr;
}

void CloseEvents(Tcp4pack* pack) {
  CloseEvent(&pack->ConnectToken.CompletionToken.Event);
  CloseEvent(&pack->TransmitToken.CompletionToken.Event);
  CloseEvent(&pack->ReceiveToken.CompletionToken.Event);
  CloseEvent(&pack->CloseToken.CompletionToken.Event);
}

}  // namespace

Tcp4pack* TcpCreateRecord() {
  // The zeroing is relied on later: null events and a null Tcp4 tell the clean-up functions what
  // was not acquired yet.
  auto* pack = static_cast<Tcp4pack*>(fw::PoolAllocZero(sizeof(Tcp4pack)));
  if (!pack) return nullptr;
  pack->ConnectNotify = TcpConnectNotify;
  pack->TransmitNotify = TcpTransmitNotify;
  pack->ReceiveNotify = TcpReceiveNotify;
  pack->CloseNotify = TcpCloseNotify;
  pack->RemotePort = 80;
  return pack;
}

// Stores the interface only after the whole open succeeded. After a failure Tcp4 stays as it was,
// null in a new record, and TcpTearDown then makes no call through it.
EFI_STATUS TcpOpenChild(Tcp4pack* pack, EFI_HANDLE networkHandle, EFI_HANDLE agent) {
  VOID* iface = nullptr;
  EFI_STATUS status = OpenServiceChild(networkHandle, kEfiTcp4ServiceBindingProtocolGuid, kEfiTcp4ProtocolGuid, agent,
                                       kTexts, &pack->ServiceBinding, &pack->ChildHandle, &iface);
  if (EFI_ERROR(status)) return status;
  pack->Tcp4 = static_cast<EFI_TCP4_PROTOCOL*>(iface);
  pack->NetworkHandle = networkHandle;
  pack->Agent = agent;
  return EFI_SUCCESS;
}

// Creates the four events and the receive buffer, then ties the tokens to them. It expects a new
// or torn-down record, because old event handles and an old RxBuffer would be overwritten without
// being released.
EFI_STATUS TcpInitializeInstanceData(Tcp4pack* pack) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  struct {
    EFI_EVENT_NOTIFY notify;
    EFI_EVENT* event;
  } events[] = {{pack->ConnectNotify, &pack->ConnectToken.CompletionToken.Event},
                {pack->TransmitNotify, &pack->TransmitToken.CompletionToken.Event},
                {pack->ReceiveNotify, &pack->ReceiveToken.CompletionToken.Event},
                {pack->CloseNotify, &pack->CloseToken.CompletionToken.Event}};
  EFI_STATUS status = EFI_SUCCESS;
  for (auto& e : events) {
    status = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, e.notify, pack, e.event);
    // The failed slot is nulled so that CloseEvents skips it. If the third creation fails, the
    // first two events are closed, and the third and fourth are null.
    if (EFI_ERROR(status)) {
      *e.event = nullptr;
      break;
    }
  }
  if (!EFI_ERROR(status)) {
    pack->RxBuffer = static_cast<UINT8*>(fw::PoolAllocZero(kTcpRxBufferSize));
    if (!pack->RxBuffer) status = EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) {
    NetLog("InitializeInstanceData() error, close events\n");
    fw::PoolFreeAndNull(pack->RxBuffer);
    CloseEvents(pack);
    return status;
  }
  pack->TxData.Push = TRUE;
  pack->TxData.Urgent = FALSE;
  pack->TransmitToken.Packet.TxData = &pack->TxData;
  pack->RxData.DataLength = kTcpRxBufferSize;
  pack->RxData.FragmentCount = 1;
  pack->RxData.FragmentTable[0].FragmentLength = kTcpRxBufferSize;
  pack->RxData.FragmentTable[0].FragmentBuffer = pack->RxBuffer;
  pack->ReceiveToken.Packet.RxData = &pack->RxData;
  pack->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  pack->CloseToken.AbortOnClose = FALSE;
  return EFI_SUCCESS;
}

// Takes the addresses from the record and from ServerIP, so both must be filled in before the
// call. The block stays with http, and a later call reuses it instead of allocating again.
EFI_STATUS TcpConfigure(Tcp4pack* pack, HTTPptr* http) {
  if (!http->TcpConfig) {
    // The configuration and its options in one block.
    http->TcpConfig =
        static_cast<EFI_TCP4_CONFIG_DATA*>(fw::PoolAllocZero(sizeof(EFI_TCP4_CONFIG_DATA) + sizeof(EFI_TCP4_OPTION)));
    if (!http->TcpConfig) return EFI_OUT_OF_RESOURCES;
  }
  EFI_TCP4_CONFIG_DATA* cfg = http->TcpConfig;
  auto* option = reinterpret_cast<EFI_TCP4_OPTION*>(cfg + 1);
  // A reused block still holds the values of the last call. Zero also has a meaning for fields not
  // set below: station port 0 lets the driver choose the local port.
  fw::MemZero(cfg, sizeof *cfg + sizeof *option);
  cfg->TimeToLive = 128;
  fw::MemCopy(cfg->AccessPoint.StationAddress.Addr, pack->StationAddress, 4);
  fw::MemCopy(cfg->AccessPoint.SubnetMask.Addr, pack->SubnetMask, 4);
  fw::MemCopy(cfg->AccessPoint.RemoteAddress.Addr, ServerIP, 4);
  cfg->AccessPoint.RemotePort = pack->RemotePort;
  cfg->AccessPoint.ActiveFlag = TRUE;
  // Window scaling stays off, and 0xFFFF (65535) is then the largest window the 16-bit field of
  // the TCP header can announce.
  option->ReceiveBufferSize = 0xFFFF;
  option->SendBufferSize = 0xFFFF;
  option->MaxSynBackLog = 5;
  option->ConnectionTimeout = 15;
  option->DataRetries = 12;
  option->FinTimeout = 2;
  option->TimeWaitTimeout = 1;
  option->KeepAliveProbes = 6;
  option->KeepAliveTime = 7200;
  option->KeepAliveInterval = 30;
  option->EnableNagle = TRUE;
  cfg->ControlOption = option;
  NetLog("RemoteAddr = %d.%d.%d.%d \n", ServerIP[0], ServerIP[1], ServerIP[2], ServerIP[3]);
  NetLog("RemotePort = %d\n", pack->RemotePort);
  EFI_STATUS status = pack->Tcp4->Configure(pack->Tcp4, cfg);
  if (EFI_ERROR(status)) {
    NetLog("TCP Configure Fail\n");
    return status;
  }
  pack->Configured = TRUE;
  return EFI_SUCCESS;
}

// Releases what the record holds but not the record itself, which can afterwards go through
// TcpOpenChild and TcpInitializeInstanceData again.
void TcpTearDown(Tcp4pack* pack) {
  if (!pack) return;
  if (pack->Tcp4) {
    // Resetting the configuration aborts the connection and ends every
    // pending token.
    pack->Tcp4->Cancel(pack->Tcp4, nullptr);
    if (pack->Configured) pack->Tcp4->Configure(pack->Tcp4, nullptr);
    pack->Configured = FALSE;
  }
  // The child goes before the events and the buffer, because until then the driver may still hold
  // tokens that point to them.
  CloseServiceChild(pack->ServiceBinding, pack->ChildHandle, kEfiTcp4ProtocolGuid, pack->Agent, kTexts);
  pack->Tcp4 = nullptr;
  pack->ChildHandle = nullptr;
  CloseEvents(pack);
  fw::PoolFreeAndNull(pack->RxBuffer);
  // The flags are cleared last: ending the pending tokens can signal their events, and only once
  // the events are closed can no callback set a flag again.
  pack->ConnectDone = FALSE;
  pack->TransmitDone = FALSE;
  pack->ReceiveDone = FALSE;
  pack->CloseDone = FALSE;
}

}  // namespace net
