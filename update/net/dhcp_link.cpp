// tarncable's Start: a lease through the platform's DHCP4 driver on one
// network handle, handed back as a LinkInfo.
//
// The wait counts stalls (22 of 500 ms), so it ends whatever the clock
// does. A lease is used only when it holds together: a unicast client
// address, a usable mask, a router (when given) inside the subnet and not
// the client itself, and a reply whose options walk cleanly and agree
// with the driver's mode data. A completion that is not Bound is a
// failure (EFI_NO_RESPONSE), never a link.
#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/service_binding.h"
#include "update/net/dhcp_options.h"
#include "update/net/members.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"

namespace net {

namespace {

constexpr UINTN kStallMicroseconds = 500'000;
constexpr UINTN kMaxStalls = 22;

VOID EFIAPI DhcpDoneNotify(EFI_EVENT, VOID* context) { *static_cast<volatile BOOLEAN*>(context) = TRUE; }

bool SameSubnet(const UINT8* a, const UINT8* b, const UINT8* mask) {
  for (int i = 0; i < 4; ++i)
    if ((a[i] & mask[i]) != (b[i] & mask[i])) return false;
  return true;
}

bool IsSubnetBroadcast(const UINT8* a, const UINT8* mask) {
  for (int i = 0; i < 4; ++i)
    if ((a[i] | mask[i]) != 0xFF) return false;
  return true;
}

// The lease in the mode data, checked; fills `link` only when it passes.
EFI_STATUS TakeLease(const EFI_DHCP4_MODE_DATA& mode, LinkInfo* link) {
  const UINT8* client = mode.ClientAddress.Addr;
  const UINT8* mask = mode.SubnetMask.Addr;
  const UINT8* router = mode.RouterAddress.Addr;
  if (!IsUnicastAddress(client) || !IsUsableSubnetMask(mask) || IsSubnetBroadcast(client, mask)) {
    NetLog("Cable_Init lease refused: address %d.%d.%d.%d mask %d.%d.%d.%d\n", client[0], client[1], client[2],
           client[3], mask[0], mask[1], mask[2], mask[3]);
    return EFI_PROTOCOL_ERROR;
  }
  if (!IsZeroAddress(router) && (!IsUnicastAddress(router) || !SameSubnet(router, client, mask) ||
                                 fw::MemCompare(router, client, 4) == 0 || IsSubnetBroadcast(router, mask))) {
    NetLog("Cable_Init lease refused: router %d.%d.%d.%d\n", router[0], router[1], router[2], router[3]);
    return EFI_PROTOCOL_ERROR;
  }
  UINT8 dns[4] = {};
  if (mode.ReplyPacket) {
    EFI_STATUS status = DhcpReadLease(mode.ReplyPacket, mask, router, dns);
    if (EFI_ERROR(status)) {
      NetLog("Cable_Init lease refused: reply options\n");
      return status;
    }
  }
  auto* route = static_cast<RouteEntry*>(fw::PoolAllocZero(sizeof(RouteEntry)));
  if (!route) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(route->GatewayAddress, router, 4);
  fw::MemCopy(link->StationAddress, client, 4);
  fw::MemCopy(link->SubnetMask, mask, 4);
  link->RouteTableSize = 1;
  link->RouteTable = route;
  fw::MemCopy(link->DnsServer, dns, 4);
  NetLog("Cable_Init start success:\n");
  NetLog("    %d.%d.%d.%d\n", client[0], client[1], client[2], client[3]);
  NetLog("    %d.%d.%d.%d\n", mask[0], mask[1], mask[2], mask[3]);
  NetLog("    %d.%d.%d.%d\n", router[0], router[1], router[2], router[3]);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI CableStart(TarnCableProtocol* This, EFI_HANDLE Controller, LinkInfo* Link) {
  if (!This || !Controller || !Link) {
    NetLog("Cable_Init invalid parameters!\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_HANDLE agent = This->ImageHandle;
  VOID* p = nullptr;
  EFI_STATUS status = bs->OpenProtocol(Controller, fw::GuidPtr(kEfiDhcp4ServiceBindingProtocolGuid), &p, agent,
                                       Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(p);
  EFI_HANDLE child = nullptr;
  if (!EFI_ERROR(status) && binding) status = binding->CreateChild(binding, &child);
  if (!EFI_ERROR(status) && (!binding || !child)) status = EFI_LOAD_ERROR;
  if (EFI_ERROR(status)) {
    NetLog("Cable_Init create service child fail -%r!\n", status);
    return status;
  }
  p = nullptr;
  status = bs->OpenProtocol(child, fw::GuidPtr(kEfiDhcp4ProtocolGuid), &p, agent, child, EFI_OPEN_PROTOCOL_BY_DRIVER);
  auto* dhcp = static_cast<EFI_DHCP4_PROTOCOL*>(p);
  if (!EFI_ERROR(status) && !dhcp) status = EFI_LOAD_ERROR;
  if (EFI_ERROR(status)) {
    NetLog("Cable_Init open protocol fail -%r!\n", status);
    binding->DestroyChild(binding, child);
    return status;
  }

  EFI_EVENT done = nullptr;
  volatile BOOLEAN finished = FALSE;
  EFI_DHCP4_MODE_DATA mode;
  fw::MemZero(&mode, sizeof mode);
  status = dhcp->GetModeData(dhcp, &mode);
  bool bound = !EFI_ERROR(status) && mode.State == Dhcp4Bound;
  if (bound) NetLog("Cable_Init DHCP already complete!\n");
  if (!EFI_ERROR(status) && !bound) {
    // Ask for the mask, the router and the DNS servers, and nothing else.
    struct {
      UINT8 code, length, data[3];
    } request = {55, 3, {1, 3, 6}};
    EFI_DHCP4_PACKET_OPTION* options[1] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(&request)};
    EFI_DHCP4_CONFIG_DATA config = mode.ConfigData;
    config.OptionCount = 1;
    config.OptionList = options;
    status = dhcp->Configure(dhcp, &config);
    if (EFI_ERROR(status)) NetLog("Cable_Init DHCP configurature fail -%r!\n", status);
    if (!EFI_ERROR(status)) {
      status = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DhcpDoneNotify, const_cast<BOOLEAN*>(&finished), &done);
      if (EFI_ERROR(status)) {
        NetLog("Cable_Init create event fail -%r!\n", status);
        done = nullptr;
      }
    }
    if (!EFI_ERROR(status)) {
      finished = FALSE;
      status = dhcp->Start(dhcp, done);
      if (EFI_ERROR(status)) NetLog("Cable_Init start fail -%r!\n", status);
    }
    if (!EFI_ERROR(status)) {
      UINTN stalls = 0;
      while (!finished) {
        if (++stalls > kMaxStalls) {
          status = EFI_TIMEOUT;
          NetLog("Cable_Init timeout fail -%r!\n", status);
          dhcp->Stop(dhcp);
          break;
        }
        bs->Stall(kStallMicroseconds);
      }
    }
    if (!EFI_ERROR(status)) {
      fw::MemZero(&mode, sizeof mode);
      status = dhcp->GetModeData(dhcp, &mode);
      bound = !EFI_ERROR(status) && mode.State == Dhcp4Bound;
      if (!EFI_ERROR(status) && !bound) {
        status = EFI_NO_RESPONSE;
        NetLog("Cable_Init DHCP ended without a lease -%r!\n", status);
      }
    }
  }
  if (bound) status = TakeLease(mode, Link);

  // Nothing stays configured in the DHCP4 driver: the lease lives on in
  // Link only.
  if (done) bs->CloseEvent(done);
  dhcp->Configure(dhcp, nullptr);
  bs->CloseProtocol(child, fw::GuidPtr(kEfiDhcp4ProtocolGuid), agent, child);
  p = nullptr;
  if (!EFI_ERROR(bs->OpenProtocol(Controller, fw::GuidPtr(kEfiDhcp4ServiceBindingProtocolGuid), &p, agent, Controller,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      p) {
    binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(p);
  }
  binding->DestroyChild(binding, child);
  return status;
}

}  // namespace net
