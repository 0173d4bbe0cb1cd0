// The DNS query builder and the reply reader, on hand-made messages.
#include "update/net/dns_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer starts at the largest query size and is cut to the length the builder reports, so
// later offsets can be taken from q.size().
Bytes Query(uint16_t id, const char* name) {
  Bytes q(net::kDnsQueryMax);
  UINTN n = 0;
  EXPECT_EQ(net::BuildDnsQuery(id, name, q.data(), &n), EFI_SUCCESS) << name;
  q.resize(n);
  return q;
}

// A reply to `q`: header with flags and counts, the question copied, then the answers.
Bytes Reply(const Bytes& q, uint16_t ancount, const Bytes& answers, uint8_t flags3 = 0x80) {
  // 0x81 is the response bit plus recursion desired. The low four bits of flags3 are the response
  // code: 0x80 means no error, 0x83 a name error. The counts are big-endian, with one question.
  Bytes r = {q[0], q[1], 0x81, flags3, 0, 1, uint8_t(ancount >> 8), uint8_t(ancount), 0, 0, 0, 0};
  r.insert(r.end(), q.begin() + 12, q.end());
  r.insert(r.end(), answers.begin(), answers.end());
  return r;
}

// After the owner come ten fixed bytes: type, class IN, a TTL of 60 and RDLENGTH, which follows
// the real size of rdata.
Bytes Record(const Bytes& owner, uint16_t type, const Bytes& rdata) {
  Bytes r = owner;
  Bytes fixed = {uint8_t(type >> 8),         uint8_t(type),        0, 1, 0, 0, 0, 60,
                 uint8_t(rdata.size() >> 8), uint8_t(rdata.size())};
  r.insert(r.end(), fixed.begin(), fixed.end());
  r.insert(r.end(), rdata.begin(), rdata.end());
  return r;
}

// A compression pointer to offset 12, where the question's name starts right after the header.
const Bytes kToQuestion = {0xC0, 0x0C};

TEST(DnsQuery, WireFormAndLimits) {
  Bytes q = Query(0xBEEF, "update.tarn.test");
  // Identifier, flags asking for recursion, one question, then labels with a length byte before
  // each, the closing zero, type A and class IN: 12 + 18 + 4 = 34 bytes.
  Bytes expect = {0xBE, 0xEF, 0x01, 0x00, 0,   1,   0,   0, 0,   0,   0,   0,   6, 'u', 'p', 'd', 'a',
                  't',  'e',  4,    't',  'a', 'r', 'n', 4, 't', 'e', 's', 't', 0, 0,   1,   0,   1};
  EXPECT_EQ(q, expect);
  // The last name keeps each label under 32, but its 113 characters make a message of 12 + 115 + 4
  // = 131 bytes.
  struct {
    const char* what;
    std::string name;
  } refused[] = {{"empty", ""},
                 {"empty label", "a..b"},
                 {"leading dot", ".a"},
                 {"label of 32", std::string(32, 'a') + ".com"},
                 {"space", "a b.com"},
                 {"over 128 bytes", std::string(30, 'a') + "." + std::string(30, 'b') + "." + std::string(30, 'c') +
                                        "." + std::string(20, 'd')}};
  for (auto& c : refused) {
    uint8_t out[net::kDnsQueryMax + 1];
    memset(out, 0xEE, sizeof out);
    // 77 and the 0xEE fill show that a refused name leaves both the length and the start of the
    // buffer alone.
    UINTN n = 77;
    EXPECT_EQ(net::BuildDnsQuery(1, c.name.c_str(), out, &n), EFI_INVALID_PARAMETER) << c.what;
    EXPECT_EQ(n, 77u) << c.what;
    EXPECT_EQ(out[0], 0xEE) << c.what;
  }
  UINTN n = 0;
  uint8_t out[net::kDnsQueryMax];
  EXPECT_EQ(net::BuildDnsQuery(1, (std::string(31, 'a') + ".b").c_str(), out, &n), EFI_SUCCESS) << "label of 31";
}

