// The five interface records, their installation on one handle, and the
// members that only list handles.
#include "base/guid.h"
#include "base/services.h"
#include "uefi/board/download_progress.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/managed_network.h"
#include "update/net/members.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/network.h"

namespace net {

UINT8 DnsServerAddress[4];
UINT8 DnsStationAddress[4];
UINT8 ServerIP[4];
// AddRoutes overwrites this after each route it adds, so it ends up holding the gateway of the
// last one accepted.
UINT8 GatewayAddress[4];
Udp4pack* gCurrentUdp;
Tcp4pack* gCurrentTcp;

// These five stay null until OpenInto succeeds for their GUID. They point at the static records
// below, so nothing here is ever freed.
TarnCableProtocol* gCableInterface;
TarnPppoeProtocol* gPppoeInterface;
TarnDnsProtocol* gDnsInterface;
TarnHttpProtocol* gHttpInterface;
TarnDownloadProtocol* gDownloadInterface;

namespace {

// Null before the first install, which makes the firmware create a new handle. Later calls pass
// the handle kept here.
EFI_HANDLE gInstallHandle;

// Shared by the four DeviceHandle members, which differ only in GUID and log text. failText must
// take exactly one status argument (%r). On success the firmware has allocated *buffer from pool,
// and the caller has to free it.
EFI_STATUS LocateHandles(const EFI_GUID& guid, UINTN* count, EFI_HANDLE** buffer, const CHAR8* failText) {
  if (!count || !buffer) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(guid), nullptr, count, buffer);
  if (EFI_ERROR(status)) NetLog(failText, status);
  return status;
}

EFI_STATUS EFIAPI CableDeviceHandle(VOID*, UINTN* count, EFI_HANDLE** buffer) {
  // (The text names IP4 Config2, but the handles are those with DHCP.)
  return LocateHandles(kEfiDhcp4ServiceBindingProtocolGuid, count, buffer,
                       "Locate Handle Buffer support Ip4 Config2 = %r\n");
}

// Holds no state to undo, so it reports success whatever the link is doing.
EFI_STATUS EFIAPI CableStop(TarnCableProtocol*) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI PppoeDeviceHandle(VOID*, UINTN* count, EFI_HANDLE** buffer) {
  return LocateHandles(kEfiManagedNetworkServiceBindingProtocolGuid, count, buffer,
                       "Error: Locate Handle Buffer = %r\n");
}

EFI_STATUS EFIAPI DnsDeviceHandle(VOID*, UINTN* count, EFI_HANDLE** buffer) {
  return LocateHandles(kEfiUdp4ServiceBindingProtocolGuid, count, buffer, "DNS : Locate Handle Buffer = %r\n");
}

EFI_STATUS EFIAPI HttpDeviceHandle(VOID*, UINTN* count, EFI_HANDLE** buffer) {
  return LocateHandles(kEfiTcp4ServiceBindingProtocolGuid, count, buffer, "Locate Handle Buffer = %r\n");
}

DownloadProgressProtocol* gProgress;  // located on the first call and kept

// Returns EFI_SUCCESS even when no progress protocol is found, and then leaves total and received
// untouched. A caller should therefore set both beforehand. A failed lookup is not remembered, so
// the next call tries again.
EFI_STATUS EFIAPI DownloadFileProgress(TarnDownloadProtocol*, UINT64* total, UINT64* received) {
  if (!gProgress) {
    VOID* p = nullptr;
    EFI_STATUS status = fw::gBootServices->LocateProtocol(fw::GuidPtr(kDownloadProgressProtocolGuid), nullptr, &p);
    if (EFI_ERROR(status) || !p) {
      NetLog("DownloadFileProgress: LocateProtocol - %r\n", EFI_ERROR(status) ? status : EFI_NOT_FOUND);
      return EFI_SUCCESS;
    }
    gProgress = static_cast<DownloadProgressProtocol*>(p);
  }
  // Either output may be null, so a caller can ask for just one of the numbers.
  if (total) *total = gProgress->Total;
  if (received) *received = gProgress->Received;
  return EFI_SUCCESS;
}

// The name takes 13 characters plus the terminator, 14 of the 16 places.
CHAR16 gBackupName[16] = u"\\Download.zip";
BackupFileName gBackupNames[1] = {{gBackupName}};

// The initialisers are positional and must follow the member order of the interface structs. The
// leading nulls of the first four records are handles that InstallNetworkProtocols fills in at run
// time.
TarnCableProtocol gCable = {nullptr, CableDeviceHandle, CableStart, CableStop};
TarnPppoeProtocol gPppoe = {nullptr, nullptr, PppoeDeviceHandle, PppoeInit, PppoeDiscovery, PppoeSession, PppoeStop};
TarnDnsProtocol gDns = {nullptr, nullptr, DnsDeviceHandle, DnsInit, DnsConnect, GetIpByName, GetIdxIpByName};
TarnHttpProtocol gHttp = {nullptr,  nullptr,     nullptr,  HttpDeviceHandle, ParseIpv4Address,
                          HttpInit, HttpConnect, HttpsGet, nullptr,          HttpDisconnect};
TarnDownloadProtocol gDownload = {nullptr, DownloadFile, DownloadFileProgress, gBackupNames};

template <class T>
void OpenInto(const EFI_GUID& guid, T** out) {
  // The handle acts as its own controller and this image as the agent. On any other failure *out
  // keeps its previous value, so an earlier good pointer is not lost.
  VOID* p = nullptr;
  EFI_STATUS status = fw::gBootServices->OpenProtocol(gInstallHandle, fw::GuidPtr(guid), &p, fw::gImageHandle,
                                                      gInstallHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // A repeated open reports the interface as already opened (and hands it
  // back); the pointer the front end holds stays the same.
  if ((!EFI_ERROR(status) || status == EFI_ALREADY_STARTED) && p) *out = static_cast<T*>(p);
}

}  // namespace

EFI_STATUS InstallNetworkProtocols() {
  EFI_STATUS status = fw::gBootServices->InstallMultipleProtocolInterfaces(
      &gInstallHandle, fw::GuidPtr(kTarnDnsProtocolGuid), &gDns, fw::GuidPtr(kTarnHttpProtocolGuid), &gHttp,
      fw::GuidPtr(kTarnPppoeProtocolGuid), &gPppoe, fw::GuidPtr(kTarnCableProtocolGuid), &gCable,
      fw::GuidPtr(kTarnDownloadProtocolGuid), &gDownload, nullptr);
  // Done whatever the install returned: a repeated call fails to install but only writes the same
  // values again.
  gPppoe.ImageHandle = gHttp.ImageHandle = gDns.ImageHandle = gCable.ImageHandle = fw::gImageHandle;
  gPppoe.InstallHandle = gHttp.InstallHandle = gDns.InstallHandle = gInstallHandle;
  // Without a handle there is nothing to open. The check is on the handle and not on status, so a
  // repeated call still reaches the opens below.
  if (!gInstallHandle) return status;
  OpenInto(kTarnCableProtocolGuid, &gCableInterface);
  OpenInto(kTarnPppoeProtocolGuid, &gPppoeInterface);
  OpenInto(kTarnDnsProtocolGuid, &gDnsInterface);
  OpenInto(kTarnHttpProtocolGuid, &gHttpInterface);
  OpenInto(kTarnDownloadProtocolGuid, &gDownloadInterface);
  return status;
}

}  // namespace net
