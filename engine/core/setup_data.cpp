/*
 * Finds the compiled setup data in a firmware volume, checks its bounds and hands out records from
 * it. LoadSetupData keeps the section buffer and sets only the base and size; ParseSetupDataHeader
 * must follow, since the lookups read list pointers that stay null until then. Those pointers lead
 * into the one kept buffer, so records are views, not copies, and UnloadSetupData ends their life.
 * The lookups do no bounds checks beyond the index, because they rely on the checks made at load.
 */
#include "engine/core/setup_data.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_string.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/pi/firmware_volume2.h"

namespace engine {

namespace {

SetupTables gTables;
// The ReadSection buffer that holds the setup data (base - 16), and the
// generation of the service tables it came from.
VOID* gSection;

UINT32 ReadU32(const UINT8* p) { return fw::LoadUnaligned<UINT32>(p); }

// The name of the firmware file in a Loaded Image file path: the GUID of
// its first MEDIA_PIWG_FW_FILE_DP node. The walk stops at the end node or
// at a node whose length is short or runs past the path's bounds.
bool FirmwareFileName(const EFI_DEVICE_PATH_PROTOCOL* path, EFI_GUID* name) {
  if (!path) return false;
  const UINT8* p = reinterpret_cast<const UINT8*>(path);
  UINTN at = 0;
  // The bound is tested by subtraction, which cannot wrap because `at` never passes
  // kDevicePathMaxSize. A length below the 4-byte header is refused, as a zero length would keep
  // the walk on the same node forever. A match needs at least 20 bytes, header plus GUID; on
  // false, `name` is left untouched.
  while (kDevicePathMaxSize - at >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + at);
    UINTN length = DevicePathNodeLength(node);
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > kDevicePathMaxSize - at) return false;
    if (IsDevicePathEnd(node)) return false;
    if (node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_PIWG_FW_FILE_DP &&
        length >= sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID)) {
      fw::MemCopy(name, p + at + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(EFI_GUID));
      return true;
    }
    at += length;
  }
  return false;
}

// A list at `offset` of a setup data of `size` bytes: its count and
// offsets inside the data, and each record of recordSize bytes inside it
// at a multiple of `alignment` from the base. Offsets count from the list,
// or from the base when fromBase is set. recordSize 0 checks the list only.
bool ListFits(const UINT8* base, UINTN size, UINT32 offset, UINTN recordSize, UINTN alignment, bool fromBase) {
  if (offset % 4 || offset > size || size - offset < 4) return false;
  UINT32 count = ReadU32(base + offset);
  // The sum is taken in 64 bits: a count of 0xFFFFFFFF gives 0x400000000 and is refused, where 32
  // bits would wrap to 0 and pass. An empty list needs just its 4 count bytes.
  UINT64 table = 4 + UINT64(count) * 4;
  if (table > size - offset) return false;
  for (UINT32 i = 0; i < count; ++i) {
    // For a list at 0x200, a stored offset of 0x40 means record 0x240, or 0x40 when fromBase is
    // set. The remaining room is compared by subtraction after the range test, so neither step can
    // wrap.
    UINT64 record = UINT64(ReadU32(base + offset + 4 + 4 * UINT64(i))) + (fromBase ? 0 : offset);
    if (record > size || recordSize > size - record || record % alignment) return false;
  }
  return true;
}

// Every page record of the page list holds its header and its control
// offsets.
bool PagesFit(const UINT8* base, UINTN size, UINT32 offset) {
  // Must come before the loop: it proves that each page header lies inside the data, so reading
  // ControlCount is in bounds and the subtraction below cannot go negative. Three controls need 12
  // bytes after the 32-byte header.
  if (!ListFits(base, size, offset, sizeof(PageInfo), 8, true)) return false;
  UINT32 count = ReadU32(base + offset);
  for (UINT32 i = 0; i < count; ++i) {
    UINT64 page = ReadU32(base + offset + 4 + 4 * UINT64(i));
    UINT64 controls = ReadU32(base + page + offsetof(PageInfo, ControlCount));
    if (controls * 4 > size - page - sizeof(PageInfo)) return false;
  }
  return true;
}

