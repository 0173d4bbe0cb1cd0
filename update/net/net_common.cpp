// Helpers the members share: the log's hex and address texts, guard
// timers and the route walk.
#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/network.h"

namespace net {

void NetLogHex(const CHAR8* prefix, const UINT8* data, UINTN length) {
  static const CHAR8 kHex[] = "0123456789ABCDEF";
  CHAR8 line[256];
  UINTN at = 0;
  for (; prefix && *prefix && at < 64; ++prefix) line[at++] = *prefix;
  for (UINTN i = 0; i < length && i < 64; ++i) {
    // High half first, so 0x3F is written as "3F ".
    line[at++] = kHex[data[i] >> 4];
    line[at++] = kHex[data[i] & 15];
    line[at++] = ' ';
  }
  line[at++] = '\n';
  line[at] = 0;
  engine::EngineReportDebugText(line);
}

void FormatIpv4(const UINT8* a, CHAR8* text) {
  engine::EngineAsciiSPrint(text, 16, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

void FormatIpv4(const UINT8* a, CHAR16* text) {
  engine::EngineSPrint(text, 16, u"%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

namespace {
// Runs as a timer notification at TPL_CALLBACK, so code that polls the flag must wait below that
// level. The flag must outlive the timer.
VOID EFIAPI GuardExpired(EFI_EVENT, VOID* context) { *static_cast<volatile BOOLEAN*>(context) = TRUE; }
}  // namespace

// units counts 100 ns steps, so 100,000,000 is 10 seconds. On failure *timer is null and the
// caller has nothing to stop.
EFI_STATUS StartGuardTimer(EFI_EVENT* timer, volatile BOOLEAN* expired, UINT64 units) {
  *expired = FALSE;
  *timer = nullptr;
  EFI_STATUS status = fw::gBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, GuardExpired,
                                                     const_cast<BOOLEAN*>(expired), timer);
  if (EFI_ERROR(status)) {
    NetLog("Create Time Event fail = %r\n", status);
    *timer = nullptr;
    return status;
  }
  status = fw::gBootServices->SetTimer(*timer, TimerRelative, units);
  if (EFI_ERROR(status)) {
    NetLog("Create Time Event fail = %r\n", status);
    // The event exists but was never armed, so it is closed here.
    StopGuardTimer(timer);
  }
  return status;
}

void StopGuardTimer(EFI_EVENT* timer) {
  // A null timer is accepted, and the pointer is cleared at the end, so a second stop does
  // nothing.
  if (!*timer) return;
  fw::gBootServices->SetTimer(*timer, TimerCancel, 0);
  fw::gBootServices->CloseEvent(*timer);
  *timer = nullptr;
}

EFI_STATUS OpenServiceChild(EFI_HANDLE networkHandle, const EFI_GUID& binding, const EFI_GUID& protocol,
                            EFI_HANDLE agent, const ChildTexts& texts, EFI_SERVICE_BINDING_PROTOCOL** service,
                            EFI_HANDLE* child, VOID** iface) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  *child = nullptr;
  *iface = nullptr;
  VOID* p = nullptr;
  EFI_STATUS status = bs->HandleProtocol(networkHandle, fw::GuidPtr(binding), &p);
  if (EFI_ERROR(status) || !p) {
    NetLog(texts.locate);
    // Success with a null interface is turned into an error, so callers need to test only the
    // status. The two later steps do the same.
    return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
  }
  *service = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(p);
  // The new handle stays local until the protocol is open, so the caller's *child never names a
  // child that was destroyed again.
  EFI_HANDLE made = nullptr;
  status = (*service)->CreateChild(*service, &made);
  if (EFI_ERROR(status) || !made) {
    NetLog(texts.create);
    return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
  }
  p = nullptr;
  status = bs->OpenProtocol(made, fw::GuidPtr(protocol), &p, agent, made, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(status) || !p) {
    NetLog(texts.open, status);
    (*service)->DestroyChild(*service, made);
    // Still the status of the open, since the result of DestroyChild is not kept.
    return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
  }
  *child = made;
  *iface = p;
  return EFI_SUCCESS;
}

void CloseServiceChild(EFI_SERVICE_BINDING_PROTOCOL* service, EFI_HANDLE child, const EFI_GUID& protocol,
                       EFI_HANDLE agent, const ChildTexts& texts) {
  if (!child) return;
  // Agent and controller must be the same pair the open used, or the firmware finds no matching
  // open to close.
  EFI_STATUS status = fw::gBootServices->CloseProtocol(child, fw::GuidPtr(protocol), agent, child);
  if (EFI_ERROR(status)) NetLog(texts.close, status);
  // Tried even if the close failed. Both failures are only logged, so teardown carries on.
  status = service->DestroyChild(service, child);
  if (EFI_ERROR(status)) NetLog(texts.destroy, status);
}

EFI_STATUS AddRoutes(const LinkInfo* routes, VOID* child, AddRouteFn add, const CHAR8* failText) {
  NetLog("RouteTableSize=%x\n", routes->RouteTableSize);
  // A null table is accepted only with a size of 0, which adds nothing and succeeds.
  if (routes->RouteTableSize && !routes->RouteTable) return EFI_INVALID_PARAMETER;
  for (UINT32 i = 0; i < routes->RouteTableSize; ++i) {
    RouteEntry entry = routes->RouteTable[i];
    if (IsZeroAddress(entry.GatewayAddress)) continue;
    // add gets pointers to these local copies, so they are valid only during the call.
    EFI_IPv4_ADDRESS subnet, mask, gateway;
    fw::MemCopy(subnet.Addr, entry.SubnetAddress, 4);
    fw::MemCopy(mask.Addr, entry.SubnetMask, 4);
    fw::MemCopy(gateway.Addr, entry.GatewayAddress, 4);
    CHAR8 s[16], m[16], g[16];
    FormatIpv4(entry.SubnetAddress, s);
    FormatIpv4(entry.SubnetMask, m);
    FormatIpv4(entry.GatewayAddress, g);
    NetLog("SubnetAddress[%x]=%a\n", i, s);
    NetLog("SubnetMask[%x]=%a\n", i, m);
    NetLog("GatewayAddress[%x]=%a\n", i, g);
    EFI_STATUS status = add(child, &subnet, &mask, &gateway);
    if (EFI_ERROR(status)) {
      NetLog(failText, status);
      // Routes added before the failure stay in the child, and GatewayAddress keeps the last one
      // that worked.
      return status;
    }
    fw::MemCopy(GatewayAddress, entry.GatewayAddress, 4);
  }
  return EFI_SUCCESS;
}

}  // namespace net
