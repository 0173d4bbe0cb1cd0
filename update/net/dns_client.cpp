// tarndns: DNSInit, DNSConnect, GetIPbyName and DNS_GetIdxIPbyName over the
// UDP4 child.
//
// A lookup sends one query and then reads replies until one answers it or
// 10 s have passed since the query went out: a datagram with another
// identifier, another question or from another peer is dropped and the
// wait goes on (a forged reply must guess the identifier, which comes
// from the platform's random number generator). A reply to the query
// ends the lookup: an address (EFI_SUCCESS), no address (EFI_NOT_FOUND)
// or a broken reply (EFI_PROTOCOL_ERROR); ServerIP changes only on
// success.
#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "platform/hw.h"
#include "uefi/protocols/rng.h"
#include "update/net/dns_message.h"
#include "update/net/members.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/network.h"

namespace net {

namespace {

// The clock-based value of the PPP code's magic numbers, also the
// identifier's last resort.
UINT32 GetTimeBasedRandom() {
  EFI_TIME t{};
  if (EFI_ERROR(fw::gRuntimeServices->GetTime(&t, nullptr))) return 0;
  UINT32 v = ((((~UINT32(t.Hour) << 8) | t.Day) << 8 | t.Minute) << 8) | t.Second;
  return v ^ (UINT32(t.Year) << 7) ^ t.Nanosecond;
}

UINT16 NewTransactionId() {
  EFI_RNG_PROTOCOL* rng = nullptr;
  VOID* p = nullptr;
  if (!EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiRngProtocolGuid), nullptr, &p)) && p) {
    rng = static_cast<EFI_RNG_PROTOCOL*>(p);
    UINT8 bytes[2];
    if (!EFI_ERROR(rng->GetRNG(rng, nullptr, sizeof bytes, bytes)))
      return static_cast<UINT16>(bytes[0] << 8 | bytes[1]);
  }
  // No generator: the time-stamp counter's low bits, mixed (splitmix64).
  UINT64 z = hw::ReadTsc() ^ (UINT64(GetTimeBasedRandom()) << 32);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<UINT16>(z ^ (z >> 16) ^ (z >> 32) ^ (z >> 48));
}

EFI_STATUS AddUdpRoute(VOID* child, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask, EFI_IPv4_ADDRESS* gateway) {
  auto* udp = static_cast<EFI_UDP4_PROTOCOL*>(child);
  return udp->Routes(udp, FALSE, subnet, mask, gateway);
}

bool Usable(DNSptr* dns) { return dns && dns->Udp && dns->Udp == gCurrentUdp; }

bool FromServer(const Udp4pack* pack, const EFI_UDP4_RECEIVE_DATA* rx) {
  return fw::MemCompare(rx->UdpSession.SourceAddress.Addr, pack->RemoteAddress, 4) == 0 &&
         rx->UdpSession.SourcePort == pack->RemotePort;
}

// Copies a received datagram (its fragments) into `out`; the length, or
// 0 when it does not fit.
UINTN GatherDatagram(const EFI_UDP4_RECEIVE_DATA* rx, UINT8* out, UINTN capacity) {
  if (rx->DataLength > capacity) return 0;
  UINTN at = 0;
  for (UINT32 i = 0; i < rx->FragmentCount && at < rx->DataLength; ++i) {
    UINTN n = rx->FragmentTable[i].FragmentLength;
    if (n > rx->DataLength - at || !rx->FragmentTable[i].FragmentBuffer) return 0;
    fw::MemCopy(out + at, rx->FragmentTable[i].FragmentBuffer, n);
    at += n;
  }
  return at == rx->DataLength ? at : 0;
}

