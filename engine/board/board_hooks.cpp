#include "engine/board/board_hooks.h"
#include "engine/core/consoles.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_options.h"
#include "engine/boot/legacy_bios.h"
#include "engine/core/firmware_files.h"
#include "engine/core/hooks.h"
#include "engine/core/util_services.h"
#include "engine/post/logo.h"
#include "engine/post/post_screen.h"
#include "platform/hw.h"
#include "uefi/board/legacy_bios.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace engine {

namespace {

constexpr UINTN kBmpPixelOffsetField = 10;  // bfOffBits
constexpr UINTN kBmpFileHeaderSize = 14;
constexpr UINTN kBmpHeadersSize = 54;  // the file header and the 40-byte info header

}  // namespace

void RunPendingResetRequest() {
  PendingResetRequest* request = nullptr;
  if (!fw::gRuntimeServices || EFI_ERROR(LocateProtocolAs(kPendingResetProtocolGuid, &request))) return;
  if (request->Request == 0) return;
  request->Request = 0;
  EFI_RESET_TYPE type = request->ResetType <= EfiResetPlatformSpecific && request->ResetType != 0
                            ? static_cast<EFI_RESET_TYPE>(request->ResetType)
                            : EfiResetCold;
  fw::gRuntimeServices->ResetSystem(type, EFI_SUCCESS, 0, nullptr);
  for (;;) {
  }
}

void DrawLargeScreenLogo() {
  SelectGraphicsOutput();
  // The prompt's own rule: it shows only when the board's setting (byte 7,
  // 0 when the variable is missing or short) asks for it.
  if (!gEngineGraphicsOutput || !IsLargeScreen() || ReadSetupPromptSetting() != 0) return;
  VOID* picture = nullptr;
  UINTN pictureSize = 0;
  if (EFI_ERROR(ReadFirmwarePicture(&kLargeScreenPromptFile, &picture, &pictureSize))) return;
  auto* bytes = static_cast<UINT8*>(picture);
  // A black picture of the same size: everything after the headers (the
  // palette, when there is one) or from the pixel data on (where the file
  // header says it starts), whichever comes first, becomes 0; the 54 bytes
  // of the headers stay as they are. A file of no more than its headers,
  // or whose pixel data starts inside them or past its end, is left alone.
  if (pictureSize > kBmpHeadersSize && bytes[0] == 'B' && bytes[1] == 'M') {
    UINT64 pixels = fw::LoadUnaligned<UINT32>(bytes + kBmpPixelOffsetField);
    UINT64 headers = kBmpFileHeaderSize + static_cast<UINT64>(fw::LoadUnaligned<UINT32>(bytes + kBmpFileHeaderSize));
    UINT64 start = fw::Max<UINT64>(fw::Min(headers, pixels), kBmpHeadersSize);
    if (kBmpHeadersSize <= pixels && pixels < pictureSize) {
      fw::MemZero(bytes + start, static_cast<UINTN>(pictureSize - start));
      DrawLargeScreenPicture(picture, pictureSize);
    }
  }
  fw::PoolFree(picture);
}

void RetryLegacyBootGroup() {
  if (!fw::gRuntimeServices) return;
  EFI_LEGACY_BIOS_PROTOCOL* bios = LocateLegacyBios();
  if (!bios || !bios->GetBbsInfo || !bios->LegacyBoot) return;
  UINT16 hddCount = 0, bbsCount = 0;
  HDD_INFO* hdd = nullptr;
  BBS_TABLE* bbs = nullptr;
  if (EFI_ERROR(bios->GetBbsInfo(bios, &hddCount, &hdd, &bbsCount, &bbs))) return;
  UINT16 current = 0;
  UINTN size = sizeof current;
  if (EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"BootCurrent"),
                                                  fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &size, &current)) ||
      size != sizeof current)
    return;
  const BootOptionInfo* option = FindBootOption(current);
  if (!option || !IsLegacyOption(*option) || option->LegacyDeviceCount < 2) return;
  auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(option->FilePathList);
  for (UINT16 i = 1; i < option->LegacyDeviceCount; ++i) {
    // Each retry only while the legacy BIOS can be located.
    bios = LocateLegacyBios();
    if (!bios || !bios->LegacyBoot) return;
    bios->LegacyBoot(bios, reinterpret_cast<BBS_BBS_DEVICE_PATH*>(path), 0, nullptr);
  }
}

void ClearCmosFlagBeforeReset() {
  constexpr UINT8 kRegister = 0x84;
  constexpr UINT8 kFlag = 0x02;
  hw::Out8(hw::kCmosExtIndexPort, kRegister);
  UINT8 value = hw::In8(hw::kCmosExtDataPort);
  hw::Out8(hw::kCmosExtDataPort, static_cast<UINT8>(value & ~kFlag));
}

void AttachBoardHookMembers() {
  AttachHookFunction(HookFunction::RunPendingResetRequest, &RunPendingResetRequest);
  AttachHookFunction(HookFunction::DrawLargeScreenLogo, &DrawLargeScreenLogo);
  AttachHookFunction(HookFunction::RetryLegacyBootGroup, &RetryLegacyBootGroup);
  AttachHookFunction(HookFunction::ClearCmosFlagBeforeReset, &ClearCmosFlagBeforeReset);
}

}  // namespace engine
