// UDP4 children over datagram sockets of the NIC's namespace. A child
// with a remote address is a connected socket, so the kernel filters
// what arrives and reports ICMP errors (EFI_PORT_UNREACHABLE and others
// on the pending receive).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/emu/net/children.h"
#include "uefi/protocols/udp4.h"

namespace emu::net {

namespace {

class UdpChild;

struct UdpIface {
  EFI_UDP4_PROTOCOL proto;  // first: This points here
  UdpChild* self;
};

// A received datagram handed to the caller until it signals RecycleSignal.
struct Delivered {
  EFI_UDP4_RECEIVE_DATA rx;
  std::vector<uint8_t> bytes;
};

class UdpChild : public Child {
 public:
  explicit UdpChild(Network& n);
  ~UdpChild() override;
  const EFI_GUID& Guid() const override { return kEfiUdp4ProtocolGuid; }
  void* Interface() override { return &iface_.proto; }
  // Asks for input only while a receive is pending. Datagrams nobody has asked for stay in the
  // kernel's socket buffer and do not wake the wait.
  void CollectWaits(std::vector<pollfd>& fds) override {
    if (fd_ >= 0 && !receives_.empty()) fds.push_back({fd_, POLLIN, 0});
  }
  void Service() override;

  // Valid only for a proto embedded in a UdpIface, because the cast relies on proto being its
  // first member. Null gives null, which the callers turn into EFI_INVALID_PARAMETER.
  static UdpChild* From(EFI_UDP4_PROTOCOL* p) { return p ? reinterpret_cast<UdpIface*>(p)->self : nullptr; }

  EFI_STATUS GetModeData(EFI_UDP4_CONFIG_DATA* cfg, EFI_IP4_MODE_DATA* ip);
  EFI_STATUS Configure(EFI_UDP4_CONFIG_DATA* cfg);
  EFI_STATUS Routes(BOOLEAN del, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask, EFI_IPv4_ADDRESS* gw);
  EFI_STATUS Transmit(EFI_UDP4_COMPLETION_TOKEN* token);
  EFI_STATUS Receive(EFI_UDP4_COMPLETION_TOKEN* token);
  EFI_STATUS Cancel(EFI_UDP4_COMPLETION_TOKEN* token);
  void Recycle(Delivered* d);

