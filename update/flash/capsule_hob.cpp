/*
 * Finds an update file in the capsule blocks of a HOB list and returns a pointer into that memory,
 * without copying it. FindUpdateCapsule gets the list from the system table and the outer GUID
 * from a variable, then passes both to FindUpdateCapsuleIn. That walk steps past an outer header
 * if there is one and lets UpdateFileAt decide whether an update file follows. The outputs stay
 * null and zero unless a block passes.
 */
#include "update/flash/capsule_hob.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "uefi/fwsetup/update_file.h"
#include "uefi/pi/hob.h"
#include "uefi/system_table.h"

namespace update {

namespace {

// An update file at data (length bytes of the block): its capsule header
// whole inside the block and its CapsuleImageSize no larger than what is
// left.
bool UpdateFileAt(const UINT8* data, UINT64 length, UINTN* size) {
  if (length < sizeof(UpdateCapsuleHeader)) return false;
  auto h = fw::LoadUnaligned<UpdateCapsuleHeader>(data);
  if (h.CapsuleGuid != kUpdateCapsuleGuid) return false;
  // The lower bound keeps a caller from getting a size smaller than the header; the upper one
  // keeps it within the bytes left.
  if (h.CapsuleImageSize < sizeof(UpdateCapsuleHeader) || h.CapsuleImageSize > length) return false;
  *size = h.CapsuleImageSize;
  return true;
}

}  // namespace

EFI_STATUS FindUpdateCapsuleIn(const VOID* hobList, const EFI_GUID& outer, const UINT8** file, UINTN* size) {
  *file = nullptr;
  *size = 0;
  const UINT8* p = static_cast<const UINT8*>(hobList);
  if (!p) return EFI_NOT_FOUND;
  for (;;) {
    auto* header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(p);
    // HobLength is the step to the next block, so a value below the header size, such as 0, ends
    // the walk instead of looping on the same block.
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER))
      return EFI_NOT_FOUND;
    if (header->HobType == EFI_HOB_TYPE_UEFI_CAPSULE && header->HobLength >= sizeof(EFI_HOB_UEFI_CAPSULE)) {
      auto* capsule = reinterpret_cast<const EFI_HOB_UEFI_CAPSULE*>(p);
      const UINT8* data = reinterpret_cast<const UINT8*>(static_cast<UINTN>(capsule->BaseAddress));
      UINT64 length = capsule->Length;
      // An outer capsule: its header (HeaderSize at 16) must lie inside the
      // block; the update file follows it.
      if (data && length >= sizeof(EFI_CAPSULE_HEADER) && fw::LoadUnaligned<EFI_GUID>(data) == outer) {
        UINT32 headerSize = fw::LoadUnaligned<UINT32>(data + 16);
        // With a 1000-byte block and headerSize 28, the file starts at offset 28 and may claim at
        // most 972 bytes. A headerSize equal to length leaves 0 bytes, which UpdateFileAt refuses.
        if (headerSize < sizeof(EFI_CAPSULE_HEADER) || headerSize > length) {
          data = nullptr;  // a damaged block is skipped
        } else {
          data += headerSize;
          length -= headerSize;
        }
      }
      UINTN found = 0;
      if (data && UpdateFileAt(data, length, &found)) {
        *file = data;
        *size = found;
        return EFI_SUCCESS;
      }
    }
    p += header->HobLength;
  }
}

EFI_STATUS FindUpdateCapsule(const UINT8** file, UINTN* size) {
  *file = nullptr;
  *size = 0;
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!st) return EFI_NOT_FOUND;
  const VOID* hobList = nullptr;
  // If several entries carry the GUID, the last one wins; with none, hobList stays null and the
  // search returns EFI_NOT_FOUND.
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (st->ConfigurationTable[i].VendorGuid == kEfiHobListGuid) hobList = st->ConfigurationTable[i].VendorTable;
  EFI_GUID outer = kDefaultOuterCapsuleGuid;
  EFI_GUID named;
  // GetVariable fails on a value longer than 16 bytes, and the size comparison below drops a
  // shorter one; either way the default GUID stays.
  UINTN namedSize = sizeof named;
  if (st->RuntimeServices &&
      !EFI_ERROR(st->RuntimeServices->GetVariable(
          const_cast<CHAR16*>(u"FwUpdCapGuid"), fw::GuidPtr(kFwUpdCapGuidVariableGuid), nullptr, &namedSize, &named)) &&
      namedSize == sizeof named)
    outer = named;
  return FindUpdateCapsuleIn(hobList, outer, file, size);
}

}  // namespace update
