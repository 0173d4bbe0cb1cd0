/*
 * Reaches files through a UsbVolumeList: the path's number picks the volume handle, and the rest,
 * from the backslash on, is opened below that volume's root. Reading, writing and listing then
 * work on the open file handle. Sizes come from the file's information record, whose length varies
 * with the name, so FileInfo and ListDirectory both enlarge their buffer when the firmware asks
 * for more. Results are built in pool memory and passed to the caller when complete; when memory
 * runs out, partial results are freed.
 */
#include "gui/setup/files/volume_files.h"

#include <type_traits>

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"

namespace gui {

namespace {

// The fixed part of the record is 80 bytes, which leaves 208 for the name: 103 characters and the
// terminator. Longer names take the retry with a larger buffer.
constexpr UINTN kFirstInfoBytes = 288;

// The volume's root, opened through its Simple File System protocol.
EFI_FILE_PROTOCOL* OpenRoot(EFI_HANDLE handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
  if (EFI_ERROR(fw::gBootServices->OpenProtocol(handle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                reinterpret_cast<VOID**>(&fs), fw::gImageHandle, nullptr,
                                                EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL)) ||
      !fs)
    return nullptr;
  EFI_FILE_PROTOCOL* root = nullptr;
  if (EFI_ERROR(fs->OpenVolume(fs, &root))) return nullptr;
  return root;
}

// The file's EFI_FILE_INFO in a new pool buffer, first tried with
// `firstSize` bytes; null on failure.
EFI_FILE_INFO* FileInfo(EFI_FILE_PROTOCOL* file, UINTN firstSize) {
  // size goes in as the buffer's length and comes back as the length needed, so one retry with the
  // returned value is enough.
  UINTN size = firstSize;
  void* info = fw::PoolAllocZero(size);
  if (!info) return nullptr;
  EFI_STATUS status = file->GetInfo(file, fw::GuidPtr(kEfiFileInfoGuid), &size, info);
  if (status == EFI_BUFFER_TOO_SMALL) {
    fw::PoolFree(info);
    info = fw::PoolAllocZero(size);
    if (!info) return nullptr;
    status = file->GetInfo(file, fw::GuidPtr(kEfiFileInfoGuid), &size, info);
  }
  // A record shorter than its fixed part would leave fields such as FileSize unset, so it is
  // treated as a failure.
  if (EFI_ERROR(status) || size < SIZE_OF_EFI_FILE_INFO) {
    fw::PoolFree(info);
    return nullptr;
  }
  return static_cast<EFI_FILE_INFO*>(info);
}

// Tries the fragment at each position; ".bmp" is found in "cap.bmp" at index 3. The inner
// comparison cannot run past the name, because its terminator never equals a remaining fragment
// character.
bool Contains(const CHAR16* name, const CHAR16* fragment) {
  if (!fragment) return false;
  if (!*fragment) return true;
  for (; *name; ++name) {
    UINTN i = 0;
    while (fragment[i] && name[i] == fragment[i]) ++i;
    if (!fragment[i]) return true;
  }
  return false;
}

// Stops at the terminator or at maxChars, whichever comes first, and adds its own terminator, so
// text need not have one.
CHAR16* CopyText(const CHAR16* text, UINTN maxChars) {
  UINTN length = 0;
  while (length < maxChars && text[length]) ++length;
  auto* copy = static_cast<CHAR16*>(fw::PoolAlloc((length + 1) * sizeof(CHAR16)));
  if (!copy) return nullptr;
  fw::MemCopy(copy, text, length * sizeof(CHAR16));
  copy[length] = 0;
  return copy;
}

// Grows the listing's arrays to hold `capacity` entries.
bool Grow(DirectoryListing* l, UINT64 oldCapacity, UINT64 capacity) {
  // Each pointer is stored as soon as its array has moved. If a later array fails, the listing
  // still holds the current addresses and FreeDirectoryListing can release them.
  auto grow = [&](auto*& array) {
    using T = std::remove_reference_t<decltype(array[0])>;
    auto* bigger = static_cast<T*>(fw::PoolRealloc(array, oldCapacity * sizeof(T), capacity * sizeof(T)));
    if (!bigger) return false;
    array = bigger;
    return true;
  };
  return grow(l->names) && grow(l->isDirectory) && grow(l->fileSizes) && grow(l->modified);
}

}  // namespace

UINT64 ParseVolumeNumber(const CHAR16* path) {
  // Only "fs<digits>:" names a volume: a loose prefix ("fs:", "\x") would
  // read as volume 0, which may be the system disk.
  if (!path || (path[0] != u'f' && path[0] != u'F') || (path[1] != u's' && path[1] != u'S')) return kNoVolume;
  const CHAR16* p = path + 2;
  // At least one digit is required, and the terminator fails this test too, so "fs" alone stops
  // here.
  if (*p < u'0' || *p > u'9') return kNoVolume;
  UINT64 n = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    const UINT64 digit = UINT64(*p - u'0');
    // Tests before multiplying, so n cannot wrap round to a small, valid-looking volume number.
    // With n = 1844674407370955161 a digit 5 still fits, while a 6 is refused.
    if (n > (kNoVolume - digit) / 10) return kNoVolume;
    n = n * 10 + digit;
  }
  return *p == u':' ? n : kNoVolume;
}

