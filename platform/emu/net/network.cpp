/*
 * Attaches a board's NIC to an interface in a Linux network namespace and publishes the service
 * bindings through which clients create protocol children. The constructor opens the namespace,
 * then a control socket for the interface ioctls, clears the NIC's address and installs the
 * protocols on one handle; if the namespace, socket or interface is not there it stops early with
 * error_ set and ok_ false. Children and services get their sockets from OpenSocket, which enters
 * the namespace just for the moment of opening. Address and route changes go through the control
 * socket, and the PPPoE carrier, when present, is brought up to date before each. WaitFd ties
 * waits in host time to the emulated clock.
 */
#include "platform/emu/net/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "platform/emu/net/children.h"
#include "platform/emu/net/pppoe_carrier.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/tcp4.h"
#include "uefi/protocols/udp4.h"

namespace emu::net {

// ---------------------------------------------------------------------------
// Children and their service bindings

Child::Child(Network& network) : net_(network), machine_(network.machine()) {
  // The event manager now holds raw pointers to this child; the destructor takes both back, so a
  // child must be gone before the machine's event manager is.
  machine_.events().AddIoWaiter(this);
  machine_.events().AddTimeSource(this);
}

Child::~Child() {
  machine_.events().RemoveIoWaiter(this);
  machine_.events().RemoveTimeSource(this);
}

void Child::Complete(EFI_EVENT event, EFI_STATUS* statusField, EFI_STATUS status) {
  *statusField = status;
  // The status is written before the signal, since a notify function may read it at once. It may
  // also reuse the token, so callers must not touch the token after this call.
  if (event) machine_.events().Signal(event);
}

EFI_STATUS SocketStatus(int error) {
  // Errors without an entry here, EAGAIN among them, become EFI_DEVICE_ERROR, so callers waiting
  // on a non-blocking socket must sort that one out first.
  switch (error) {
    case 0: return EFI_SUCCESS;
    case ECONNREFUSED: return EFI_CONNECTION_REFUSED;
    case ECONNRESET:
    case EPIPE: return EFI_CONNECTION_RESET;
    case ENETUNREACH: return EFI_NETWORK_UNREACHABLE;
    case EHOSTUNREACH: return EFI_HOST_UNREACHABLE;
    case ETIMEDOUT: return EFI_TIMEOUT;
    case EADDRNOTAVAIL: return EFI_NO_MAPPING;
    case EADDRINUSE: return EFI_ACCESS_DENIED;
    default: return EFI_DEVICE_ERROR;
  }
}

struct Network::Bindings {
  // Each binding owns the children made through it, keyed by handle. Protocol pointers into it are
  // installed on the NIC's handle, so it must not move.
  struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL proto;  // first: This points here
    Network* net;
    std::function<std::unique_ptr<Child>(Network&)> make;
    std::map<EFI_HANDLE, std::unique_ptr<Child>> children;
  };
  Binding udp, tcp, dhcp, mnp, ip4;
};

namespace {

using Binding = Network::Bindings::Binding;

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE* handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  auto* b = reinterpret_cast<Binding*>(This);
  std::unique_ptr<Child> child = b->make(*b->net);
  // Works on a copy, so the caller's handle is unchanged when the install fails. The new child is
  // then destroyed on return.
  EFI_HANDLE h = *handle;
  EFI_STATUS s = b->net->machine().handles().Install(&h, child->Guid(), child->Interface());
  if (EFI_ERROR(s)) return s;
  b->children[h] = std::move(child);
  *handle = h;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL* This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  auto* b = reinterpret_cast<Binding*>(This);
  auto it = b->children.find(handle);
  if (it == b->children.end()) return EFI_UNSUPPORTED;
  // The protocol comes off the handle before the child is erased, because the interface lies
  // inside the child. If the uninstall is refused, the child stays alive and usable.
  EFI_STATUS s = b->net->machine().handles().Uninstall(handle, it->second->Guid(), it->second->Interface());
  if (EFI_ERROR(s)) return s;
  b->children.erase(it);
  return EFI_SUCCESS;
}

