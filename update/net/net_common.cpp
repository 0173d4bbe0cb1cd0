// Helpers the members share: the log's hex and address texts, the IPv4
// text parser, address checks, guard timers and the route walk.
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
bool IsBlank(CHAR8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(CHAR8 c) { return c >= '0' && c <= '9'; }
}  // namespace

EFI_STATUS EFIAPI ParseIpv4Address(CHAR16* Text, UINT8* Address) {
  if (!Text) return EFI_INVALID_PARAMETER;
  CHAR8 text[128];
  UINTN length = 0;
  for (; Text[length]; ++length) {
    if (length == sizeof text - 1) return EFI_INVALID_PARAMETER;  // longer than 127 characters
    // A character outside ASCII can be no part of an address.
    text[length] = Text[length] < 0x80 ? static_cast<CHAR8>(Text[length]) : '?';
  }
  text[length] = 0;
  const CHAR8* p = text;
  while (IsBlank(*p)) ++p;
  UINT8 parsed[4];
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return EFI_INVALID_PARAMETER;
      ++p;
    }
    if (!IsDigit(*p)) return EFI_INVALID_PARAMETER;
    UINT32 value = 0;
    for (int digits = 0; IsDigit(*p); ++p) {
      if (++digits > 3) return EFI_INVALID_PARAMETER;
      value = value * 10 + static_cast<UINT32>(*p - '0');
    }
    if (value > 255) return EFI_INVALID_PARAMETER;
    parsed[part] = static_cast<UINT8>(value);
  }
  if (*p && !IsBlank(*p)) return EFI_INVALID_PARAMETER;
  if (Address) fw::MemCopy(Address, parsed, 4);
  return EFI_SUCCESS;
}

bool IsZeroAddress(const UINT8* a) { return !a[0] && !a[1] && !a[2] && !a[3]; }

bool IsUnicastAddress(const UINT8* a) {
  if (a[0] == 0 || a[0] == 127 || a[0] >= 224) return false;  // this network, loopback, multicast, class E
  return true;
}

bool IsUsableSubnetMask(const UINT8* m) {
  UINT32 mask = (UINT32(m[0]) << 24) | (UINT32(m[1]) << 16) | (UINT32(m[2]) << 8) | m[3];
  UINT32 inverted = ~mask;
  if (inverted & (inverted + 1)) return false;  // the ones are not contiguous
  int ones = __builtin_popcount(mask);
  return ones >= 8 && ones <= 30;
}

namespace {
VOID EFIAPI GuardExpired(EFI_EVENT, VOID* context) { *static_cast<volatile BOOLEAN*>(context) = TRUE; }
}  // namespace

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
    StopGuardTimer(timer);
  }
  return status;
}

void StopGuardTimer(EFI_EVENT* timer) {
  if (!*timer) return;
  fw::gBootServices->SetTimer(*timer, TimerCancel, 0);
  fw::gBootServices->CloseEvent(*timer);
  *timer = nullptr;
}

EFI_STATUS AddRoutes(const LinkInfo* routes, VOID* child, AddRouteFn add, const CHAR8* failText) {
  NetLog("RouteTableSize=%x\n", routes->RouteTableSize);
  if (routes->RouteTableSize && !routes->RouteTable) return EFI_INVALID_PARAMETER;
  for (UINT32 i = 0; i < routes->RouteTableSize; ++i) {
    RouteEntry entry = routes->RouteTable[i];
    if (IsZeroAddress(entry.GatewayAddress)) continue;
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
      return status;
    }
    fw::MemCopy(GatewayAddress, entry.GatewayAddress, 4);
  }
  return EFI_SUCCESS;
}

}  // namespace net
