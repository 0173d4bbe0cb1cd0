// The network client's interfaces, installed together on one handle by
// InstallNetworkProtocols (update/net/network.h): link set-up by DHCP
// (tarncable) and by PPPoE (tarnpppoe), name resolution (tarndns), the
// address configuration, TCP connection and GET of the update index
// (tarnhttp), and the image download (tarndownload). Members in slot
// order; every member returns an EFI status.
#pragma once

#include "uefi/system_table.h"

inline constexpr EFI_GUID kTarnCableProtocolGuid = {
    0xAD5308BB, 0x8507, 0x4A42, {0xA9, 0x17, 0x45, 0x37, 0x0E, 0xDB, 0xCF, 0xFB}};
inline constexpr EFI_GUID kTarnPppoeProtocolGuid = {
    0x22F737C9, 0xF55B, 0x4DAF, {0xAC, 0x4E, 0xD7, 0x5E, 0xB6, 0x0F, 0xE6, 0x5A}};
inline constexpr EFI_GUID kTarnDnsProtocolGuid = {
    0x523E5D4F, 0x0EEA, 0x44E3, {0x95, 0x13, 0xD1, 0x5B, 0x92, 0xD2, 0x0F, 0x96}};
inline constexpr EFI_GUID kTarnHttpProtocolGuid = {
    0x91B026B9, 0x6411, 0x4E82, {0x84, 0x26, 0x3A, 0xB1, 0x7C, 0x27, 0xFC, 0x56}};
inline constexpr EFI_GUID kTarnDownloadProtocolGuid = {
    0xF43B7AC1, 0xF230, 0x4037, {0xB2, 0x08, 0x09, 0x5D, 0x64, 0x85, 0x8C, 0xB6}};

// One route: traffic for SubnetAddress/SubnetMask goes through
// GatewayAddress. A gateway of 0.0.0.0 adds no route.
struct RouteEntry {
  UINT8 SubnetAddress[4];
  UINT8 SubnetMask[4];
  UINT8 GatewayAddress[4];
};
static_assert(sizeof(RouteEntry) == 12, "route entry size");

// A link's addresses: filled by tarncable's Start (or built by the front
// end for fixed addresses) and handed to DNSConnect and HTTPConnect.
// DnsServer: the DNS server the DHCP server named (0.0.0.0 when it named
// none, or for links other than DHCP).
struct LinkInfo {
  UINT8 StationAddress[4];
  UINT8 SubnetMask[4];
  UINT32 RouteTableSize;
  RouteEntry* RouteTable;
  UINT8 DnsServer[4];
};
static_assert(offsetof(LinkInfo, RouteTable) == 16, "link info layout");
static_assert(offsetof(LinkInfo, DnsServer) == 24, "link info layout");

// The client's instance records; their contents are the client's own.
struct DNSptr;
struct HTTPptr;
struct PPPOEService;

// The longest PPPoE account name or password the client takes, in
// printable ASCII characters (the PAP fields' size): PPPOEInit refuses
// longer texts and any other characters with EFI_INVALID_PARAMETER.
inline constexpr UINTN kPppoeCredentialMax = 32;

