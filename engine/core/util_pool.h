// The engine's names for the pool (base/pool.h, which they are built on),
// and its texts that hold secrets. Every block is boot-services-data pool
// and belongs to whoever asked for it.
#pragma once

#include "base/pool.h"
#include "uefi/uefi.h"

namespace engine {

// A block of `size` bytes, not cleared; null when the pool is exhausted.
void* EngineAllocatePool(UINTN size);
// The same, filled with zeros.
void* EngineAllocateZeroPool(UINTN size);
// A zeroed block of newSize holding min(oldSize, newSize) bytes of the old
// block (when there is one); the old block is then freed. On failure the
// old block stays allocated and null is returned.
void* EngineReallocatePool(void* oldBlock, UINTN oldSize, UINTN newSize);

// Frees the block a pointer variable holds and clears the variable; a
// null address or a null value does nothing.
template <class T>
inline void FreePoolAndNull(T** variable) {
  if (!variable || !*variable) return;
  fw::PoolFree(const_cast<void*>(static_cast<const void*>(*variable)));
  *variable = nullptr;
}

// A text that held a secret (a password being typed or checked), kept with
// the byte size of its whole allocation so that releasing it wipes every
// byte: the characters after the terminator may still hold an earlier,
// longer entry.
struct SecretText {
  CHAR16* text = nullptr;
  UINTN bytes = 0;  // size of the allocation behind text
};

// A zeroed SecretText with room for `characters` characters and a
// terminator; text is null when memory runs out.
SecretText AllocateSecretText(UINTN characters);
// Zeroes the whole allocation, frees it and clears the record.
void ZeroFreeStringAndNull(SecretText* secret);
// The same for a text whose allocation size the caller knows.
void ZeroFreeStringAndNull(CHAR16** text, UINTN allocationBytes);

}  // namespace engine
