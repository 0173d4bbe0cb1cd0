/*
 * Opens, reads, seeks and closes files through the firmware's Simple File System protocol.
 * OpenDeviceFile turns the part before the colon into a volume handle, opens the rest from that
 * volume's root and returns a pointer into the middle of a tagged pool record. The read, seek and
 * close calls step back from that pointer to check both tags first. The record keeps its own
 * position next to the firmware's, and updates it only after the firmware call succeeds.
 */
#include "gui/framework/file/device_file.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"

namespace gui {

namespace {

const EFI_GUID kFileInfoGuid = EFI_FILE_INFO_ID;
const EFI_GUID kFileSystemInfoGuid = EFI_FILE_SYSTEM_INFO_ID;

// The record with its tags: head tag, the file, tail tag.
struct TaggedFile {
  uint32_t head;
  uint32_t pad;
  DeviceFile file;
  uint32_t tail;
};

// The pointer must address the `file` member inside a TaggedFile, as OpenDeviceFile returns it.
TaggedFile* Tagged(const DeviceFile* file) {
  return reinterpret_cast<TaggedFile*>(reinterpret_cast<uintptr_t>(file) - offsetof(TaggedFile, file));
}

// GetInfo into a pool block, asking first for the size it needs.
void* GetInfoAlloc(EFI_FILE_PROTOCOL* f, const EFI_GUID& type) {
  UINTN size = 0;
  // With no buffer the call should fail with EFI_BUFFER_TOO_SMALL and write the size it needs; any
  // other status, or a size above 1 MiB, counts as failure.
  EFI_STATUS s = f->GetInfo(f, fw::GuidPtr(type), &size, nullptr);
  if (s != EFI_BUFFER_TOO_SMALL || size == 0 || size > (1u << 20)) return nullptr;
  // Both info records end in a string, and the extra zeroed CHAR16 terminates it even if the
  // volume leaves out the NUL.
  void* info = fw::PoolAllocZero(size + sizeof(CHAR16));
  if (!info) return nullptr;
  if (EFI_ERROR(f->GetInfo(f, fw::GuidPtr(type), &size, info))) {
    fw::PoolFree(info);
    return nullptr;
  }
  return info;
}

// The caller frees the returned block. The root is handed over still open only when the info was
// read and the caller asked for it; otherwise it is closed here, so a null result leaves nothing
// to close.
EFI_FILE_SYSTEM_INFO* VolumeInfo(EFI_HANDLE handle, EFI_FILE_PROTOCOL** rootOut) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* sfs = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                  reinterpret_cast<void**>(&sfs))) ||
      !sfs)
    return nullptr;
  EFI_FILE_PROTOCOL* root = nullptr;
  if (EFI_ERROR(sfs->OpenVolume(sfs, &root)) || !root) return nullptr;
  auto* info = static_cast<EFI_FILE_SYSTEM_INFO*>(GetInfoAlloc(root, kFileSystemInfoGuid));
  if (info && rootOut) {
    *rootOut = root;
  } else {
    root->Close(root);
  }
  return info;
}

// Whether `name` (ASCII, `n` bytes, '_' for a space) equals the label.
bool LabelEquals(const char* name, size_t n, const CHAR16* label) {
  size_t i = 0;
  for (; i < n; ++i) {
    CHAR16 want = name[i] == '_' ? u' ' : static_cast<CHAR16>(static_cast<uint8_t>(name[i]));
    if (label[i] != want) return false;
  }
  // The label must end where the name does: DATA does not match DATA2. A shorter label has already
  // failed in the loop, at its NUL.
  return label[i] == 0;
}

// "fs" and decimal digits only, the whole prefix.
bool ParseVolumeIndex(const char* prefix, size_t n, size_t* index) {
  // At least one digit is needed, so a bare "fs" is looked up as a label. The OR with 0x20 accepts
  // either case.
  if (n < 3 || (prefix[0] | 0x20) != 'f' || (prefix[1] | 0x20) != 's') return false;
  size_t v = 0;
  for (size_t i = 2; i < n; ++i) {
    if (prefix[i] < '0' || prefix[i] > '9') return false;
    // "fs12" gives 1, then 1 * 10 + 2 = 12. A number that overflows is no index, and the prefix is
    // then compared with the labels.
    if (!fw::CheckedMul<size_t>(v, 10, &v) || !fw::CheckedAdd<size_t>(v, prefix[i] - '0', &v)) return false;
  }
  *index = v;
  return true;
}

}  // namespace

size_t ListVolumes(EFI_HANDLE** handles) {
  *handles = nullptr;
  if (!fw::gBootServices) return 0;
  UINTN count = 0;
  EFI_HANDLE* buffer = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                      nullptr, &count, &buffer)) ||
      !buffer)
    return 0;
  // Copy into a pool block of our own, so the caller frees it one way.
  auto* copy = static_cast<EFI_HANDLE*>(fw::PoolAlloc(count * sizeof(EFI_HANDLE)));
  if (copy) fw::MemCopy(copy, buffer, count * sizeof(EFI_HANDLE));
  fw::gBootServices->FreePool(buffer);
  if (!copy) return 0;
  *handles = copy;
  return count;
}

bool DeviceFileIntact(const DeviceFile* file) {
  if (!file) return false;
  const TaggedFile* t = Tagged(file);
  return t->head == kDeviceFileHeadTag && t->tail == kDeviceFileTailTag;
}

