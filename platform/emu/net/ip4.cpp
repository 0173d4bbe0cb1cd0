// IP4 children: the protocol's records without its traffic. The
// namespace's own IPv4 stack carries the board's IP (the UDP4 and TCP4
// children use it), so a child here keeps its configuration and answers
// GetModeData; sending or receiving raw IP is not emulated.
#include <cstring>

#include "platform/emu/net/children.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"

namespace emu::net {

namespace {

class Ip4Child;

// The static entry points receive nothing but the protocol pointer, and self leads from there back
// to the child.
struct Ip4Iface {
  EFI_IP4_PROTOCOL proto;  // first: This points here
  Ip4Child* self;
};

class Ip4Child : public Child {
 public:
  explicit Ip4Child(Network& n) : Child(n) {
    // One function fills the transmit, receive and cancel slots, since all three give the same
    // answer.
    iface_.proto = {GetModeDataFn, ConfigureFn, GroupsFn, RoutesFn, TokenFn, TokenFn, TokenFn, PollFn};
    iface_.self = this;
  }
  const EFI_GUID& Guid() const override { return kEfiIp4ProtocolGuid; }
  void* Interface() override { return &iface_.proto; }

 private:
  // Null maps to null, so each entry point can turn a missing This into EFI_INVALID_PARAMETER with
  // one test.
  static Ip4Child* From(EFI_IP4_PROTOCOL* p) { return p ? reinterpret_cast<Ip4Iface*>(p)->self : nullptr; }
  static EFI_STATUS EFIAPI GetModeDataFn(EFI_IP4_PROTOCOL* This, EFI_IP4_MODE_DATA* mode,
                                         EFI_MANAGED_NETWORK_CONFIG_DATA* mnp, EFI_SIMPLE_NETWORK_MODE* snp) {
    Ip4Child* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    if (mode) {
      // Fields not set below, such as list counts and pointers, then read as zero or null rather
      // than the caller's old bytes.
      std::memset(mode, 0, sizeof *mode);
      mode->IsStarted = c->configured_;
      mode->MaxPacketSize = 1480;
      mode->ConfigData = c->config_;
      mode->IsConfigured = c->configured_;
    }
    // The lower layers' records are zeroed, not filled in. The call succeeds on an unconfigured
    // child too, which the caller tells by IsConfigured.
    if (mnp) std::memset(mnp, 0, sizeof *mnp);
    if (snp) std::memset(snp, 0, sizeof *snp);
    return EFI_SUCCESS;
  }
  // A null config resets the child to unconfigured with an empty record. Otherwise the structure
  // is copied, without checking its values, and replaces any earlier one.
  static EFI_STATUS EFIAPI ConfigureFn(EFI_IP4_PROTOCOL* This, EFI_IP4_CONFIG_DATA* config) {
    Ip4Child* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    c->configured_ = config != nullptr;
    c->config_ = config ? *config : EFI_IP4_CONFIG_DATA{};
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GroupsFn(EFI_IP4_PROTOCOL* This, BOOLEAN, EFI_IPv4_ADDRESS*) {
    Ip4Child* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    return c->configured_ ? EFI_UNSUPPORTED : EFI_NOT_STARTED;
  }
  static EFI_STATUS EFIAPI RoutesFn(EFI_IP4_PROTOCOL* This, BOOLEAN, EFI_IPv4_ADDRESS*, EFI_IPv4_ADDRESS*,
                                    EFI_IPv4_ADDRESS*) {
    Ip4Child* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    return c->configured_ ? EFI_UNSUPPORTED : EFI_NOT_STARTED;
  }
  // The token is not touched: its status stays as it was and its event is not signalled, so the
  // return value is the caller's sole answer.
  static EFI_STATUS EFIAPI TokenFn(EFI_IP4_PROTOCOL* This, EFI_IP4_COMPLETION_TOKEN*) {
    Ip4Child* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    return c->configured_ ? EFI_UNSUPPORTED : EFI_NOT_STARTED;
  }
  static EFI_STATUS EFIAPI PollFn(EFI_IP4_PROTOCOL* This) {
    Ip4Child* c = From(This);
    if (!c) return EFI_INVALID_PARAMETER;
    // A configured child never has traffic to move, so polling reports EFI_NOT_READY rather than
    // success.
    return c->configured_ ? EFI_NOT_READY : EFI_NOT_STARTED;
  }

  // Interface() hands out a pointer into this member, valid just as long as the child lives.
  Ip4Iface iface_;
  bool configured_ = false;
  EFI_IP4_CONFIG_DATA config_{};
};

}  // namespace

std::unique_ptr<Child> MakeIp4Child(Network& network) { return std::make_unique<Ip4Child>(network); }

}  // namespace emu::net
