// tarnhttp: the address configuration (HTTPInit), the TCP connection to
// the update server (HTTPConnect, HTTPDisconnect), and the GET of the
// update index (HttpsGet) through the platform's REST service.
//
// TLS is the REST service's: it verifies the server's certificate chain
// and host name. What it hands back is still outside input and goes
// through CheckHttpResponse before any of it is used.
#include "update/net/http_client.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_string.h"
#include "uefi/board/static_ip_config.h"
#include "uefi/protocols/rest.h"
#include "update/net/http_response.h"
#include "update/net/members.h"
#include "update/net/net_internal.h"
#include "update/net/net_log.h"
#include "update/net/network.h"
#include "update/net/update_index.h"

namespace net {

namespace {

// Kept for later ConfigureIP calls; a failed lookup leaves it null, so the next call searches
// again.
StaticIpConfigProtocol* gStaticIp;  // located on the first call and kept

constexpr UINTN kUrlMax = 199;
constexpr UINTN kPathMax = 127;
// 16 MiB, the size of the body buffer offered to the REST service for each exchange.
constexpr UINTN kResponseBodyPreset = 16u << 20;

// Callback that AddRoutes receives from HttpConnect; it turns the untyped child back into its TCP4
// interface. The FALSE is the protocol's DeleteRoute argument, so the route is added, not removed.
EFI_STATUS AddTcpRoute(VOID* child, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask, EFI_IPv4_ADDRESS* gateway) {
  auto* tcp = static_cast<EFI_TCP4_PROTOCOL*>(child);
  return tcp->Routes(tcp, FALSE, subnet, mask, gateway);
}

// Accepts just the instance whose Command is the current TCP record. HttpInit tears the previous
// record down, so an instance from an earlier HttpInit no longer matches and must not reach the
// TCP driver.
bool Usable(HTTPptr* http) { return http && http->Command && http->Command == gCurrentTcp; }

// A host name: letters, digits, '-' and '.'; a path: '/' and then visible
// characters but for those that would end or split the request line.
bool IsHostName(const CHAR8* s, UINTN max) {
  UINTN n = 0;
  for (; s[n]; ++n) {
    if (n >= max) return false;
    CHAR8 c = s[n];
    // Leaving out ':', '/' and '@' means the name cannot bring its own port, path or user part
    // into the URL that MakeRequestUrl builds.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  }
  // An empty name passes the loop without a test, so it is refused here.
  return n > 0;
}

bool IsPath(const CHAR8* s, UINTN max) {
  if (s[0] != '/') return false;
  for (UINTN n = 0; s[n]; ++n) {
    if (n >= max) return false;
    UINT8 c = static_cast<UINT8>(s[n]);
    // With the cast, bytes from 0x80 up compare as large values and fail with DEL. Space and
    // control characters go at the lower bound, and '#' would start a fragment, cutting the path
    // short.
    if (c <= 0x20 || c >= 0x7F || c == '#') return false;
  }
  return true;
}

// Frees what the REST service allocated for a response: the header strings, the header array, and
// a status block or body it put in place of the preset ones. The preset buffers are left alone
// because HttpGetExchange frees them itself right afterwards; freeing them here too would release
// them twice.
void FreeResponse(EFI_HTTP_MESSAGE* response, EFI_HTTP_RESPONSE_DATA* presetData, VOID* presetBody) {
  if (response->Data.Response && response->Data.Response != presetData) fw::PoolFree(response->Data.Response);
  if (response->Headers) {
    // The bound is 512 entries, above the 128 that CheckHttpResponse accepts, so a response
    // refused for having, say, 200 headers still gets all its strings freed.
    for (UINTN i = 0; i < response->HeaderCount && i < kHttpMaxHeaders * 4; ++i) {
      fw::PoolFree(response->Headers[i].FieldName);
      fw::PoolFree(response->Headers[i].FieldValue);
    }
    fw::PoolFree(response->Headers);
  }
  if (response->Body && response->Body != presetBody) fw::PoolFree(response->Body);
  response->Headers = nullptr;
  response->HeaderCount = 0;
  response->Body = nullptr;
}

EFI_STATUS MapStatusCode(EFI_HTTP_STATUS_CODE code) {
  if (code == HTTP_STATUS_200_OK || code == HTTP_STATUS_202_ACCEPTED) return EFI_SUCCESS;
  if (code == HTTP_STATUS_404_NOT_FOUND) return EFI_NOT_FOUND;
  // Redirects end here as well: a 302 is reported as a failure and its Location is not followed.
  return EFI_INVALID_PARAMETER;
}

}  // namespace

// Looks the board's service up on first use, then passes it the three addresses as dotted text.
// HttpInit calls this before it creates the TCP records.
EFI_STATUS ConfigureIP(UINT8* station, UINT8* mask, UINT8* gateway) {
  if (!gStaticIp) {
    VOID* p = nullptr;
    EFI_STATUS status = fw::gBootServices->LocateProtocol(fw::GuidPtr(kStaticIpConfigProtocolGuid), nullptr, &p);
    // A lookup that succeeds but yields no interface counts as a missing service.
    if (EFI_ERROR(status) || !p) {
      NetLog("ConfigureIP() = %r\n", EFI_NOT_FOUND);
      return EFI_NOT_FOUND;
    }
    gStaticIp = static_cast<StaticIpConfigProtocol*>(p);
  }
  // No gateway is given as 0.0.0.0: the service adds no route then.
  static const UINT8 kNone[4] = {0, 0, 0, 0};
  CHAR16 s[16], m[16], g[16];
  FormatIpv4(station, s);
  FormatIpv4(mask, m);
  FormatIpv4(gateway ? gateway : kNone, g);
  UINTN index = ~static_cast<UINTN>(0);
  CHAR16 empty[1] = {0};
  EFI_STATUS status = gStaticIp->Set(1, &index, s, m, g, FALSE, empty);
  NetLog("ConfigureIP() = %r\n", status);
  return status;
}

// Builds the request, lets the REST service fill a response, checks it in place, then copies the
// usable body to the caller. From SendReceive on there is no early return: each step runs while
// status is still a success, and the cleanup at the end is reached on every path.
EFI_STATUS HttpGetExchange(const CHAR8* url, const CHAR8* hostIpText, const CHAR8* domainName, VOID** body,
                           UINTN* bodySize, BOOLEAN acceptEncoding) {
  if (!url || !hostIpText || !domainName || !body || !bodySize) return EFI_INVALID_PARAMETER;
  EFI_REST_PROTOCOL* rest = nullptr;
  VOID* p = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiRestProtocolGuid), nullptr, &p);
  if (EFI_ERROR(status)) return status;
  if (!p) return EFI_NOT_FOUND;
  rest = static_cast<EFI_REST_PROTOCOL*>(p);

