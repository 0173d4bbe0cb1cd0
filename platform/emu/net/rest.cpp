// The board's outside network services: REST over HTTPS, the static IP
// configuration service, the download progress counters and the random
// number generator.
//
// REST: the URL must be "https://HOST[:PORT]/PATH", the "Host" header
// must name HOST and "HostIP" the server's dotted address. The service
// connects there, verifies the server's certificate chain against the
// board's CA file and the certificate's name against HOST (TLS with SNI),
// sends the GET with "Connection: close" and reads until the server
// closes. The response goes back as the server sent it: status code,
// header lines as name and value, and the body (a chunked body still
// chunked). Results: EFI_SECURITY_VIOLATION when the server fails the
// verification, EFI_DEVICE_ERROR when the exchange fails, EFI_TIMEOUT
// after 30 s, EFI_INVALID_PARAMETER for a request it cannot send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/emu/net/network.h"
#include "uefi/board/download_progress.h"
#include "uefi/board/static_ip_config.h"
#include "uefi/protocols/rest.h"
#include "uefi/protocols/rng.h"

namespace emu::net {

// One block holds the interface structures and their common handle. rest must stay the first
// member, because ServicesOf casts the REST protocol pointer straight back to this block.
struct Network::Services {
  EFI_REST_PROTOCOL rest;
  StaticIpConfigProtocol staticIp;
  DownloadProgressProtocol progress;
  EFI_RNG_PROTOCOL rng;
  EFI_HANDLE handle = nullptr;
};

namespace {

// StaticIpSet gets no This pointer, so the callbacks reach the network through this global. It is
// null outside the span between install and release, and the callbacks that use it check for that.
Network* gNetwork;  // the machine's (one machine at a time)

// One deadline computed from this covers connect, handshake, request and all reads together; it is
// not restarted for each step.
constexpr uint64_t kExchangeTimeout = 30 * kUnitsPerSecond;
// The limit of 67,108,864 bytes applies to the whole response, status line and headers included.
constexpr size_t kMaxResponse = 64u << 20;

// Characters outside ASCII become '?', and a null pointer gives an empty string, which the
// callers' own parsing then rejects.
std::string Narrow(const CHAR16* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 0x80 ? char(*s) : '?');
  return out;
}

bool ParseDotted(const std::string& text, uint8_t out[4]) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  std::memcpy(out, &a, 4);
  return true;
}

EFI_HTTP_STATUS_CODE MapCode(int code) {
  // The position in this table is the value of the UEFI enumeration, so the order must not change:
  // 200 stands at index 3 and maps to enumerator 3. The search starts at 1 so that a code of 0
  // cannot match the placeholder.
  static const int codes[] = {0,   100, 101, 200, 201, 202, 203, 204, 205, 206, 300, 301, 302, 303,
                              304, 305, 307, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410,
                              411, 412, 413, 414, 415, 416, 417, 500, 501, 502, 503, 504, 505, 308};
  for (size_t i = 1; i < sizeof codes / sizeof codes[0]; ++i)
    if (codes[i] == code) return EFI_HTTP_STATUS_CODE(i);
  return HTTP_STATUS_UNSUPPORTED_STATUS;
}

