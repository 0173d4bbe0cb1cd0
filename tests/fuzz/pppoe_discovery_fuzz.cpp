// libFuzzer target: the PPPoE frame and discovery tag readers on a frame
// made of the input, in a buffer of exactly its size; every view must lie
// inside the frame.
#include <cstring>
#include <initializer_list>

#include "fuzz_support.h"
#include "update/net/pppoe_frame.h"

namespace {
bool Inside(const net::ByteView& v, const uint8_t* begin, size_t size) {
  if (!v.data) return v.length == 0;
  return v.data >= begin && v.length <= size && v.data + v.length <= begin + size;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* frame = static_cast<uint8_t*>(malloc(size ? size : 1));
  memcpy(frame, data, size);
  net::PppoeFrameView v;
  if (net::ReadPppoeFrame(frame, size, &v) == net::PppoeFrameError::None) {
    FUZZ_CHECK(v.payload + v.length <= frame + size);
    const uint8_t kBios[4] = {'B', 'I', 'O', 'S'};
    net::DiscoveryTags t;
    if (net::ReadDiscoveryTags(v.payload, v.length, kBios, sizeof kBios, &t)) {
      for (const net::ByteView* view : {&t.serviceName, &t.hostUniqValue, &t.acName, &t.acCookie, &t.errorText})
        FUZZ_CHECK(Inside(*view, v.payload, v.length));
    }
  }
  free(frame);
  return 0;
}