DeviceFile* OpenDeviceFile(const char* path, uint32_t flags) {
  if (!path || !path[0] || !fw::gBootServices) return nullptr;
  size_t length = 0;
  while (path[length]) {
    // The longest path accepted is 511 bytes, so `name` below has room for all that follows the
    // colon and its NUL.
    if (++length >= kMaxPortPath) return nullptr;
  }
  size_t colon = 0;
  while (colon < length && path[colon] != ':') ++colon;
  if (colon == length || colon == 0) return nullptr;

  EFI_HANDLE* volumes;
  size_t count = ListVolumes(&volumes);
  EFI_HANDLE volume = nullptr;
  size_t index;
  if (ParseVolumeIndex(path, colon, &index)) {
    // An index past the list leaves `volume` null and the open fails; labels are not tried.
    if (index < count) volume = volumes[index];
  } else {
    // The first match in list order wins when two volumes share a label.
    for (size_t i = 0; i < count && !volume; ++i) {
      EFI_FILE_SYSTEM_INFO* info = VolumeInfo(volumes[i], nullptr);
      if (info && LabelEquals(path, colon, info->VolumeLabel)) volume = volumes[i];
      fw::PoolFree(info);
    }
  }
  fw::PoolFree(volumes);
  if (!volume) return nullptr;

  // The file path after the colon, "\" when there is none, as UTF-16.
  CHAR16 name[kMaxPortPath];
  size_t n = 0;
  // Bytes are widened one by one without decoding, so a two-byte UTF-8 character becomes two
  // UTF-16 units.
  for (size_t i = colon + 1; i < length; ++i) name[n++] = static_cast<CHAR16>(static_cast<uint8_t>(path[i]));
  if (n == 0) name[n++] = u'\\';
  name[n] = 0;

  auto* t = static_cast<TaggedFile*>(fw::PoolAllocZero(sizeof(TaggedFile)));
  if (!t) return nullptr;
  t->head = kDeviceFileHeadTag;
  t->tail = kDeviceFileTailTag;
  DeviceFile* f = &t->file;
  f->kind = 3;
  f->device = volume;
  EFI_FILE_PROTOCOL* root = nullptr;
  // `root` is set only when the info is not null, which is why it is used and closed only under
  // `ok`.
  f->volumeInfo = VolumeInfo(volume, &root);
  bool ok = f->volumeInfo != nullptr;
  if (ok) {
    // UEFI has no write-only open, so flags 2 and 3 act alike. Without the create mode, a missing
    // file is an error and is not made.
    UINT64 mode = flags & 2 ? EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE : EFI_FILE_MODE_READ;
    ok = !EFI_ERROR(root->Open(root, &f->file, name, mode, 0)) && f->file;
    if (ok) {
      f->fileInfo = static_cast<EFI_FILE_INFO*>(GetInfoAlloc(f->file, kFileInfoGuid));
      ok = f->fileInfo != nullptr;
    }
    // The opened file does not depend on the root handle staying open.
    root->Close(root);
  }
  if (!ok) {
    // The record was zeroed when allocated, so members that no step reached are still null here.
    if (f->file) f->file->Close(f->file);
    fw::PoolFree(f->volumeInfo);
    fw::PoolFree(f->fileInfo);
    fw::PoolFree(t);
    return nullptr;
  }
  f->size = f->fileInfo->FileSize;
  return f;
}

EFI_STATUS DeviceFileRead(DeviceFile* file, void* buffer, size_t length, size_t* read) {
  *read = 0;
  if (!DeviceFileIntact(file)) return EFI_INVALID_PARAMETER;
  // A zero-length read at the end is not an error. Otherwise the count is cut to what is left:
  // size 100, position 90 and length 20 ask for 10.
  if (file->position >= file->size && length) return EFI_END_OF_FILE;
  // Never past the size the file had when it was opened.
  UINTN n = fw::Min<uint64_t>(length, file->size - file->position);
  EFI_STATUS s = file->file->Read(file->file, &n, buffer);
  if (EFI_ERROR(s)) return s;
  // Keeps the reported count within the caller's length even if the volume claims more.
  n = fw::Min<UINTN>(n, length);
  file->position += n;
  *read = n;
  return EFI_SUCCESS;
}

EFI_STATUS DeviceFileSeek(DeviceFile* file, int64_t offset, int origin) {
  if (!DeviceFileIntact(file)) return EFI_INVALID_PARAMETER;
  uint64_t target;
  switch (origin) {
    case 0:
      if (offset < 0) return EFI_NOT_FOUND;
      target = static_cast<uint64_t>(offset);
      break;
    case 1:
      if (offset < 0 && static_cast<uint64_t>(-offset) > file->position) return EFI_NOT_FOUND;
      // The cast wraps a negative offset modulo 2^64, so position 10 with offset -4 gives 6; the
      // check above stops it from going below zero.
      target = file->position + static_cast<uint64_t>(offset);
      break;
    case 2:
      if (offset != 0) return EFI_UNSUPPORTED;
      target = file->size;
      break;
    default: return EFI_NOT_FOUND;
  }
  if (target > file->size) return EFI_NOT_FOUND;
  EFI_STATUS s = file->file->SetPosition(file->file, target);
  if (EFI_ERROR(s)) return s;
  file->position = target;
  return EFI_SUCCESS;
}

EFI_STATUS DeviceFileClose(DeviceFile* file) {
  if (!DeviceFileIntact(file)) return EFI_INVALID_PARAMETER;
  fw::PoolFree(file->volumeInfo);
  fw::PoolFree(file->fileInfo);
  if (file->file) file->file->Close(file->file);
  TaggedFile* t = Tagged(file);
  // Cleared before the free, so the released block no longer carries valid tags.
  t->head = t->tail = 0;
  fw::PoolFree(t);
  return EFI_SUCCESS;
}

}  // namespace gui
