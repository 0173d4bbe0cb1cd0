// What the decoder tests share: a picture decoded into a buffer of the
// decoder's own, copied out and the buffer given back to the pool.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/pool.h"
#include "support/test_pictures.h"
#include "uefi/protocols/graphics_output.h"

namespace fwtest::pictures {

struct Decoded {
  EFI_STATUS status = EFI_SUCCESS;
  UINTN width = 0;
  UINTN height = 0;
  UINTN bufferSize = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels;
};

using DecodeFn = EFI_STATUS (*)(const void*, UINTN, EFI_GRAPHICS_OUTPUT_BLT_PIXEL**, UINTN*, UINTN*, UINTN*);

// A failed decode must leave the buffer null.
inline Decoded DecodeWith(DecodeFn decode, const Bytes& file) {
  Decoded r;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer = nullptr;
  r.status = decode(file.data(), file.size(), &buffer, &r.bufferSize, &r.height, &r.width);
  if (r.status == EFI_SUCCESS) {
    r.pixels.assign(buffer, buffer + r.width * r.height);
    fw::PoolFree(buffer);
  } else {
    EXPECT_EQ(buffer, nullptr);
  }
  return r;
}

}  // namespace fwtest::pictures