// Only the two ends are trimmed: "\a\b\" with a backslash becomes "a\b". Text made up entirely of
// c becomes empty, since the second loop stops at start.
void TrimChar(CHAR16* text, CHAR16 c) {
  if (!text || !c) return;
  UINTN length = 0;
  while (text[length]) ++length;
  UINTN start = 0;
  while (start < length && text[start] == c) ++start;
  while (length > start && text[length - 1] == c) --length;
  // Copying upwards is what makes the overlapping move work: the target index is never ahead of
  // the source.
  for (UINTN i = start; i < length; ++i) text[i - start] = text[i];
  text[length - start] = 0;
}

EFI_FILE_PROTOCOL* OpenVolumeFile(const UsbVolumeList* list, const CHAR16* path, UINT64 openMode) {
  if (!list || !list->volumeCount || !path) return nullptr;
  const UINT64 n = ParseVolumeNumber(path);
  // This also turns away kNoVolume, the largest UINT64, so a malformed path needs no test of its
  // own.
  if (n >= list->volumeCount) return nullptr;
  const CHAR16* name = path;
  while (*name && *name != u'\\') ++name;
  if (!*name) return nullptr;
  EFI_FILE_PROTOCOL* root = OpenRoot(list->handles[n]);
  if (!root) return nullptr;
  EFI_FILE_PROTOCOL* file = nullptr;
  // "fs1:\logs\a.txt" opens "\logs\a.txt" on handle 1. The leading backslash stays, which makes
  // the name absolute from the root.
  if (EFI_ERROR(root->Open(root, &file, const_cast<CHAR16*>(name), openMode, 0))) file = nullptr;
  // For a directory, position 0 restarts the enumeration, which ListDirectory relies on.
  if (file && openMode == EFI_FILE_MODE_READ) file->SetPosition(file, 0);
  // The opened file has a handle of its own and stays usable after the root is closed.
  root->Close(root);
  return file;
}

// An empty file also returns 0, but with *data set to a one-byte buffer the caller must free.
// *data, not the return value, tells it from a failure.
UINT64 ReadWholeFile(EFI_FILE_PROTOCOL* file, void** data, UINT64* size, UINT64 infoSize, UINT64 maxSize) {
  if (!size) return 0;
  *size = 0;
  if (!file || !data) return 0;
  *data = nullptr;
  if (EFI_ERROR(file->SetPosition(file, 0))) return 0;
  EFI_FILE_INFO* info = FileInfo(file, infoSize ? UINTN(infoSize) : kFirstInfoBytes);
  if (!info) return 0;
  const UINT64 fileSize = info->FileSize;
  fw::PoolFree(info);
  // The limit is checked before the allocation, so an oversized file costs no memory.
  if (fileSize > maxSize) return 0;
  void* buffer = fw::PoolAlloc(fileSize ? UINTN(fileSize) : 1);
  if (!buffer) return 0;
  UINTN read = UINTN(fileSize);
  // read comes back as the number of bytes delivered. A short read is accepted, and *size then
  // reports the smaller number.
  if (EFI_ERROR(file->Read(file, &read, buffer)) || read > fileSize) {
    fw::PoolFree(buffer);
    return 0;
  }
  *data = buffer;
  *size = read;
  return read;
}

