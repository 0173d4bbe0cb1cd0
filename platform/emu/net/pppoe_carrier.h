// The board's PPPoE encapsulation: the outside driver that carries IP over
// the session the network client brought up. The client describes its
// session in the TarnPppoeData record (uefi/fwsetup/network.h); while the
// record's Active is 1, the namespace's IP packets go out as PPPoE session
// frames (PPP protocol 0x0021) to the access concentrator, and the
// concentrator's session IP frames come back in.
//
// The namespace's IPv4 stack stands for the platform's IP driver, so the
// carrier is a TUN device there ("pppoe0", MTU 1492) that holds the
// default route: the station's address from IPCP is the one the client
// configures (mask 255.255.255.255, on the NIC), and everything else goes
// to the peer over the session. A host thread moves the packets between
// the TUN device and a packet socket on the NIC (EtherType 0x8864).
//
// The carrier follows the record whenever the board's IP stack is used
// (a socket is opened, an address or a route set): it comes up when the
// record turns active and goes (the TUN device and its route with it) when
// Active is 0 or the session changed, and with the network. Between those
// points a record that went inactive carries nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "uefi/fwsetup/network.h"

namespace emu::net {

class Network;

class PppoeCarrier {
 public:
  explicit PppoeCarrier(Network& network);
  ~PppoeCarrier();
  PppoeCarrier(const PppoeCarrier&) = delete;
  PppoeCarrier& operator=(const PppoeCarrier&) = delete;

  // Brings the carrier in line with the session record.
  void Follow();
  bool up() const { return thread_.joinable(); }

 private:
  void Start(const TarnPppoeData* record);
  void Stop(const char* why);
  void Relay();
  bool FromPeer(const uint8_t* frame, size_t length) const;

  Network& net_;
  const TarnPppoeData* record_ = nullptr;  // the client's, while up
  uint8_t header_[22] = {};                // Ethernet, PPPoE and PPP headers of a frame to the peer
  int tun_ = -1;
  int packet_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> framesOut_{0}, framesIn_{0};
};

}  // namespace emu::net
