/*
 * Fetches into the buffer already held and grows it only when that first try reports it too small.
 */
#include "gui/setup/board/hii_string_buffer.h"

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/forms/hii_routines.h"

namespace gui {

EFI_STATUS GetHiiStringToBuffer(EFI_HII_HANDLE handle, UINT16 id, UINT64* size, CHAR16** buffer) {
  if (!size || !buffer) return EFI_INVALID_PARAMETER;
  // A leftover size beside a null buffer would claim room that isn't there; 0 turns the first
  // fetch into a size query.
  if (!*buffer) *size = 0;
  if (handle == engine::OwnStrings()) handle = engine::EngineHiiHandle();
  UINTN bytes = *size;
  EFI_STATUS status = engine::HiiGetString(handle, id, &bytes, *buffer);
  if (status == EFI_BUFFER_TOO_SMALL) {
    fw::PoolFreeAndNull(*buffer);
    *buffer = static_cast<CHAR16*>(fw::PoolAllocZero(bytes));
    if (!*buffer) {
      *size = 0;
      return EFI_OUT_OF_RESOURCES;
    }
    status = engine::HiiGetString(handle, id, &bytes, *buffer);
  }
  *size = bytes;
  return status;
}

}  // namespace gui