 private:
  void AbortAll();
  UdpIface iface_;
  int fd_ = -1;
  bool configured_ = false;
  EFI_UDP4_CONFIG_DATA cfg_{};
  std::deque<EFI_UDP4_COMPLETION_TOKEN*> receives_;
  // Entries are kept until the child is destroyed, even after recycling, because each recycle
  // event holds a raw pointer to its entry.
  std::vector<std::unique_ptr<Delivered>> delivered_;
  std::vector<EFI_EVENT> recycleEvents_;
};

EFI_STATUS EFIAPI UdpGetModeData(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* cfg, EFI_IP4_MODE_DATA* ip,
                                 EFI_MANAGED_NETWORK_CONFIG_DATA*, EFI_SIMPLE_NETWORK_MODE*) {
  UdpChild* c = UdpChild::From(This);
  return c ? c->GetModeData(cfg, ip) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI UdpConfigure(EFI_UDP4_PROTOCOL* This, EFI_UDP4_CONFIG_DATA* cfg) {
  UdpChild* c = UdpChild::From(This);
  return c ? c->Configure(cfg) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI UdpGroups(EFI_UDP4_PROTOCOL*, BOOLEAN, EFI_IPv4_ADDRESS*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI UdpRoutes(EFI_UDP4_PROTOCOL* This, BOOLEAN del, EFI_IPv4_ADDRESS* s, EFI_IPv4_ADDRESS* m,
                            EFI_IPv4_ADDRESS* g) {
  UdpChild* c = UdpChild::From(This);
  return c ? c->Routes(del, s, m, g) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI UdpTransmit(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* t) {
  UdpChild* c = UdpChild::From(This);
  return c ? c->Transmit(t) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI UdpReceive(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* t) {
  UdpChild* c = UdpChild::From(This);
  return c ? c->Receive(t) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI UdpCancel(EFI_UDP4_PROTOCOL* This, EFI_UDP4_COMPLETION_TOKEN* t) {
  UdpChild* c = UdpChild::From(This);
  return c ? c->Cancel(t) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI UdpPoll(EFI_UDP4_PROTOCOL* This) {
  UdpChild* c = UdpChild::From(This);
  if (!c) return EFI_INVALID_PARAMETER;
  Machine::Current().events().WaitForIo();
  return EFI_SUCCESS;
}

UdpChild::UdpChild(Network& n) : Child(n) {
  iface_.proto = {UdpGetModeData, UdpConfigure, UdpGroups, UdpRoutes, UdpTransmit, UdpReceive, UdpCancel, UdpPoll};
  iface_.self = this;
}

// The recycle events are closed in the body, before the members are destroyed, so no later signal
// can reach a Delivered that is gone.
UdpChild::~UdpChild() {
  AbortAll();
  for (EFI_EVENT e : recycleEvents_) machine_.events().Close(e);
  if (fd_ >= 0) close(fd_);
}

// Each token leaves the queue before it is completed, so code that runs from the completion finds
// a queue without it. A receive queued meanwhile would be aborted too, as the loop runs until the
// queue is empty.
void UdpChild::AbortAll() {
  while (!receives_.empty()) {
    EFI_UDP4_COMPLETION_TOKEN* t = receives_.front();
    receives_.pop_front();
    Complete(t->Event, &t->Status, EFI_ABORTED);
  }
}

EFI_STATUS UdpChild::GetModeData(EFI_UDP4_CONFIG_DATA* cfg, EFI_IP4_MODE_DATA* ip) {
  if (cfg) *cfg = cfg_;
  if (ip) {
    std::memset(ip, 0, sizeof *ip);
    ip->IsStarted = configured_;
    ip->IsConfigured = configured_;
    ip->MaxPacketSize = 1472;
  }
  return configured_ ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS UdpChild::Configure(EFI_UDP4_CONFIG_DATA* cfg) {
  // A null configuration resets the child: pending receives are aborted and the socket is closed.
  // Datagrams already delivered stay readable, as delivered_ is left alone, and the child can be
  // configured again.
  if (!cfg) {
    AbortAll();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    configured_ = false;
    return EFI_SUCCESS;
  }
  if (configured_) return EFI_ALREADY_STARTED;
  if (!cfg->UseDefaultAddress) {
    if (!net_.SetAddress(cfg->StationAddress.Addr, cfg->SubnetMask.Addr)) return EFI_INVALID_PARAMETER;
  }
  fd_ = net_.OpenSocket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return EFI_DEVICE_ERROR;
  int one = 1;
  // Options are set before bind because SO_REUSEADDR has to be in place when the port is claimed.
  if (cfg->AllowDuplicatePort) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (cfg->AcceptBroadcast) setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  int ttl = cfg->TimeToLive;
  setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!cfg->UseDefaultAddress) std::memcpy(&local.sin_addr, cfg->StationAddress.Addr, 4);
  local.sin_port = htons(cfg->StationPort);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    // errno is read before close, which may overwrite it. Setting fd_ back to -1 keeps Service and
    // CollectWaits off a closed descriptor, and configured_ is still false, so Configure can be
    // tried again.
    EFI_STATUS s = SocketStatus(errno);
    close(fd_);
    fd_ = -1;
    return s;
  }
  socklen_t len = sizeof local;
  // With StationPort 0 the kernel picks a port at bind. Reading it back puts the real one in cfg_,
  // which GetModeData and the delivered session data use: asking for 0 and getting 40000 reports
  // 40000.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
  cfg_ = *cfg;
  cfg_.StationPort = ntohs(local.sin_port);
  const uint8_t* r = cfg->RemoteAddress.Addr;
  if (r[0] | r[1] | r[2] | r[3]) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    std::memcpy(&remote.sin_addr, r, 4);
    remote.sin_port = htons(cfg->RemotePort);
    connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
  }
  configured_ = true;
  return EFI_SUCCESS;
}

EFI_STATUS UdpChild::Routes(BOOLEAN del, EFI_IPv4_ADDRESS* subnet, EFI_IPv4_ADDRESS* mask, EFI_IPv4_ADDRESS* gw) {
  if (!configured_) return EFI_NOT_STARTED;
  // Deleting is answered with EFI_UNSUPPORTED whatever the pointers are; a null pointer gives
  // EFI_INVALID_PARAMETER only when adding.
  if (!subnet || !mask || !gw || del) return del ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  return net_.AddRoute(subnet->Addr, mask->Addr, gw->Addr);
}

// Sends at once and completes the token before returning, so a transmit is never queued and Cancel
// cannot find it. Once the parameters pass, the function returns EFI_SUCCESS and a failed send
// shows up only in token->Status.
EFI_STATUS UdpChild::Transmit(EFI_UDP4_COMPLETION_TOKEN* token) {
  if (!token || !token->Event || !token->Packet.TxData) return EFI_INVALID_PARAMETER;
  if (!configured_) return EFI_NOT_STARTED;
  EFI_UDP4_TRANSMIT_DATA* tx = token->Packet.TxData;
  if (tx->FragmentCount == 0) return EFI_INVALID_PARAMETER;
  // The fragments are joined because one send call makes one datagram. Their lengths must add up
  // to DataLength: 8 and 20 need 28, and with 30 nothing is sent.
  std::vector<uint8_t> data;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    auto* b = static_cast<uint8_t*>(tx->FragmentTable[i].FragmentBuffer);
    data.insert(data.end(), b, b + tx->FragmentTable[i].FragmentLength);
  }
  if (data.size() != tx->DataLength) return EFI_INVALID_PARAMETER;
  ssize_t n;
  // A destination in the session data overrides the connected peer for this datagram. Without one,
  // send needs a connected socket; otherwise it fails and the error ends up in the token.
  if (tx->UdpSessionData && (tx->UdpSessionData->DestinationAddress.Addr[0] || tx->UdpSessionData->DestinationPort)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr, tx->UdpSessionData->DestinationAddress.Addr, 4);
    to.sin_port = htons(tx->UdpSessionData->DestinationPort);
    n = sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    n = send(fd_, data.data(), data.size(), 0);
  }
  Complete(token->Event, &token->Status, n < 0 ? SocketStatus(errno) : EFI_SUCCESS);
  return EFI_SUCCESS;
}

// The same token or the same event may be pending only once. A datagram already waiting in the
// socket completes the token inside this call, so Status is set to EFI_NOT_READY before Service
// runs and not after.
EFI_STATUS UdpChild::Receive(EFI_UDP4_COMPLETION_TOKEN* token) {
  if (!token || !token->Event) return EFI_INVALID_PARAMETER;
  if (!configured_) return EFI_NOT_STARTED;
  for (auto* t : receives_)
    if (t == token || t->Event == token->Event) return EFI_ACCESS_DENIED;
  token->Status = EFI_NOT_READY;
  receives_.push_back(token);
  Service();
  return EFI_SUCCESS;
}

EFI_STATUS UdpChild::Cancel(EFI_UDP4_COMPLETION_TOKEN* token) {
  if (!configured_) return EFI_NOT_STARTED;
  if (!token) {
    AbortAll();
    return EFI_SUCCESS;
  }
  for (auto it = receives_.begin(); it != receives_.end(); ++it)
    if (*it == token) {
      receives_.erase(it);
      Complete(token->Event, &token->Status, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

VOID EFIAPI Recycled(EFI_EVENT event, VOID* context);

// Pairs waiting datagrams with pending tokens, oldest token first, until one side runs out. With
// two tokens and three datagrams, two tokens complete and the third datagram stays in the socket
// for a later Receive.
void UdpChild::Service() {
  while (fd_ >= 0 && !receives_.empty()) {
    // An IPv4 UDP payload is at most 65507 bytes, so this buffer never cuts a datagram short.
    uint8_t buf[65536];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Nothing to read: the token has not been taken off the queue yet, so it stays pending for the
    // next call.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    EFI_UDP4_COMPLETION_TOKEN* t = receives_.front();
    receives_.pop_front();
    if (n < 0) {
      // An ICMP error the kernel reported for the connected peer.
      Complete(t->Event, &t->Status, errno == ECONNREFUSED ? EFI_PORT_UNREACHABLE : SocketStatus(errno));
      continue;
    }
    auto d = std::make_unique<Delivered>();
    d->bytes.assign(buf, buf + n);
    std::memset(&d->rx, 0, sizeof d->rx);
    EFI_EVENT recycle = nullptr;
    // The event's context is the raw address of the Delivered. Moving the unique_ptr into
    // delivered_ later leaves the object where it is, so this address, RxData and FragmentBuffer
    // all stay valid.
    machine_.events().Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Recycled, d.get(), nullptr, &recycle);
    d->rx.RecycleSignal = recycle;
    std::memcpy(d->rx.UdpSession.SourceAddress.Addr, &from.sin_addr, 4);
    d->rx.UdpSession.SourcePort = ntohs(from.sin_port);
    std::memcpy(d->rx.UdpSession.DestinationAddress.Addr, cfg_.StationAddress.Addr, 4);
    d->rx.UdpSession.DestinationPort = cfg_.StationPort;
    d->rx.DataLength = uint32_t(n);
    d->rx.FragmentCount = 1;
    d->rx.FragmentTable[0].FragmentLength = uint32_t(n);
    d->rx.FragmentTable[0].FragmentBuffer = d->bytes.data();
    t->Packet.RxData = &d->rx;
    recycleEvents_.push_back(recycle);
    delivered_.push_back(std::move(d));
    Complete(t->Event, &t->Status, EFI_SUCCESS);
  }
}

// The caller is done with a datagram: the event goes when the child does
// (closing it inside its own notification is not allowed).
VOID EFIAPI Recycled(EFI_EVENT, VOID* context) {
  auto* d = static_cast<Delivered*>(context);
  // clear alone would keep the memory allocated, so shrink_to_fit asks for it back while the entry
  // itself stays in delivered_.
  d->bytes.clear();
  d->bytes.shrink_to_fit();
  d->rx.FragmentTable[0].FragmentBuffer = nullptr;
}

}  // namespace

std::unique_ptr<Child> MakeUdpChild(Network& network) { return std::make_unique<UdpChild>(network); }

}  // namespace emu::net
