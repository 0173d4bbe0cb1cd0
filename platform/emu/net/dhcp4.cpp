// DHCP4 children: a DHCP client (RFC 2131: discover, offer, request,
// acknowledgement) on a raw packet socket of the NIC, with its
// retransmissions on the emulated clock.
//
// Like a lenient platform driver, it takes an offer or acknowledgement
// whose options end early or lack their end option as long as the
// message type is there; the reply packet it hands back is exactly what
// came, for the caller to check.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/emu/net/children.h"
#include "uefi/protocols/dhcp4.h"

namespace emu::net {

namespace {

class DhcpChild;

struct DhcpIface {
  EFI_DHCP4_PROTOCOL proto;  // first: This points here
  // The protocol's functions are static and get just the interface pointer; this leads them back
  // to the object.
  DhcpChild* self;
};

// Values of DHCP option 53, the message type. 4 is left out because this client never sends a
// decline.
constexpr uint8_t kDiscover = 1, kOffer = 2, kRequest = 3, kAck = 5, kNak = 6;
// Seconds to wait after each try when the caller configures none: together 60 seconds before the
// exchange is given up.
constexpr uint32_t kDefaultTimeouts[] = {4, 8, 16, 32};

// The Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit
// words. Carries are folded back in, so FF FF 00 01 sums to 0x10000, folds to 1 and gives 0xFFFE.
// The result is a number, to be stored high byte first.
uint16_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += uint32_t(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

// The options of a DHCP message, walked leniently (see the file comment).
struct Options {
  // Indexed by option code; null means the option did not come. The pointers lead into the
  // received buffer, so they are good only as long as it is.
  const uint8_t* at[256] = {};
  uint8_t len[256] = {};
};
void WalkOptions(const uint8_t* p, size_t n, Options* o) {
  size_t i = 0;
  while (i < n) {
    uint8_t code = p[i];
    // Padding is a single byte with no length after it, so it must be stepped over before the
    // length is read.
    if (code == 0) {
      ++i;
      continue;
    }
    // Stops at the end option or at the first option that would run past the data, keeping those
    // already found. In 53 1 2 54 4, option 54 claims four bytes that are not there, yet the
    // message type from 53 survives.
    if (code == 255 || i + 2 > n || i + 2 + p[i + 1] > n) return;
    // When an option comes twice, the first one counts.
    if (!o->at[code]) {
      o->at[code] = p + i + 2;
      o->len[code] = p[i + 1];
    }
    i += 2 + p[i + 1];
  }
}

class DhcpChild : public Child {
 public:
  explicit DhcpChild(Network& n) : Child(n) {
    // Filled by position, so the order must match the protocol struct's members.
    iface_.proto = {GetModeDataFn, ConfigureFn, StartFn,           RenewRebindFn, ReleaseFn,
                    StopFn,        BuildFn,     TransmitReceiveFn, ParseFn};
    iface_.self = this;
  }
  ~DhcpChild() override {
    if (fd_ >= 0) close(fd_);
  }
  const EFI_GUID& Guid() const override { return kEfiDhcp4ProtocolGuid; }
  void* Interface() override { return &iface_.proto; }
  static DhcpChild* From(EFI_DHCP4_PROTOCOL* p) { return p ? reinterpret_cast<DhcpIface*>(p)->self : nullptr; }
  void CollectWaits(std::vector<pollfd>& fds) override {
    // An idle child keeps its socket open but is not polled, so stray DHCP traffic does not wake
    // the machine for it.
    if (fd_ >= 0 && Active()) fds.push_back({fd_, POLLIN, 0});
  }
  uint64_t NextDue() const override { return Active() ? retryAt_ : kNever; }
  void Fire(uint64_t now) override;
  void Service() override;

 private:
  // The two states in which a reply or a timeout still matters. Polling, timers and the receive
  // loop all hang on this, so leaving these states is enough to end an exchange.
  bool Active() const { return state_ == Dhcp4Selecting || state_ == Dhcp4Requesting; }
  void Send(uint8_t type);
  void Fail();
  void Arm();
  uint32_t TryCount(const UINT32** list) const;

  static EFI_STATUS EFIAPI GetModeDataFn(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_MODE_DATA* mode) {
    DhcpChild* c = From(This);
    if (!c || !mode) return EFI_INVALID_PARAMETER;
    std::memset(mode, 0, sizeof *mode);
    mode->State = c->state_;
    mode->ConfigData = c->config_;
    std::memcpy(mode->ClientMacAddress.Addr, c->net_.Mac(), 6);
    // Addresses, lease and reply are reported only while bound; otherwise they stay zero from the
    // memset, even if an earlier lease left values behind.
    if (c->state_ == Dhcp4Bound) {
      std::memcpy(mode->ClientAddress.Addr, c->yiaddr_, 4);
      std::memcpy(mode->ServerAddress.Addr, c->server_, 4);
      std::memcpy(mode->RouterAddress.Addr, c->router_, 4);
      std::memcpy(mode->SubnetMask.Addr, c->mask_, 4);
      mode->LeaseTime = c->lease_;
      // Points into the child's own buffer, which the next acknowledgement overwrites.
      mode->ReplyPacket = reinterpret_cast<EFI_DHCP4_PACKET*>(c->reply_.data());
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ConfigureFn(EFI_DHCP4_PROTOCOL* This, EFI_DHCP4_CONFIG_DATA* cfg) {
    DhcpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    if (!cfg) {
      c->state_ = Dhcp4Stopped;
      c->config_ = {};
      c->options_.clear();
      return EFI_SUCCESS;
    }
    // A running exchange cannot be reconfigured under its feet; bound, idle and stopped children
    // can.
    if (c->state_ != Dhcp4Stopped && c->state_ != Dhcp4Init && c->state_ != Dhcp4Bound) return EFI_ACCESS_DENIED;
    c->config_ = *cfg;
    c->options_.clear();
    for (UINT32 i = 0; i < cfg->OptionCount; ++i) {
      const EFI_DHCP4_PACKET_OPTION* o = cfg->OptionList[i];
      if (!o) return EFI_INVALID_PARAMETER;
      // Copies code, length and data back to back, which is already the wire layout, so Send can
      // append the lot. An option with Length 3 takes 5 bytes.
      c->options_.insert(c->options_.end(), reinterpret_cast<const uint8_t*>(o),
                         reinterpret_cast<const uint8_t*>(o) + 2 + o->Length);
    }
    // The options now live in options_, so the caller's array is not kept or shown by GetModeData.
    c->config_.OptionList = nullptr;
    c->config_.OptionCount = 0;
    c->state_ = Dhcp4Init;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI StartFn(EFI_DHCP4_PROTOCOL* This, EFI_EVENT done) {
    DhcpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    if (c->state_ == Dhcp4Stopped) return EFI_NOT_STARTED;
    // A bound child must be released or configured again before it can start anew.
    if (c->state_ != Dhcp4Init) return EFI_ALREADY_STARTED;
    if (c->fd_ < 0) {
      // A datagram packet socket leaves the Ethernet header to the kernel, while the IPv4 and UDP
      // headers are built and parsed here. It stays open for later exchanges.
      c->fd_ = c->net_.OpenSocket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
      if (c->fd_ < 0) return EFI_DEVICE_ERROR;
      sockaddr_ll ll{};
      ll.sll_family = AF_PACKET;
      ll.sll_protocol = htons(ETH_P_IP);
      ll.sll_ifindex = c->net_.IfIndex();
      if (bind(c->fd_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) return EFI_DEVICE_ERROR;
    }
    c->done_ = done;
    // A fresh transaction id for each exchange lets Service ignore late replies to an earlier one.
    c->xid_ = std::random_device{}();
    c->tries_ = 0;
    // Must be set before Send, since arming the retry timer picks its timeout list by state.
    c->state_ = Dhcp4Selecting;
    c->Send(kDiscover);
    if (!done) {
      // No completion event: the call blocks until the exchange ends.
      while (c->Active()) c->machine_.events().WaitForIo();
      // Fail puts the state back to Init, so anything but Bound here means no lease was obtained.
      return c->state_ == Dhcp4Bound ? EFI_SUCCESS : EFI_NO_RESPONSE;
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI RenewRebindFn(EFI_DHCP4_PROTOCOL*, BOOLEAN, EFI_EVENT) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI ReleaseFn(EFI_DHCP4_PROTOCOL* This) {
    DhcpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    if (c->state_ != Dhcp4Bound) return EFI_ACCESS_DENIED;
    c->state_ = Dhcp4Init;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI StopFn(EFI_DHCP4_PROTOCOL* This) {
    DhcpChild* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    // The configuration is kept, but Start answers EFI_NOT_STARTED until Configure is called
    // again.
    c->state_ = Dhcp4Stopped;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI BuildFn(EFI_DHCP4_PROTOCOL*, EFI_DHCP4_PACKET*, UINT32, UINT8*, UINT32,
                                   EFI_DHCP4_PACKET_OPTION*[], EFI_DHCP4_PACKET**) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI TransmitReceiveFn(EFI_DHCP4_PROTOCOL*, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN*) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI ParseFn(EFI_DHCP4_PROTOCOL*, EFI_DHCP4_PACKET*, UINT32*, EFI_DHCP4_PACKET_OPTION*[]) {
    return EFI_UNSUPPORTED;
  }

  DhcpIface iface_;
  int fd_ = -1;
  EFI_DHCP4_STATE state_ = Dhcp4Stopped;
  EFI_DHCP4_CONFIG_DATA config_{};
  std::vector<uint8_t> options_;
  EFI_EVENT done_ = nullptr;
  uint32_t xid_ = 0;
  // Messages sent in the current phase; it starts again from zero when an offer moves the exchange
  // on to requesting.
  uint32_t tries_ = 0;
  uint64_t retryAt_ = kNever;
  uint8_t offered_[4] = {}, server_[4] = {}, yiaddr_[4] = {}, router_[4] = {}, mask_[4] = {};
  uint32_t lease_ = 0;
  std::vector<uint8_t> reply_;  // an EFI_DHCP4_PACKET
};

// Each try waits its timeout; when the last one has passed, the exchange fails.
uint32_t DhcpChild::TryCount(const UINT32** list) const {
  bool discovering = state_ == Dhcp4Selecting;
  uint32_t count = discovering ? config_.DiscoverTryCount : config_.RequestTryCount;
  *list = discovering ? config_.DiscoverTimeout : config_.RequestTimeout;
  // A count without a list, or a list without a count, is no use, so either gap selects the
  // defaults.
  if (!count || !*list) {
    *list = kDefaultTimeouts;
    return 4;
  }
  return count;
}

void DhcpChild::Arm() {
  const UINT32* list;
  uint32_t count = TryCount(&list);
  // The index is held to the last entry. With the defaults, messages go out at 0, 4, 12 and 28
  // seconds, and the wait after the fourth ends at 60, when Fire finds tries_ at 4 and fails the
  // exchange.
  retryAt_ = machine_.clock().Now() + uint64_t(list[tries_ < count ? tries_ : count - 1]) * kUnitsPerSecond;
  ++tries_;
}

void DhcpChild::Fail() {
  state_ = Dhcp4Init;
  retryAt_ = kNever;
  // Signalled last, so that whoever it wakes sees the final state and may start again.
  if (done_) machine_.events().Signal(done_);
}

void DhcpChild::Fire(uint64_t) {
  if (!Active()) return;
  const UINT32* list;
  if (tries_ >= TryCount(&list)) {
    Fail();
    return;
  }
  Send(state_ == Dhcp4Selecting ? kDiscover : kRequest);
}

void DhcpChild::Send(uint8_t type) {
  // Starts out zeroed, so every header field not set below, the client's address among them, goes
  // out as zero.
  std::vector<uint8_t> msg(sizeof(EFI_DHCP4_HEADER) + 4, 0);
  auto* h = reinterpret_cast<EFI_DHCP4_HEADER*>(msg.data());
  h->OpCode = 1;
  h->HwType = 1;
  h->HwAddrLen = 6;
  h->Xid = htonl(xid_);
  h->Reserved = htons(0x8000);  // the broadcast flag: the client has no address yet
  std::memcpy(h->ClientHwAddr, net_.Mac(), 6);
  const uint8_t cookie[4] = {99, 130, 83, 99};
  std::memcpy(msg.data() + sizeof(EFI_DHCP4_HEADER), cookie, 4);
  auto add = [&](uint8_t code, const uint8_t* data, uint8_t len) {
    msg.push_back(code);
    msg.push_back(len);
    msg.insert(msg.end(), data, data + len);
  };
  add(53, &type, 1);
  if (type == kRequest) {
    // The request repeats the offered address (option 50) and names the chosen server (54), so
    // that other servers know they were not picked.
    add(50, offered_, 4);
    add(54, server_, 4);
  }
  msg.insert(msg.end(), options_.begin(), options_.end());
  // The end option comes after the caller's options; zeros then fill the message up to 300 bytes,
  // the traditional BOOTP minimum.
  msg.push_back(255);
  while (msg.size() < 300) msg.push_back(0);

  // 20 bytes of IPv4 header and 8 of UDP. A 300-byte message gives 328, or 0x0148, so the length
  // bytes are 01 and 48.
  std::vector<uint8_t> pkt(28 + msg.size());
  uint8_t* ip = pkt.data();
  ip[0] = 0x45;
  uint16_t total = uint16_t(pkt.size());
  ip[2] = uint8_t(total >> 8);
  ip[3] = uint8_t(total);
  ip[8] = 64;
  ip[9] = IPPROTO_UDP;
  std::memset(ip + 16, 0xFF, 4);
  // Computed once the other header fields are in place and while the checksum field itself is
  // still zero.
  uint16_t c = Checksum(ip, 20);
  ip[10] = uint8_t(c >> 8);
  ip[11] = uint8_t(c);
  uint8_t* udp = ip + 20;
  // From client port 68 to server port 67; the high bytes are zero already. The UDP checksum stays
  // zero, which in IPv4 means none was computed.
  udp[1] = 68;
  udp[3] = 67;
  uint16_t ulen = uint16_t(8 + msg.size());
  udp[4] = uint8_t(ulen >> 8);
  udp[5] = uint8_t(ulen);
  std::memcpy(udp + 8, msg.data(), msg.size());
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_IP);
  to.sll_ifindex = net_.IfIndex();
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xFF, 6);
  sendto(fd_, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  Arm();
}

void DhcpChild::Service() {
  // Takes packets until recv has none to give or the exchange ends; an unsuitable packet is
  // skipped and the next one tried.
  while (fd_ >= 0 && Active()) {
    uint8_t buf[2048];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return;
    // IPv4, UDP to port 68, unfragmented, lengths inside what came.
    if (n < 28 || (buf[0] >> 4) != 4 || buf[9] != IPPROTO_UDP) continue;
    size_t ihl = size_t(buf[0] & 15) * 4;
    size_t total = size_t(buf[2] << 8 | buf[3]);
    // The mask 0x3F catches the more-fragments bit and the high offset bits and buf[7] the low
    // ones, while the don't-fragment bit (0x40) is let through.
    if (ihl < 20 || total > size_t(n) || total < ihl + 8 || (buf[6] & 0x3F) || buf[7]) continue;
    const uint8_t* udp = buf + ihl;
    if ((udp[2] << 8 | udp[3]) != 68) continue;
    size_t ulen = size_t(udp[4] << 8 | udp[5]);
    if (ulen < 8 || ihl + ulen > total) continue;
    const uint8_t* msg = udp + 8;
    size_t mlen = ulen - 8;
    if (mlen < sizeof(EFI_DHCP4_HEADER) + 4) continue;
    const auto* h = reinterpret_cast<const EFI_DHCP4_HEADER*>(msg);
    // Only replies with this exchange's id and the NIC's own address count, as broadcasts meant
    // for other clients arrive here too.
    if (h->OpCode != 2 || ntohl(h->Xid) != xid_ || std::memcmp(h->ClientHwAddr, net_.Mac(), 6) != 0) continue;
    const uint8_t cookie[4] = {99, 130, 83, 99};
    if (std::memcmp(msg + sizeof(EFI_DHCP4_HEADER), cookie, 4) != 0) continue;
    Options o;
    WalkOptions(msg + sizeof(EFI_DHCP4_HEADER) + 4, mlen - sizeof(EFI_DHCP4_HEADER) - 4, &o);
    if (!o.at[53] || o.len[53] != 1) continue;
    uint8_t type = o.at[53][0];
    // The first offer is taken. State and try count change before Send, so the request gets its
    // own timeouts from the beginning.
    if (state_ == Dhcp4Selecting && type == kOffer) {
      std::memcpy(offered_, &h->YourAddr, 4);
      if (o.at[54] && o.len[54] >= 4) std::memcpy(server_, o.at[54], 4);
      state_ = Dhcp4Requesting;
      tries_ = 0;
      Send(kRequest);
    } else if (state_ == Dhcp4Requesting && type == kAck) {
      std::memcpy(yiaddr_, &h->YourAddr, 4);
      std::memset(mask_, 0, 4);
      std::memset(router_, 0, 4);
      if (o.at[1] && o.len[1] >= 4) std::memcpy(mask_, o.at[1], 4);
      if (o.at[3] && o.len[3] >= 4) std::memcpy(router_, o.at[3], 4);
      // Seconds, high byte first: 00 00 0E 10 is 3600. A missing or short option gives 0.
      lease_ = (o.at[51] && o.len[51] >= 4)
                   ? (uint32_t(o.at[51][0]) << 24 | o.at[51][1] << 16 | o.at[51][2] << 8 | o.at[51][3])
                   : 0;
      // The packet handed out begins with two 32-bit numbers, its whole size and the message
      // length: for 300 bytes received, 308 and 300.
      reply_.assign(8 + mlen, 0);
      uint32_t sizes[2] = {uint32_t(8 + mlen), uint32_t(mlen)};
      std::memcpy(reply_.data(), sizes, 8);
      std::memcpy(reply_.data() + 8, msg, mlen);
      state_ = Dhcp4Bound;
      retryAt_ = kNever;
      if (done_) machine_.events().Signal(done_);
    } else if (state_ == Dhcp4Requesting && type == kNak) {
      // A refusal ends the exchange at once, without using up the remaining tries.
      Fail();
    }
  }
}

}  // namespace

std::unique_ptr<Child> MakeDhcpChild(Network& network) { return std::make_unique<DhcpChild>(network); }

}  // namespace emu::net
