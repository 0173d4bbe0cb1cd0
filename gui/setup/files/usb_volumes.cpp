/*
 * Enumerates the firmware's Simple File System handles into the shared gUsbVolumes and hands out
 * copies of its names. RefreshUsbVolumes takes the handles, classifies each by its device path,
 * sizes the USB arrays from that count and only then builds the names, so a volume's index is the
 * same in every per-volume array. CopyVolumeNames reads a list and gives the caller strings of its
 * own, which outlive FreeUsbVolumes. A filled list has to go through FreeUsbVolumes before the
 * next refresh, which overwrites the pointers.
 */
#include "gui/setup/files/usb_volumes.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "uefi/protocols/simple_file_system.h"

namespace gui {

// Pointers taken straight from this list, such as a handle array or a name, are dead after
// FreeUsbVolumes.
UsbVolumeList gUsbVolumes = {};

namespace {

constexpr UINTN kNameChars = 100;
// EFI_FILE_SYSTEM_INFO with a label of up to 14 characters: a longer label
// does not fit and the volume's size is not shown.
constexpr UINTN kFileSystemInfoBytes = 66;

CHAR16* NewName(const CHAR16* format, UINT64 n, UINT64 mib, bool usb) {
  CHAR16 buffer[kNameChars];
  if (usb)
    engine::EngineSPrint(buffer, kNameChars, format, n, u"USB", mib);
  else
    engine::EngineSPrint(buffer, kNameChars, format, n, mib);
  // Counts in bytes, terminator included: "fs0:\" has five characters and takes 12 bytes.
  UINTN bytes = 0;
  while (buffer[bytes / sizeof(CHAR16)]) bytes += sizeof(CHAR16);
  bytes += sizeof(CHAR16);
  auto* copy = static_cast<CHAR16*>(fw::PoolAlloc(bytes));
  if (copy) fw::MemCopy(copy, buffer, bytes);
  return copy;
}

template <class T>
T* NewArray(UINT64 count) {
  // A zero count still asks for one element, so null means failure. The zero fill lets half-filled
  // name arrays be freed.
  return static_cast<T*>(fw::PoolAllocZero(static_cast<size_t>(count ? count : 1) * sizeof(T)));
}

void FreeNames(CHAR16** names, UINT64 count) {
  if (!names) return;
  for (UINT64 i = 0; i < count; ++i) fw::PoolFree(names[i]);
  fw::PoolFree(names);
}

// The volume's size in MiB; false when the volume cannot be opened or its
// information does not fit the buffer.
bool VolumeMib(EFI_HANDLE handle, UINT64* mib) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
  EFI_GUID* sfsGuid = fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid);
  if (EFI_ERROR(fw::gBootServices->OpenProtocol(handle, sfsGuid, reinterpret_cast<VOID**>(&fs), fw::gImageHandle,
                                                nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL)) ||
      !fs)
    return false;
  bool ok = false;
  EFI_FILE_PROTOCOL* root = nullptr;
  if (!EFI_ERROR(fs->OpenVolume(fs, &root)) && root) {
    alignas(8) UINT8 info[kFileSystemInfoBytes];
    // GetInfo takes the buffer's size here and fails when the record is larger; there is no second
    // try, so the volume merely goes without a size.
    UINTN size = sizeof info;
    if (!EFI_ERROR(root->GetInfo(root, fw::GuidPtr(kEfiFileSystemInfoGuid), &size, info))) {
      *mib = reinterpret_cast<EFI_FILE_SYSTEM_INFO*>(info)->VolumeSize >> 20;
      ok = true;
    }
    root->Close(root);
  }
  // A volume that cannot be opened is closed too, not left open.
  fw::gBootServices->CloseProtocol(handle, sfsGuid, fw::gImageHandle, nullptr);
  return ok;
}

}  // namespace

// The verdict is held in usb while the walk goes on, because a later CD-ROM node can still
// overturn it. PCI, then USB, then a hard-drive node gives true; a USB optical drive booted
// through its CD-ROM node gives false.
bool IsUsbFlashDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (!path) return false;
  bool usb = false;
  UINTN walked = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL* node = path;;) {
    const UINTN length = DevicePathNodeLength(node);
    // A length below the 4-byte header would stall the walk or misread the next node, and the
    // running total bounds a path that has no end node. Both count as not USB.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || walked + length > engine::kDevicePathMaxSize) return false;
    if (node->Type == END_DEVICE_PATH_TYPE) return usb;
    if (node->Type == MESSAGING_DEVICE_PATH) {
      // Another kind of messaging node settles the answer at once: false if it comes first, as
      // with SATA, true if a USB node was already passed.
      if (node->SubType != MSG_USB_DP) return usb;
      usb = true;
    } else if (node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_CDROM_DP) {
      return false;
    }
    walked += length;
    node = NextDevicePathNode(node);
  }
}

