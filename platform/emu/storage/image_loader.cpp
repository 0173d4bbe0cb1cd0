/*
 * Turns a device path into image bytes through a callback registered with the machine's image
 * service. The callback looks for a firmware volume on the path first and for a file system only
 * when no volume matches. Each lookup advances a cursor past the matched device, and the nodes
 * left over name the file. On success the callback has filled in the bytes, the device handle and
 * the remaining path.
 */
#include "platform/emu/storage/image_loader.h"

#include <cstring>

#include "base/guid.h"
#include "platform/emu/device_path_text.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/simple_file_system.h"

namespace emu::storage {

const char16_t kRemovableMediaBootFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

namespace {

const EFI_GUID kFileInfoGuid = EFI_FILE_INFO_ID;

// Images larger than this are refused (a real board would run out of room).
constexpr uint64_t kMaxImageSize = 256ull << 20;

// The caller must have checked that `rest` is a full firmware-file node, since the GUID is copied
// from just past its 4-byte header. memcpy is used because device path nodes need not be aligned.
EFI_STATUS LoadFvFile(Machine& m, EFI_HANDLE volume, const EFI_DEVICE_PATH_PROTOCOL* rest,
                      std::vector<uint8_t>& bytes) {
  EFI_GUID name;
  std::memcpy(&name, reinterpret_cast<const uint8_t*>(rest) + 4, sizeof name);
  auto* fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(m.handles().Get(volume, kEfiFirmwareVolume2ProtocolGuid));
  // A null buffer makes ReadSection allocate one from pool, which is why it is freed once its
  // contents are copied.
  VOID* buffer = nullptr;
  UINTN size = 0;
  UINT32 auth = 0;
  EFI_STATUS s = fv->ReadSection(fv, &name, EFI_SECTION_PE32, 0, &buffer, &size, &auth);
  if (EFI_ERROR(s)) return s;
  bytes.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  m.pool().Free(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS LoadFile(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* sfs, const std::u16string& path, std::vector<uint8_t>& bytes) {
  EFI_FILE_PROTOCOL* root = nullptr;
  EFI_STATUS s = sfs->OpenVolume(sfs, &root);
  if (EFI_ERROR(s)) return s;
  EFI_FILE_PROTOCOL* file = nullptr;
  std::u16string name = path;
  s = root->Open(root, &file, name.data(), EFI_FILE_MODE_READ, 0);
  // Closed before the status check so the root handle is released whether or not the open
  // succeeded; the file handle does not depend on it.
  root->Close(root);
  if (EFI_ERROR(s)) return s;
  // The record ends with the file name, so its size varies. If 512 extra bytes are too few, the
  // call puts the needed size in infoSize and is repeated once.
  std::vector<uint8_t> info(SIZE_OF_EFI_FILE_INFO + 512);
  UINTN infoSize = info.size();
  s = file->GetInfo(file, fw::GuidPtr(kFileInfoGuid), &infoSize, info.data());
  if (s == EFI_BUFFER_TOO_SMALL) {
    info.resize(infoSize);
    s = file->GetInfo(file, fw::GuidPtr(kFileInfoGuid), &infoSize, info.data());
  }
  if (!EFI_ERROR(s)) {
    EFI_FILE_INFO fi;
    std::memcpy(&fi, info.data(), SIZE_OF_EFI_FILE_INFO);
    // Opening a directory for reading succeeds, so it has to be turned away here. The size limit
    // is likewise tested before the buffer is allocated.
    if (fi.Attribute & EFI_FILE_DIRECTORY) {
      s = EFI_NOT_FOUND;
    } else if (fi.FileSize > kMaxImageSize) {
      s = EFI_OUT_OF_RESOURCES;
    } else {
      bytes.resize(size_t(fi.FileSize));
      UINTN got = bytes.size();
      s = file->Read(file, &got, bytes.data());
      // A read may succeed with fewer bytes than asked, and a truncated image must not pass as
      // complete.
      if (!EFI_ERROR(s) && got != bytes.size()) s = EFI_DEVICE_ERROR;
    }
  }
  file->Close(file);
  return s;
}

}  // namespace

std::u16string FilePathOf(const EFI_DEVICE_PATH_PROTOCOL* path) {
  std::vector<uint8_t> bytes = DevicePathBytes(path);
  if (bytes.empty()) return {};
  std::u16string out;
  auto* n = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
  for (; !IsDevicePathEnd(n); n = NextDevicePathNode(n)) {
    if (n->Type != MEDIA_DEVICE_PATH || n->SubType != MEDIA_FILEPATH_DP) return {};
    std::u16string part;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(n);
    // Text starts after the 4-byte header and ends at a NUL or the node's end; a node of length 10
    // yields at most three characters, and an odd last byte is ignored.
    for (size_t off = 4; off + 1 < DevicePathNodeLength(n); off += 2) {
      char16_t c = char16_t(b[off] | (b[off + 1] << 8));
      if (!c) break;
      part += c;
    }
    // Consecutive nodes join with one separator between them.
    if (!out.empty() && !part.empty() && out.back() != u'\\' && part.front() != u'\\') out += u'\\';
    // For example, nodes "\EFI" and "BOOT" give "\EFI\BOOT".
    out += part;
  }
  return out;
}

void InstallImageLoader(Machine& machine) {
  machine.images().SetFileLoader([&machine](BOOLEAN bootPolicy, EFI_DEVICE_PATH_PROTOCOL* path,
                                            std::vector<uint8_t>& bytes, EFI_HANDLE& device,
                                            std::vector<uint8_t>& remaining) -> EFI_STATUS {
    if (DevicePathBytes(path).empty()) return EFI_NOT_FOUND;
    // A file in a firmware volume.
    EFI_DEVICE_PATH_PROTOCOL* rest = path;
    EFI_HANDLE handle = nullptr;
    if (!EFI_ERROR(machine.handles().LocateDevicePath(kEfiFirmwareVolume2ProtocolGuid, &rest, &handle))) {
      if (rest->Type == MEDIA_DEVICE_PATH && rest->SubType == MEDIA_PIWG_FW_FILE_DP &&
          DevicePathNodeLength(rest) == sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) &&
          IsDevicePathEnd(NextDevicePathNode(rest))) {
        EFI_STATUS s = LoadFvFile(machine, handle, rest, bytes);
        if (EFI_ERROR(s)) return s;
        device = handle;
        remaining = DevicePathBytes(rest);
        return EFI_SUCCESS;
      }
      // A firmware volume match is final: an unsuitable remainder does not fall through to the
      // file system lookup.
      return EFI_NOT_FOUND;
    }
    // A file on a file system volume.
    rest = path;
    if (!EFI_ERROR(machine.handles().LocateDevicePath(kEfiSimpleFileSystemProtocolGuid, &rest, &handle))) {
      std::u16string file;
      if (IsDevicePathEnd(rest)) {
        if (!bootPolicy) return EFI_NOT_FOUND;
        file = kRemovableMediaBootFile;
        remaining = DevicePathBuilder().FilePath(file).Build();
      } else {
        file = FilePathOf(rest);
        if (file.empty()) return EFI_NOT_FOUND;
        remaining = DevicePathBytes(rest);
      }
      auto* sfs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
          machine.handles().Get(handle, kEfiSimpleFileSystemProtocolGuid));
      EFI_STATUS s = LoadFile(sfs, file, bytes);
      // Only the size limit's error, or the same status from the volume, reaches the caller
      // unchanged; other failures become not found.
      if (EFI_ERROR(s)) return s == EFI_OUT_OF_RESOURCES ? s : EFI_NOT_FOUND;
      device = handle;
      return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
  });
}

}  // namespace emu::storage