void SetUp(Binding& b, Network* net, std::function<std::unique_ptr<Child>(Network&)> make) {
  b.proto = {CreateChild, DestroyChild};
  b.net = net;
  b.make = std::move(make);
}

sockaddr_in Inet(const uint8_t a[4]) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  std::memcpy(&s.sin_addr, a, 4);
  return s;
}

int64_t HostNs() {
  // Monotonic time, so a change of the host's wall clock can't distort the measured wait.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void AppendNode(std::vector<uint8_t>& path, uint8_t type, uint8_t subtype, const std::vector<uint8_t>& data) {
  // The length counts the 4-byte node header and is stored low byte first: the MAC node's 33 data
  // bytes give 37, stored as 25 00 in hex.
  uint16_t length = uint16_t(4 + data.size());
  path.push_back(type);
  path.push_back(subtype);
  path.push_back(uint8_t(length));
  path.push_back(uint8_t(length >> 8));
  path.insert(path.end(), data.begin(), data.end());
}

}  // namespace

void InstallBoardNetServices(Network& network, Network::Services** out);  // rest.cpp
void ReleaseBoardNetServices(Network::Services** services);

Network::Network(Machine& machine, NetOptions options) : machine_(machine), options_(std::move(options)) {
  std::string path = "/var/run/netns/" + options_.netns;
  netnsFd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (netnsFd_ < 0) {
    error_ = "no network namespace " + options_.netns;
    return;
  }
  ctlFd_ = OpenSocket(AF_INET, SOCK_DGRAM, 0);
  if (ctlFd_ < 0) {
    error_ = "cannot open a socket in " + options_.netns;
    return;
  }
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", options_.ifname.c_str());
  if (ioctl(ctlFd_, SIOCGIFINDEX, &ifr) < 0) {
    error_ = "no interface " + options_.ifname + " in " + options_.netns;
    return;
  }
  ifindex_ = ifr.ifr_ifindex;
  if (ioctl(ctlFd_, SIOCGIFHWADDR, &ifr) == 0) std::memcpy(mac_, ifr.ifr_hwaddr.sa_data, 6);
  // Power-on: the NIC holds no address.
  const uint8_t zero[4] = {};
  // The cached address is zero as well, but SetAddress does not take its shortcut for zeros, so an
  // address left on the interface by an earlier boot is really removed.
  SetAddress(zero, zero);

  std::vector<uint8_t> dp;
  AppendNode(dp, 2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});  // PciRoot(0x0)
  AppendNode(dp, 1, 1, {0x00, 0x03});                          // Pci(0x3,0x0)
  std::vector<uint8_t> macNode(33, 0);
  std::memcpy(macNode.data(), mac_, 6);
  macNode[32] = 1;  // Ethernet
  AppendNode(dp, 3, 11, macNode);
  AppendNode(dp, 0x7F, 0xFF, {});
  // The handle is given a pointer to these bytes, so they are kept in a member that must not be
  // changed afterwards.
  devicePath_ = dp;

  bindings_ = std::make_unique<Bindings>();
  SetUp(bindings_->udp, this, MakeUdpChild);
  SetUp(bindings_->tcp, this, MakeTcpChild);
  SetUp(bindings_->dhcp, this, MakeDhcpChild);
  SetUp(bindings_->mnp, this, MakeMnpChild);
  SetUp(bindings_->ip4, this, MakeIp4Child);
  HandleDatabase& h = machine_.handles();
  // Each install passes the same nic_, which puts the device path and all the bindings on one
  // handle.
  h.Install(&nic_, kEfiDevicePathProtocolGuid, devicePath_.data());
  h.Install(&nic_, kEfiUdp4ServiceBindingProtocolGuid, &bindings_->udp.proto);
  h.Install(&nic_, kEfiTcp4ServiceBindingProtocolGuid, &bindings_->tcp.proto);
  h.Install(&nic_, kEfiDhcp4ServiceBindingProtocolGuid, &bindings_->dhcp.proto);
  h.Install(&nic_, kEfiManagedNetworkServiceBindingProtocolGuid, &bindings_->mnp.proto);
  h.Install(&nic_, kEfiIp4ServiceBindingProtocolGuid, &bindings_->ip4.proto);
  config2_ = InstallIp4Config2(*this, &nic_);
  InstallBoardNetServices(*this, &services_);
  // Made last: until then carrier_ is null and BeforeIp does nothing, so the setup above runs
  // without it.
  if (options_.pppoeCarrier) carrier_ = std::make_unique<PppoeCarrier>(*this);
  ok_ = true;
}

