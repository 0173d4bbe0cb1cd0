// The reader of PPPoE frames and discovery tags, and the discovery frame
// builder.
#include "update/net/pppoe_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The length field comes from the value itself, so Tag can only build well-formed tags:
// Tag(0x0101, "BIOS") gives 01 01 00 04 and the four letters. The cases with broken tags write
// their bytes out instead.
Bytes Tag(uint16_t type, const std::string& value) {
  Bytes t = {uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())};
  for (char c : value) t.push_back(uint8_t(c));
  return t;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A frame to the station from the concentrator: headers, then `payload`
// with `declared` as its length (the payload's own by default).
Bytes Frame(uint8_t code, const Bytes& payload, int declared = -1, uint8_t versionType = 0x11) {
  // A negative `declared` means the true size. Any other value lets the header claim bytes that
  // are not there, such as 0xFFFF over an empty payload.
  uint16_t length = declared < 0 ? uint16_t(payload.size()) : uint16_t(declared);
  // 14 bytes of Ethernet header and 6 of PPPoE header make 20, so the session id 12 34 sits at
  // offset 16 and the payload starts at 20. The checks in Headers rely on both.
  Bytes f = {2,
             0x54,
             0x41,
             0x52,
             0x4e,
             1,
             2,
             0xaa,
             0xbb,
             0xcc,
             0xdd,
             0xee,
             0x88,
             0x63,
             versionType,
             code,
             0x12,
             0x34,
             uint8_t(length >> 8),
             uint8_t(length)};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST(PppoeFrame, Headers) {
  // The declared length may be smaller than what follows the headers, since short Ethernet frames
  // are padded, but not larger: 11 declared over 10 bytes is refused. The 19 bytes are one short
  // of the two headers.
  struct {
    const char* what;
    Bytes frame;
    net::PppoeFrameError error;
  } cases[] = {
      {"a PADO", Frame(net::kPado, Tag(net::kTagAcName, "ac")), net::PppoeFrameError::None},
      {"Ethernet padding after the payload", Cat({Frame(net::kPads, Tag(0x0101, "")), Bytes(20, 0)}),
       net::PppoeFrameError::None},
      {"19 bytes", Bytes(19, 0x11), net::PppoeFrameError::TooShort},
      {"version 2", Frame(net::kPado, {}, -1, 0x21), net::PppoeFrameError::WrongType},
      {"a length past the bytes", Frame(net::kPado, Bytes(10, 0), 11), net::PppoeFrameError::WrongLength},
      {"the largest length", Frame(net::kPado, {}, 0xFFFF), net::PppoeFrameError::WrongLength},
  };
  for (auto& c : cases) {
    net::PppoeFrameView v{};
    EXPECT_EQ(net::ReadPppoeFrame(c.frame.data(), c.frame.size(), &v), c.error) << c.what;
    // The view is checked only after a success. Its payload must point into the caller's frame, so
    // it is usable only while that frame lives.
    if (c.error == net::PppoeFrameError::None) {
      EXPECT_EQ(v.sessionId[0], 0x12) << c.what;
      EXPECT_EQ(v.payload, c.frame.data() + 20) << c.what;
    }
  }
}

TEST(PppoeFrame, DiscoveryTags) {
  const uint8_t kBios[] = {'B', 'I', 'O', 'S'};
  // One matching Service-Name among several is enough, but it must match in full: "BIOSX" does not
  // pass for "BIOS". Of two error tags the first is reported. A leftover of three bytes cannot
  // hold the 4-byte tag header, so it makes the whole payload invalid, unless an end-of-list tag
  // came before it.
  struct {
    const char* what;
    Bytes payload;
    bool valid;
    bool match;
    size_t hostUniqLength;
    uint16_t error;
  } cases[] = {
      {"every tag",
       Cat({Tag(0x0102, "ac"), Tag(0x0101, "other"), Tag(0x0101, "BIOS"), Tag(0x0104, "cookie"),
            Tag(0x0103, "\x01\x02\x03\x04")}),
       true, true, 4, 0},
      {"no matching service", Tag(0x0101, "BIOSX"), true, false, 0, 0},
      {"an end-of-list tag ends the walk", Cat({Tag(0x0101, "BIOS"), Tag(0, ""), Bytes{1, 2}}), true, true, 0, 0},
      {"an end-of-list tag with a length", Cat({Tag(0, "x"), Tag(0x0101, "BIOS")}), false, false, 0, 0},
      {"three bytes left over", Cat({Tag(0x0101, "BIOS"), Bytes{1, 1, 0}}), false, false, 0, 0},
      {"a value past the end", Bytes{0x01, 0x03, 0x00, 0x09, 'a'}, false, false, 0, 0},
      {"an error tag", Cat({Tag(0x0201, "no such service"), Tag(0x0202, "later")}), true, false, 0, 0x0201},
      {"a Host-Uniq of 2 bytes", Tag(0x0103, "ab"), true, false, 2, 0},
  };
  for (auto& c : cases) {
    net::DiscoveryTags t;
    ASSERT_EQ(net::ReadDiscoveryTags(c.payload.data(), c.payload.size(), kBios, 4, &t), c.valid) << c.what;
    // For a refused payload only the return value counts; the tags read up to the fault are not
    // looked at.
    if (!c.valid) continue;
    EXPECT_EQ(t.serviceNameMatch, c.match) << c.what;
    EXPECT_EQ(t.hostUniqValue.length, c.hostUniqLength) << c.what;
    EXPECT_EQ(t.errorTag, c.error) << c.what;
  }
  // Two Host-Uniq tags are no echo of ours; an empty wanted name matches
  // only an empty Service-Name.
  Bytes two = Cat({Tag(0x0103, "1234"), Tag(0x0103, "5678"), Tag(0x0101, "")});
  net::DiscoveryTags t;
  ASSERT_TRUE(net::ReadDiscoveryTags(two.data(), two.size(), nullptr, 0, &t));
  EXPECT_TRUE(t.hostUniqRepeated);
  EXPECT_TRUE(t.serviceNameMatch);
}

// The 8 bytes after the frame's own size hold 0xEE, so a builder that writes a tag before checking
// its room shows up in the last loop.
TEST(PppoeFrame, BuilderKeepsTheTagsWithinTheFrame) {
  uint8_t buffer[net::kDiscoveryFrameSize + 8];
  memset(buffer, 0xEE, sizeof buffer);
  const uint8_t dst[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, src[6] = {2, 0x54, 0x41, 0x52, 0x4e, 1};
  const uint8_t none[2] = {0, 0};
  net::DiscoveryFrame f;
  net::BeginDiscoveryFrame(&f, buffer, dst, src, net::kPadi, none);
  ASSERT_EQ(net::AppendDiscoveryTag(&f, net::kTagServiceName, "BIOS", 4), EFI_SUCCESS);
  // The length is passed apart from the value because the value contains zero bytes. Two tags of 4
  // + 4 bytes make 16, the length expected in `head`, and with the 20 header bytes a frame of 36.
  ASSERT_EQ(net::AppendDiscoveryTag(&f, net::kTagHostUniq, "\x01\0\0\0", 4), EFI_SUCCESS);
  const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0x54, 0x41, 0x52, 0x4e, 1,   0x88, 0x63,
                          0x11, 0x09, 0,    0,    0,    16,   1, 1,    0,    4,    'B',  'I', 'O',  'S'};
  EXPECT_EQ(0, memcmp(buffer, head, sizeof head));
  EXPECT_EQ(net::DiscoveryFrameLength(f), 36u);
  // Filling the 1484 bytes: the tag that would pass them is refused whole.
  std::string big(1484 - 16 - 4 - 4, 'x');
  // `big` is 1460 bytes and its tag header 4, which takes the payload from 16 to 1480 and leaves
  // room for exactly one more tag header.
  ASSERT_EQ(net::AppendDiscoveryTag(&f, net::kTagAcCookie, big.data(), big.size()), EFI_SUCCESS);
  EXPECT_EQ(f.payloadLength, 1480);
  EXPECT_EQ(net::AppendDiscoveryTag(&f, net::kTagAcCookie, "x", 1), EFI_ABORTED);
  // An empty tag still fits after the refusal and brings the payload to exactly 1484, so the
  // refused tag must have left the length untouched. After that even an empty tag is one header
  // too many.
  ASSERT_EQ(net::AppendDiscoveryTag(&f, net::kTagAcCookie, "", 0), EFI_SUCCESS);
  EXPECT_EQ(f.payloadLength, 1484);
  EXPECT_EQ(net::AppendDiscoveryTag(&f, net::kTagAcCookie, "", 0), EFI_ABORTED);
  for (size_t i = net::kDiscoveryFrameSize; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << "past the frame";
}

}  // namespace
