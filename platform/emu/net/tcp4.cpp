// TCP4 children over stream sockets of the NIC's namespace. Connect,
// Transmit, Receive and Close complete from the socket's readiness; the
// connection timeout of the configuration runs on the emulated clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/emu/net/children.h"
#include "uefi/protocols/tcp4.h"

namespace emu::net {

namespace {

class TcpChild;

// The protocol pointer given to callers is also the address of this structure, which lets From
// cast it back and find the child. Moving proto from the front would break that cast.
struct TcpIface {
  EFI_TCP4_PROTOCOL proto;  // first: This points here
  TcpChild* self;
};

constexpr uint32_t kDefaultConnectionTimeout = 75;  // seconds, when the caller gives none

// One TCP connection at a time, driven by tokens that belong to the caller and are held here by
// pointer until Finish reports their status. Requests check the state, queue the token and return.
// Service completes tokens when the socket is ready, and Fire ends a connect or close whose time
// has run out. Between connections the child keeps its configuration but no socket.
class TcpChild : public Child {
 public:
  explicit TcpChild(Network& n);
  ~TcpChild() override;
  const EFI_GUID& Guid() const override { return kEfiTcp4ProtocolGuid; }
  void* Interface() override { return &iface_.proto; }
  static TcpChild* From(EFI_TCP4_PROTOCOL* p) { return p ? reinterpret_cast<TcpIface*>(p)->self : nullptr; }

  // Asks for just the readiness that pending tokens need. An idle child adds nothing, so unread
  // data on its socket does not keep waking the wait loop.
  void CollectWaits(std::vector<pollfd>& fds) override {
    if (fd_ < 0) return;
    short ev = 0;
    // A non-blocking connect reports its end as writability, the same event that signals room for
    // more transmit data.
    if (connect_ || !transmits_.empty()) ev |= POLLOUT;
    if (!receives_.empty() || close_) ev |= POLLIN;
    if (connect_) ev |= POLLIN;
    if (ev) fds.push_back({fd_, ev, 0});
  }
  void Service() override;
  // Connect and close share deadline_, so its value counts only while one of them is pending; a
  // leftover value is ignored.
  uint64_t NextDue() const override { return (connect_ || close_) ? deadline_ : kNever; }
  void Fire(uint64_t) override;

  EFI_STATUS GetModeData(EFI_TCP4_CONNECTION_STATE* state, EFI_TCP4_CONFIG_DATA* cfg, EFI_IP4_MODE_DATA* ip);
  EFI_STATUS Configure(EFI_TCP4_CONFIG_DATA* cfg);
  EFI_STATUS Routes(BOOLEAN del, EFI_IPv4_ADDRESS* s, EFI_IPv4_ADDRESS* m, EFI_IPv4_ADDRESS* g);
  EFI_STATUS Connect(EFI_TCP4_CONNECTION_TOKEN* token);
  EFI_STATUS Transmit(EFI_TCP4_IO_TOKEN* token);
  EFI_STATUS Receive(EFI_TCP4_IO_TOKEN* token);
  EFI_STATUS Close(EFI_TCP4_CLOSE_TOKEN* token);
  EFI_STATUS Cancel(EFI_TCP4_COMPLETION_TOKEN* token);

 private:
  // Callers take the token out of its slot or queue first, so whatever the completion sets off
  // already finds that place free.
  void Finish(EFI_TCP4_COMPLETION_TOKEN* t, EFI_STATUS s) { Complete(t->Event, &t->Status, s); }
  void AbortAll(EFI_STATUS status);
  void Drop();