// The checks LoadSetupData makes of a setup data of `size` bytes.
bool SetupDataFits(const UINT8* base, UINTN size) {
  if (size < sizeof(SetupDataHeader)) return false;
  SetupDataHeader h;
  fw::MemCopy(&h, base, sizeof h);
  if (h.StringsRecord > size || size - h.StringsRecord < sizeof(SetupStringsRecord) || h.StringsRecord % 2)
    return false;
  if (h.ControlData > size) return false;
  // The length block has no count of its own and runs up to the special GUID list, so the order
  // and the 8-byte step are checked here. Offsets 0x100 and 0x120 give 32 bytes, four entries;
  // equal offsets give an empty block.
  if (h.FormSetLengths > h.SpecialGuidList || (h.SpecialGuidList - h.FormSetLengths) % 8) return false;
  return PagesFit(base, size, h.PageList) && ListFits(base, size, h.VariableList, sizeof(VariableInfo), 8, false) &&
         ListFits(base, size, h.SpecialGuidList, sizeof(SpecialGuidInfo), 4, false) &&
         ListFits(base, size, h.FormSetList, sizeof(FormSetInfo), 4, false);
}

// A list's record, or null past its count.
UINT8* ListRecord(UINT8* list, UINTN index, UINT8* offsetsFrom) {
  // `offsetsFrom` is the address the stored offsets count from, which the callers here set to the
  // list itself. A null list gives null, so lookups before parsing find nothing.
  if (!list) return nullptr;
  UINT32 count = ReadU32(list);
  if (index >= count) return nullptr;
  return offsetsFrom + ReadU32(list + 4 + 4 * index);
}

UINT32 ListCount(const UINT8* list) { return list ? ReadU32(list) : 0; }

}  // namespace

SetupTables& EngineTables() { return gTables; }

EFI_STATUS LoadSetupData(EFI_HANDLE imageHandle) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return EFI_NOT_READY;
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_STATUS status =
      bs->HandleProtocol(imageHandle, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&loaded));
  if (EFI_ERROR(status)) return status;
  if (!loaded) return EFI_NOT_FOUND;
  EFI_FIRMWARE_VOLUME2_PROTOCOL* fv = nullptr;
  status = bs->HandleProtocol(loaded->DeviceHandle, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid),
                              reinterpret_cast<VOID**>(&fv));
  if (EFI_ERROR(status)) return status;
  if (!fv || !fv->ReadSection) return EFI_NOT_FOUND;
  EFI_GUID file;
  if (!FirmwareFileName(loaded->FilePath, &file)) return EFI_NOT_FOUND;

  for (UINTN instance = 0;; ++instance) {
    // The buffer is reset to null on each pass because ReadSection allocates one only when it is
    // given null; a leftover pointer would be taken as the caller's own buffer.
    VOID* buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    status = fv->ReadSection(fv, &file, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance, &buffer, &size, &authentication);
    if (EFI_ERROR(status)) {
      fw::PoolFree(buffer);
      return status;
    }
    if (!buffer || size < sizeof(EFI_GUID) || !GuidEqual(*static_cast<EFI_GUID*>(buffer), kSetupDataGuid)) {
      fw::PoolFree(buffer);
      continue;
    }
    UINT8* base = static_cast<UINT8*>(buffer) + sizeof(EFI_GUID);
    UINTN dataSize = size - sizeof(EFI_GUID);
    if (!SetupDataFits(base, dataSize)) {
      fw::PoolFree(buffer);
      return EFI_VOLUME_CORRUPTED;
    }
    // The earlier data is released only once the new section has passed its checks, so a failed
    // load leaves the old tables usable. It must also precede the assignments, since it clears
    // both gSection and gTables.
    UnloadSetupData();
    gSection = buffer;
    gTables.base = base;
    gTables.size = dataSize;
    return EFI_SUCCESS;
  }
}

