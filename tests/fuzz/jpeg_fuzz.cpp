// libFuzzer target: the baseline JPEG decoder on arbitrary bytes.
#include "fuzz_support.h"
#include "gfx/decode/jpeg_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeBothWays(gfx::DecodeJpeg, data, size);
  return 0;
}