// The copy lives in boot services pool because it is handed out in the response and outlasts this
// call. The result is null when the pool is exhausted.
char* PoolString(Machine& m, const std::string& s) {
  auto* p = static_cast<char*>(m.pool().Allocate(EfiBootServicesData, s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Owns the socket and the TLS objects of one request, so each early return in Send releases them.
// The TLS object goes before the descriptor it uses; SSL_set_fd does not take ownership of the
// descriptor, hence the explicit close.
struct Exchange {
  Network& net;
  DownloadProgressProtocol& progress;
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~Exchange() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
  }
  // Drives a non-blocking TLS call to its end.
  template <class F>
  int Drive(F call, uint64_t deadline) {
    // Returns the positive result of the call, -2 when the deadline passes, or the failing result
    // otherwise. Each retry repeats the call with the same arguments, which OpenSSL requires for a
    // write that could not finish.
    for (;;) {
      int r = call();
      if (r > 0) return r;
      int e = SSL_get_error(ssl, r);
      short ev = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (!ev) return r;
      if (!net.WaitFd(fd, ev, deadline)) return -2;
    }
  }
};

EFI_STATUS Send(Network& net, DownloadProgressProtocol& progress, EFI_HTTP_MESSAGE* request,
                EFI_HTTP_MESSAGE* response) {
  Machine& m = net.machine();
  if (!request || !response || !request->Data.Request || !request->Data.Request->Url || !response->Data.Response)
    return EFI_INVALID_PARAMETER;
  if (request->Data.Request->Method != HttpMethodGet) return EFI_UNSUPPORTED;
  std::string url = Narrow(request->Data.Request->Url);
  if (url.rfind("https://", 0) != 0) return EFI_INVALID_PARAMETER;
  // The search starts behind the 8 characters of the scheme, so its own slashes are not taken for
  // the path.
  size_t slash = url.find('/', 8);
  std::string authority = url.substr(8, slash == std::string::npos ? std::string::npos : slash - 8);
  std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  std::string host = authority;
  int port = 443;
  if (size_t colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    // Text that is not a number gives 0, which the range check on the port below refuses.
    port = std::atoi(authority.c_str() + colon + 1);
  }
  std::string hostIp, hostHeader, lines;
  for (UINTN i = 0; i < request->HeaderCount; ++i) {
    const EFI_HTTP_HEADER& h = request->Headers[i];
    if (!h.FieldName || !h.FieldValue) return EFI_INVALID_PARAMETER;
    std::string name = h.FieldName, value = h.FieldValue;
    // A line break inside a name or value would turn one header into several lines of the request,
    // and a colon in the name would move the split between name and value.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return EFI_INVALID_PARAMETER;
    if (strcasecmp(name.c_str(), "HostIP") == 0) {
      // HostIP steers the connection and is not sent to the server.
      hostIp = value;
      continue;
    }
    // The caller's Connection header is dropped because the request ends with its own "Connection:
    // close", on which the read loop relies to find the end of the response.
    if (strcasecmp(name.c_str(), "Connection") == 0) continue;
    if (strcasecmp(name.c_str(), "Host") == 0) hostHeader = value;
    lines += name + ": " + value + "\r\n";
  }
  uint8_t ip[4];
  // The Host header is compared with the host after the port was cut off, so for an authority of
  // HOST:8443 it must read HOST.
  if (!ParseDotted(hostIp, ip) || strcasecmp(hostHeader.c_str(), host.c_str()) != 0 || host.empty() || port <= 0 ||
      port > 65535 || path.find_first_of(" \r\n") != std::string::npos)
    return EFI_INVALID_PARAMETER;

  Exchange x{net, progress};
  uint64_t deadline = m.clock().Now() + kExchangeTimeout;
  x.fd = net.OpenSocket(AF_INET, SOCK_STREAM, 0);
  if (x.fd < 0) return EFI_DEVICE_ERROR;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  std::memcpy(&to.sin_addr, ip, 4);
  to.sin_port = htons(uint16_t(port));
  // EINPROGRESS is the normal answer of a non-blocking socket. The outcome is known once the
  // socket turns writable, and SO_ERROR then tells success from failure.
  if (connect(x.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && errno != EINPROGRESS) return EFI_DEVICE_ERROR;
  if (!net.WaitFd(x.fd, POLLOUT, deadline)) return EFI_TIMEOUT;
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(x.fd, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err) return EFI_DEVICE_ERROR;

  x.ctx = SSL_CTX_new(TLS_client_method());
  if (!x.ctx) return EFI_DEVICE_ERROR;
  SSL_CTX_set_min_proto_version(x.ctx, TLS1_2_VERSION);
  // With SSL_VERIFY_PEER and no callback, a chain that does not verify makes the handshake itself
  // fail.
  SSL_CTX_set_verify(x.ctx, SSL_VERIFY_PEER, nullptr);
  // Only the board's provisioned list: no system store.
  if (!net.options().caFile.empty()) SSL_CTX_load_verify_locations(x.ctx, net.options().caFile.c_str(), nullptr);
  x.ssl = SSL_new(x.ctx);
  SSL_set_fd(x.ssl, x.fd);
  // This name tells the server which certificate to present; the host set in the verify parameters
  // below is what the certificate is checked against. Both are needed and must be set before
  // SSL_connect.
  SSL_set_tlsext_host_name(x.ssl, host.c_str());
  X509_VERIFY_PARAM* param = SSL_get0_param(x.ssl);
  // A wildcard must stand for a whole label; one that covers part of a label does not match.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  int r = x.Drive([&] { return SSL_connect(x.ssl); }, deadline);
  if (r == -2) return EFI_TIMEOUT;
  if (r <= 0) {
    // OpenSSL's error queue belongs to the thread, and entries left in it could mislead
    // SSL_get_error in a later exchange.
    ERR_clear_error();
    return SSL_get_verify_result(x.ssl) != X509_V_OK ? EFI_SECURITY_VIOLATION : EFI_DEVICE_ERROR;
  }
  std::string out = "GET " + path + " HTTP/1.1\r\n" + lines + "Connection: close\r\n\r\n";
  // Partial writes are off by default in OpenSSL, so a positive result means the whole request was
  // written.
  r = x.Drive([&] { return SSL_write(x.ssl, out.data(), int(out.size())); }, deadline);
  if (r == -2) return EFI_TIMEOUT;
  if (r <= 0) return EFI_DEVICE_ERROR;

  // The counters are reset once the request is out, so a request that fails earlier leaves the
  // previous values. Total stays 0 when the server sends no Content-Length.
  progress.Total = 0;
  progress.Received = 0;
  std::string in;
  size_t headerEnd = std::string::npos;
  for (;;) {
    char buf[16384];
    r = x.Drive([&] { return SSL_read(x.ssl, buf, sizeof buf); }, deadline);
    if (r == -2) return EFI_TIMEOUT;
    if (r <= 0) break;  // the server closed (cleanly or not): what came is the response
    in.append(buf, size_t(r));
    if (in.size() > kMaxResponse) return EFI_DEVICE_ERROR;
    if (headerEnd == std::string::npos) {
      // The search covers everything received so far, because the blank line may be split between
      // two reads.
      headerEnd = in.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string head = in.substr(0, headerEnd);
        for (size_t at = 0; at < head.size();) {
          size_t eol = head.find("\r\n", at);
          std::string line = head.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
          if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            progress.Total = std::strtoull(line.c_str() + 15, nullptr, 10);
          at = eol == std::string::npos ? head.size() : eol + 2;
        }
      }
    }
    // The 4 is the length of the blank-line marker. With 1200 bytes received and headerEnd at 196,
    // the body so far is 1000 bytes.
    if (headerEnd != std::string::npos) progress.Received = in.size() - headerEnd - 4;
  }
  ERR_clear_error();
  if (headerEnd == std::string::npos) return EFI_DEVICE_ERROR;

  // Status line and headers.
  std::string head = in.substr(0, headerEnd);
  std::vector<std::pair<std::string, std::string>> headers;
  size_t eol = head.find("\r\n");
  std::string status = head.substr(0, eol);
  int code = 0;
  // Accepts HTTP/1.0 and HTTP/1.1. The suppressed %* field is not counted, so one conversion means
  // success: "HTTP/1.1 404 Not Found" sets code to 404.
  if (std::sscanf(status.c_str(), "HTTP/1.%*1[01] %3d", &code) != 1) return EFI_DEVICE_ERROR;
  for (size_t at = eol == std::string::npos ? head.size() : eol + 2; at < head.size();) {
    size_t e = head.find("\r\n", at);
    std::string line = head.substr(at, e == std::string::npos ? std::string::npos : e - at);
    size_t colon = line.find(':');
    // A header line without a colon fails the whole exchange rather than being skipped.
    if (colon == std::string::npos) return EFI_DEVICE_ERROR;
    std::string value = line.substr(colon + 1);
    size_t b = value.find_first_not_of(" \t");
    value = b == std::string::npos ? "" : value.substr(b);
    headers.push_back({line.substr(0, colon), value});
    at = e == std::string::npos ? head.size() : e + 2;
  }
  size_t bodyLength = in.size() - headerEnd - 4;
  response->Data.Response->StatusCode = MapCode(code);
  // At least one entry is requested, so a response without headers does not ask the pool for zero
  // bytes.
  auto* list = static_cast<EFI_HTTP_HEADER*>(
      m.pool().Allocate(EfiBootServicesData, std::max<size_t>(1, headers.size()) * sizeof(EFI_HTTP_HEADER)));
  if (!list) return EFI_DEVICE_ERROR;
  for (size_t i = 0; i < headers.size(); ++i) {
    list[i].FieldName = PoolString(m, headers[i].first);
    list[i].FieldValue = PoolString(m, headers[i].second);
  }
  response->Headers = list;
  response->HeaderCount = headers.size();
  // A caller's buffer that is large enough is filled in place. Otherwise Body is pointed at a new
  // pool buffer and the previous one is left to the caller, who can tell by the changed pointer.
  if (!response->Body || response->BodyLength < bodyLength) {
    response->Body = m.pool().Allocate(EfiBootServicesData, std::max<size_t>(1, bodyLength));
    if (!response->Body) return EFI_DEVICE_ERROR;
  }
  std::memcpy(response->Body, in.data() + headerEnd + 4, bodyLength);
  response->BodyLength = bodyLength;
  progress.Received = bodyLength;
  return EFI_SUCCESS;
}

Network::Services* ServicesOf(EFI_REST_PROTOCOL* rest) { return reinterpret_cast<Network::Services*>(rest); }

EFI_STATUS EFIAPI RestSendReceive(EFI_REST_PROTOCOL* This, EFI_HTTP_MESSAGE* request, EFI_HTTP_MESSAGE* response) {
  if (!This || !gNetwork) return EFI_INVALID_PARAMETER;
  return Send(*gNetwork, ServicesOf(This)->progress, request, response);
}

EFI_STATUS EFIAPI RestGetTime(EFI_REST_PROTOCOL*, EFI_TIME*) { return EFI_UNSUPPORTED; }

// Mode 1 is the one accepted. index must not be null, but its value is not read.
EFI_STATUS EFIAPI StaticIpSet(UINTN mode, UINTN* index, CHAR16* station, CHAR16* mask, CHAR16* gateway, BOOLEAN,
                              CHAR16*) {
  if (!gNetwork || mode != 1 || !index || !station || !mask || !gateway) return EFI_INVALID_PARAMETER;
  uint8_t s[4], m[4], g[4];
  if (!ParseDotted(Narrow(station), s) || !ParseDotted(Narrow(mask), m) || !ParseDotted(Narrow(gateway), g))
    return EFI_INVALID_PARAMETER;
  // Volatile: the setting lasts for this boot only.
  if (!gNetwork->SetAddress(s, m)) return EFI_DEVICE_ERROR;
  if (g[0] | g[1] | g[2] | g[3]) {
    const uint8_t any[4] = {};
    return gNetwork->AddRoute(any, any, g);
  }
  return EFI_SUCCESS;
}

// No algorithm list is offered: the size is set to 0 and the call reports EFI_UNSUPPORTED.
EFI_STATUS EFIAPI RngGetInfo(EFI_RNG_PROTOCOL*, UINTN* size, EFI_RNG_ALGORITHM*) {
  if (!size) return EFI_INVALID_PARAMETER;
  *size = 0;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RngGetRng(EFI_RNG_PROTOCOL*, EFI_RNG_ALGORITHM* algorithm, UINTN length, UINT8* value) {
  // A null algorithm selects the default generator. Naming one gives EFI_UNSUPPORTED, even if the
  // other arguments are bad too.
  if (algorithm || !value || !length) return algorithm ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  // getrandom may return fewer bytes than asked for, so the loop continues behind what has already
  // been filled.
  for (UINTN done = 0; done < length;) {
    ssize_t n = getrandom(value + done, length - done, 0);
    if (n <= 0) return EFI_DEVICE_ERROR;
    done += size_t(n);
  }
  return EFI_SUCCESS;
}

}  // namespace

// Allocates the block that ReleaseBoardNetServices later frees through the same pointer. The four
// interfaces go in with one shared handle variable, the random number generator only when the
// options ask for it.
void InstallBoardNetServices(Network& network, Network::Services** out) {
  auto* s = new Network::Services();
  s->rest = {RestSendReceive, RestGetTime};
  s->staticIp = {StaticIpSet};
  s->progress = {};
  s->rng = {RngGetInfo, RngGetRng};
  HandleDatabase& h = network.machine().handles();
  h.Install(&s->handle, kEfiRestProtocolGuid, &s->rest);
  h.Install(&s->handle, kStaticIpConfigProtocolGuid, &s->staticIp);
  h.Install(&s->handle, kDownloadProgressProtocolGuid, &s->progress);
  if (network.options().rng) h.Install(&s->handle, kEfiRngProtocolGuid, &s->rng);
  gNetwork = &network;
  *out = s;
}

void ReleaseBoardNetServices(Network::Services** services) {
  delete *services;
  *services = nullptr;
  // From here on StaticIpSet answers EFI_INVALID_PARAMETER instead of using the released network.
  gNetwork = nullptr;
}

}  // namespace emu::net