// What PPPOEInit is given: the front end allocates it zeroed and fills
// Login_Name and Login_Password (NUL-terminated ASCII); the client writes
// the rest. The client keeps a pointer to it until PPPOE_Stop, which
// wipes Login_Password.
struct PppoeConfig {
  UINT8* ServiceName;  // "BIOS" (a copy of the client's)
  UINT32 ServiceNameLength;
  UINT8* ACName;  // from the first accepted PADO
  UINT32 ACNameLength;
  UINT8* ACCookie;
  UINT32 ACCookieLength;
  UINT32 RetryCount;  // PADI or PADR retransmissions so far
  UINT16 Reserved1;
  UINT16 CurrentProtocol;  // the PPP protocol being negotiated
  UINT16 Reserved2;
  UINT16 RequestLength;  // of the LCP Configure-Request
  UINT16 MRU;
  UINT16 Reserved3;
  UINT8 RequestAccm;
  UINT8 RequestMru;
  UINT8 LoginNameLength;
  UINT8 LoginPasswordLength;
  CHAR8 Login_Name[41];
  CHAR8 Login_Password[41];
  UINT8 PeerAddress[4];
  UINT8 PrimaryDns[4];
  UINT8 SecondaryDns[4];
};
static_assert(offsetof(PppoeConfig, RetryCount) == 44, "PPPoE config layout");
static_assert(offsetof(PppoeConfig, RequestAccm) == 60, "PPPoE config layout");
static_assert(offsetof(PppoeConfig, Login_Name) == 64, "PPPoE config layout");
static_assert(offsetof(PppoeConfig, Login_Password) == 105, "PPPoE config layout");
static_assert(offsetof(PppoeConfig, PeerAddress) == 146, "PPPoE config layout");
static_assert(sizeof(PppoeConfig) == 160, "PPPoE config size");

// Installed on the driver's image handle by Session: the session as an
// outside encapsulating driver needs it to carry IP over PPPoE.
inline constexpr EFI_GUID kTarnPppoeDataGuid = {
    0xA9ED37BF, 0x4A20, 0x469B, {0x86, 0xC2, 0xB9, 0x0F, 0xB6, 0xF3, 0xF7, 0xF4}};

struct TarnPppoeData {
  UINT8 Active;            // 1 after Session succeeded, 0 after PPPOE_Stop
  UINT8 ClientAddress[6];  // the station's MAC
  UINT8 ServerAddress[6];  // the access concentrator's MAC
  UINT8 Reserved;
  UINT16 EtherType;    // 0x8864
  UINT8 VersionType;   // 0x11
  UINT8 Code;          // 0
  UINT16 SessionId;    // network byte order, as on the wire
  UINT16 PppProtocol;  // 0x0021 (IP)
};
static_assert(offsetof(TarnPppoeData, EtherType) == 14, "PPPoE data layout");
static_assert(offsetof(TarnPppoeData, SessionId) == 18, "PPPoE data layout");
static_assert(sizeof(TarnPppoeData) == 22, "PPPoE data size");

struct TarnCableProtocol;
typedef EFI_STATUS(EFIAPI* TARN_DEVICE_HANDLE)(VOID* This, UINTN* HandleCount, EFI_HANDLE** HandleBuffer);
typedef EFI_STATUS(EFIAPI* TARN_CABLE_START)(TarnCableProtocol* This, EFI_HANDLE Controller, LinkInfo* Link);
typedef EFI_STATUS(EFIAPI* TARN_CABLE_STOP)(TarnCableProtocol* This);

struct TarnCableProtocol {
  EFI_HANDLE ImageHandle;
  TARN_DEVICE_HANDLE DeviceHandle;  // handles with the DHCP4 service binding
  TARN_CABLE_START Start;
  TARN_CABLE_STOP Stop;
};

struct TarnPppoeProtocol;
typedef EFI_STATUS(EFIAPI* TARN_PPPOE_INIT)(TarnPppoeProtocol* This, EFI_HANDLE Controller, PPPOEService** Instance,
                                            PppoeConfig* Config);
typedef EFI_STATUS(EFIAPI* TARN_PPPOE_DISCOVERY)(TarnPppoeProtocol* This, PPPOEService* Instance);
typedef EFI_STATUS(EFIAPI* TARN_PPPOE_SESSION)(TarnPppoeProtocol* This, PPPOEService* Instance, UINT8* LocalAddress,
                                               UINT8* DnsAddress);
typedef EFI_STATUS(EFIAPI* TARN_PPPOE_STOP)(TarnPppoeProtocol* This, PPPOEService* Instance);

struct TarnPppoeProtocol {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE InstallHandle;
  TARN_DEVICE_HANDLE DeviceHandle;  // handles with the managed network service binding
  TARN_PPPOE_INIT PPPOEInit;
  TARN_PPPOE_DISCOVERY Discovery;
  TARN_PPPOE_SESSION Session;
  TARN_PPPOE_STOP PPPOE_Stop;
};

