/*
 * Keeps the shared console state: a static table of watched protocols, the Graphics Output pointer
 * the engine draws on, and a remembered boot mode. SelectGraphicsOutput has to find an interface
 * before the resolution calls work, since they read that pointer and answer EFI_NOT_READY while it
 * is null. The pixel-buffer allocators use none of this state and share one overflow-checked size
 * calculation.
 */
#include "engine/core/consoles.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/util_devpath.h"
#include "uefi/board/console_control.h"
#include "uefi/board/gui_pointer.h"

namespace engine {

EFI_GRAPHICS_OUTPUT_PROTOCOL* gEngineGraphicsOutput;
UINT32 gConsolePresentMask;

namespace {

// Each entry pairs one bit with one protocol, so a search by bit has at most one match. Only
// graphics output demands a device path.
ConsoleRecord gRecords[kConsoleRecordCount] = {
    {nullptr, nullptr, kConsoleGraphics, &kEfiGraphicsOutputProtocolGuid, TRUE, nullptr, nullptr},
    {nullptr, nullptr, kConsoleControl, &kEfiConsoleControlProtocolGuid, FALSE, nullptr, nullptr},
    {nullptr, nullptr, kConsoleTextIn, &kEfiSimpleTextInputProtocolGuid, FALSE, nullptr, nullptr},
    {nullptr, nullptr, kConsoleTextOut, &kEfiSimpleTextOutputProtocolGuid, FALSE, nullptr, nullptr},
    {nullptr, nullptr, kConsolePointer, &kGuiPointerProtocolGuid, FALSE, nullptr, nullptr},
};
// Both start at zero, which reads as "none recorded" until RecordBootGraphicsMode runs.
UINT32 gBootModeWidth;
UINT32 gBootModeHeight;

}  // namespace

ConsoleRecord* ConsoleRecords() { return gRecords; }

VOID* ConsoleInterface(UINT32 bit) {
  for (ConsoleRecord& r : gRecords)
    if (r.Bit == bit) return r.Interface;
  return nullptr;
}

void SelectGraphicsOutput() {
  // Cleared first, so every early return leaves null rather than an interface from a previous
  // call.
  gEngineGraphicsOutput = nullptr;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(
          bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr, &count, &handles)))
    return;
  for (UINTN i = 0; i < count && !gEngineGraphicsOutput; ++i) {
    if (!HandleHasDevicePath(handles[i])) continue;
    VOID* gop = nullptr;
    if (!EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), &gop)) && gop)
      gEngineGraphicsOutput = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gop);
  }
  // Frees only the handle list; the chosen interface belongs to its driver and stays in use.
  fw::PoolFree(handles);
}

BOOLEAN HaveConsoleOut() { return fw::gSystemTable && fw::gSystemTable->ConOut; }

void RecordBootGraphicsMode(UINT32 width, UINT32 height) {
  gBootModeWidth = width;
  gBootModeHeight = height;
}

void RecordedBootGraphicsMode(UINT32* width, UINT32* height) {
  *width = gBootModeWidth;
  *height = gBootModeHeight;
}

EFI_STATUS GetScreenResolution(UINTN* width, UINTN* height) {
  if (!width || !height) return EFI_INVALID_PARAMETER;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (!gop || !gop->Mode || !gop->Mode->Info) return EFI_NOT_READY;
  *width = gop->Mode->Info->HorizontalResolution;
  *height = gop->Mode->Info->VerticalResolution;
  return EFI_SUCCESS;
}

EFI_STATUS SetNearestGopMode(UINTN* width, UINTN* height) {
  if (!width || !height) return EFI_INVALID_PARAMETER;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (!gop || !gop->Mode) return EFI_NOT_READY;
  bool found = false;
  UINT32 best = 0;
  UINT64 bestDistance = 0;
  UINTN bestWidth = 0, bestHeight = 0;
  // Worked example: for a wanted 1024 x 768, 800 x 600 is 224 + 168 = 392 away and 1280 x 1024 is
  // 256 + 256 = 512, so 800 x 600 wins.
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    UINTN infoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &infoSize, &info)) || !info) continue;
    UINTN w = info->HorizontalResolution, h = info->VerticalResolution;
    // QueryMode allocates a new info buffer per call, so the sizes are copied out before it is
    // freed.
    fw::PoolFree(info);
    // The values are unsigned, so the smaller is always taken from the larger to avoid wrapping.
    UINT64 distance = (w > *width ? w - *width : *width - w) + (h > *height ? h - *height : *height - h);
    if (!found || distance <= bestDistance) {
      found = true;
      best = mode;
      bestDistance = distance;
      bestWidth = w;
      bestHeight = h;
    }
  }
  if (!found) return EFI_NOT_FOUND;
  EFI_STATUS status = EFI_SUCCESS;
  if (gop->Mode->Mode != best) status = gop->SetMode(gop, best);
  // When SetMode fails, the caller's wanted size is left unchanged.
  if (!EFI_ERROR(status)) {
    *width = bestWidth;
    *height = bestHeight;
  }
  return status;
}

namespace {

// Returns 0 on overflow as well as for an empty area, and both allocators turn that into null.
// 1024 x 768 gives 786432 pixels of 4 bytes, 3145728 bytes.
UINTN BltBytes(UINTN width, UINTN height) {
  UINTN count = 0, bytes = 0;
  if (!fw::CheckedMul(width, height, &count) || !fw::CheckedMul(count, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &bytes))
    return 0;
  return bytes;
}

}  // namespace

EFI_GRAPHICS_OUTPUT_BLT_PIXEL* AllocateBltPixels(UINTN width, UINTN height) {
  UINTN bytes = BltBytes(width, height);
  return bytes ? static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(fw::PoolAllocZero(bytes)) : nullptr;
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL* AllocateBltCapture(UINTN width, UINTN height) {
  UINTN bytes = BltBytes(width, height);
  return bytes ? static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(fw::PoolAlloc(bytes)) : nullptr;
}

}  // namespace engine