// A null *data is accepted when size is 0, which empties the file. *written stays 0 until the
// length is settled too, so a failed cut reports 0 although bytes may have reached the file.
EFI_STATUS WriteFileBytes(EFI_FILE_PROTOCOL* file, void* const* data, UINT64* written, UINT64 size) {
  if (!file || !data || !written || (!*data && size)) return EFI_INVALID_PARAMETER;
  *written = 0;
  EFI_STATUS status = file->SetPosition(file, 0);
  if (EFI_ERROR(status)) return status;
  UINTN count = UINTN(size);
  status = file->Write(file, &count, *data);
  if (EFI_ERROR(status)) return status;
  // Cut the file after what was written: an older, longer file of the
  // same name would otherwise keep its tail.
  EFI_FILE_INFO* info = FileInfo(file, kFirstInfoBytes);
  if (!info) return EFI_DEVICE_ERROR;
  // The information is read after the write and so shows the file's present length. Writing 1200
  // bytes over a 5000-byte file finds 5000 here and sets 1200; a file that grew already matches
  // and skips SetInfo.
  if (info->FileSize != count) {
    info->FileSize = count;
    status = file->SetInfo(file, fw::GuidPtr(kEfiFileInfoGuid), UINTN(info->Size), info);
  }
  fw::PoolFree(info);
  if (EFI_ERROR(status)) return status;
  *written = count;
  return EFI_SUCCESS;
}

// Each Read on the directory handle delivers one entry. ok turns false only when memory runs out,
// and then the whole listing is dropped; the loop's other exits keep what was gathered.
DirectoryListing* ListDirectory(const UsbVolumeList* list, const CHAR16* path, const CHAR16* const fragments[2]) {
  if (!list || !list->volumeCount) return nullptr;
  EFI_FILE_PROTOCOL* dir = OpenVolumeFile(list, path, EFI_FILE_MODE_READ);
  if (!dir) return nullptr;
  auto* listing = static_cast<DirectoryListing*>(fw::PoolAllocZero(sizeof(DirectoryListing)));
  UINTN bufferSize = kFirstInfoBytes;
  auto* info = static_cast<EFI_FILE_INFO*>(fw::PoolAllocZero(bufferSize));
  bool ok = listing && info;
  UINT64 capacity = 0;
  while (ok) {
    UINTN size = bufferSize;
    EFI_STATUS status = dir->Read(dir, &size, info);
    // A record that does not fit leaves the directory position unchanged, so after enlarging the
    // buffer the next pass reads the same entry again. The larger buffer is kept for later
    // entries.
    if (status == EFI_BUFFER_TOO_SMALL || (!EFI_ERROR(status) && size > bufferSize)) {
      fw::PoolFree(info);
      bufferSize = size;
      info = static_cast<EFI_FILE_INFO*>(fw::PoolAllocZero(bufferSize));
      ok = info != nullptr;
      continue;
    }
    // Size 0 marks the end of the directory. A read error ends the loop the same way, and the
    // entries found so far are returned.
    if (EFI_ERROR(status) || !size) break;
    if (size < SIZE_OF_EFI_FILE_INFO) continue;
    const UINTN nameChars = (size - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16);
    const CHAR16* name = info->FileName;
    // Skips "." alone; ".." and names like ".cfg" have a second character and go on.
    if (name[0] == u'.' && (nameChars < 2 || name[1] == 0)) continue;
    const bool isDir = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
    // A name the record does not terminate is cut at the record's end.
    CHAR16* copy = CopyText(name, nameChars);
    if (!copy) {
      ok = false;
      break;
    }
    // The fragments are tested on the terminated copy, since Contains needs a terminator.
    // Directories bypass the filter; with null fragments no file is listed.
    if (!isDir && !(fragments && (Contains(copy, fragments[0]) || Contains(copy, fragments[1])))) {
      fw::PoolFree(copy);
      continue;
    }
    // Capacity starts at 16 and doubles, so 40 entries take three steps: 16, 32, 64. It is raised
    // only after all four arrays have grown.
    if (listing->count == capacity) {
      const UINT64 bigger = capacity ? capacity * 2 : 16;
      if (!Grow(listing, capacity, bigger)) {
        fw::PoolFree(copy);
        ok = false;
        break;
      }
      capacity = bigger;
    }
    // The count rises only once there is room and the name is ready, so every index below it holds
    // a name to free.
    const UINT64 i = listing->count++;
    listing->names[i] = copy;
    listing->isDirectory[i] = isDir ? 1 : 0;
    listing->fileSizes[i] = isDir ? 0 : info->FileSize;
    listing->modified[i] = info->ModificationTime;
  }
  dir->Close(dir);
  fw::PoolFree(info);
  if (!ok) {
    FreeDirectoryListing(listing);
    return nullptr;
  }
  return listing;
}

// Also serves listings abandoned halfway: count covers just the entries that were stored.
void FreeDirectoryListing(DirectoryListing* listing) {
  if (!listing) return;
  for (UINT64 i = 0; i < listing->count; ++i) fw::PoolFree(listing->names[i]);
  fw::PoolFree(listing->names);
  fw::PoolFree(listing->isDirectory);
  fw::PoolFree(listing->fileSizes);
  fw::PoolFree(listing->modified);
  fw::PoolFree(listing);
}

}  // namespace gui