EFI_STATUS RefreshUsbVolumes() {
  UsbVolumeList& list = gUsbVolumes;
  list = {};
  UINTN count = 0;
  EFI_HANDLE* located = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                      nullptr, &count, &located)) ||
      !count || !located) {
    if (located) fw::gBootServices->FreePool(located);
    return EFI_UNSUPPORTED;
  }
  list.handles = NewArray<EFI_HANDLE>(count);
  list.isUsb = NewArray<UINT8>(count);
  list.names = NewArray<CHAR16*>(count);
  list.displayNames = NewArray<CHAR16*>(count);
  if (!list.handles || !list.isUsb || !list.names || !list.displayNames) {
    fw::gBootServices->FreePool(located);
    // The count is set before the cleanup so that FreeNames covers whichever name arrays were
    // allocated; their entries are still null.
    list.volumeCount = count;
    FreeUsbVolumes();
    return EFI_UNSUPPORTED;
  }
  // The handles move to a pool array because the located buffer must go back through the boot
  // services' FreePool, while FreeUsbVolumes releases everything with PoolFree.
  fw::MemCopy(list.handles, located, count * sizeof(EFI_HANDLE));
  fw::gBootServices->FreePool(located);
  list.volumeCount = count;

  for (UINTN n = 0; n < count; ++n) {
    VOID* path = nullptr;
    // A handle without a device path keeps the 0 from allocation and so counts as not USB, but it
    // stays in the list.
    if (!EFI_ERROR(fw::gBootServices->HandleProtocol(list.handles[n], fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)))
      list.isUsb[n] = IsUsbFlashDrivePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)) ? 1 : 0;
    list.usbCount += list.isUsb[n];
  }
  // This needs the finished count from the loop above. Without USB volumes the three arrays stay
  // null, which CopyVolumeNames checks for.
  if (list.usbCount) {
    list.usbIndexMap = NewArray<UINT64>(list.usbCount);
    list.usbNames = NewArray<CHAR16*>(list.usbCount);
    list.usbDisplayNames = NewArray<CHAR16*>(list.usbCount);
    if (!list.usbIndexMap || !list.usbNames || !list.usbDisplayNames) {
      FreeUsbVolumes();
      return EFI_UNSUPPORTED;
    }
  }

  // usb numbers the USB volumes densely while n runs over all volumes. With flash drives at 1 and
  // 3, usbIndexMap becomes {1, 3} and usbNames[1] is "fs3:\". It cannot pass usbCount, since both
  // loops test the same flags.
  UINT64 usb = 0;
  for (UINTN n = 0; n < count; ++n) {
    // A name that cannot be allocated is left null and the refresh still succeeds, so readers of
    // the arrays must expect null entries.
    list.names[n] = NewName(u"fs%ld:\\", n, 0, false);
    UINT64 mib = 0;
    const bool sized = VolumeMib(list.handles[n], &mib);
    list.displayNames[n] = sized ? NewName(u"fs%ld:\\ [%ld MB]", n, mib, false) : NewName(u"fs%ld:\\", n, 0, false);
    if (!list.isUsb[n]) continue;
    list.usbIndexMap[usb] = n;
    list.usbNames[usb] = NewName(u"fs%ld:\\", n, 0, false);
    list.usbDisplayNames[usb] =
        sized ? NewName(u"fs%ld:\\ [%s %ld MB]", n, mib, true) : NewName(u"fs%ld:\\", n, 0, false);
    ++usb;
  }
  return EFI_SUCCESS;
}

UINT64 FreeUsbVolumes() {
  UsbVolumeList& list = gUsbVolumes;
  FreeNames(list.names, list.volumeCount);
  FreeNames(list.displayNames, list.volumeCount);
  FreeNames(list.usbNames, list.usbCount);
  FreeNames(list.usbDisplayNames, list.usbCount);
  fw::PoolFree(list.usbIndexMap);
  fw::PoolFree(list.isUsb);
  fw::PoolFree(list.handles);
  list = {};
  return 0;
}

// The count is cut to max before anything is allocated: five volumes with max 3 give the first
// three. *count is set only once every copy exists, so a caller never sees a partial result.
CHAR16** CopyVolumeNames(const UsbVolumeList& list, VolumeNames which, UINT64 max, UINT32* count) {
  if (!count) return nullptr;
  *count = 0;
  const bool usb = which != VolumeNames::kAllDisplay;
  UINT64 n = usb ? list.usbCount : list.volumeCount;
  if (n > max) n = max;
  CHAR16* const* plain = usb ? list.usbNames : list.names;
  CHAR16* const* display = which == VolumeNames::kUsbPlain ? nullptr : usb ? list.usbDisplayNames : list.displayNames;
  if (!n || !plain) return nullptr;
  auto* names = NewArray<CHAR16*>(n);
  if (!names) return nullptr;
  for (UINT64 i = 0; i < n; ++i) {
    // Falls back per entry from display name to plain name to an empty string, which keeps
    // position i in the result matched to position i in the list.
    const CHAR16* name = display && display[i] ? display[i] : plain[i];
    names[i] = engine::EngineStrDup(name ? name : u"");
    if (!names[i]) {
      // Copy i failed, so only the i copies before it exist to be freed.
      FreeVolumeNames(names, UINT32(i));
      return nullptr;
    }
  }
  *count = UINT32(n);
  return names;
}

void FreeVolumeNames(CHAR16** names, UINT32 count) {
  for (UINT32 i = 0; names && i < count; ++i) fw::PoolFree(names[i]);
  fw::PoolFree(names);
}

}  // namespace gui
