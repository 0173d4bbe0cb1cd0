/*
 * Passes pool requests on to the fw pool functions and keeps each secret text together with its
 * allocation size, which the secure free needs later.
 */
#include "engine/core/util_pool.h"

#include "base/memory.h"
#include "base/utility.h"

namespace engine {

void* EngineAllocatePool(UINTN size) { return fw::PoolAlloc(size); }

void* EngineAllocateZeroPool(UINTN size) { return fw::PoolAllocZero(size); }

void* EngineReallocatePool(void* oldBlock, UINTN oldSize, UINTN newSize) {
  return fw::PoolRealloc(oldBlock, oldSize, newSize);
}

SecretText AllocateSecretText(UINTN characters) {
  SecretText s;
  UINTN bytes;
  // 8 characters need (8 + 1) x 2 = 18 bytes; an overflow returns the record with null text.
  if (!fw::CheckedAdd<UINTN>(characters, 1, &bytes) || !fw::CheckedMul<UINTN>(bytes, sizeof(CHAR16), &bytes)) return s;
  s.text = static_cast<CHAR16*>(fw::PoolAllocZero(bytes));
  if (s.text) s.bytes = bytes;
  return s;
}

void ZeroFreeStringAndNull(SecretText* secret) {
  if (!secret) return;
  ZeroFreeStringAndNull(&secret->text, secret->bytes);
  secret->bytes = 0;
}

void ZeroFreeStringAndNull(CHAR16** text, UINTN allocationBytes) {
  if (!text || !*text) return;
  fw::PoolFreeSecure(*text, allocationBytes);
  *text = nullptr;
}

}  // namespace engine