EFI_STATUS Lookup(DNSptr* dns, const CHAR8* hostName, const CHAR8* logText) {
  if (!Usable(dns) || !dns->Udp->Udp4) return EFI_INVALID_PARAMETER;
  Udp4pack* pack = dns->Udp;
  UINT8 query[kDnsQueryMax];
  UINTN queryLength = 0;
  dns->TransactionID = NewTransactionId();
  NetLog(logText, dns->TransactionID);
  EFI_STATUS status = BuildDnsQuery(dns->TransactionID, hostName, query, &queryLength);
  if (EFI_ERROR(status)) {
    NetLog("DNS host name refused\n");
    return status;
  }
  status = UdpTransmit(pack, query, static_cast<UINT32>(queryLength));
  if (EFI_ERROR(status)) {
    NetLog("DNSTransmit Fail\n");
    return status;
  }
  EFI_EVENT timer;
  volatile BOOLEAN expired;
  status = StartGuardTimer(&timer, &expired, kUdpWaitTimeout);
  if (EFI_ERROR(status)) return status;
  NetLog("DNS Receive\n");
  for (;;) {
    status = UdpReceive(pack, &expired);
    if (EFI_ERROR(status)) {
      NetLog("DNS Receive Fail: %r\n", status);
      break;
    }
    status = pack->ReceiveToken.Status;
    if (EFI_ERROR(status)) {
      NetLog("Fail %r\n", status);
      break;
    }
    EFI_UDP4_RECEIVE_DATA* rx = pack->ReceiveToken.Packet.RxData;
    UINT8 reply[kUdpRxBufferSize];
    UINTN replyLength = rx ? GatherDatagram(rx, reply, sizeof reply) : 0;
    bool fromServer = rx && FromServer(pack, rx);
    UdpRecycle(pack);
    if (!fromServer || replyLength == 0) {
      NetLog("DNS reply dropped: not from the server or too long\n");
      continue;
    }
    NetLog("RxData size = %d\n", replyLength);
    NetLogHex("RxData = ", reply, replyLength);
    UINT8 address[4];
    DnsReply result = ParseDnsReply(reply, replyLength, query, queryLength, address);
    if (result == DnsReply::NotOurs) {
      NetLog("Transaction ID or question wrong, reply dropped\n");
      continue;
    }
    if (result == DnsReply::Address && IsUnicastAddress(address)) {
      fw::MemCopy(ServerIP, address, 4);
      NetLog("RemoteIP = %d.%d.%d.%d\n", address[0], address[1], address[2], address[3]);
      status = EFI_SUCCESS;
    } else if (result == DnsReply::Malformed) {
      NetLog("DNS reply malformed\n");
      status = EFI_PROTOCOL_ERROR;
    } else {
      NetLog("no IP answer!\n");
      status = EFI_NOT_FOUND;
    }
    break;
  }
  StopGuardTimer(&timer);
  return status;
}

}  // namespace

EFI_STATUS EFIAPI DnsInit(TarnDnsProtocol* This, DNSptr** Instance, UINT8* SubnetMask) {
  NetLog("DNS Init Start\n");
  if (!This || !Instance || !SubnetMask) return EFI_INVALID_PARAMETER;
  // A new attempt: the previous attempt's child goes, and so does the
  // gateway it learnt.
  if (gCurrentUdp) UdpTearDown(gCurrentUdp);
  gCurrentUdp = nullptr;
  fw::MemZero(GatewayAddress, 4);
  auto* dns = static_cast<DNSptr*>(fw::PoolAllocZero(sizeof(DNSptr)));
  if (!dns) {
    NetLog("Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Udp4pack* pack = UdpCreateRecord();
  if (!pack) {
    fw::PoolFree(dns);
    return EFI_OUT_OF_RESOURCES;
  }
  fw::MemCopy(pack->StationAddress, DnsStationAddress, 4);
  fw::MemCopy(pack->SubnetMask, SubnetMask, 4);
  fw::MemCopy(pack->RemoteAddress, DnsServerAddress, 4);
  dns->Udp = pack;
  dns->ImageHandle = This->ImageHandle;
  dns->InstallHandle = This->InstallHandle;
  gCurrentUdp = pack;
  *Instance = dns;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DnsConnect(TarnDnsProtocol*, EFI_HANDLE Controller, LinkInfo* Routes, DNSptr* Instance) {
  if (!Controller || !Usable(Instance) || Instance->Udp->ChildHandle) return EFI_INVALID_PARAMETER;
  Udp4pack* pack = Instance->Udp;
  if (!IsUnicastAddress(pack->RemoteAddress)) {
    NetLog("DNS server address unusable\n");
    return EFI_INVALID_PARAMETER;
  }
  Instance->Routes = Routes;
  EFI_STATUS status = UdpOpenChild(pack, Controller, Instance->ImageHandle);
  if (EFI_ERROR(status)) {
    NetLog("Open Udp4 Protocol Fail\n");
    return status;
  }
  status = UdpInitializeInstanceData(pack);
  if (EFI_ERROR(status)) {
    NetLog("Initialize UDP4 Instance Data Fail\n");
    UdpTearDown(pack);
    return status;
  }
  status = UdpConfigure(pack, Instance);
  if (EFI_ERROR(status)) {
    NetLog("Configure UDP4 Instance Fail\n");
    return status;
  }
  if (Routes) {
    NetLog("DNS Route\n");
    status = AddRoutes(Routes, pack->Udp4, AddUdpRoute, "Udp Add Route Fail, Status = %r\n");
    if (EFI_ERROR(status)) {
      NetLog("DNS add route table fail\n");
      return status;
    }
  }
  status = pack->Udp4->GetModeData(pack->Udp4, Instance->Udp4CfgData, nullptr, nullptr, nullptr);
  if (EFI_ERROR(status)) return status;
  pack->Udp4SessionData->SourcePort = Instance->Udp4CfgData->StationPort;
  NetLog("DNSptr->Udp4CfgData->StationPort=%d\n", Instance->Udp4CfgData->StationPort);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetIpByName(TarnDnsProtocol*, DNSptr* Instance, CHAR8* HostName) {
  return Lookup(Instance, HostName, "DNS_GetIPbyName TransactionID = %X\n");
}

EFI_STATUS EFIAPI GetIdxIpByName(TarnDnsProtocol*, DNSptr* Instance) {
  return Lookup(Instance, kUpdateIndexHost, "DNS_GetIdxIPbyName TransactionID = %X\n");
}

}  // namespace net
