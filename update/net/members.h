// The interface members, each in the file of its concern: the DHCP link
// (dhcp_link.cpp), the PPPoE link (pppoe_client.cpp), the DNS client
// (dns_client.cpp), the HTTP client (http_client.cpp) and the download
// (download.cpp).
#pragma once

#include "uefi/fwsetup/network.h"

namespace net {

EFI_STATUS EFIAPI CableStart(TarnCableProtocol* This, EFI_HANDLE Controller, LinkInfo* Link);

EFI_STATUS EFIAPI PppoeInit(TarnPppoeProtocol* This, EFI_HANDLE Controller, PPPOEService** Instance,
                            PppoeConfig* Config);
EFI_STATUS EFIAPI PppoeDiscovery(TarnPppoeProtocol* This, PPPOEService* Instance);
EFI_STATUS EFIAPI PppoeSession(TarnPppoeProtocol* This, PPPOEService* Instance, UINT8* LocalAddress, UINT8* DnsAddress);
EFI_STATUS EFIAPI PppoeStop(TarnPppoeProtocol* This, PPPOEService* Instance);

EFI_STATUS EFIAPI DnsInit(TarnDnsProtocol* This, DNSptr** Instance, UINT8* SubnetMask);
EFI_STATUS EFIAPI DnsConnect(TarnDnsProtocol* This, EFI_HANDLE Controller, LinkInfo* Routes, DNSptr* Instance);
EFI_STATUS EFIAPI GetIpByName(TarnDnsProtocol* This, DNSptr* Instance, CHAR8* HostName);
EFI_STATUS EFIAPI GetIdxIpByName(TarnDnsProtocol* This, DNSptr* Instance);

EFI_STATUS EFIAPI HttpInit(TarnHttpProtocol* This, HTTPptr** Instance, UINT8* StationAddress, UINT8* SubnetMask);
EFI_STATUS EFIAPI HttpConnect(TarnHttpProtocol* This, EFI_HANDLE Controller, LinkInfo* Routes, HTTPptr* Instance);
EFI_STATUS EFIAPI HttpsGet(TarnHttpProtocol* This, HTTPptr* Instance, CHAR8* DomainName, CHAR8* Path);
EFI_STATUS EFIAPI HttpDisconnect(TarnHttpProtocol* This, HTTPptr* Instance);

EFI_STATUS EFIAPI DownloadFile(TarnDownloadProtocol* This, CHAR8* DomainName, CHAR8* Path, BOOLEAN Unzip,
                               BOOLEAN CopyToUsb, VOID** Rom, UINTN* RomSize);

}  // namespace net
