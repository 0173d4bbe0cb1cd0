// libFuzzer target: the DNS reply reader on arbitrary replies to a fixed
// query (its identifier in the first two bytes of the input, so the reader
// gets past the identifier check).
#include <cstring>

#include "fuzz_support.h"
#include "update/net/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t query[net::kDnsQueryMax];
  UINTN queryLength = 0;
  FUZZ_CHECK(net::BuildDnsQuery(0x1234, "update.tarn.test", query, &queryLength) == EFI_SUCCESS);
  uint8_t* reply = static_cast<uint8_t*>(malloc(size ? size : 1));
  memcpy(reply, data, size);
  if (size >= 2) {
    reply[0] = 0x12;
    reply[1] = 0x34;
  }
  uint8_t address[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  net::DnsReply r = net::ParseDnsReply(reply, size, query, queryLength, address);
  FUZZ_CHECK(address[4] == 0xEE);
  if (r != net::DnsReply::Address) FUZZ_CHECK(address[0] == 0xEE && address[3] == 0xEE);
  free(reply);
  return 0;
}