  CHAR16* wideUrl = engine::EngineAsciiToUnicodeDup(url);
  if (!wideUrl) return EFI_OUT_OF_RESOURCES;
  NetLog("Url:%a\n", url);
  NetLog("DomainName:%a\n", domainName);
  NetLog("HostIP:%a\n", hostIpText);
  EFI_HTTP_REQUEST_DATA requestData = {HttpMethodGet, wideUrl};
  // Room for the largest set: five headers with Accept-Encoding, four without it. The array and
  // requestData live on the stack, which is enough because SendReceive finishes before this
  // function returns.
  EFI_HTTP_HEADER requestHeaders[5];
  UINTN headerCount = 0;
  requestHeaders[headerCount++] = {const_cast<CHAR8*>("HostIP"), const_cast<CHAR8*>(hostIpText)};
  requestHeaders[headerCount++] = {const_cast<CHAR8*>("Accept"), const_cast<CHAR8*>("*/*")};
  if (acceptEncoding)
    requestHeaders[headerCount++] = {const_cast<CHAR8*>("Accept-Encoding"), const_cast<CHAR8*>("gzip, deflate")};
  requestHeaders[headerCount++] = {const_cast<CHAR8*>("Connection"), const_cast<CHAR8*>("Keep-Alive")};
  requestHeaders[headerCount++] = {const_cast<CHAR8*>("Host"), const_cast<CHAR8*>(domainName)};
  EFI_HTTP_MESSAGE request = {};
  request.Data.Request = &requestData;
  request.HeaderCount = headerCount;
  request.Headers = requestHeaders;

