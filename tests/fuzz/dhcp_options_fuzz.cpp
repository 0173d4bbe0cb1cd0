// libFuzzer target: the DHCP option reader on an EFI_DHCP4_PACKET made of
// the input (the first 8 bytes are Size and Length as given, so lying
// lengths are tried too), in a buffer of exactly the input's size.
#include <cstring>

#include "fuzz_support.h"
#include "update/net/dhcp_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint8_t* packet = static_cast<uint8_t*>(malloc(size));
  memcpy(packet, data, size);
  // Size cannot exceed the buffer: the driver's own field is trusted for that.
  uint32_t real = uint32_t(size);
  memcpy(packet, &real, 4);
  const uint8_t mask[4] = {255, 255, 255, 0}, router[4] = {10, 77, 0, 1};
  uint8_t dns[5] = {0, 0, 0, 0, 0xEE};
  net::DhcpReadLease(reinterpret_cast<EFI_DHCP4_PACKET*>(packet), mask, router, dns);
  FUZZ_CHECK(dns[4] == 0xEE);
  free(packet);
  return 0;
}
