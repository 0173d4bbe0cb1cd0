// The protocol instances of the network's service bindings: one object
// per child handle (network.cpp makes and destroys them).
#pragma once

#include <poll.h>

#include <memory>
#include <vector>

#include "platform/emu/net/network.h"

namespace emu::net {

class Child : public IoWaiter, public TimeSource {
 public:
  explicit Child(Network& network);
  ~Child() override;
  virtual const EFI_GUID& Guid() const = 0;
  virtual void* Interface() = 0;
  // IoWaiter and TimeSource: nothing by default.
  void CollectWaits(std::vector<pollfd>&) override {}
  void Service() override {}
  uint64_t NextDue() const override { return kNever; }
  void Fire(uint64_t) override {}

 protected:
  Network& net_;
  Machine& machine_;
  // Sets a token's status and signals its event.
  void Complete(EFI_EVENT event, EFI_STATUS* statusField, EFI_STATUS status);
};

std::unique_ptr<Child> MakeUdpChild(Network& network);
std::unique_ptr<Child> MakeTcpChild(Network& network);
std::unique_ptr<Child> MakeDhcpChild(Network& network);
std::unique_ptr<Child> MakeMnpChild(Network& network);
std::unique_ptr<Child> MakeIp4Child(Network& network);

// IP4 Config2 on the NIC handle (ip4_config2.cpp).
struct Ip4Config2State;
Ip4Config2State* InstallIp4Config2(Network& network, EFI_HANDLE* nic);
void ReleaseIp4Config2(Ip4Config2State* state);

// errno of a socket call as the network protocols report it.
EFI_STATUS SocketStatus(int error);

}  // namespace emu::net
