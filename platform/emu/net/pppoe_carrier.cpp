/*
 * Keeps a relay between a TUN device and a packet socket in step with a session record that other
 * code owns. Follow compares the record with the header template saved at Start and starts, stops
 * or leaves the relay accordingly. Start fills header_, opens both descriptors and launches the
 * thread last, since up() is judged by whether the thread is joinable. The thread then uses
 * header_, record_ and the descriptors without a lock, so Stop must join it before it closes or
 * clears them.
 */
#include "platform/emu/net/pppoe_carrier.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/emu/net/network.h"

namespace emu::net {

namespace {

constexpr uint16_t kEtherTypeSession = 0x8864;
constexpr uint16_t kPppIp = 0x0021;
constexpr size_t kHeader = 22;  // Ethernet 14, PPPoE 6, PPP protocol 2
constexpr size_t kMtu = 1492;   // the session's MRU
const char kDevice[] = "pppoe0";

std::string Mac(const uint8_t* m) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

// The record is written outside the relay thread, so Active is read atomically with acquire order.
uint8_t ActiveOf(const TarnPppoeData* d) { return __atomic_load_n(&d->Active, __ATOMIC_ACQUIRE); }

// A record that describes a session of this NIC that IP can go over.
bool Usable(const TarnPppoeData& d, const uint8_t* nicMac) {
  // A zero server address or one with the group bit set (lowest bit of the first byte) cannot be
  // the unicast peer of a session.
  static const uint8_t kZero[6] = {};
  return d.Active == 1 && d.EtherType == kEtherTypeSession && d.VersionType == 0x11 && d.Code == 0 &&
         d.PppProtocol == kPppIp && d.SessionId != 0 && std::memcmp(d.ClientAddress, nicMac, 6) == 0 &&
         std::memcmp(d.ServerAddress, kZero, 6) != 0 && (d.ServerAddress[0] & 1) == 0;
}

}  // namespace

PppoeCarrier::PppoeCarrier(Network& network) : net_(network) {}

PppoeCarrier::~PppoeCarrier() {
  if (up()) Stop(nullptr);
}

void PppoeCarrier::Follow() {
  void* iface = nullptr;
  const TarnPppoeData* d = nullptr;
  if (!EFI_ERROR(net_.machine().handles().LocateProtocol(kTarnPppoeDataGuid, nullptr, &iface)))
    d = static_cast<const TarnPppoeData*>(iface);
  bool usable = d && Usable(*d, net_.Mac());
  if (up()) {
    // The session counts as unchanged when the record pointer, the server address (header bytes 0
    // to 5) and the session id (bytes 16 and 17) all match. A new id in the same record therefore
    // forces a stop and a fresh start.
    bool same = usable && d == record_ && std::memcmp(header_, d->ServerAddress, 6) == 0 &&
                std::memcmp(header_ + 16, &d->SessionId, 2) == 0;
    if (same) return;
    Stop(usable ? "another session" : "session ended");
  }
  if (usable) Start(d);
}

void PppoeCarrier::Start(const TarnPppoeData* d) {
  // Layout of the template: destination 0 to 5, source 6 to 11, EtherType 12 and 13, version and
  // type 14, code 15, session id 16 and 17, PPP protocol 20 and 21. Bytes 18 and 19 hold the
  // length, which Relay fills in for each frame.
  std::memcpy(header_, d->ServerAddress, 6);
  std::memcpy(header_ + 6, d->ClientAddress, 6);
  header_[12] = kEtherTypeSession >> 8;
  header_[13] = kEtherTypeSession & 0xFF;
  header_[14] = d->VersionType;
  header_[15] = d->Code;
  std::memcpy(header_ + 16, &d->SessionId, 2);  // as on the wire
  header_[20] = kPppIp >> 8;
  header_[21] = kPppIp & 0xFF;
  std::string error;
  packet_ = net_.OpenSocket(AF_PACKET, SOCK_RAW, htons(kEtherTypeSession));
  if (packet_ >= 0) {
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(kEtherTypeSession);
    ll.sll_ifindex = net_.IfIndex();
    if (bind(packet_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) error = "cannot bind to the NIC";
  } else {
    error = "no packet socket";
  }
  if (error.empty()) {
    tun_ = net_.OpenCarrierDevice(kDevice, kMtu, &error);
  }
  // After a failure no thread runs, so up() stays false and a later Follow tries again.
  if (!error.empty()) {
    if (packet_ >= 0) close(packet_);
    packet_ = -1;
    net_.machine().log().Write("pppoe-carrier failed: " + error);
    return;
  }
  record_ = d;
  stop_ = false;
  framesOut_ = framesIn_ = 0;
  char session[8];
  std::snprintf(session, sizeof session, "%02x%02x", header_[16], header_[17]);
  net_.machine().log().Write(std::string("pppoe-carrier up session ") + session + " server " + Mac(header_) +
                             " device " + kDevice);
  thread_ = std::thread([this] { Relay(); });
}

void PppoeCarrier::Stop(const char* why) {
  // Relay polls for at most 20 ms at a time, so an idle thread notices the flag within about that
  // time and the join is short.
  stop_ = true;
  thread_.join();
  // The device goes with its descriptor, and its routes with the device.
  close(tun_);
  close(packet_);
  tun_ = packet_ = -1;
  record_ = nullptr;
  if (why)
    net_.machine().log().Write(std::string("pppoe-carrier down (") + why + ") frames out " +
                               std::to_string(framesOut_.load()) + " in " + std::to_string(framesIn_.load()));
}

// A session IP frame from the concentrator to this station.
bool PppoeCarrier::FromPeer(const uint8_t* f, size_t n) const {
  // The shortest accepted frame has the 22 header bytes and a 20-byte IPv4 header.
  if (n < kHeader + 20) return false;
  // The length counts the PPP protocol field and the packet but not the first 20 bytes. A padded
  // 60-byte frame with a 20-byte packet has length 22, which passes 22 <= 60 - 20.
  uint16_t length = uint16_t(f[18] << 8 | f[19]);
  return std::memcmp(f, header_ + 6, 6) == 0 && std::memcmp(f + 6, header_, 6) == 0 &&
         std::memcmp(f + 12, header_ + 12, 6) == 0 && f[20] == header_[20] && f[21] == header_[21] &&
         length >= 2 + 20 && length <= n - 20 && size_t(length - 2) <= kMtu;
}

void PppoeCarrier::Relay() {
  uint8_t frame[kHeader + kMtu + 64];
  pollfd fds[2] = {{tun_, POLLIN, 0}, {packet_, POLLIN, 0}};
  while (!stop_.load()) {
    if (poll(fds, 2, 20) <= 0) continue;
    // A record that went inactive carries nothing (until the carrier
    // follows it down).
    bool active = ActiveOf(record_) == 1;
    if (fds[0].revents & POLLIN) {
      for (;;) {
        // The packet is read in just behind the space for the header, so one send covers both
        // without a second copy.
        ssize_t n = read(tun_, frame + kHeader, kMtu);
        if (n <= 0) break;
        // Packets are still read while the session is inactive and then dropped, so they do not
        // queue up and leave later.
        if (!active) continue;
        std::memcpy(frame, header_, kHeader);
        // The two extra bytes are the PPP protocol field. A full 1492-byte packet gives 1494,
        // stored as 05 d6, in a frame of 1514 bytes.
        uint16_t length = uint16_t(n + 2);
        frame[18] = uint8_t(length >> 8);
        frame[19] = uint8_t(length);
        if (send(packet_, frame, kHeader + size_t(n), 0) > 0) ++framesOut_;
      }
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(packet_, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) break;
        if (!active || from.sll_pkttype == PACKET_OUTGOING || !FromPeer(frame, size_t(n))) continue;
        // Writing the declared length rather than the received size keeps Ethernet padding out of
        // the IP packet.
        size_t length = size_t(frame[18] << 8 | frame[19]) - 2;
        if (write(tun_, frame + kHeader, length) > 0) ++framesIn_;
      }
    }
  }
}

}  // namespace emu::net