  TcpIface iface_;
  int fd_ = -1;
  bool configured_ = false;
  EFI_TCP4_CONFIG_DATA cfg_{};
  EFI_TCP4_OPTION option_{};
  EFI_TCP4_CONNECTION_STATE state_ = Tcp4StateClosed;
  EFI_TCP4_CONNECTION_TOKEN* connect_ = nullptr;
  EFI_TCP4_CLOSE_TOKEN* close_ = nullptr;
  // Tokens are served strictly from the front, which keeps the byte order of the stream across
  // several requests.
  std::deque<EFI_TCP4_IO_TOKEN*> transmits_, receives_;
  size_t sent_ = 0;  // bytes of the first transmit already written
  uint64_t deadline_ = kNever;
};

// Expects a parameter named This in the calling function and supplies the return statement, so it
// must be the last statement there.
#define TCP_CALL(expr)                  \
  TcpChild* c = TcpChild::From(This);   \
  if (!c) return EFI_INVALID_PARAMETER; \
  return c->expr

EFI_STATUS EFIAPI TcpGetModeData(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_STATE* st, EFI_TCP4_CONFIG_DATA* cfg,
                                 EFI_IP4_MODE_DATA* ip, EFI_MANAGED_NETWORK_CONFIG_DATA*, EFI_SIMPLE_NETWORK_MODE*) {
  TCP_CALL(GetModeData(st, cfg, ip));
}
EFI_STATUS EFIAPI TcpConfigure(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONFIG_DATA* cfg) { TCP_CALL(Configure(cfg)); }
EFI_STATUS EFIAPI TcpRoutes(EFI_TCP4_PROTOCOL* This, BOOLEAN d, EFI_IPv4_ADDRESS* s, EFI_IPv4_ADDRESS* m,
                            EFI_IPv4_ADDRESS* g) {
  TCP_CALL(Routes(d, s, m, g));
}
EFI_STATUS EFIAPI TcpConnect(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CONNECTION_TOKEN* t) { TCP_CALL(Connect(t)); }
// Configure refuses passive access points, so there is never a listening child to accept from.
EFI_STATUS EFIAPI TcpAccept(EFI_TCP4_PROTOCOL*, EFI_TCP4_LISTEN_TOKEN*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI TcpTransmit(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* t) { TCP_CALL(Transmit(t)); }
EFI_STATUS EFIAPI TcpReceive(EFI_TCP4_PROTOCOL* This, EFI_TCP4_IO_TOKEN* t) { TCP_CALL(Receive(t)); }
EFI_STATUS EFIAPI TcpClose(EFI_TCP4_PROTOCOL* This, EFI_TCP4_CLOSE_TOKEN* t) { TCP_CALL(Close(t)); }
EFI_STATUS EFIAPI TcpCancel(EFI_TCP4_PROTOCOL* This, EFI_TCP4_COMPLETION_TOKEN* t) { TCP_CALL(Cancel(t)); }
// This is merely checked; the wait covers the machine's I/O as a whole, not this child alone.
EFI_STATUS EFIAPI TcpPoll(EFI_TCP4_PROTOCOL* This) {
  if (!TcpChild::From(This)) return EFI_INVALID_PARAMETER;
  Machine::Current().events().WaitForIo();
  return EFI_SUCCESS;
}

TcpChild::TcpChild(Network& n) : Child(n) {
  iface_.proto = {TcpGetModeData, TcpConfigure, TcpRoutes, TcpConnect, TcpAccept,
                  TcpTransmit,    TcpReceive,   TcpClose,  TcpCancel,  TcpPoll};
  iface_.self = this;
}

// Pending tokens are completed before the socket goes, so no caller is left waiting on a child
// that no longer exists.
TcpChild::~TcpChild() {
  AbortAll(EFI_ABORTED);
  Drop();
}

void TcpChild::Drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Completes each pending token with the given status but leaves the socket, the state and the
// configuration to the caller.
void TcpChild::AbortAll(EFI_STATUS status) {
  if (connect_) Finish(&std::exchange(connect_, nullptr)->CompletionToken, status);
  if (close_) Finish(&std::exchange(close_, nullptr)->CompletionToken, status);
  for (auto* q : {&transmits_, &receives_})
    while (!q->empty()) {
      EFI_TCP4_IO_TOKEN* t = q->front();
      q->pop_front();
      Finish(&t->CompletionToken, status);
    }
  // The count belonged to the first transmit, which is gone; keeping it would skip the start of
  // the next one.
  sent_ = 0;
}

// The outputs that were asked for are filled even on an unconfigured child, and the return value
// then says EFI_NOT_STARTED. Of the IP mode data just the two flags are set, the rest is zero.
EFI_STATUS TcpChild::GetModeData(EFI_TCP4_CONNECTION_STATE* state, EFI_TCP4_CONFIG_DATA* cfg, EFI_IP4_MODE_DATA* ip) {
  if (state) *state = state_;
  if (cfg) *cfg = cfg_;
  if (ip) {
    std::memset(ip, 0, sizeof *ip);
    ip->IsStarted = ip->IsConfigured = configured_;
  }
  return configured_ ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS TcpChild::Configure(EFI_TCP4_CONFIG_DATA* cfg) {
  // A null configuration is the reset: it aborts the tokens, drops the connection and allows a new
  // Configure, which is refused while the child is configured.
  if (!cfg) {
    AbortAll(EFI_ABORTED);
    if (fd_ >= 0) {
      // Reset: the peer sees an abort.
      linger l{1, 0};
      // Linger switched on with a time of zero makes the close in Drop send a reset instead of an
      // orderly FIN, so it must be set before Drop.
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    Drop();
    configured_ = false;
    state_ = Tcp4StateClosed;
    return EFI_SUCCESS;
  }
  if (configured_) return EFI_ACCESS_DENIED;
  if (!cfg->AccessPoint.ActiveFlag) return EFI_UNSUPPORTED;
  // The station address is applied to the NIC here; if that fails the child stays unconfigured.
  if (!cfg->AccessPoint.UseDefaultAddress &&
      !net_.SetAddress(cfg->AccessPoint.StationAddress.Addr, cfg->AccessPoint.SubnetMask.Addr))
    return EFI_INVALID_PARAMETER;
  cfg_ = *cfg;
  if (cfg->ControlOption) {
    option_ = *cfg->ControlOption;
    // cfg_ would otherwise keep pointing at the caller's option structure, which may be gone when
    // GetModeData hands the configuration out.
    cfg_.ControlOption = &option_;
  } else {
    option_ = {};
    option_.ConnectionTimeout = kDefaultConnectionTimeout;
  }
  configured_ = true;
  return EFI_SUCCESS;
}

// Routes can be added but not deleted, and they go to the network rather than to this child.
EFI_STATUS TcpChild::Routes(BOOLEAN del, EFI_IPv4_ADDRESS* s, EFI_IPv4_ADDRESS* m, EFI_IPv4_ADDRESS* g) {
  if (!configured_) return EFI_NOT_STARTED;
  if (del) return EFI_UNSUPPORTED;
  if (!s || !m || !g) return EFI_INVALID_PARAMETER;
  return net_.AddRoute(s->Addr, m->Addr, g->Addr);
}

EFI_STATUS TcpChild::Connect(EFI_TCP4_CONNECTION_TOKEN* token) {
  if (!token || !token->CompletionToken.Event) return EFI_INVALID_PARAMETER;
  if (!configured_) return EFI_NOT_STARTED;
  // A new connection needs the closed state, so a child whose peer has already finished must be
  // closed or reset first.
  if (state_ != Tcp4StateClosed || connect_) return EFI_ACCESS_DENIED;
  fd_ = net_.OpenSocket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return EFI_DEVICE_ERROR;
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  // With the default address the local address stays zero and the kernel chooses one. A station
  // port of 0 likewise gives an ephemeral port.
  if (!cfg_.AccessPoint.UseDefaultAddress) std::memcpy(&local.sin_addr, cfg_.AccessPoint.StationAddress.Addr, 4);
  local.sin_port = htons(cfg_.AccessPoint.StationPort);
  std::memcpy(&remote.sin_addr, cfg_.AccessPoint.RemoteAddress.Addr, 4);
  remote.sin_port = htons(cfg_.AccessPoint.RemotePort);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    EFI_STATUS s = SocketStatus(errno);
    Drop();
    return s;
  }
  // The status is set before connecting, because a connect that fails at once writes its final
  // status below and must not be overwritten.
  token->CompletionToken.Status = EFI_NOT_READY;
  connect_ = token;
  state_ = Tcp4StateSynSent;
  uint32_t timeout = option_.ConnectionTimeout ? option_.ConnectionTimeout : kDefaultConnectionTimeout;
  deadline_ = machine_.clock().Now() + uint64_t(timeout) * kUnitsPerSecond;
  if (connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) < 0 && errno != EINPROGRESS) {
    // errno is saved first, since the close inside Drop may change it.
    int e = errno;
    Drop();
    state_ = Tcp4StateClosed;
    // An immediate failure is reported through the token while the call itself returns
    // EFI_SUCCESS, so the caller has one place to look for the outcome.
    Finish(&std::exchange(connect_, nullptr)->CompletionToken, SocketStatus(e));
  }
  return EFI_SUCCESS;
}

EFI_STATUS TcpChild::Transmit(EFI_TCP4_IO_TOKEN* token) {
  if (!token || !token->CompletionToken.Event || !token->Packet.TxData) return EFI_INVALID_PARAMETER;
  if (state_ != Tcp4StateEstablished) return EFI_NOT_STARTED;
  token->CompletionToken.Status = EFI_NOT_READY;
  transmits_.push_back(token);
  // Data that fits in the socket buffer goes out right here, so the token may be complete before
  // this call returns.
  Service();
  return EFI_SUCCESS;
}

EFI_STATUS TcpChild::Receive(EFI_TCP4_IO_TOKEN* token) {
  if (!token || !token->CompletionToken.Event || !token->Packet.RxData) return EFI_INVALID_PARAMETER;
  if (state_ != Tcp4StateEstablished) return EFI_NOT_STARTED;
  token->CompletionToken.Status = EFI_NOT_READY;
  receives_.push_back(token);
  // Data that has already arrived completes the token at once; otherwise it stays queued until the
  // socket becomes readable.
  Service();
  return EFI_SUCCESS;
}

EFI_STATUS TcpChild::Close(EFI_TCP4_CLOSE_TOKEN* token) {
  if (!token || !token->CompletionToken.Event) return EFI_INVALID_PARAMETER;
  if (!configured_ || fd_ < 0) return EFI_NOT_STARTED;
  if (close_) return EFI_ACCESS_DENIED;
  token->CompletionToken.Status = EFI_NOT_READY;
  if (token->AbortOnClose) {
    // The reset path aborts the other tokens and drops the connection with a reset. cfg_ survives
    // it, so setting configured_ again lets the caller connect anew without another Configure.
    Configure(nullptr);
    configured_ = true;  // an aborted child stays configured, closed
    Finish(&token->CompletionToken, EFI_SUCCESS);
    return EFI_SUCCESS;
  }
  close_ = token;
  // Only the sending side is shut. The receiving side stays open so that Service can wait for the
  // peer's FIN.
  shutdown(fd_, SHUT_WR);
  state_ = Tcp4StateFinWait1;
  // A FinTimeout of 0 means 2 seconds here. When the time runs out, Fire completes the close.
  uint32_t fin = option_.FinTimeout ? option_.FinTimeout : 2;
  deadline_ = machine_.clock().Now() + uint64_t(fin) * kUnitsPerSecond;
  Service();
  return EFI_SUCCESS;
}

EFI_STATUS TcpChild::Cancel(EFI_TCP4_COMPLETION_TOKEN* token) {
  if (!configured_) return EFI_NOT_STARTED;
  // A null token cancels everything that is pending. Otherwise a token is recognised by the
  // address of its CompletionToken, not by its contents.
  if (!token) {
    AbortAll(EFI_ABORTED);
    return EFI_SUCCESS;
  }
  if (connect_ && &connect_->CompletionToken == token) {
    Finish(&std::exchange(connect_, nullptr)->CompletionToken, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  for (auto* q : {&transmits_, &receives_})
    for (auto it = q->begin(); it != q->end(); ++it)
      if (&(*it)->CompletionToken == token) {
        EFI_TCP4_IO_TOKEN* t = *it;
        // Erasing invalidates the iterators of the deque, so the function must return without
        // continuing the loop.
        q->erase(it);
        Finish(&t->CompletionToken, EFI_ABORTED);
        return EFI_SUCCESS;
      }
  return EFI_NOT_FOUND;
}

// Runs when the time from NextDue is reached. A connect ends with EFI_TIMEOUT, whereas a close
// still ends with EFI_SUCCESS, because the connection is gone either way.
void TcpChild::Fire(uint64_t) {
  deadline_ = kNever;
  if (connect_) {
    Drop();
    state_ = Tcp4StateClosed;
    Finish(&std::exchange(connect_, nullptr)->CompletionToken, EFI_TIMEOUT);
  } else if (close_) {
    // The peer never finished its side: the close ends with the reset.
    Drop();
    state_ = Tcp4StateClosed;
    Finish(&std::exchange(close_, nullptr)->CompletionToken, EFI_SUCCESS);
  }
}

// Works through connect, transmits, receives and close in that order, doing what is possible
// without blocking. It is called directly after a request as well as on readiness, so it must cope
// with a socket that has nothing to offer yet.
void TcpChild::Service() {
  if (fd_ < 0) return;
  if (connect_) {
    pollfd p{fd_, POLLOUT, 0};
    // A zero timeout only samples the socket. If the connect is still under way nothing else can
    // proceed, so the function returns.
    if (poll(&p, 1, 0) <= 0) return;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    deadline_ = kNever;
    if (err) {
      Drop();
      state_ = Tcp4StateClosed;
    } else {
      state_ = Tcp4StateEstablished;
    }
    Finish(&std::exchange(connect_, nullptr)->CompletionToken, SocketStatus(err));
    // A failed connect has closed the socket, and the loops below need an open one.
    if (fd_ < 0) return;
  }
  while (!transmits_.empty()) {
    EFI_TCP4_IO_TOKEN* t = transmits_.front();
    EFI_TCP4_TRANSMIT_DATA* tx = t->Packet.TxData;
    // The fragments are joined afresh on each pass and sent_ skips what has gone. With fragments
    // of 1000 and 500 bytes and 1200 accepted, the next pass sends the last 300.
    std::vector<uint8_t> data;
    for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
      auto* b = static_cast<uint8_t*>(tx->FragmentTable[i].FragmentBuffer);
      data.insert(data.end(), b, b + tx->FragmentTable[i].FragmentLength);
    }
    // MSG_NOSIGNAL turns a write to a broken connection into an error return; the default would be
    // a SIGPIPE that can end the process.
    ssize_t n = send(fd_, data.data() + sent_, data.size() - sent_, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      transmits_.pop_front();
      sent_ = 0;
      Finish(&t->CompletionToken, SocketStatus(errno));
      continue;
    }
    sent_ += size_t(n);
    // A short write means the socket buffer is full. The token stays at the front and CollectWaits
    // asks for writability.
    if (sent_ < data.size()) break;
    transmits_.pop_front();
    sent_ = 0;
    Finish(&t->CompletionToken, EFI_SUCCESS);
  }
  while (!receives_.empty()) {
    EFI_TCP4_IO_TOKEN* t = receives_.front();
    EFI_TCP4_RECEIVE_DATA* rx = t->Packet.RxData;
    if (rx->FragmentCount == 0) {
      receives_.pop_front();
      Finish(&t->CompletionToken, EFI_INVALID_PARAMETER);
      continue;
    }
    // Data goes into the first fragment alone, bounded by both sizes: a DataLength of 4096 with a
    // fragment of 1500 reads at most 1500 bytes.
    UINT32 room = std::min(rx->DataLength, rx->FragmentTable[0].FragmentLength);
    ssize_t n = recv(fd_, rx->FragmentTable[0].FragmentBuffer, room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    receives_.pop_front();
    // The end of the stream completes the token with EFI_CONNECTION_FIN. Tokens queued behind it
    // meet the same end in this loop, and later Receive calls are refused by their state check.
    if (n == 0) {
      state_ = Tcp4StateCloseWait;
      Finish(&t->CompletionToken, EFI_CONNECTION_FIN);
      continue;
    }
    if (n < 0) {
      Finish(&t->CompletionToken, SocketStatus(errno));
      continue;
    }
    // Both lengths are changed from the space offered to the bytes received, so a caller that
    // reuses the token must set them again.
    rx->DataLength = uint32_t(n);
    rx->FragmentTable[0].FragmentLength = uint32_t(n);
    Finish(&t->CompletionToken, EFI_SUCCESS);
  }
  if (close_) {
    uint8_t buf[4096];
    // Remaining data is read and discarded until the peer finishes. Closing with unread data would
    // make Linux send a reset instead of ending in order. If nothing more is there yet, the close
    // stays pending.
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      break;  // the peer's FIN (or its reset)
    }
    Drop();
    deadline_ = kNever;
    state_ = Tcp4StateClosed;
    Finish(&std::exchange(close_, nullptr)->CompletionToken, EFI_SUCCESS);
  }
}

}  // namespace

// The class is local to this file, so the rest of the emulator creates and uses TCP children
// through the Child interface.
std::unique_ptr<Child> MakeTcpChild(Network& network) { return std::make_unique<TcpChild>(network); }

}  // namespace emu::net
