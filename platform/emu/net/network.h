// The emulated board's network: the NIC is one end of a veth pair in a
// Linux network namespace (made by the tests or the user with `ip netns`),
// and the UEFI network protocols run over that namespace's sockets: the
// namespace's own IPv4 stack stands for the platform's IP4 driver, DHCP
// runs on a raw packet socket of the NIC.
//
// On the NIC's handle: its device path (a MAC node), IP4 Config2, and the
// service bindings of the managed network, IP4, UDP4, TCP4 and DHCP4 (each
// child a protocol instance over sockets of its own; IP4 children keep
// their configuration but carry no traffic). On a handle of their own, the board's outside services: REST
// over HTTPS (OpenSSL, verifying the server's chain against the board's
// provisioned CA file and its name against the Host header), the static
// IP configuration service, the download progress counters, and a random
// number generator. And the board's PPPoE encapsulation (pppoe_carrier.h),
// which carries the namespace's IP over the client's PPPoE session.
//
// Addresses and routes set during a boot are the boot's only: the NIC's
// addresses are flushed when the network is attached, as at power-on.
//
// Timing: while a socket has an operation outstanding, idle waits block
// on it in host time and the virtual clock follows (events.h IoWaiter).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/machine.h"

namespace emu::net {

class PppoeCarrier;

struct NetOptions {
  std::string netns;         // the namespace holding the NIC's interface
  std::string ifname;        // the interface (a veth end)
  std::string caFile;        // PEM certificates the REST service trusts; empty: it trusts none
  bool rng = true;           // the board's random number generator protocol
  bool pppoeCarrier = true;  // the board's PPPoE encapsulation
};

class Network : public Component {
 public:
  Network(Machine& machine, NetOptions options);
  ~Network() override;
  static Network* Of(Machine& machine) { return machine.Get<Network>(); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  EFI_HANDLE NicHandle() const { return nic_; }
  const NetOptions& options() const { return options_; }
  Machine& machine() { return machine_; }

  // A socket in the NIC's namespace (non-blocking, close-on-exec), -1 on
  // failure.
  int OpenSocket(int domain, int type, int protocol);
  int IfIndex() const { return ifindex_; }
  // True while the network goes with its machine: children drop what is
  // queued without signalling the product's events.
  bool closing() const { return closing_; }
  const uint8_t* Mac() const { return mac_; }
  // The NIC's one IPv4 address: replaced when it differs; 0.0.0.0 removes it.
  bool SetAddress(const uint8_t address[4], const uint8_t mask[4]);
  void GetAddress(uint8_t address[4], uint8_t mask[4]) const;
  // A route through a gateway (subnet 0.0.0.0/0: the default route); an
  // existing equal route is success.
  EFI_STATUS AddRoute(const uint8_t subnet[4], const uint8_t mask[4], const uint8_t gateway[4]);
  // A TUN device `name` in the namespace, up with `mtu`, holding the routes
  // of all addresses (0.0.0.0/1 and 128.0.0.0/1: ahead of any default
  // route); its descriptor (non-blocking), or -1 with `error` set. The
  // device and its routes go when the descriptor is closed.
  int OpenCarrierDevice(const char* name, int mtu, std::string* error);

  // Waits in host time for `events` on `fd` until `deadline` (emulated),
  // the virtual clock following and due timers delivered on the way.
  // False at the deadline.
  bool WaitFd(int fd, short events, uint64_t deadline);

  struct Services;  // rest.cpp
  struct Bindings;  // network.cpp

 private:
  // Before the board's IP stack is used: the PPPoE carrier follows the
  // client's session record.
  void BeforeIp();
  int OpenInNamespace(const std::function<int()>& open);

  Machine& machine_;
  NetOptions options_;
  bool ok_ = false;
  bool closing_ = false;
  std::string error_;
  int netnsFd_ = -1;
  int ctlFd_ = -1;  // for the interface ioctls
  int ifindex_ = 0;
  uint8_t mac_[6] = {};
  uint8_t address_[4] = {};
  uint8_t mask_[4] = {};
  EFI_HANDLE nic_ = nullptr;
  std::vector<uint8_t> devicePath_;
  std::unique_ptr<Bindings> bindings_;
  Services* services_ = nullptr;
  struct Ip4Config2State* config2_ = nullptr;
  std::unique_ptr<PppoeCarrier> carrier_;
};

}  // namespace emu::net
