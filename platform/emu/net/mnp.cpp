// Managed network children: Ethernet frames of the NIC over a raw packet
// socket, filtered by the child's configuration (protocol type, unicast,
// broadcast, multicast, promiscuous).
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/emu/net/children.h"
#include "uefi/protocols/managed_network.h"

namespace emu::net {

namespace {

class MnpChild;

struct MnpIface {
  EFI_MANAGED_NETWORK_PROTOCOL proto;  // first: This points here
  MnpChild* self;
};

// One received frame as lent to the client. The pointers in rx lead into bytes, so bytes must not
// be resized while the client holds rx. Each Frame has its own heap block, which keeps &rx fixed
// as the list of frames grows.
struct Frame {
  EFI_MANAGED_NETWORK_RECEIVE_DATA rx;
  std::vector<uint8_t> bytes;
};

// Runs when the client signals the frame's recycle event. It gives back the packet's memory, after
// which the pointers in rx are dead; the record and the event itself stay until the child is
// destroyed.
VOID EFIAPI FrameRecycled(EFI_EVENT, VOID* context) {
  auto* f = static_cast<Frame*>(context);
  f->bytes.clear();
  f->bytes.shrink_to_fit();
}

class MnpChild : public Child {
 public:
  explicit MnpChild(Network& n) : Child(n) {
    iface_.proto = {GetModeDataFn, ConfigureFn, McastIpToMacFn, GroupsFn, TransmitFn, ReceiveFn, CancelFn, PollFn};
    iface_.self = this;
  }
  ~MnpChild() override {
    // When the whole network goes down, queued tokens are dropped without a signal, since the
    // client's events may no longer be usable.
    if (!net_.closing()) Abort();
    // The recycle events hold raw Frame pointers, so they are closed here, before the members and
    // with them the frames are destroyed.
    for (EFI_EVENT e : recycle_) machine_.events().Close(e);
    if (fd_ >= 0) close(fd_);
  }
  const EFI_GUID& Guid() const override { return kEfiManagedNetworkProtocolGuid; }
  void* Interface() override { return &iface_.proto; }
  void CollectWaits(std::vector<pollfd>& fds) override {
    // The socket is waited on just while a receive is queued. Otherwise frames nobody asked for
    // would keep waking the idle wait.
    if (fd_ >= 0 && !receives_.empty()) fds.push_back({fd_, POLLIN, 0});
  }
  void Service() override;

 private:
  static MnpChild* From(EFI_MANAGED_NETWORK_PROTOCOL* p) { return p ? reinterpret_cast<MnpIface*>(p)->self : nullptr; }
  void Abort() {
    while (!receives_.empty()) {
      auto* t = receives_.front();
      // The token leaves the queue before it is completed, because its notify function may call
      // back into this child or reuse the token.
      receives_.pop_front();
      Complete(t->Event, &t->Status, EFI_ABORTED);
    }
  }
  // The type filter comes first and holds in promiscuous mode too; zero lets each type pass.
  // Broadcast must be tested before multicast, since FF:FF:FF:FF:FF:FF also has the group bit (the
  // low bit of the first byte) set. What remains is unicast and has to match the NIC's own MAC.
  bool Wanted(const uint8_t* dest, uint16_t type) const {
    if (cfg_.ProtocolTypeFilter && type != cfg_.ProtocolTypeFilter) return false;
    if (cfg_.EnablePromiscuousReceive) return true;
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(dest, kBroadcast, 6) == 0) return cfg_.EnableBroadcastReceive;
    if (dest[0] & 1) return cfg_.EnableMulticastReceive;
    return cfg_.EnableUnicastReceive && std::memcmp(dest, net_.Mac(), 6) == 0;
  }

