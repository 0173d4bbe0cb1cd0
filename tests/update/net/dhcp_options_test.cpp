// The reader of a DHCP reply's options.
#include "update/net/dhcp_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An EFI_DHCP4_PACKET of exactly its size holding the fixed header, the
// cookie and `options`.
Bytes Packet(const Bytes& options, uint32_t extraLength = 0, bool cookie = true) {
  // The first 8 bytes are Size and Length; the fixed header, 4 bytes of cookie and the options
  // follow.
  Bytes p(8 + sizeof(EFI_DHCP4_HEADER) + 4 + options.size(), 0);
  // Size counts the whole buffer, Length what comes after these two fields. An extraLength of 1
  // therefore makes Length reach one byte beyond the buffer.
  uint32_t size = uint32_t(p.size()), length = uint32_t(p.size() - 8) + extraLength;
  memcpy(p.data(), &size, 4);
  memcpy(p.data() + 4, &length, 4);
  if (cookie) {
    const uint8_t c[4] = {99, 130, 83, 99};
    memcpy(p.data() + 8 + sizeof(EFI_DHCP4_HEADER), c, 4);
  }
  memcpy(p.data() + 8 + sizeof(EFI_DHCP4_HEADER) + 4, options.data(), options.size());
  return p;
}

// The driver's own mask and router. An option may be absent from the packet, but one that differs
// from these fails the lease.
const uint8_t kMask[4] = {255, 255, 255, 0}, kRouter[4] = {10, 77, 0, 1};

TEST(DhcpOptions, LeaseCases) {
  Bytes good = {53, 1, 5, 1, 4, 255, 255, 255, 0, 3, 4, 10, 77, 0, 1, 6, 8, 127, 0, 0, 1, 10, 77, 0, 9, 255};
  struct {
    const char* what;
    Bytes packet;
    EFI_STATUS status;
    // Compared only when the call succeeds, so failing rows leave it empty.
    uint8_t dns[4];
  } cases[] = {
      {"mask, router, DNS (the loopback one skipped)", Packet(good), EFI_SUCCESS, {10, 77, 0, 9}},
      {"pads and no DNS", Packet({0, 0, 1, 4, 255, 255, 255, 0, 0, 255}), EFI_SUCCESS, {0, 0, 0, 0}},
      {"DNS of 3 bytes", Packet({6, 3, 10, 77, 0, 255}), EFI_PROTOCOL_ERROR, {}},
      {"DNS of 0 bytes", Packet({6, 0, 255}), EFI_PROTOCOL_ERROR, {}},
      {"mask differs from the driver's", Packet({1, 4, 255, 0, 255, 0, 255}), EFI_PROTOCOL_ERROR, {}},
      {"router differs from the driver's", Packet({3, 4, 10, 88, 0, 1, 255}), EFI_PROTOCOL_ERROR, {}},
      {"option runs past the packet", Packet({53, 1, 5, 6, 8, 10, 77, 0, 1}), EFI_PROTOCOL_ERROR, {}},
      {"length byte missing", Packet({53}), EFI_PROTOCOL_ERROR, {}},
      {"no end option", Packet({53, 1, 5}), EFI_PROTOCOL_ERROR, {}},
      {"Length beyond Size", Packet(good, 1), EFI_PROTOCOL_ERROR, {}},
      {"no magic cookie", Packet(good, 0, false), EFI_PROTOCOL_ERROR, {}},
      {"DNS option twice", Packet({6, 4, 10, 0, 0, 1, 6, 4, 10, 0, 0, 2, 255}), EFI_PROTOCOL_ERROR, {}},
  };
  for (auto& c : cases) {
    uint8_t dns[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EFI_STATUS s = net::DhcpReadLease(reinterpret_cast<const EFI_DHCP4_PACKET*>(c.packet.data()), kMask, kRouter, dns);
    EXPECT_EQ(s, c.status) << c.what;
    if (s == EFI_SUCCESS) {
      EXPECT_EQ(0, memcmp(dns, c.dns, 4)) << c.what;
    }
  }
  uint8_t dns[4];
  EXPECT_EQ(net::DhcpReadLease(nullptr, kMask, kRouter, dns), EFI_PROTOCOL_ERROR);
}

}  // namespace
