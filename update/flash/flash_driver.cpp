/*
 * Replaces the installed FlashProtocol instances with the one from an update file's own driver,
 * and can put them back. PrepareFlashDriver fills a FlashDriverSwap that records the new image,
 * its interface and the old handle and interface pairs; RestoreFlashDriver undoes the swap from
 * that record alone. The caller must therefore keep the structure unchanged between the two calls.
 * VerifyWithDriver and FlashWithDriver take the new interface and share CallDriver.
 */
#include "update/flash/flash_driver.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "uefi/fwsetup/update_file.h"
#include "uefi/pi/ffs.h"
#include "uefi/system_table.h"
#include "update/flash/image_walk.h"

namespace update {

namespace {

// Stands in when the caller has no progress callback, so the driver is handed a callable function
// rather than null.
VOID EFIAPI NoProgress() {}

// The FlashProtocol instances installed now, with their interfaces.
EFI_STATUS CollectInstances(FlashDriverSwap* swap) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status = bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kFlashProtocolGuid), nullptr, &count, &handles);
  // No instance at all is a valid start: oldCount stays 0 and there is no handle buffer to free.
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  for (UINTN i = 0; i < count && swap->oldCount < kMaxFlashInstances; ++i) {
    VOID* iface = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kFlashProtocolGuid), &iface))) continue;
    swap->oldHandles[swap->oldCount] = handles[i];
    swap->oldInterfaces[swap->oldCount] = iface;
    ++swap->oldCount;
  }
  // The loop stops at the array's end, so with 9 handles and room for 8 the ninth could not be
  // recorded or restored. The error makes PrepareFlashDriver give up before the new driver starts.
  if (count > kMaxFlashInstances) status = EFI_OUT_OF_RESOURCES;
  bs->FreePool(handles);
  return status;
}

// Puts back the first count recorded instances. The count is a parameter because a swap that stops
// halfway has removed only part of the list.
void Reinstall(FlashDriverSwap* swap, UINTN count) {
  for (UINTN i = 0; i < count; ++i) {
    EFI_HANDLE handle = swap->oldHandles[i];
    fw::gBootServices->InstallProtocolInterface(&handle, fw::GuidPtr(kFlashProtocolGuid), EFI_NATIVE_INTERFACE,
                                                swap->oldInterfaces[i]);
  }
}

void RemoveNewDriver(FlashDriverSwap* swap) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  // The interface is uninstalled before UnloadImage frees the image that supplied it. When the
  // driver offered no interface, flash is null and the image is just unloaded.
  if (swap->flash) bs->UninstallProtocolInterface(swap->newImage, fw::GuidPtr(kFlashProtocolGuid), swap->flash);
  if (swap->newImage) bs->UnloadImage(swap->newImage);
  swap->flash = nullptr;
  swap->newImage = nullptr;
}

EFI_STATUS CallDriver(FlashProtocol* flash, FLASH_IMAGE member, const UINT8* file, FLASH_PROGRESS progress) {
  if (!flash || !member || !file) return EFI_UNSUPPORTED;
  // The option word goes through a pointer held in the driver's own data, so it is written before
  // the call, and skipped when either pointer is null.
  if (flash->Data && flash->Data->Options) *flash->Data->Options = kFlashOptionWord;
  return member(const_cast<UINT8*>(file), progress, kFlashMode) == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

}  // namespace