  // The service gets a zeroed status block and body buffer to write into. It may also put its own
  // pointers in the response, so the preset ones are kept in these variables to tell the two apart
  // at cleanup.
  auto* responseData = static_cast<EFI_HTTP_RESPONSE_DATA*>(fw::PoolAllocZero(sizeof(EFI_HTTP_RESPONSE_DATA)));
  VOID* presetBody = fw::PoolAllocZero(kResponseBodyPreset);
  if (!responseData || !presetBody) {
    fw::PoolFree(responseData);
    fw::PoolFree(presetBody);
    fw::PoolFree(wideUrl);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HTTP_MESSAGE response = {};
  response.Data.Response = responseData;
  response.BodyLength = kResponseBodyPreset;
  response.Body = presetBody;

  status = rest->SendReceive(rest, &request, &response);
  NetLog("SendReceive() - %r\n", status);
  if (!EFI_ERROR(status)) {
    // StatusCode is a UEFI enumeration value, not the HTTP number. The enumeration lists 308 after
    // the 4xx and 5xx codes, so a 404 or 500 passes here and is handled by MapStatusCode; values
    // beyond 308 are refused.
    if (!response.Data.Response || response.Data.Response->StatusCode > HTTP_STATUS_308_PERMANENT_REDIRECT ||
        (response.BodyLength && !response.Body)) {
      status = EFI_PROTOCOL_ERROR;
    }
  }
  // A working copy: CheckHttpResponse shortens it when it decodes a chunked body, so from there on
  // length, not response.BodyLength, is the size of the usable data.
  UINTN length = response.BodyLength;
  if (!EFI_ERROR(status)) {
    // This logging runs before CheckHttpResponse has seen the headers, so it keeps its own limits:
    // at most 128 entries, null fields skipped, and lengths read up to 200 characters. A name and
    // value of 200 or more together are left out of the log.
    for (UINTN i = 0; i < response.HeaderCount && i < kHttpMaxHeaders && response.Headers; ++i) {
      const EFI_HTTP_HEADER& h = response.Headers[i];
      if (h.FieldName && h.FieldValue &&
          engine::EngineAsciiStrnLen(h.FieldName, 200) + engine::EngineAsciiStrnLen(h.FieldValue, 200) < 200)
        NetLog("%a:%a\n", h.FieldName, h.FieldValue);
    }
    status = CheckHttpResponse(response.Headers, response.HeaderCount, static_cast<UINT8*>(response.Body), &length);
    if (EFI_ERROR(status)) NetLog("HTTP response refused: %r\n", status);
  }
  if (!EFI_ERROR(status)) {
    NetLog("BodyLength=%d \n", length);
    // With no caller buffer, an empty body still gets a one-byte allocation, so a non-null *body
    // means the buffer exists even when the size is 0. With a caller buffer that is too small,
    // nothing is copied, but *bodySize still receives the needed length.
    if (!*body) {
      *body = fw::PoolAlloc(length ? length : 1);
      if (!*body) status = EFI_OUT_OF_RESOURCES;
    } else if (*bodySize < length) {
      status = EFI_BUFFER_TOO_SMALL;
    }
    *bodySize = length;
    if (!EFI_ERROR(status)) {
      NetLog("CopyData to buffer \n");
      if (length) fw::MemCopy(*body, response.Body, length);
      // Mapped after the copy, so a 404 page reaches the caller too. A caller that passed a null
      // *body may therefore own a buffer even though the result is an error, and has to free it.
      status = MapStatusCode(response.Data.Response->StatusCode);
    }
  }
  FreeResponse(&response, responseData, presetBody);
  fw::PoolFree(responseData);
  fw::PoolFree(presetBody);
  fw::PoolFree(wideUrl);
  return status;
}

// Starts a new session: drops the current TCP connection, configures the addresses, and creates an
// instance with two TCP records. HttpConnect and HttpDisconnect work on the first of them,
// Command.
EFI_STATUS EFIAPI HttpInit(TarnHttpProtocol* This, HTTPptr** Instance, UINT8* StationAddress, UINT8* SubnetMask) {
  NetLog("HTTP Init Start\n");
  if (!This || !Instance || !StationAddress || !SubnetMask) return EFI_INVALID_PARAMETER;
  if (gCurrentTcp) TcpTearDown(gCurrentTcp);
  // Cleared at once, so that if an allocation below fails no instance passes Usable and the
  // torn-down record is not used again.
  gCurrentTcp = nullptr;
  auto* http = static_cast<HTTPptr*>(fw::PoolAllocZero(sizeof(HTTPptr)));
  if (!http) {
    NetLog("Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  NetLog("IpAddress: %d.%d.%d.%d\n", StationAddress[0], StationAddress[1], StationAddress[2], StationAddress[3]);
  NetLog("MaskAddress: %d.%d.%d.%d\n", SubnetMask[0], SubnetMask[1], SubnetMask[2], SubnetMask[3]);
  NetLog("GateWay: %d.%d.%d.%d\n", GatewayAddress[0], GatewayAddress[1], GatewayAddress[2], GatewayAddress[3]);
  ConfigureIP(StationAddress, SubnetMask, GatewayAddress);
  http->Command = TcpCreateRecord();
  http->Second = TcpCreateRecord();
  if (!http->Command || !http->Second) {
    fw::PoolFree(http->Command);
    fw::PoolFree(http->Second);
    fw::PoolFree(http);
    return EFI_OUT_OF_RESOURCES;
  }
  Tcp4pack* packs[2] = {http->Command, http->Second};
  for (Tcp4pack* pack : packs) {
    fw::MemCopy(pack->StationAddress, StationAddress, 4);
    fw::MemCopy(pack->SubnetMask, SubnetMask, 4);
  }
  // Set after both records exist; from here on this instance is the one Usable accepts.
  gCurrentTcp = http->Command;
  http->ImageHandle = This->ImageHandle;
  http->InstallHandle = This->InstallHandle;
  *Instance = http;
  return EFI_SUCCESS;
}

// Opens the TCP child, configures it, adds routes and connects, in that order: routes need a
// configured child, and the connection needs the routes. On success the connection is established,
// not just requested.
EFI_STATUS EFIAPI HttpConnect(TarnHttpProtocol*, EFI_HANDLE Controller, LinkInfo* Routes, HTTPptr* Instance) {
  // A child handle that is already set means Command has been opened before; opening another would
  // overwrite the handle of the first.
  if (!Controller || !Usable(Instance) || Instance->Command->ChildHandle) return EFI_INVALID_PARAMETER;
  NetLog("HTTP Connect\n");
  Tcp4pack* pack = Instance->Command;
  Instance->Routes = Routes;
  EFI_STATUS status = TcpOpenChild(pack, Controller, Instance->ImageHandle);
  if (EFI_ERROR(status)) {
    NetLog("Open Tcp4 Protocol Fail\n");
    return status;
  }
  status = TcpInitializeInstanceData(pack);
  if (EFI_ERROR(status)) {
    NetLog("Initialize Instance Data Fail\n");
    TcpTearDown(pack);
    return status;
  }
  status = TcpConfigure(pack, Instance);
  if (EFI_ERROR(status)) {
    NetLog("Configure Instance Fail\n");
    return status;
  }
  if (Routes) {
    NetLog("HTTP Route\n");
    status = AddRoutes(Routes, pack->Tcp4, AddTcpRoute, "TCP Add Route Fail, Status = %r\n");
    if (EFI_ERROR(status)) {
      NetLog("HTTP add route table fail\n");
      return status;
    }
  }
  NetLog("TCP Connect\n");
  // Both are reset before Connect, because the wait below ends on ConnectDone: a TRUE left from
  // earlier would end it before the handshake is over.
  pack->ConnectDone = FALSE;
  pack->ConnectToken.CompletionToken.Status = EFI_NOT_READY;
  status = pack->Tcp4->Connect(pack->Tcp4, &pack->ConnectToken);
  if (EFI_ERROR(status)) {
    NetLog("Connect to Server Fail\n");
    return status;
  }
  NetLog("Tcp4->Connect success\n");
  EFI_EVENT timer;
  // Volatile because the guard timer changes it from outside the loop; otherwise the loop could
  // keep testing a stale value.
  volatile BOOLEAN expired;
  status = StartGuardTimer(&timer, &expired, kTcpConnectGuard);
  if (EFI_ERROR(status)) {
    // Without a guard the wait could last forever, so the pending token is withdrawn instead of
    // being left with the driver.
    pack->Tcp4->Cancel(pack->Tcp4, &pack->ConnectToken.CompletionToken);
    return status;
  }
  while (!pack->ConnectDone && !expired) pack->Tcp4->Poll(pack->Tcp4);
  // Poll in the loop above lets the driver process packets while this code waits. The guard is
  // stopped before the result is read, since it refers to the local variable expired.
  StopGuardTimer(&timer);
  // Tests ConnectDone, not expired: a handshake that completes just as the guard runs out still
  // counts as finished.
  if (!pack->ConnectDone) {
    // The driver never finished the handshake: take the token back and
    // drop the half-open connection.
    pack->Tcp4->Cancel(pack->Tcp4, &pack->ConnectToken.CompletionToken);
    // A null configuration resets the TCP instance, and Configured is cleared to match.
    pack->Tcp4->Configure(pack->Tcp4, nullptr);
    pack->Configured = FALSE;
    pack->ConnectDone = FALSE;
    NetLog("Connect to Flag Fail=%r\n", EFI_TIMEOUT);
    return EFI_TIMEOUT;
  }
  pack->ConnectDone = FALSE;
  // ConnectDone says that the attempt ended, not that it worked; a refused connection shows up in
  // the token's status.
  status = pack->ConnectToken.CompletionToken.Status;
  if (EFI_ERROR(status)) {
    NetLog("Connect to Flag Fail=%r\n", status);
    return status;
  }
  NetLog("HTTP Start\n");
  return status;
}

// Both parts are checked before formatting, so nothing from an update index or caller reaches the
// URL unread. On failure after formatting, url is left as an empty string.
EFI_STATUS MakeRequestUrl(const CHAR8* domainName, const CHAR8* path, CHAR8* url) {
  if (!domainName || !path || !url) return EFI_INVALID_PARAMETER;
  if (!IsHostName(domainName, kUrlMax) || !IsPath(path, kPathMax + 1)) {
    NetLog("Request: host name or path refused\n");
    return EFI_INVALID_PARAMETER;
  }
  UINTN n = engine::EngineAsciiSPrint(url, kRequestUrlSize, "https://%a%a", domainName, path);
  if (n >= kUrlMax) {
    NetLog("Request: URL too long\n");
    url[0] = 0;
    return EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS AnalyzeIdx(HTTPptr* Instance, CHAR8* Text, UINTN Length, IdxRecord** Records) {
  NetLog("==============================================\n");
  NetLog("AnalyzeIdx\n");
  NetLog("==============================================\n");
  if (!Instance || !Records) return EFI_INVALID_PARAMETER;
  // The owner frees the array on a failed parse; it is released to *Records once parsing has
  // succeeded, so the caller gets either a complete array or nothing.
  fw::PoolPtr<IdxRecord> records(static_cast<IdxRecord*>(fw::PoolAllocZero(kIdxRecordCount * sizeof(IdxRecord))));
  if (!records) return EFI_OUT_OF_RESOURCES;
  UINTN count = 0;
  EFI_STATUS status = ParseUpdateIndex(Text, Length, records.Get(), &count);
  if (EFI_ERROR(status)) return status;
  for (UINTN i = 0; i < count; ++i) {
    const IdxRecord& r = records[i];
    NetLog("Version=%04ld\n", r.Version);
    NetLog("Day=%d    Month=%d    Year=%d\n", r.Day, r.Month, r.Year);
    NetLog("Rom path is %s\n", r.ROMPath);
    NetLog("Rom name is %s\n", r.Name);
  }
  // An index without entries is a success. The array is zero-filled and of fixed size, so reading
  // records[0] below works with a count of 0.
  if (!count) NetLog("can't find <version>\n");
  NetLog("(**Dataptr).Version :%04ld\n", records[0].Version);
  Instance->IndexCount = static_cast<UINT8>(count);
  *Records = records.Release();
  return EFI_SUCCESS;
}

// Hands out the instance's own array, not a copy. The next successful HttpsGet frees it, so
// callers must copy what they want to keep. Without an index the result is null and Count becomes
// 0.
const IdxRecord* UpdateIndexOf(const HTTPptr* Instance, UINTN* Count) {
  if (Count) *Count = Instance && Instance->IdexDataptr ? Instance->IndexCount : 0;
  return Instance ? Instance->IdexDataptr : nullptr;
}

// Fetches the index, parses it and installs it in the instance. The URL carries the host name,
// while the address to contact, ServerIP, travels separately as text in the HostIP header.
EFI_STATUS EFIAPI HttpsGet(TarnHttpProtocol*, HTTPptr* Instance, CHAR8* DomainName, CHAR8* Path) {
  if (!Instance || !DomainName || !Path) return EFI_INVALID_PARAMETER;
  CHAR8 url[kRequestUrlSize];
  EFI_STATUS status = MakeRequestUrl(DomainName, Path, url);
  if (EFI_ERROR(status)) return status;
  NetLog("Url: %a%a\n", DomainName, Path);
  NetLog("RqeustUrl: %a\n", url);
  NetLog("ServerIP: %d.%d.%d.%d\n", ServerIP[0], ServerIP[1], ServerIP[2], ServerIP[3]);
  CHAR8 hostIp[16];
  FormatIpv4(ServerIP, hostIp);
  NetLog("HostIp = %a\n", hostIp);
  // Starts null, so HttpGetExchange allocates the buffer; the owner frees it on every return,
  // including an HTTP error that came with a body.
  fw::PoolPtr<CHAR8> body;
  UINTN size = 0;
  status = HttpGetExchange(url, hostIp, DomainName, reinterpret_cast<VOID**>(body.Out()), &size, FALSE);
  NetLog("HttpsGet end, Status = %r\n", status);
  NetLog("contentBufferSize = %d\n", size);
  if (EFI_ERROR(status)) return status;
  // Parsed into a local first: if the download or parse fails, the instance keeps its previous
  // array.
  IdxRecord* records = nullptr;
  EFI_STATUS parsed = AnalyzeIdx(Instance, body.Get(), size, &records);
  if (EFI_ERROR(parsed)) return parsed;
  // The previous index goes: what the front end took from it it copied.
  FreeUpdateIndex(Instance->IdexDataptr);
  Instance->IdexDataptr = records;
  const IdxRecord& first = records[0];
  NetLog("Final (HTTPptr->IdexDataptr)->Module_name = %a\n", first.Module_name);
  NetLog("Final (HTTPptr->IdexDataptr)->Version = %04ld\n", first.Version);
  NetLog("Final (HTTPptr->IdexDataptr)->ROMPath = %s\n", first.ROMPath);
  NetLog("Final (HTTPptr->IdexDataptr)->Name = %s\n", first.Name);
  return status;
}

// Closes the connection and waits for the close to finish within a guard time, then tears the
// child down. The returned status is that of the close, so after a timeout the child is gone
// although an error comes back.
EFI_STATUS EFIAPI HttpDisconnect(TarnHttpProtocol*, HTTPptr* Instance) {
  NetLog("HTTP Disconnect\n");
  if (!Usable(Instance) || !Instance->Command->Tcp4) return EFI_INVALID_PARAMETER;
  Tcp4pack* pack = Instance->Command;
  // FALSE asks for an orderly TCP close instead of a reset; that takes an exchange with the
  // server, hence the wait below.
  pack->CloseToken.AbortOnClose = FALSE;
  pack->CloseDone = FALSE;
  pack->CloseToken.CompletionToken.Status = EFI_NOT_READY;
  EFI_STATUS status = pack->Tcp4->Close(pack->Tcp4, &pack->CloseToken);
  if (EFI_ERROR(status)) {
    NetLog("Tcp4->Close() = %r\n", status);
    return status;
  }
  EFI_EVENT timer;
  volatile BOOLEAN expired;
  status = StartGuardTimer(&timer, &expired, kTcpCloseGuard);
  // If the guard cannot be started there is no wait at all, and the teardown below follows
  // directly.
  if (!EFI_ERROR(status)) {
    while (!pack->CloseDone && !expired) pack->Tcp4->Poll(pack->Tcp4);
    StopGuardTimer(&timer);
    status = pack->CloseDone ? pack->CloseToken.CompletionToken.Status : EFI_TIMEOUT;
  }
  pack->CloseDone = FALSE;
  if (EFI_ERROR(status)) NetLog("Close token = %r\n", status);
  // Whatever the close gave, the child goes (an unfinished close is aborted).
  TcpTearDown(pack);
  return status;
}

}  // namespace net