struct TarnDnsProtocol;
typedef EFI_STATUS(EFIAPI* TARN_DNS_INIT)(TarnDnsProtocol* This, DNSptr** Instance, UINT8* SubnetMask);
typedef EFI_STATUS(EFIAPI* TARN_DNS_CONNECT)(TarnDnsProtocol* This, EFI_HANDLE Controller, LinkInfo* Routes,
                                             DNSptr* Instance);
typedef EFI_STATUS(EFIAPI* TARN_DNS_GET_IP_BY_NAME)(TarnDnsProtocol* This, DNSptr* Instance, CHAR8* HostName);
typedef EFI_STATUS(EFIAPI* TARN_DNS_GET_IDX_IP_BY_NAME)(TarnDnsProtocol* This, DNSptr* Instance);

struct TarnDnsProtocol {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE InstallHandle;
  TARN_DEVICE_HANDLE DNSDeviceHandle;  // handles with the UDP4 service binding
  TARN_DNS_INIT DNSInit;
  TARN_DNS_CONNECT DNSConnect;
  TARN_DNS_GET_IP_BY_NAME GetIPbyName;
  TARN_DNS_GET_IDX_IP_BY_NAME DNS_GetIdxIPbyName;
};

struct TarnHttpProtocol;
typedef EFI_STATUS(EFIAPI* TARN_PARSE_IPV4_ADDRESS)(CHAR16* Text, UINT8* Address);
typedef EFI_STATUS(EFIAPI* TARN_HTTP_INIT)(TarnHttpProtocol* This, HTTPptr** Instance, UINT8* StationAddress,
                                           UINT8* SubnetMask);
typedef EFI_STATUS(EFIAPI* TARN_HTTP_CONNECT)(TarnHttpProtocol* This, EFI_HANDLE Controller, LinkInfo* Routes,
                                              HTTPptr* Instance);
typedef EFI_STATUS(EFIAPI* TARN_HTTPS_GET)(TarnHttpProtocol* This, HTTPptr* Instance, CHAR8* DomainName, CHAR8* Path);
typedef EFI_STATUS(EFIAPI* TARN_HTTP_DISCONNECT)(TarnHttpProtocol* This, HTTPptr* Instance);

struct TarnHttpProtocol {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE InstallHandle;
  HTTPptr* Instance;                // null until the front end stores HTTPInit's instance
  TARN_DEVICE_HANDLE DeviceHandle;  // handles with the TCP4 service binding
  TARN_PARSE_IPV4_ADDRESS ParseIpv4Address;
  TARN_HTTP_INIT HTTPInit;
  TARN_HTTP_CONNECT HTTPConnect;
  TARN_HTTPS_GET HttpsGet;
  VOID* Reserved;  // an empty slot
  TARN_HTTP_DISCONNECT HTTPDisconnect;
};
static_assert(offsetof(TarnHttpProtocol, HTTPDisconnect) == 72, "tarnhttp layout");

// The name of the file the download copies to USB drives.
struct BackupFileName {
  CHAR16* FileName;  // 16 characters of room, terminator included
};

struct TarnDownloadProtocol;
typedef EFI_STATUS(EFIAPI* TARN_DOWNLOAD_FILE)(TarnDownloadProtocol* This, CHAR8* DomainName, CHAR8* Path,
                                               BOOLEAN Unzip, BOOLEAN CopyToUsb, VOID** Rom, UINTN* RomSize);
typedef EFI_STATUS(EFIAPI* TARN_DOWNLOAD_PROGRESS)(TarnDownloadProtocol* This, UINT64* Total, UINT64* Received);

struct TarnDownloadProtocol {
  HTTPptr* Instance;
  TARN_DOWNLOAD_FILE Download_File;
  TARN_DOWNLOAD_PROGRESS DownloadFileProgress;
  BackupFileName* gStg2BackupFileNames1;
};
