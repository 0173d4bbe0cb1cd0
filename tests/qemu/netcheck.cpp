// netcheck.efi: the network client on a real UEFI network stack (OVMF's),
// for tests/qemu/qemu_net_check.py. It connects every controller (so the
// firmware's network drivers bind to the NIC), installs the client's
// interfaces, brings the link up by DHCP on the first DHCP-capable handle,
// resolves update.tarn.test through the DHCP server's DNS server, opens
// and closes the TCP connection to it, finds the PPPoE concentrator on
// the link and gets a session from it, and reports each step on the
// console as "netcheck: ..."; then it powers the machine off.
#include "base/services.h"
#include "engine/core/util_format.h"
#include "update/net/network.h"

namespace {

template <class... A>
void Say(const CHAR16* format, const A&... args) {
  CHAR16 line[160];
  engine::EngineSPrint(line, 160, format, args...);
  fw::gSystemTable->ConOut->OutputString(fw::gSystemTable->ConOut, line);
}

void ConnectEverything() {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count; ++i) fw::gBootServices->ConnectController(handles[i], nullptr, nullptr, TRUE);
  fw::gBootServices->FreePool(handles);
}

// PPPoE discovery against pppoe-server on the same link, through a
// managed network child of OVMF's: the session id comes back (the
// concentrator's PADT may follow at once), and PPPOE_Stop ends it.
EFI_STATUS CheckPppoe() {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS s = net::gPppoeInterface->DeviceHandle(net::gPppoeInterface, &count, &handles);
  Say(u"netcheck: PPPoE handles %d (%r)\r\n", count, s);
  if (EFI_ERROR(s) || !count) return EFI_NOT_FOUND;
  static PppoeConfig config;
  const CHAR8 account[] = "tarn", password[] = "netcheck";
  for (UINTN i = 0; i < sizeof account; ++i) config.Login_Name[i] = account[i];
  for (UINTN i = 0; i < sizeof password; ++i) config.Login_Password[i] = password[i];
  PPPOEService* pppoe = nullptr;
  s = net::gPppoeInterface->PPPOEInit(net::gPppoeInterface, handles[0], &pppoe, &config);
  Say(u"netcheck: PPPoE init %r\r\n", s);
  if (EFI_ERROR(s)) return s;
  s = net::gPppoeInterface->Discovery(net::gPppoeInterface, pppoe);
  CHAR16 ac[32] = {};
  for (UINT32 i = 0; config.ACName && i < config.ACNameLength && i < 31; ++i) ac[i] = config.ACName[i];
  Say(u"netcheck: PPPoE discovery %r ac %s\r\n", s, ac);
  EFI_STATUS stop = net::gPppoeInterface->PPPOE_Stop(net::gPppoeInterface, pppoe);
  Say(u"netcheck: PPPoE stop %r\r\n", stop);
  return EFI_ERROR(s) ? s : stop;
}

EFI_STATUS Check() {
  ConnectEverything();
  net::InstallNetworkProtocols();
  if (!net::gCableInterface || !net::gDnsInterface || !net::gHttpInterface || !net::gPppoeInterface)
    return EFI_NOT_FOUND;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS s = net::gCableInterface->DeviceHandle(net::gCableInterface, &count, &handles);
  Say(u"netcheck: DHCP handles %d (%r)\r\n", count, s);
  if (EFI_ERROR(s) || !count) return EFI_NOT_FOUND;
  EFI_HANDLE nic = handles[0];
  LinkInfo link = {};
  s = net::gCableInterface->Start(net::gCableInterface, nic, &link);
  Say(u"netcheck: DHCP %r\r\n", s);
  if (EFI_ERROR(s)) return s;
  const UINT8* a = link.StationAddress;
  const UINT8* m = link.SubnetMask;
  const UINT8* g = link.RouteTable ? link.RouteTable[0].GatewayAddress : link.DnsServer;
  const UINT8* d = link.DnsServer;
  Say(u"netcheck: lease %d.%d.%d.%d mask %d.%d.%d.%d router %d.%d.%d.%d dns %d.%d.%d.%d\r\n", a[0], a[1], a[2], a[3],
      m[0], m[1], m[2], m[3], g[0], g[1], g[2], g[3], d[0], d[1], d[2], d[3]);
  for (int i = 0; i < 4; ++i) {
    net::DnsServerAddress[i] = d[i];
    net::DnsStationAddress[i] = a[i];
  }
  DNSptr* dns = nullptr;
  s = net::gDnsInterface->DNSInit(net::gDnsInterface, &dns, link.SubnetMask);
  if (!EFI_ERROR(s)) s = net::gDnsInterface->DNSConnect(net::gDnsInterface, nic, &link, dns);
  CHAR8 host[] = "update.tarn.test";
  if (!EFI_ERROR(s)) s = net::gDnsInterface->GetIPbyName(net::gDnsInterface, dns, host);
  const UINT8* ip = net::ServerIP;
  Say(u"netcheck: resolved update.tarn.test %d.%d.%d.%d (%r)\r\n", ip[0], ip[1], ip[2], ip[3], s);
  if (EFI_ERROR(s)) return s;
  HTTPptr* http = nullptr;
  s = net::gHttpInterface->HTTPInit(net::gHttpInterface, &http, link.StationAddress, link.SubnetMask);
  if (!EFI_ERROR(s)) s = net::gHttpInterface->HTTPConnect(net::gHttpInterface, nic, &link, http);
  Say(u"netcheck: TCP connect %r\r\n", s);
  if (EFI_ERROR(s)) return s;
  s = net::gHttpInterface->HTTPDisconnect(net::gHttpInterface, http);
  Say(u"netcheck: TCP close %r\r\n", s);
  if (EFI_ERROR(s)) return s;
  return CheckPppoe();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI NetCheckEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  fw::BaseInitialize(imageHandle, systemTable);
  EFI_STATUS s = Check();
  Say(u"netcheck: done %r\r\n", s);
  systemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return s;
}