Network::~Network() {
  // Set before anything is torn down, because children ask closing() in their destructors to
  // decide whether to signal pending tokens.
  closing_ = true;
  carrier_.reset();
  ReleaseBoardNetServices(&services_);
  ReleaseIp4Config2(config2_);
  // Null when the constructor stopped early; the other releases here run in that case too.
  if (bindings_) {
    // Children first: they unregister from the machine's event manager.
    bindings_->udp.children.clear();
    bindings_->tcp.children.clear();
    bindings_->dhcp.children.clear();
    bindings_->mnp.children.clear();
    bindings_->ip4.children.clear();
  }
  if (ctlFd_ >= 0) close(ctlFd_);
  if (netnsFd_ >= 0) close(netnsFd_);
}

// Moves the calling thread into the board's namespace, runs open and moves back. A socket keeps
// the namespace it was made in, so the descriptor goes on working there afterwards. The thread's
// own namespace is opened first, as the way back.
int Network::OpenInNamespace(const std::function<int()>& open) {
  if (netnsFd_ < 0) return -1;
  int self = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (self < 0) return -1;
  int fd = -1;
  if (setns(netnsFd_, CLONE_NEWNET) == 0) {
    fd = open();
    if (setns(self, CLONE_NEWNET) != 0) {
      // Staying in the board's namespace would send everything else there.
      std::abort();
    }
  }
  close(self);
  return fd;
}

int Network::OpenSocket(int domain, int type, int protocol) {
  // Packet sockets work below IP, so just IPv4 sockets need the carrier to be current.
  if (domain == AF_INET) BeforeIp();
  return OpenInNamespace([&] { return socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol); });
}

void Network::BeforeIp() {
  if (carrier_) carrier_->Follow();
}