TEST(DnsReply, Cases) {
  Bytes q = Query(0x1234, "update.tarn.test");
  Bytes ownerName(q.begin() + 12, q.end() - 4);  // the name uncompressed
  Bytes alias = {3, 'c', 'd', 'n', 0xC0, 0x0C};  // cdn.update.tarn.test
  Bytes a1 = {10, 77, 0, 1};
  // With a 34-byte query the first answer starts at 34; its 2-byte owner and ten fixed bytes put
  // the RDATA at 46.
  uint16_t aliasAt = uint16_t(q.size() + 12);  // where the first answer's RDATA starts
  Bytes cnameThenA = Record(kToQuestion, 5, alias);
  // The A record's owner points back into the CNAME's RDATA, so the reader must follow the alias
  // and expand a compressed name to match it.
  Bytes second = Record({0xC0, uint8_t(aliasAt)}, 1, a1);
  cnameThenA.insert(cnameThenA.end(), second.begin(), second.end());
  // A CNAME whose RDATA is 131 bytes (an RDLENGTH of 128 or more: four
  // labels of 31 letters, "x" and the end), then the A record of that alias.
  Bytes longAlias;
  for (int i = 0; i < 4; ++i) {
    longAlias.push_back(31);
    longAlias.insert(longAlias.end(), 31, uint8_t('a' + i));
  }
  // Four labels of 1 + 31 bytes plus these three make 131, which sets the top bit of RDLENGTH's
  // low byte.
  longAlias.insert(longAlias.end(), {1, 'x', 0});
  Bytes longThenA = Record(kToQuestion, 5, longAlias);
  Bytes longA = Record({0xC0, uint8_t(aliasAt)}, 1, a1);
  longThenA.insert(longThenA.end(), longA.begin(), longA.end());
  // The first zero already ends a name, which leaves 199 of the 200 bytes unaccounted for.
  Bytes longCname = Record(kToQuestion, 5, Bytes(200, 0));  // broken RDATA: a CNAME must hold a name
  Bytes otherOwner = Record({5, 'o', 't', 'h', 'e', 'r', 0}, 1, a1);

  Bytes wrongId = Reply(q, 1, Record(kToQuestion, 1, a1));
  wrongId[1] ^= 1;
  Bytes notResponse = Reply(q, 1, Record(kToQuestion, 1, a1));
  notResponse[2] = 0x01;
  Bytes otherQuestion = Reply(q, 1, Record(kToQuestion, 1, a1));
  // Byte 12 is the first label's length, so 13 is the first letter of the name.
  otherQuestion[13] = 'x';
  Bytes upperCase = Reply(q, 1, Record(kToQuestion, 1, a1));
  upperCase[13] = 'U';
  Bytes loop = Reply(q, 1, Record({0xC0, uint8_t(q.size())}, 1, a1));  // a pointer to itself
  // Offset 127 lies past the pointer and also past the end of this 50-byte message.
  Bytes forward = Reply(q, 1, Record({0xC0, 0x7F}, 1, a1));
  Bytes truncated = Reply(q, 1, Record(kToQuestion, 1, a1));
  // Leaves two of the address's four bytes, while RDLENGTH still says four.
  truncated.resize(truncated.size() - 2);
  // The record sent is for another name, so it cannot settle the lookup and the reader has to go
  // on to the second.
  Bytes overCount = Reply(q, 2, otherOwner);  // two counted, one sent

  // NotOurs is for a message that does not match the query's identifier, response bit or question.
  // Malformed is for a matching reply that cannot be read, and NoAddress for a readable one
  // without an A record for the name.
  struct {
    const char* what;
    Bytes reply;
    net::DnsReply result;
  } cases[] = {
      {"A record", Reply(q, 1, Record(kToQuestion, 1, a1)), net::DnsReply::Address},
      {"uncompressed owner", Reply(q, 1, Record(ownerName, 1, a1)), net::DnsReply::Address},
      {"question in other letter case", upperCase, net::DnsReply::Address},
      {"CNAME then A for the alias", Reply(q, 2, cnameThenA), net::DnsReply::Address},
      {"CNAME of 131 bytes then A for the alias", Reply(q, 2, longThenA), net::DnsReply::Address},
      {"only a CNAME", Reply(q, 1, Record(kToQuestion, 5, alias)), net::DnsReply::NoAddress},
      {"A record of another name", Reply(q, 1, otherOwner), net::DnsReply::NoAddress},
      {"no answers", Reply(q, 0, {}), net::DnsReply::NoAddress},
      {"name error", Reply(q, 0, {}, 0x83), net::DnsReply::NoAddress},
      {"A record of 16 bytes", Reply(q, 1, Record(kToQuestion, 1, Bytes(16, 1))), net::DnsReply::Malformed},
      {"A record of 3 bytes", Reply(q, 1, Record(kToQuestion, 1, Bytes(3, 1))), net::DnsReply::Malformed},
      {"CNAME data not a name", Reply(q, 1, longCname), net::DnsReply::Malformed},
      {"answer cut short", truncated, net::DnsReply::Malformed},
      {"more answers counted than sent", overCount, net::DnsReply::Malformed},
      {"pointer to itself", loop, net::DnsReply::Malformed},
      {"pointer forwards", forward, net::DnsReply::Malformed},
      {"header only", Bytes(q.begin(), q.begin() + 12), net::DnsReply::NotOurs},
      {"another identifier", wrongId, net::DnsReply::NotOurs},
      {"a query, not a response", notResponse, net::DnsReply::NotOurs},
      {"another question", otherQuestion, net::DnsReply::NotOurs},
      {"two bytes", {0x12, 0x34}, net::DnsReply::NotOurs},
  };
  for (auto& c : cases) {
    // The fifth byte guards the end: an A record of 16 bytes must not spill past the four bytes of
    // an address.
    uint8_t address[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The reply in a buffer of its own size, so a read past it is caught by the sanitizer.
    std::vector<uint8_t> exact(c.reply);
    EXPECT_EQ(net::ParseDnsReply(exact.data(), exact.size(), q.data(), q.size(), address), c.result) << c.what;
    if (c.result == net::DnsReply::Address)
      EXPECT_EQ(0, memcmp(address, a1.data(), 4)) << c.what;
    else
      EXPECT_EQ(address[0], 0xEE) << c.what << ": address untouched";
    EXPECT_EQ(address[4], 0xEE) << c.what;
  }
}

}  // namespace
