// The network client of the online update, as the front end sees it.
//
// InstallNetworkProtocols puts the five interfaces of uefi/fwsetup/network.h
// on one new handle (once per boot; a repeated call keeps the first handle
// and the pointers below stay valid) and opens them into the interface
// pointers. The front end then calls only through them, one connection
// attempt at a time: link (tarncable or tarnpppoe, or fixed addresses),
// tarndns, tarnhttp, tarndownload.
//
// Failures are EFI statuses; every step and failure is also logged as an
// ASCII debug record.
#pragma once

#include "uefi/fwsetup/network.h"

struct IdxRecord;

namespace net {

// Result not used by the callers: the status of the install.
EFI_STATUS InstallNetworkProtocols();

extern TarnCableProtocol* gCableInterface;
extern TarnPppoeProtocol* gPppoeInterface;
extern TarnDnsProtocol* gDnsInterface;
extern TarnHttpProtocol* gHttpInterface;
extern TarnDownloadProtocol* gDownloadInterface;

// Set by the front end before DNSInit: the DNS server to ask and the
// station address of the DNS child (network order).
extern UINT8 DnsServerAddress[4];
extern UINT8 DnsStationAddress[4];
// The address the last successful lookup gave.
extern UINT8 ServerIP[4];

// Four decimal numbers of at most 255 separated by dots, with blanks
// before and after; at most 127 characters. EFI_SUCCESS with the address
// copied (when Address is not null); EFI_INVALID_PARAMETER, Address
// untouched, for anything else.
EFI_STATUS EFIAPI ParseIpv4Address(CHAR16* Text, UINT8* Address);

// The update index the last HttpsGet of the instance read: its records
// (entry 0 the newest release) and how many releases it counts. Null and
// 0 before one was read. The records live until the next HttpsGet.
const IdxRecord* UpdateIndexOf(const HTTPptr* Instance, UINTN* Count);

// The fixed name of the maker's update-index host (DNS_GetIdxIPbyName).
inline constexpr CHAR8 kUpdateIndexHost[] = "update.tarn.com.tw";

}  // namespace net
