// The PPP packet readers, the checks of a server's Configure packets and
// the builders of the station's packets.
#include "update/net/ppp_packet.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the PPP code on packets written as hex text: reading frames, judging the options a server
// asks for, building the station's own packets and adjusting them to Naks and Rejects. Unhex makes
// the input and Hex turns the output back into text, so a failed comparison shows the bytes. The
// table rows stand alone, but the negotiation test carries lcp and ipcp from step to step, so the
// order of its calls matters. For CHAP the expected digest comes from OpenSSL.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

Bytes Unhex(const std::string& hex) {
  Bytes out;
  // Two digits make a byte, and an odd digit at the end is ignored. std::stoi throws if a pair
  // doesn't start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The first is the number in the station's own request, the second the replacement to use when the
// peer sends that same number.
constexpr uint32_t kOurMagic = 0x01020304, kFresh = 0xA1B2C3D4;

TEST(PppPacket, LcpRequestChecks) {
  // An option is a type, a length that counts these two bytes too, and a value: 010405d4 is type
  // 1, length 4, value 0x05d4 = 1492. A Nak list holds the values suggested instead, a Reject list
  // the options just as they came. A length below 2 or past the end drops the whole request.
  struct {
    const char* what;
    std::string options;
    // When false, an option that would get a Nak is rejected instead. 0305c22381 appears with both
    // values and gets a different reply each time.
    bool nakAllowed;
    net::ConfigureReply reply;
    std::string list;  // the Nak or Reject list
    // Set only in the rows that end in an Ack with an authentication option, and 0 in the others.
    uint16_t auth;
  } cases[] = {
      {"MRU 1492, PAP and a magic number", "010405d40304c0230506cafe0001", true, net::ConfigureReply::Ack, "",
       net::kPppPap},
      {"CHAP with MD5", "0305c2230505060badf00d", true, net::ConfigureReply::Ack, "", net::kPppChap},
      {"no options", "", true, net::ConfigureReply::Ack, "", 0},
      {"ACCM, PFC, ACFC",
       "020600000000"
       "0702"
       "0802",
       true, net::ConfigureReply::Ack, "", 0},
      {"our own magic number", "050601020304", true, net::ConfigureReply::Nak, "0506a1b2c3d4", 0},
      {"EAP: PAP suggested", "0304c227", true, net::ConfigureReply::Nak, "0304c023", 0},
      {"MS-CHAP v2: CHAP with MD5 suggested", "0305c22381", true, net::ConfigureReply::Nak, "0305c22305", 0},
      {"CHAP without its algorithm", "0304c223", true, net::ConfigureReply::Nak, "0305c22305", 0},
      {"MS-CHAP after too many Naks", "0305c22381", false, net::ConfigureReply::Reject, "0305c22381", 0},
      {"Quality-Protocol", "010405d40408c025000003e8", true, net::ConfigureReply::Reject, "0408c025000003e8", 0},
      {"a Reject goes before a Nak",
       "0304c227"
       "0602",
       true, net::ConfigureReply::Reject, "0602", 0},
      {"an MRU of 3 bytes", "0103ff", true, net::ConfigureReply::Reject, "0103ff", 0},
      {"an option running past the packet", "010405d40508cafe", true, net::ConfigureReply::Drop, "", 0},
      {"an option of length 1", "0101", true, net::ConfigureReply::Drop, "", 0},
      {"an option of length 0", "0500", true, net::ConfigureReply::Drop, "", 0},
  };
  for (auto& c : cases) {
    Bytes options = Unhex(c.options);
    // The function is told of kPppoeMru bytes only. The 16 more let the guard check below read
    // list[listLength] even if the list were full.
    uint8_t list[net::kPppoeMru + 16];
    memset(list, 0xEE, sizeof list);
    net::LcpRequestCheck r =
        net::CheckLcpRequest(options.data(), options.size(), kOurMagic, kFresh, c.nakAllowed, list, net::kPppoeMru);
    EXPECT_EQ(r.reply, c.reply) << c.what;
    EXPECT_EQ(Hex(list, r.listLength), c.list) << c.what;
    EXPECT_EQ(r.authProtocol, c.auth) << c.what;
    EXPECT_EQ(list[r.listLength], 0xEE) << c.what;
  }
  // A Nak list that would not fit its buffer: the request is dropped.
  Bytes many;
  // Each of these 4-byte options would get a 4-byte suggestion, 400 bytes in all against the 64 of
  // small. The list is not cut short to fit.
  for (int i = 0; i < 100; ++i) many.insert(many.end(), {3, 4, 0xc2, 0x27});
  uint8_t small[64];
  EXPECT_EQ(net::CheckLcpRequest(many.data(), many.size(), kOurMagic, kFresh, true, small, sizeof small).reply,
            net::ConfigureReply::Drop);
}

TEST(PppPacket, IpcpRequestChecks) {
  struct {
    const char* what;
    std::string options;
    net::ConfigureReply reply;
    std::string list;
  } cases[] = {
      {"the server's address", "03060a580001", net::ConfigureReply::Ack, ""},
      {"its address and a DNS server of 0.0.0.0",
       "03060a580001"
       "810600000000",
       net::ConfigureReply::Reject, "810600000000"},
      {"a DNS server it names",
       "03060a580001"
       "83060a580036",
       net::ConfigureReply::Ack, ""},
      {"IP compression", "0206002d0f01", net::ConfigureReply::Reject, "0206002d0f01"},
      {"an address of 5 bytes", "03050a5800", net::ConfigureReply::Reject, "03050a5800"},
      {"an option past the packet", "03080a580001", net::ConfigureReply::Drop, ""},
  };
  for (auto& c : cases) {
    Bytes options = Unhex(c.options);
    uint8_t list[net::kPppoeMru];
    net::IpcpRequestCheck r = net::CheckIpcpRequest(options.data(), options.size(), list, sizeof list);
    EXPECT_EQ(r.reply, c.reply) << c.what;
    EXPECT_EQ(Hex(list, r.listLength), c.list) << c.what;
    // Each row that ends in an Ack carries the same address, so one expected value serves them
    // all.
    if (r.reply == net::ConfigureReply::Ack) {
      EXPECT_TRUE(r.peerAddressGiven) << c.what;
      EXPECT_EQ(Hex(r.peerAddress, 4), "0a580001") << c.what;
    }
  }
}

TEST(PppPacket, TheStationsRequestsAdjustToNaksAndRejects) {
  net::LcpRequestOptions lcp = {true, 1492, true, kOurMagic};
  // Room for the largest request built here, three IPCP options of 6 bytes each.
  uint8_t out[18];
  EXPECT_EQ(Hex(out, net::BuildLcpRequestOptions(lcp, out)), "010405d4050601020304") << "14 bytes with the header";
  Bytes nak = Unhex(
      "01040578"
      "0506cafecafe");  // MRU 1400, a magic number
  // The suggested MRU of 0x0578 = 1400 is taken, but the suggested magic number cafecafe is not:
  // the request gets kFresh.
  ASSERT_TRUE(net::ApplyLcpNak(nak.data(), nak.size(), kFresh, &lcp));
  EXPECT_EQ(Hex(out, net::BuildLcpRequestOptions(lcp, out)),
            "01040578"
            "0506a1b2c3d4");
  Bytes tooBig = Unhex("010405dc");
  // 0x05dc is 1500. The Nak is well formed, so the call succeeds, yet the value stays at 1400.
  ASSERT_TRUE(net::ApplyLcpNak(tooBig.data(), tooBig.size(), kFresh, &lcp));
  EXPECT_EQ(lcp.mruValue, 1400) << "PPPoE carries at most 1492";
  Bytes reject = Unhex("0506a1b2c3d4");
  // The Reject repeats the magic number as last sent, a1b2c3d4 after the Nak above. That option is
  // then left out and the MRU stays.
  ASSERT_TRUE(net::ApplyLcpReject(reject.data(), reject.size(), &lcp));
  EXPECT_EQ(Hex(out, net::BuildLcpRequestOptions(lcp, out)), "01040578");
  EXPECT_FALSE(net::ApplyLcpReject(reject.data(), reject.size(), &lcp)) << "the request no longer has it";
  Bytes lying = Unhex("0109ff");
  // The option claims 9 bytes where 3 are present.
  EXPECT_FALSE(net::ApplyLcpNak(lying.data(), lying.size(), kFresh, &lcp));

  // All three addresses start as zeros, which asks the server to supply them.
  net::IpcpRequestOptions ipcp = {{0, 0, 0, 0}, true, {0, 0, 0, 0}, true, {0, 0, 0, 0}};
  EXPECT_EQ(Hex(out, net::BuildIpcpRequestOptions(ipcp, out)),
            "030600000000"
            "810600000000"
            "830600000000");
  Bytes ipNak = Unhex(
      "03060a000005"
      "81060a000035"
      "8306ffffffff"
      "0206002d0f01");
  // The Nak also holds an IP compression option the station did not ask for. It is passed over and
  // the call still succeeds.
  ASSERT_TRUE(net::ApplyIpcpNak(ipNak.data(), ipNak.size(), &ipcp));
  EXPECT_EQ(Hex(out, net::BuildIpcpRequestOptions(ipcp, out)),
            "03060a000005"
            "81060a000035"
            "830600000000")
      << "10.0.0.5 taken, the broadcast DNS server not";
  // Starts as true so that the check below proves the call wrote false.
  bool addressRejected = true;
  Bytes dnsReject = Unhex("830600000000");
  ASSERT_TRUE(net::ApplyIpcpReject(dnsReject.data(), dnsReject.size(), &ipcp, &addressRejected));
  EXPECT_FALSE(addressRejected);
  EXPECT_EQ(Hex(out, net::BuildIpcpRequestOptions(ipcp, out)),
            "03060a000005"
            "81060a000035");
  Bytes addressReject = Unhex("03060a000005");
  // A rejected address is still a valid Reject, so the call returns true and reports the loss
  // through the flag alone.
  ASSERT_TRUE(net::ApplyIpcpReject(addressReject.data(), addressReject.size(), &ipcp, &addressRejected));
  EXPECT_TRUE(addressRejected);
}

TEST(PppPacket, FramesAndControlPackets) {
  // A protocol whose first byte is odd takes one byte, so 21 is IP and the rest is its
  // information, while c0 is even and needs the 21 after it. The length of a control packet counts
  // its 4 header bytes: 0008 leaves 4 bytes of data, and whatever follows is padding.
  struct {
    const char* what;
    std::string payload;
    bool frame, control;
    uint16_t protocol;
  } cases[] = {
      {"an LCP Echo-Request", "c02109010008cafe0001", true, true, net::kPppLcp},
      {"padding after the packet", "c02109010008cafe0001000000", true, true, net::kPppLcp},
      {"IP with a one-byte protocol", "2145000014", true, false, net::kPppIp},
      {"a length past the frame", "c0210101000cffff", true, false, net::kPppLcp},
      {"a length below 4", "c021010100030000", true, false, net::kPppLcp},
      {"only a protocol", "8021", true, false, net::kPppIpcp},
      {"one byte", "c0", false, false, 0},
  };
  for (auto& c : cases) {
    Bytes p = Unhex(c.payload);
    net::PppFrameView f{};
    ASSERT_EQ(net::ReadPppFrame(p.data(), p.size(), &f), c.frame) << c.what;
    // Without a frame there is no information to read on from.
    if (!c.frame) continue;
    EXPECT_EQ(f.protocol, c.protocol) << c.what;
    net::ControlPacket packet{};
    EXPECT_EQ(net::ReadControlPacket(f.information, f.informationLength, &packet), c.control) << c.what;
    if (c.control) {
      EXPECT_EQ(packet.dataLength, 4u) << c.what;
    }
  }
}

TEST(PppPacket, PapRequestAndReplies) {
  uint8_t out[80];
  size_t n = net::BuildPapRequest(3, "eightchr", 8, "sixchr", 6, out);
  // 4 bytes of header, 1 + 8 for the name and 1 + 6 for the password make 20, the 0x14 in the
  // length field.
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(Hex(out, n),
            "01030014"
            "08" +
                Hex(reinterpret_cast<const uint8_t*>("eightchr"), 8) + "06" +
                Hex(reinterpret_cast<const uint8_t*>("sixchr"), 6));
  // The first data byte is the length of the message: 2 matches the "OK" behind it, where 9 in the
  // next packet runs past the end. The length field is 0 in both, so the answer rests on the data
  // and its size.
  net::ControlPacket ack = {2, 3, 0, reinterpret_cast<const uint8_t*>("\x02OK"), 3};
  EXPECT_TRUE(net::PapReplyWellFormed(ack));
  net::ControlPacket lying = {2, 3, 0, reinterpret_cast<const uint8_t*>("\x09OK"), 3};
  EXPECT_FALSE(net::PapReplyWellFormed(lying)) << "a message longer than the packet";
}

TEST(PppPacket, ChapResponseIsTheMd5OfIdentifierSecretAndChallenge) {
  const std::string secret = "s3cret-pass", name = "tarn";
  // 255 is the largest size the one-byte Value-Size can give, and 1 the smallest that is accepted.
  for (size_t size : {16u, 8u, 1u, 255u}) {
    Bytes data = {uint8_t(size)};
    for (size_t i = 0; i < size; ++i) data.push_back(uint8_t(0x40 + i));
    // The bytes after the value are the challenger's name, so its length is what remains: 19 - 1 -
    // 16 = 2 for the first size.
    data.insert(data.end(), {'a', 'c'});
    net::ControlPacket packet = {1, 7, uint16_t(4 + data.size()), data.data(), data.size()};
    net::ChapChallenge challenge;
    ASSERT_TRUE(net::ReadChapChallenge(packet, &challenge)) << size;
    EXPECT_EQ(challenge.value.length, size);
    EXPECT_EQ(challenge.name.length, 2u);
    uint8_t out[net::kChapResponseFixed + 8];
    size_t n = net::BuildChapResponse(7, challenge, secret.data(), secret.size(), name.data(), name.size(), out);
    // The fixed 21 are 4 bytes of header, 1 of Value-Size and 16 of digest. With the 4 of the name
    // that makes 25, the 0x19 below.
    ASSERT_EQ(n, 21u + name.size()) << size;
    EXPECT_EQ(Hex(out, 5),
              "02070019"
              "10")
        << "identifier 7, length 21 + name, Value-Size 16 whatever the challenge";
    Bytes input = {7};
    input.insert(input.end(), secret.begin(), secret.end());
    // Only the value goes into the digest: begin() + 1 skips the size byte and the end leaves out
    // the name.
    input.insert(input.end(), data.begin() + 1, data.begin() + 1 + size);
    uint8_t want[16];
    unsigned int len = 0;
    EVP_Digest(input.data(), input.size(), want, &len, EVP_md5(), nullptr);
    EXPECT_EQ(Hex(out + 5, 16), Hex(want, 16)) << size;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 21), name.size()), name);
  }
  // A Value-Size past the packet, or of 0, is no challenge.
  for (Bytes bad : {Bytes{200, 1, 2, 3}, Bytes{0, 'a'}, Bytes{}}) {
    // The length field agrees with the data in all three, so the refusal comes from the Value-Size
    // or from its absence.
    net::ControlPacket packet = {1, 9, uint16_t(4 + bad.size()), bad.data(), bad.size()};
    net::ChapChallenge challenge;
    EXPECT_FALSE(net::ReadChapChallenge(packet, &challenge));
  }
}

}  // namespace