  static EFI_STATUS EFIAPI GetModeDataFn(EFI_MANAGED_NETWORK_PROTOCOL* This, EFI_MANAGED_NETWORK_CONFIG_DATA* cfg,
                                         EFI_SIMPLE_NETWORK_MODE* snp) {
    MnpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    // The outputs are filled before the state is looked at, so a caller that gets EFI_NOT_STARTED
    // still has the MAC and the media state.
    if (cfg) *cfg = c->cfg_;
    if (snp) {
      std::memset(snp, 0, sizeof *snp);
      snp->State = EfiSimpleNetworkInitialized;
      snp->HwAddressSize = 6;
      snp->MediaHeaderSize = 14;
      snp->MaxPacketSize = 1500;
      std::memcpy(snp->CurrentAddress.Addr, c->net_.Mac(), 6);
      std::memcpy(snp->PermanentAddress.Addr, c->net_.Mac(), 6);
      std::memset(snp->BroadcastAddress.Addr, 0xFF, 6);
      snp->IfType = 1;
      snp->MediaPresentSupported = snp->MediaPresent = TRUE;
    }
    return c->configured_ ? EFI_SUCCESS : EFI_NOT_STARTED;
  }
  static EFI_STATUS EFIAPI ConfigureFn(EFI_MANAGED_NETWORK_PROTOCOL* This, EFI_MANAGED_NETWORK_CONFIG_DATA* cfg) {
    MnpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    // Each call starts by tearing down the old setup, so pending receives are aborted even when
    // the new configuration equals the old. If a later step fails, the child is left unconfigured.
    c->Abort();
    if (c->fd_ >= 0) close(c->fd_);
    c->fd_ = -1;
    c->configured_ = false;
    if (!cfg) return EFI_SUCCESS;
    // SOCK_RAW delivers frames with their Ethernet header, which Service parses, and takes them
    // with one, as TransmitFn builds it.
    c->fd_ = c->net_.OpenSocket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (c->fd_ < 0) return EFI_DEVICE_ERROR;
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ALL);
    // Without the interface index the socket would see the frames of every interface in the
    // namespace.
    ll.sll_ifindex = c->net_.IfIndex();
    if (bind(c->fd_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) return EFI_DEVICE_ERROR;
    // The interface itself drops frames for other stations and for groups it has not joined, so it
    // is told to let them through; Wanted then does the selecting. The kernel ends the membership
    // when the socket is closed.
    if (cfg->EnablePromiscuousReceive || cfg->EnableMulticastReceive) {
      packet_mreq mr{};
      mr.mr_ifindex = c->net_.IfIndex();
      mr.mr_type = cfg->EnablePromiscuousReceive ? PACKET_MR_PROMISC : PACKET_MR_ALLMULTI;
      setsockopt(c->fd_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
    }
    c->cfg_ = *cfg;
    c->configured_ = true;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI McastIpToMacFn(EFI_MANAGED_NETWORK_PROTOCOL* This, BOOLEAN ipv6, EFI_IP_ADDRESS* ip,
                                          EFI_MAC_ADDRESS* mac) {
    if (!From(This) || !ip || !mac) return EFI_INVALID_PARAMETER;
    if (ipv6) return EFI_UNSUPPORTED;
    const uint8_t* a = ip->v4.Addr;
    if ((a[0] & 0xF0) != 0xE0) return EFI_INVALID_PARAMETER;
    std::memset(mac, 0, sizeof *mac);
    const uint8_t m[6] = {0x01, 0x00, 0x5E, uint8_t(a[1] & 0x7F), a[2], a[3]};
    std::memcpy(mac->Addr, m, 6);
    return EFI_SUCCESS;
  }
  // No group list is kept: EnableMulticastReceive admits all multicast frames, whichever groups
  // the client names here.
  static EFI_STATUS EFIAPI GroupsFn(EFI_MANAGED_NETWORK_PROTOCOL* This, BOOLEAN, EFI_MAC_ADDRESS*) {
    MnpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    return c->configured_ ? EFI_SUCCESS : EFI_NOT_STARTED;
  }
  // Sends in the call itself: the token is completed and its event signalled before the function
  // returns, so nothing stays queued for CancelFn to find.
  static EFI_STATUS EFIAPI TransmitFn(EFI_MANAGED_NETWORK_PROTOCOL* This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* t) {
    MnpChild* c = From(This);
    if (!c || !t || !t->Event || !t->Packet.TxData) return EFI_INVALID_PARAMETER;
    if (!c->configured_) return EFI_NOT_STARTED;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA* tx = t->Packet.TxData;
    if (!tx->FragmentCount) return EFI_INVALID_PARAMETER;
    std::vector<uint8_t> frame;
    // With HeaderLength 0 the header is built from the token's addresses and type, the NIC's MAC
    // standing in for a missing source. Otherwise the fragments already begin with the header.
    if (tx->HeaderLength == 0) {
      if (!tx->DestinationAddress) return EFI_INVALID_PARAMETER;
      frame.insert(frame.end(), tx->DestinationAddress->Addr, tx->DestinationAddress->Addr + 6);
      const uint8_t* src = tx->SourceAddress ? tx->SourceAddress->Addr : c->net_.Mac();
      frame.insert(frame.end(), src, src + 6);
      // High byte first, as on the wire: 0x0800 becomes 08 00.
      frame.push_back(uint8_t(tx->ProtocolType >> 8));
      frame.push_back(uint8_t(tx->ProtocolType));
    }
    size_t data = 0;
    for (UINT16 i = 0; i < tx->FragmentCount; ++i) {
      auto* b = static_cast<uint8_t*>(tx->FragmentTable[i].FragmentBuffer);
      frame.insert(frame.end(), b, b + tx->FragmentTable[i].FragmentLength);
      data += tx->FragmentTable[i].FragmentLength;
    }
    // The fragments must add up to what the token declares: a caller's header of 14 and data of
    // 100 need 114 bytes. A built header is not part of that sum. 1514 is the 14-byte header plus
    // the 1500-byte packet limit.
    if (data != size_t(tx->HeaderLength) + tx->DataLength || frame.size() > 1514) return EFI_INVALID_PARAMETER;
    while (frame.size() < 60) frame.push_back(0);  // the Ethernet minimum
    ssize_t n = send(c->fd_, frame.data(), frame.size(), 0);
    // A failed send shows up in the token's status; the call itself still returns success.
    c->Complete(t->Event, &t->Status, n < 0 ? SocketStatus(errno) : EFI_SUCCESS);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ReceiveFn(EFI_MANAGED_NETWORK_PROTOCOL* This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* t) {
    MnpChild* c = From(This);
    if (!c || !t || !t->Event) return EFI_INVALID_PARAMETER;
    if (!c->configured_) return EFI_NOT_STARTED;
    // One token or event can't stand for two receives at once, as the client could not tell which
    // had completed.
    for (auto* q : c->receives_)
      if (q == t || q->Event == t->Event) return EFI_ACCESS_DENIED;
    t->Status = EFI_NOT_READY;
    c->receives_.push_back(t);
    // A frame may already be waiting in the socket, so the token can complete before this call
    // returns.
    c->Service();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI CancelFn(EFI_MANAGED_NETWORK_PROTOCOL* This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* t) {
    MnpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    if (!c->configured_) return EFI_NOT_STARTED;
    if (!t) {
      c->Abort();
      return EFI_SUCCESS;
    }
    for (auto it = c->receives_.begin(); it != c->receives_.end(); ++it)
      if (*it == t) {
        // Erasing invalidates the iterator and the signal may change the queue, so the loop must
        // not go on after this.
        c->receives_.erase(it);
        c->Complete(t->Event, &t->Status, EFI_ABORTED);
        return EFI_SUCCESS;
      }
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI PollFn(EFI_MANAGED_NETWORK_PROTOCOL* This) {
    MnpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    if (!c->configured_) return EFI_NOT_STARTED;
    c->machine_.events().WaitForIo();
    return EFI_SUCCESS;
  }

  MnpIface iface_;
  int fd_ = -1;
  bool configured_ = false;
  EFI_MANAGED_NETWORK_CONFIG_DATA cfg_{};
  // Tokens belong to the client and must stay valid until they are completed. They are served in
  // the order they came.
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN*> receives_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::vector<EFI_EVENT> recycle_;
};

// Pairs frames with queued tokens until either runs out. The socket is non-blocking, so an empty
// one ends the loop through a negative result. Frames that are not wanted are read and dropped
// without using up a token.
void MnpChild::Service() {
  while (fd_ >= 0 && !receives_.empty()) {
    uint8_t buf[2048];
    sockaddr_ll from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    // A packet socket for all protocols also sees what the host itself sends, and the client must
    // not receive that as incoming. Under 14 bytes there is no whole header to read the type from.
    if (from.sll_pkttype == PACKET_OUTGOING || n < 14) continue;
    uint16_t type = uint16_t(buf[12] << 8 | buf[13]);
    if (!Wanted(buf, type)) continue;
    auto f = std::make_unique<Frame>();
    f->bytes.assign(buf, buf + n);
    std::memset(&f->rx, 0, sizeof f->rx);
    EFI_EVENT recycle = nullptr;
    machine_.events().Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, FrameRecycled, f.get(), nullptr, &recycle);
    // The pointers below must lead into the frame's own copy: buf is gone when this pass ends,
    // while rx stays with the client.
    uint8_t* b = f->bytes.data();
    f->rx.RecycleEvent = recycle;
    f->rx.PacketLength = uint32_t(n);
    f->rx.HeaderLength = 14;
    f->rx.AddressLength = 6;
    f->rx.DataLength = uint32_t(n - 14);
    f->rx.BroadcastFlag = std::memcmp(b, "\xFF\xFF\xFF\xFF\xFF\xFF", 6) == 0;
    f->rx.MulticastFlag = !f->rx.BroadcastFlag && (b[0] & 1);
    // Marks unicast for another station, which Wanted lets through in promiscuous mode alone.
    f->rx.PromiscuousFlag = !f->rx.BroadcastFlag && !f->rx.MulticastFlag && std::memcmp(b, net_.Mac(), 6) != 0;
    f->rx.ProtocolType = type;
    f->rx.DestinationAddress = b;
    f->rx.SourceAddress = b + 6;
    f->rx.MediaHeader = b;
    f->rx.PacketData = b + 14;
    auto* t = receives_.front();
    receives_.pop_front();
    t->Packet.RxData = &f->rx;
    recycle_.push_back(recycle);
    frames_.push_back(std::move(f));
    // Completion comes last: the notify function may recycle this frame or queue another receive
    // and so re-enter Service, and by then the queue and the frame list must be consistent.
    Complete(t->Event, &t->Status, EFI_SUCCESS);
  }
}

}  // namespace

std::unique_ptr<Child> MakeMnpChild(Network& network) { return std::make_unique<MnpChild>(network); }

}  // namespace emu::net
