// libFuzzer target: the BMP decoder on arbitrary bytes.
#include "fuzz_support.h"
#include "gfx/decode/bmp_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeBothWays(gfx::DecodeBmp, data, size);
  return 0;
}
