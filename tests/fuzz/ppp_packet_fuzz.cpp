// libFuzzer target: the PPP readers and the checks of a server's packets
// on a PPP payload made of the input: the frame and control packet
// readers, then every check on the packet's data (whatever its protocol),
// with guard bytes after each output buffer.
#include <cstring>

#include "fuzz_support.h"
#include "update/net/ppp_packet.h"

namespace {
constexpr uint8_t kGuard = 0xEE;

// Outputs smaller than the readers' usual buffers, so that lists which
// do not fit are tried too.
constexpr size_t kCapacity = 128;

struct Guarded {
  uint8_t bytes[kCapacity + 8];
  Guarded() { memset(bytes, kGuard, sizeof bytes); }
  bool Intact(size_t used) const {
    for (size_t i = used; i < sizeof bytes; ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* payload = static_cast<uint8_t*>(malloc(size ? size : 1));
  memcpy(payload, data, size);
  net::PppFrameView frame;
  net::ControlPacket packet;
  if (net::ReadPppFrame(payload, size, &frame) &&
      net::ReadControlPacket(frame.information, frame.informationLength, &packet)) {
    FUZZ_CHECK(packet.data + packet.dataLength <= payload + size);
    const uint8_t* options = packet.data;
    size_t length = packet.dataLength;
    {
      Guarded list;
      net::LcpRequestCheck r =
          net::CheckLcpRequest(options, length, 0x01020304, 0x0A0B0C0D, length & 1, list.bytes, kCapacity);
      FUZZ_CHECK(r.listLength <= kCapacity && list.Intact(kCapacity));
      FUZZ_CHECK(r.reply == net::ConfigureReply::Ack || r.reply == net::ConfigureReply::Drop || r.listLength > 0);
    }
    {
      Guarded list;
      net::IpcpRequestCheck r = net::CheckIpcpRequest(options, length, list.bytes, kCapacity);
      FUZZ_CHECK(r.listLength <= kCapacity && list.Intact(kCapacity));
    }
    net::LcpRequestOptions lcp = {true, 1492, true, 0x01020304};
    net::ApplyLcpNak(options, length, 0x0A0B0C0D, &lcp);
    FUZZ_CHECK(lcp.mruValue <= net::kPppoeMru);
    net::ApplyLcpReject(options, length, &lcp);
    net::IpcpRequestOptions ipcp = {{0, 0, 0, 0}, true, {0, 0, 0, 0}, true, {0, 0, 0, 0}};
    net::ApplyIpcpNak(options, length, &ipcp);
    bool addressRejected;
    net::ApplyIpcpReject(options, length, &ipcp, &addressRejected);
    uint8_t request[18 + 1];
    request[18] = kGuard;
    FUZZ_CHECK(net::BuildIpcpRequestOptions(ipcp, request) <= 18 && request[18] == kGuard);
    net::PapReplyWellFormed(packet);
    net::ChapChallenge challenge;
    if (net::ReadChapChallenge(packet, &challenge)) {
      FUZZ_CHECK(challenge.value.length >= 1);
      FUZZ_CHECK(challenge.value.data + challenge.value.length <= packet.data + packet.dataLength);
      FUZZ_CHECK(challenge.name.data + challenge.name.length == packet.data + packet.dataLength);
      Guarded response;
      size_t n = net::BuildChapResponse(packet.identifier, challenge, "secret", 6, "name", 4, response.bytes);
      FUZZ_CHECK(n == net::kChapResponseFixed + 4 && response.Intact(n));
    }
  }
  free(payload);
  return 0;
}
