/*
 * Finds the drivers folder beside the running launcher, loads and starts its .efi files one after
 * another, and counts those that succeed. The launcher's loaded-image protocol supplies both the
 * device and the path from which the folder is derived. Each file name is turned into a full
 * device path, because LoadImage reads the file itself from that path. A driver that fails is
 * reported and the walk goes on to the next entry.
 */
#include "platform/efi/launcher/folder_drivers.h"

#include "base/guid.h"
#include "base/memory.h"
#include "platform/efi/launcher/launcher.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

constexpr UINTN kMaxPath = 260;

void Say(EFI_SYSTEM_TABLE* st, const CHAR16* a, const CHAR16* b, const CHAR16* c) {
  if (!st->ConOut) return;
  const CHAR16* parts[] = {a, b, c};
  for (const CHAR16* part : parts)
    if (part) st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(part));
  st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(u"\r\n"));
}

bool EndsWithEfi(const CHAR16* name) {
  UINTN n = 0;
  while (name[n]) ++n;
  // At least one character must precede the extension: "a.EFI" passes, while ".efi" with its four
  // characters does not. Case is ignored, since FAT names may come in either.
  if (n < 5) return false;
  const CHAR16* ext = name + n - 4;
  auto lower = [](CHAR16 c) { return c >= u'A' && c <= u'Z' ? CHAR16(c + 32) : c; };
  return ext[0] == u'.' && lower(ext[1]) == u'e' && lower(ext[2]) == u'f' && lower(ext[3]) == u'i';
}

// The device's path with a file-path node for `path` and an end node, in
// pool memory.
EFI_DEVICE_PATH_PROTOCOL* FilePathOn(EFI_BOOT_SERVICES* bs, EFI_HANDLE device, const CHAR16* path) {
  EFI_DEVICE_PATH_PROTOCOL* head = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(device, fw::GuidPtr(kEfiDevicePathProtocolGuid), reinterpret_cast<VOID**>(&head))) ||
      !head)
    return nullptr;
  UINTN headSize = 0;
  // Only the nodes before the end node are counted, as the new file node takes its place. A length
  // below the 4-byte node header stops the walk, since a length of 0 would keep it on the same
  // node forever.
  for (const EFI_DEVICE_PATH_PROTOCOL* n = head; !IsDevicePathEnd(n) && DevicePathNodeLength(n) >= 4;
       n = NextDevicePathNode(n))
    headSize += DevicePathNodeLength(n);
  UINTN chars = 0;
  while (path[chars]) ++chars;
  // The node is a 4-byte header plus the UTF-16 text with its terminator: "\drivers\a.efi" has 14
  // characters, so 4 + 2 x 15 = 34 bytes. The allocation adds 4 more for the end node, and the
  // caller frees it.
  const UINTN nodeSize = 4 + 2 * (chars + 1);
  UINT8* out = nullptr;
  if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, headSize + nodeSize + 4, reinterpret_cast<VOID**>(&out))))
    return nullptr;
  fw::MemCopy(out, head, headSize);
  auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(out + headSize);
  node->Type = MEDIA_DEVICE_PATH;
  node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(node, UINT16(nodeSize));
  fw::MemCopy(out + headSize + 4, path, 2 * (chars + 1));
  auto* end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(out + headSize + nodeSize);
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(end, 4);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(out);
}

}  // namespace

UINTN StartFolderDrivers(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* st) {
  EFI_BOOT_SERVICES* bs = st->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* sfs = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(imageHandle, fw::GuidPtr(kEfiLoadedImageProtocolGuid),
                                   reinterpret_cast<VOID**>(&loaded))) ||
      EFI_ERROR(bs->HandleProtocol(loaded->DeviceHandle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                   reinterpret_cast<VOID**>(&sfs))))
    return 0;
  CHAR16 folder[kMaxPath];
  // The 40 characters held back leave room for the folder name, its separator and the terminator,
  // which are appended below without a bounds check. A longer folder name must still fit in them.
  ImageFolder(loaded->FilePath, folder, kMaxPath - 40);
  UINTN n = 0;
  while (folder[n]) ++n;
  for (const CHAR16* p = FWLAUNCH_DRIVERS_FOLDER u"\\"; *p;) folder[n++] = *p++;
  folder[n] = 0;

  EFI_FILE_PROTOCOL* root = nullptr;
  EFI_FILE_PROTOCOL* dir = nullptr;
  if (EFI_ERROR(sfs->OpenVolume(sfs, &root))) return 0;
  EFI_STATUS s = root->Open(root, &dir, folder, EFI_FILE_MODE_READ, 0);
  root->Close(root);
  if (EFI_ERROR(s)) return 0;
  UINTN started = 0;
  for (;;) {
    alignas(8) UINT8 buffer[SIZE_OF_EFI_FILE_INFO + 2 * kMaxPath];
    // Read overwrites the size with the bytes it returned, so it is set anew for each entry. A
    // size of 0 marks the end of the directory.
    UINTN size = sizeof buffer;
    if (EFI_ERROR(dir->Read(dir, &size, buffer)) || size == 0) break;
    const auto* info = reinterpret_cast<const EFI_FILE_INFO*>(buffer);
    if ((info->Attribute & EFI_FILE_DIRECTORY) || !EndsWithEfi(info->FileName)) continue;
    CHAR16 path[kMaxPath];
    UINTN k = 0;
    for (const CHAR16* p = folder; *p && k + 1 < kMaxPath;) path[k++] = *p++;
    for (const CHAR16* p = info->FileName; *p && k + 1 < kMaxPath;) path[k++] = *p++;
    path[k] = 0;
    EFI_DEVICE_PATH_PROTOCOL* full = FilePathOn(bs, loaded->DeviceHandle, path);
    EFI_HANDLE driver = nullptr;
    s = full ? bs->LoadImage(FALSE, imageHandle, full, nullptr, 0, &driver) : EFI_OUT_OF_RESOURCES;
    // The path is released whether or not loading worked; the image handle is what StartImage
    // needs.
    if (full) bs->FreePool(full);
    if (!EFI_ERROR(s)) s = bs->StartImage(driver, nullptr, nullptr);
    Say(st, u"fwlaunch: started the driver ", path, EFI_ERROR(s) ? u": failed" : u"");
    if (!EFI_ERROR(s)) ++started;
  }
  dir->Close(dir);
  return started;
}