ProgressBarState* ParseSetupDataHeader() {
  UINT8* base = gTables.base;
  if (!base) return nullptr;
  SetupDataHeader h;
  fw::MemCopy(&h, base, sizeof h);
  gTables.strings = reinterpret_cast<SetupStringsRecord*>(base + h.StringsRecord);
  gTables.staticPageList = base + h.PageList;
  gTables.pageList = gTables.staticPageList;
  gTables.pageBase = base;
  gTables.controlData = base + h.ControlData;
  gTables.variableList = base + h.VariableList;
  gTables.formSetLengths = base + h.FormSetLengths;
  gTables.formSetLengthsSize = h.SpecialGuidList - h.FormSetLengths;
  gTables.specialGuidList = base + h.SpecialGuidList;
  gTables.formSetList = base + h.FormSetList;
  // Null when the form-set list is empty.
  gTables.firstFormSet = reinterpret_cast<FormSetInfo*>(ListRecord(gTables.formSetList, 0, gTables.formSetList));
  // Each call replaces the progress bar, so a pointer returned earlier is no longer valid. The
  // tables are already set by now; a null result after a successful load means only that this
  // allocation failed.
  FreePoolAndNull(&gTables.progressBar);
  gTables.progressBar = static_cast<ProgressBarState*>(EngineAllocateZeroPool(sizeof(ProgressBarState)));
  return gTables.progressBar;
}

void ForceSetupStringIds() {
  // Writes into the loaded section in memory, and does nothing until ParseSetupDataHeader has set
  // the strings pointer.
  SetupStringsRecord* s = gTables.strings;
  if (!s) return;
  if (s->TitleStringId != kTitleStringId) s->TitleStringId = kTitleStringId;
  if (s->VersionStringId != kVersionStringId) s->VersionStringId = kVersionStringId;
  if (s->BannerStringId != kBannerStringId) s->BannerStringId = kBannerStringId;
}

void UnloadSetupData() {
  // Both frees come before the reset, which drops the pointer to the progress bar. A second call
  // frees nulls and changes nothing.
  fw::PoolFree(gTables.progressBar);
  fw::PoolFree(gSection);
  gSection = nullptr;
  gTables = SetupTables{};
}

UINT32 VariableCount() { return ListCount(gTables.variableList); }

VariableInfo* VariableAt(UINTN index) {
  return reinterpret_cast<VariableInfo*>(ListRecord(gTables.variableList, index, gTables.variableList));
}

VariableInfo* FindVariableInfo(const EFI_GUID& guid, const CHAR16* name, UINTN* index) {
  UINT32 count = VariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VariableInfo* v = VariableAt(i);
    if (!v || !GuidEqual(v->Guid, guid)) continue;
    if (name) {
      UINTN length = EngineStrnLen(v->Name, fw::CountOf(v->Name));
      // A name that fills all 40 characters without a NUL never matches. Comparing length + 1
      // characters includes the terminator: a record "Setup" is compared over 6, so it does not
      // match "SetupX". Among duplicates the lowest index wins, and `index` is not written when
      // nothing matches.
      if (length == fw::CountOf(v->Name) || EngineStrnCmp(v->Name, name, length + 1) != 0) continue;
    }
    if (index) *index = i;
    return v;
  }
  return nullptr;
}

bool UsesNvramStorage(UINTN index, const VariableInfo& info) {
  // Either test is enough: with no flags set, index 5 is direct NVRAM and index 16 is not, while
  // kVariableEfiStore makes 16 direct as well.
  return (info.Flags & kVariableEfiStore) || IsNvramIndex(index);
}

UINT32 SpecialGuidCount() { return ListCount(gTables.specialGuidList); }

const SpecialGuidInfo* SpecialGuidAt(UINTN index) {
  return reinterpret_cast<const SpecialGuidInfo*>(ListRecord(gTables.specialGuidList, index, gTables.specialGuidList));
}

UINT32 FormSetCount() { return ListCount(gTables.formSetList); }

const FormSetInfo* FormSetAt(UINTN index) {
  return reinterpret_cast<const FormSetInfo*>(ListRecord(gTables.formSetList, index, gTables.formSetList));
}

}  // namespace engine
