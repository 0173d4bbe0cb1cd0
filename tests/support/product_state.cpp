#include "support/product_state.h"

#include <cstdint>
#include <cstdlib>

extern "C" char __fwp_state_start[];
extern "C" char __fwp_state_end[];

namespace fwtest {

namespace {

uint8_t* gImage;

size_t Size() { return static_cast<size_t>(__fwp_state_end - __fwp_state_start); }

// Byte copies the sanitizer does not see: the section holds the redzones
// AddressSanitizer puts between globals, which no ordinary access may
// touch. Volatile keeps the compiler from turning the loops into memcpy.
__attribute__((no_sanitize_address)) void CopyOut(uint8_t* to) {
  volatile const uint8_t* from = reinterpret_cast<volatile const uint8_t*>(__fwp_state_start);
  for (size_t i = 0, n = Size(); i < n; ++i) to[i] = from[i];
}

__attribute__((no_sanitize_address)) void CopyIn(const uint8_t* from) {
  volatile uint8_t* to = reinterpret_cast<volatile uint8_t*>(__fwp_state_start);
  for (size_t i = 0, n = Size(); i < n; ++i) to[i] = from[i];
}

// Before main, and so before any product code ran.
__attribute__((constructor(101))) void TakeImage() {
  if (!Size()) return;
  gImage = static_cast<uint8_t*>(std::malloc(Size()));
  if (!gImage) std::abort();
  CopyOut(gImage);
}

}  // namespace

void RestoreProductState() {
  if (gImage) CopyIn(gImage);
}

size_t ProductStateSize() { return Size(); }

}  // namespace fwtest