EFI_STATUS PrepareFlashDriver(const UINT8* file, UINTN size, const UpdatePublicKey& key, const RunningFirmware& running,
                              FlashDriverSwap* swap, UpdateImage* image, UpdateFileVerdict* verdict) {
  // Zeroed before any check, so after an early refusal RestoreFlashDriver finds no image and no
  // instances to act on.
  fw::MemZero(swap, sizeof *swap);
  EFI_STATUS status = CheckUpdateFile(file, size, key, running, image, verdict);
  if (EFI_ERROR(status)) return status;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return EFI_NOT_READY;

  // The driver's PE32 section, in the authenticated image only.
  ImageWalk walk;
  const UINT8* section = nullptr;
  UINTN sectionSize = 0;
  status = FindSectionInFile(&walk, image->image, image->imageSize, &kFlashDriverFileGuid, EFI_SECTION_PE32, &section,
                             &sectionSize);
  if (EFI_ERROR(status)) {
    ReleaseWalk(&walk);
    return status;
  }
  // LoadImage wants the PE32 image itself, so the section header is skipped and its size taken
  // off. This has to happen before ReleaseWalk, while section is still in use.
  UINTN header = SectionHeaderSize(section);
  EFI_HANDLE newImage = nullptr;
  status = bs->LoadImage(FALSE, fw::gImageHandle, nullptr, const_cast<UINT8*>(section + header), sectionSize - header,
                         &newImage);
  ReleaseWalk(&walk);  // LoadImage keeps a copy of its own
  if (EFI_ERROR(status)) return status;

  // The instances running now, before the new driver adds its own.
  status = CollectInstances(swap);
  if (EFI_ERROR(status)) {
    bs->UnloadImage(newImage);
    fw::MemZero(swap, sizeof *swap);
    return status;
  }
  swap->newImage = newImage;
  status = bs->StartImage(newImage, nullptr, nullptr);
  if (EFI_ERROR(status)) {
    bs->UnloadImage(newImage);
    fw::MemZero(swap, sizeof *swap);
    return status;
  }
  // The new driver's interface, from its own handle: LocateProtocol could
  // answer with the old one.
  VOID* iface = nullptr;
  status = bs->HandleProtocol(newImage, fw::GuidPtr(kFlashProtocolGuid), &iface);
  // A driver that starts but puts no interface on its image handle is unloaded here, while the old
  // instances are all still installed.
  if (EFI_ERROR(status) || !iface) {
    RemoveNewDriver(swap);
    fw::MemZero(swap, sizeof *swap);
    return EFI_NOT_FOUND;
  }
  swap->flash = static_cast<FlashProtocol*>(iface);

  // The swap: every other instance goes. A refused uninstall puts back
  // those already removed.
  for (UINTN i = 0; i < swap->oldCount; ++i) {
    status =
        bs->UninstallProtocolInterface(swap->oldHandles[i], fw::GuidPtr(kFlashProtocolGuid), swap->oldInterfaces[i]);
    if (EFI_ERROR(status)) {
      // If the third uninstall is refused, i is 2: entries 0 and 1 are reinstalled, while entry 2
      // and those after it were never removed.
      Reinstall(swap, i);
      RemoveNewDriver(swap);
      fw::MemZero(swap, sizeof *swap);
      return status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS PrepareFlashDriver(const UINT8* file, UINTN size, FlashDriverSwap* swap, UpdateImage* image,
                              UpdateFileVerdict* verdict) {
  return PrepareFlashDriver(file, size, BuiltInUpdateKey(), ThisFirmware(), swap, image, verdict);
}

void RestoreFlashDriver(FlashDriverSwap* swap) {
  if (!fw::gBootServices) return;
  // The new instance goes first, so old and new are not installed side by side. Clearing the
  // record afterwards makes a second call do nothing.
  RemoveNewDriver(swap);
  Reinstall(swap, swap->oldCount);
  fw::MemZero(swap, sizeof *swap);
}

EFI_STATUS VerifyWithDriver(FlashProtocol* flash, const UINT8* file) {
  // The null test comes before the member is read; CallDriver then turns a null interface or a
  // null member into EFI_UNSUPPORTED.
  return CallDriver(flash, flash ? flash->Verify : nullptr, file, NoProgress);
}

EFI_STATUS FlashWithDriver(FlashProtocol* flash, const UINT8* file, FLASH_PROGRESS progress) {
  return CallDriver(flash, flash ? flash->Flash : nullptr, file, progress ? progress : NoProgress);
}

}  // namespace update