int Network::OpenCarrierDevice(const char* name, int mtu, std::string* error) {
  // A TUN device belongs to the namespace it was opened in.
  int fd = OpenInNamespace([] { return ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    *error = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
    return -1;
  }
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  bool ok = ioctl(fd, TUNSETIFF, &ifr) == 0;
  if (ok) {
    // The request's fields share one union: setting the MTU overwrites the flags, while the name
    // stays. That is why the flags are read back before IFF_UP is added.
    ifr.ifr_mtu = mtu;
    ok = ioctl(ctlFd_, SIOCSIFMTU, &ifr) == 0;
  }
  if (ok) ok = ioctl(ctlFd_, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    ok = ioctl(ctlFd_, SIOCSIFFLAGS, &ifr) == 0;
  }
  for (uint8_t half : {uint8_t(0), uint8_t(128)}) {
    if (!ok) break;
    const uint8_t subnet[4] = {half, 0, 0, 0}, mask[4] = {128, 0, 0, 0};
    rtentry rt{};
    sockaddr_in dst = Inet(subnet), m = Inet(mask);
    std::memcpy(&rt.rt_dst, &dst, sizeof dst);
    std::memcpy(&rt.rt_genmask, &m, sizeof m);
    rt.rt_flags = RTF_UP;
    char dev[IFNAMSIZ];
    std::snprintf(dev, sizeof dev, "%s", name);
    rt.rt_dev = dev;
    ok = ioctl(ctlFd_, SIOCADDRT, &rt) == 0;
  }
  if (!ok) {
    *error = std::string("cannot set up ") + name + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

bool Network::SetAddress(const uint8_t address[4], const uint8_t mask[4]) {
  BeforeIp();
  // An unchanged address is left alone, because setting it again could drop routes that depend on
  // it. All zeros are excluded, so a removal always reaches the kernel.
  if (std::memcmp(address, address_, 4) == 0 && std::memcmp(mask, mask_, 4) == 0 && (address[0] || mask[0]))
    return true;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", options_.ifname.c_str());
  sockaddr_in a = Inet(address);
  std::memcpy(&ifr.ifr_addr, &a, sizeof a);
  // A failed removal is tolerated, as the interface may have had no address to remove.
  if (ioctl(ctlFd_, SIOCSIFADDR, &ifr) < 0 && address[0]) return false;
  if (address[0]) {
    sockaddr_in m = Inet(mask);
    std::memcpy(&ifr.ifr_netmask, &m, sizeof m);
    if (ioctl(ctlFd_, SIOCSIFNETMASK, &ifr) < 0) return false;
  }
  // The cache follows once the kernel has accepted both values; on an earlier failure GetAddress
  // still gives the former ones.
  std::memcpy(address_, address, 4);
  std::memcpy(mask_, mask, 4);
  return true;
}

void Network::GetAddress(uint8_t address[4], uint8_t mask[4]) const {
  std::memcpy(address, address_, 4);
  std::memcpy(mask, mask_, 4);
}

EFI_STATUS Network::AddRoute(const uint8_t subnet[4], const uint8_t mask[4], const uint8_t gateway[4]) {
  BeforeIp();
  rtentry rt{};
  sockaddr_in dst = Inet(subnet), gw = Inet(gateway), m = Inet(mask);
  std::memcpy(&rt.rt_dst, &dst, sizeof dst);
  std::memcpy(&rt.rt_gateway, &gw, sizeof gw);
  std::memcpy(&rt.rt_genmask, &m, sizeof m);
  rt.rt_flags = RTF_UP | RTF_GATEWAY;
  char dev[IFNAMSIZ];
  std::snprintf(dev, sizeof dev, "%s", options_.ifname.c_str());
  rt.rt_dev = dev;
  if (ioctl(ctlFd_, SIOCADDRT, &rt) < 0) {
    // The same route set twice counts as success. ENETUNREACH means the gateway is not on a
    // network the NIC can reach yet, usually because no address is set.
    if (errno == EEXIST) return EFI_SUCCESS;
    return errno == ENETUNREACH ? EFI_NO_MAPPING : EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

bool Network::WaitFd(int fd, short events, uint64_t deadline) {
  Clock& clock = machine_.clock();
  for (;;) {
    uint64_t now = clock.Now();
    if (now >= deadline) return false;
    // Waits go in slices of at most 50 ms so that timers fall due on the way: a deadline 120 ms
    // off gives 50, 50 and 20. A clock unit is 100 ns, hence the factor below: 50 ms is 500,000
    // units or 50,000,000 ns.
    uint64_t units = std::min<uint64_t>(deadline - now, 50 * kUnitsPerMs);
    timespec ts{time_t(units / kUnitsPerSecond), long((units % kUnitsPerSecond) * 100)};
    pollfd p{fd, events, 0};
    int64_t start = HostNs();
    int n = ppoll(&p, 1, &ts, nullptr);
    // A virtual clock moves by the host time really spent: data after 12 ms advances it 120,000
    // units. The cap keeps a late wake-up from pushing it past the slice, and so past the
    // deadline.
    if (clock.IsVirtual()) clock.SetVirtual(now + std::min<uint64_t>(uint64_t((HostNs() - start) / 100), units));
    machine_.events().Poll();
    // Tested after the timers have run. An error or hang-up on the descriptor also counts as
    // ready, so the caller learns of it from its next read or write.
    if (n > 0) return true;
  }
}

}  // namespace emu::net
