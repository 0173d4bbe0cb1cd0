/*
 * Turns a device path or boot option into a running operating system, loader or shell.
 * LaunchBootOption is the common gate: it signals ReadyToBoot, marks the engine as booting, and
 * sends the path to the single-boot service, the legacy BIOS or the UEFI image launcher. The
 * functions above it resolve a numbered option, a boot menu item, a firmware file or a file name
 * into a path, and free that path only after the launch returns. Short-form hard drive and USB
 * paths are matched against the devices present before or after a failed load. The shell watch is
 * shared state, armed just before an image starts and disarmed when it returns.
 */
#include "engine/boot/boot_launch.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/device_health.h"
#include "engine/boot/legacy_bios.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/boot_requests.h"
#include "engine/core/consoles.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/post/bgrt.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/board/console_control.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/shell.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/usb_io.h"
#include "uefi/system_table.h"

namespace engine {

const CHAR16 kRemovableMediaBootFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

namespace {

const EFI_GUID kReadyToBootGroup = EFI_EVENT_GROUP_READY_TO_BOOT;

// The shell watch: two events while a UEFI image runs.
EFI_EVENT gShellWatch[2];
VOID* gShellWatchRegistration[2];

// CreateEventEx refuses a notify-signal event without a notification function, so the ReadyToBoot
// event gets this empty one.
VOID EFIAPI NoNotify(EFI_EVENT, VOID*) {}

// Clears the screen of the first Graphics Output.
void ClearFirstScreen() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  LocateProtocolAs(kEfiGraphicsOutputProtocolGuid, &gop);
  ClearGraphicsScreen(gop);
}

// The caller's task priority, and the drop to TPL_APPLICATION.
EFI_TPL DropToApplication() {
  // RaiseTPL is the way to learn the current level, since it returns the previous one; raising to
  // the highest level is valid from every level.
  EFI_TPL caller = fw::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  fw::gBootServices->RestoreTPL(TPL_APPLICATION);
  return caller;
}
// Undoes DropToApplication. At TPL_APPLICATION there is nothing to restore, so the call is
// skipped.
void RaiseBack(EFI_TPL caller) {
  if (caller > TPL_APPLICATION) fw::gBootServices->RaiseTPL(caller);
}

// Puts the first Graphics Output back into the recorded boot resolution. It does nothing when
// either recorded size is 0 or the mode already matches, which avoids a needless mode switch.
void RestoreSavedGraphicsMode() {
  UINT32 width = 0, height = 0;
  RecordedBootGraphicsMode(&width, &height);
  if (!width || !height) return;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiGraphicsOutputProtocolGuid, &gop)) || !gop->Mode || !gop->Mode->Info) return;
  if (gop->Mode->Info->HorizontalResolution == width && gop->Mode->Info->VerticalResolution == height) return;
  // The attached service may settle for a near size; the loop below, used without it, accepts an
  // exact match only and otherwise leaves the mode alone.
  if (GetBootFlowServices().SetNearestGopMode) {
    GetBootFlowServices().SetNearestGopMode(width, height);
    return;
  }
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &size, &info)) || !info) continue;
    bool same = info->HorizontalResolution == width && info->VerticalResolution == height;
    // QueryMode allocates the information for its caller, so the comparison is made first and the
    // buffer is freed on both outcomes.
    fw::gBootServices->FreePool(info);
    if (same) {
      gop->SetMode(gop, mode);
      return;
    }
  }
}

// The ReadyToBoot event group: an event in it, signalled and closed.
EFI_STATUS SignalReadyToBoot() {
  EFI_EVENT event = nullptr;
  EFI_STATUS status =
      fw::gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoNotify, nullptr, &kReadyToBootGroup, &event);
  if (EFI_ERROR(status)) return status;
  // Signalling one member of an event group signals every event in it, so this private event is
  // enough to reach all ReadyToBoot listeners and can be closed at once.
  fw::gBootServices->SignalEvent(event);
  fw::gBootServices->CloseEvent(event);
  return EFI_SUCCESS;
}

// The caller decides whether failures are reported: numbered options and menu items pass TRUE,
// while the searches over volumes and file systems pass FALSE because a miss is expected there.
void ReportBootError(BOOLEAN report, EFI_STATUS_CODE_VALUE value) {
  if (report) EngineReportStatusCode(kStatusBootErrorType, value);
}

// The length check guarantees that the whole fixed part of the BBS node is present before
// LaunchLegacy casts the path to that structure.
bool IsLegacyPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  return path->Type == BBS_DEVICE_PATH && path->SubType == BBS_BBS_DP &&
         DevicePathNodeLength(path) >= sizeof(BBS_BBS_DEVICE_PATH);
}

// Tests the first node only: a short-form path starts directly with the USB class or WWID node,
// without the controller and port nodes of a full path. The length checks let UsbDeviceMatches
// copy the fixed part without reading past the node.
bool IsUsbShortForm(const EFI_DEVICE_PATH_PROTOCOL* path) {
  return path->Type == MESSAGING_DEVICE_PATH &&
         ((path->SubType == MSG_USB_CLASS_DP && DevicePathNodeLength(path) >= sizeof(USB_CLASS_DEVICE_PATH)) ||
          (path->SubType == MSG_USB_WWID_DP && DevicePathNodeLength(path) >= sizeof(USB_WWID_DEVICE_PATH)));
}

// Reads block 0 of a device once (the data is dropped), so that a medium
// changed since the last access is noticed.
void TouchMedium(EFI_HANDLE handle) {
  EFI_BLOCK_IO_PROTOCOL* io = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiBlockIoProtocolGuid),
                                                  reinterpret_cast<VOID**>(&io))) ||
      !io || !io->Media || !io->Media->BlockSize)
    return;
  VOID* block = EngineAllocatePool(io->Media->BlockSize);
  if (!block) return;
  // The status is dropped because only the access matters here; a medium that cannot be read makes
  // the following load fail.
  io->ReadBlocks(io, io->Media->MediaId, 0, io->Media->BlockSize, block);
  FreePoolAndNull(&block);
}

// LoadImage with the boot policy; a refused image that the firmware kept
// loaded is unloaded again.
EFI_STATUS Load(const EFI_DEVICE_PATH_PROTOCOL* path, EFI_HANDLE* image) {
  *image = nullptr;
  // The source buffer is null, so the firmware itself reads the image from the path.
  EFI_STATUS status = fw::gBootServices->LoadImage(TRUE, fw::gImageHandle, const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path),
                                                   nullptr, 0, image);
  if (EFI_ERROR(status)) {
    // LoadImage can fail with EFI_SECURITY_VIOLATION and still hand back a handle. Unloading it
    // keeps the rule that a failed Load leaves the image null, which LaunchUefiImage relies on to
    // choose its fallback.
    if (*image) fw::gBootServices->UnloadImage(*image);
    *image = nullptr;
  }
  return status;
}

void ShowLoadError(EFI_STATUS status) {
  if (GetBootFlowServices().ShowImageLoadError) GetBootFlowServices().ShowImageLoadError(status);
}

// The removable-media boot file on a file system handle.
EFI_STATUS LoadRemovableMediaFile(EFI_HANDLE handle, EFI_HANDLE* image) {
  EFI_DEVICE_PATH_PROTOCOL* file = FileDevicePathOfHandle(handle, kRemovableMediaBootFile);
  if (!file) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = Load(file, image);
  FreePoolAndNull(&file);
  return status;
}

// Compares a device with a USB class or WWID node. The caller has already checked the node with
// IsUsbShortForm, so every subtype other than class is treated as WWID.
bool UsbDeviceMatches(EFI_USB_IO_PROTOCOL* usb, const EFI_DEVICE_PATH_PROTOCOL* node) {
  EFI_USB_DEVICE_DESCRIPTOR device;
  if (!usb->UsbGetDeviceDescriptor || EFI_ERROR(usb->UsbGetDeviceDescriptor(usb, &device))) return false;
  const UINT8* n = reinterpret_cast<const UINT8*>(node);
  if (node->SubType == MSG_USB_CLASS_DP) {
    USB_CLASS_DEVICE_PATH want;
    // Device path nodes have no alignment guarantee, so the node is copied into a local structure
    // before its 16-bit fields are read.
    fw::MemCopy(&want, n, sizeof want);
    // In a class node 0xFFFF for vendor or product, and 0xFF for class, subclass or protocol,
    // matches everything. A node with vendor 0xFFFF, product 0xFFFF and class 0x08 thus accepts
    // each mass-storage device whatever its maker.
    if (want.VendorId != 0xFFFF && want.VendorId != device.IdVendor) return false;
    if (want.ProductId != 0xFFFF && want.ProductId != device.IdProduct) return false;
    UINT8 cls = device.DeviceClass, sub = device.DeviceSubClass, protocol = device.DeviceProtocol;
    EFI_USB_INTERFACE_DESCRIPTOR interface;
    // A device whose class is given per interface is matched by its
    // interface.
    if (cls == 0 && usb->UsbGetInterfaceDescriptor && !EFI_ERROR(usb->UsbGetInterfaceDescriptor(usb, &interface))) {
      cls = interface.InterfaceClass;
      sub = interface.InterfaceSubClass;
      protocol = interface.InterfaceProtocol;
    }
    return (want.DeviceClass == 0xFF || want.DeviceClass == cls) &&
           (want.DeviceSubClass == 0xFF || want.DeviceSubClass == sub) &&
           (want.DeviceProtocol == 0xFF || want.DeviceProtocol == protocol);
  }
  USB_WWID_DEVICE_PATH want;
  fw::MemCopy(&want, n, sizeof want);
  // A WWID node has no wildcards: vendor and product must both be equal.
  if (want.VendorId != device.IdVendor || want.ProductId != device.IdProduct) return false;
  // The node's serial number: the characters after the fixed part, up to
  // a terminator.
  UINTN chars = (DevicePathNodeLength(node) - sizeof want) / sizeof(CHAR16);
  // The fixed part is 10 bytes, so a 30-byte node has room for (30 - 10) / 2 = 10 characters. The
  // scan stops earlier at a terminator and never passes the end of the node when there is none.
  UINTN length = 0;
  while (length < chars && fw::LoadUnaligned<CHAR16>(n + sizeof want + 2 * length)) ++length;
  // A string index of 0 means the device has no serial number; it then matches only a node that
  // names none. A serial number that cannot be read is treated the same way.
  if (!device.StrSerialNumber) return length == 0;
  CHAR16* serial = nullptr;
  if (!usb->UsbGetStringDescriptor ||
      EFI_ERROR(usb->UsbGetStringDescriptor(usb, USB_LANGUAGE_ENGLISH_US, device.StrSerialNumber, &serial)) || !serial)
    return length == 0;
  // The lengths are compared first, so the character loop stays inside both strings and a serial
  // number that is just a prefix of the other does not match.
  bool same = EngineStrLen(serial) == length;
  for (UINTN i = 0; same && i < length; ++i) same = serial[i] == fw::LoadUnaligned<CHAR16>(n + sizeof want + 2 * i);
  fw::gBootServices->FreePool(serial);
  return same;
}

// The shell watch's notification: a shell started while a UEFI image runs.
VOID EFIAPI OnShellStarted(EFI_EVENT event, VOID*) {
  // Runs at TPL_CALLBACK while StartImage is still active, so the image being launched is
  // interrupted until the screen has been handed to the shell.
  MarkBgrtNotDisplayed();
  ClearFirstScreen();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw::gSystemTable ? fw::gSystemTable->ConOut : nullptr;
  if (out) out->ClearScreen(out);
  for (UINTN i = 0; i < 2; ++i)
    if (gShellWatch[i] == event) CloseEventAndNull(&gShellWatch[i]);
  if (out) out->EnableCursor(out, TRUE);
  // Closes the other event as well: whichever shell protocol appears first handles the screen, and
  // the second does not clear it again.
  StopWatchingShellStart();
  if (out) out->SetMode(out, 3);
}

// The part of a launch that loads and starts a UEFI image.
EFI_STATUS LaunchUefiImage(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* options, UINTN optionsSize,
                           BOOLEAN report) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  // Owns the full path when a short hard drive path is expanded; path may then point into this
  // buffer, so it must live through all load attempts.
  EFI_DEVICE_PATH_PROTOCOL* expanded = nullptr;
  if (path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_HARDDRIVE_DP) {
    expanded = ExpandHardDrivePath(path, kDevicePathMaxSize);
    if (expanded) path = expanded;
  }
  EFI_HANDLE image = nullptr;
  EFI_STATUS status = Load(path, &image);
  if (EFI_ERROR(status)) {
    ShowLoadError(status);
    // The same path gets one more try, and only when the device check reports success.
    if (!EFI_ERROR(EnsureBootDeviceHealthy(const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)))) {
      status = Load(path, &image);
      if (EFI_ERROR(status)) ShowLoadError(status);
    }
  }
  if (!image) {
    // The removable-media boot file of the device the path names.
    EFI_HANDLE handle = nullptr;
    // FindUsbBootHandle has to load the boot file to prove that a device is bootable. Taking that
    // image here avoids loading it a second time.
    EFI_HANDLE found = nullptr;
    if (IsUsbShortForm(path)) {
      handle = FindUsbBootHandle(path, kDevicePathMaxSize, &found);
      if (found) image = found;
    } else {
      EFI_DEVICE_PATH_PROTOCOL* rest = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
      // LocateDevicePath advances rest past the part it matched. Only a path that ends there names
      // the device itself; a remaining file node means a specific file was asked for, and the
      // default boot file must not replace it.
      if (EFI_ERROR(bs->LocateDevicePath(fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), &rest, &handle)) || !rest ||
          !IsDevicePathEnd(rest))
        handle = nullptr;
    }
    // For example, a load that failed with EFI_DEVICE_ERROR becomes EFI_NOT_FOUND here, while
    // EFI_ACCESS_DENIED is passed on.
    if (!handle) {
      // No other path left: a refusal by the image verification stays
      // the result (the caller tells the user why), anything else is
      // not found.
      if (status != EFI_SECURITY_VIOLATION && status != EFI_ACCESS_DENIED) status = EFI_NOT_FOUND;
    } else if (!image) {
      // Done before the file system is used, so that a swapped disc or stick is not read through
      // stale medium data.
      TouchMedium(handle);
      status = LoadRemovableMediaFile(handle, &image);
      if (EFI_ERROR(status)) ShowLoadError(status);
    } else {
      // The status still holds the error of the first load, although the USB search has since
      // supplied an image.
      status = EFI_SUCCESS;
    }
  }
  // From here on path may dangle and must not be used.
  FreePoolAndNull(&expanded);
  if (!image) {
    ReportBootError(report, kStatusBootLoadFailed);
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw::gSystemTable->ConOut;
  if (out) out->EnableCursor(out, FALSE);
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  if (!EFI_ERROR(
          bs->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&loaded))) &&
      loaded) {
    // The image receives the caller's buffer itself, not a copy, so callers keep the options
    // allocated until the launch returns.
    loaded->LoadOptions = const_cast<VOID*>(options);
    // LoadOptionsSize is a 32-bit field; a larger size is capped instead of wrapping to a small
    // one.
    loaded->LoadOptionsSize = optionsSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT32>(optionsSize);
  }
  // The hook, the graphics mode and the protocol event come before the watch is armed, which
  // leaves StartImage as the only step it covers.
  RunHook(HookId::BeforeUefiBootHook);
  RestoreSavedGraphicsMode();
  SignalProtocolEvent(&kBeforeImageStartGuid);
  WatchShellStart();
  status = bs->StartImage(image, nullptr, nullptr);
  // Must follow StartImage directly: a shell protocol installed later would otherwise clear the
  // screen for an image that has already ended.
  StopWatchingShellStart();
  RunHook(HookId::AfterUefiBootHook);
  SignalProtocolEvent(&kAfterBootGuid);
  ClearFirstScreen();
  if (EFI_ERROR(status)) {
    ReportBootError(report, kStatusBootStartFailed);
    // The image left the console in a state of its own: the next flush
    // repaints every cell.
    if (TextScreenBuffer* shadow = ShadowScreen()) fw::MemZero(shadow, sizeof *shadow);
    if (out) {
      out->EnableCursor(out, FALSE);
      out->SetAttribute(out, 0x0F);
      out->ClearScreen(out);
    }
    // Goes with the zeroed shadow buffer: the rows must be marked dirty for the flush to look at
    // them at all.
    MarkRowsDirty(0, kTextScreenMaxRows - 1);
  } else {
    MarkBgrtNotDisplayed();
  }
  return status;
}

EFI_STATUS LaunchLegacy(const EFI_DEVICE_PATH_PROTOCOL* path) {
  // Legacy code expects a text screen, so graphics mode is left first.
  LeaveGraphicsMode();
  RunHook(HookId::BeforeLegacyBootHook);
  RemoveBgrt();
  EFI_LEGACY_BIOS_PROTOCOL* bios = LocateLegacyBios();
  // Stays the result when no legacy BIOS protocol is present. No message is shown then, because
  // only a failed LegacyBoot call raises the error box.
  EFI_STATUS status = EFI_NOT_FOUND;
  if (bios && bios->LegacyBoot) {
    status = bios->LegacyBoot(bios, reinterpret_cast<BBS_BBS_DEVICE_PATH*>(const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)),
                              0, nullptr);
    if (EFI_ERROR(status) && GetBootFlowServices().ShowLegacyBootError)
      GetBootFlowServices().ShowLegacyBootError(status);
  }
  RunHook(HookId::AfterLegacyBootHook);
  return status;
}

}  // namespace

// Returns true only when the console was in graphics mode and has been switched to text. A missing
// Console Control protocol or a failed query counts as nothing to leave.
bool LeaveGraphicsMode() {
  EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control))) return false;
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
  if (EFI_ERROR(control->GetMode(control, &mode, nullptr, nullptr)) || mode != EfiConsoleControlScreenGraphics)
    return false;
  control->SetMode(control, EfiConsoleControlScreenText);
  MarkBgrtNotDisplayed();
  return true;
}

// The path is validated before any state changes. Later failures return the launch status with the
// engine state restored, except in the single-boot flow.
EFI_STATUS LaunchBootOption(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* loadOptions, UINTN loadOptionsSize,
                            BOOLEAN reportErrors) {
  if (!fw::gBootServices || !fw::gSystemTable) return EFI_NOT_READY;
  if (!path || !DevicePathIsValid(path, kDevicePathMaxSize)) return EFI_INVALID_PARAMETER;
  const UINT64 savedState = gEngineState;
  gEngineState = kEngineBooting;
  // Listeners get their notification before any image is loaded. If the event cannot be created,
  // nothing is launched.
  EFI_STATUS status = SignalReadyToBoot();
  if (EFI_ERROR(status)) {
    gEngineState = savedState;
    return status;
  }
  EngineReportStatusCode(EFI_PROGRESS_CODE, kStatusReadyToBoot);
  if (GetBootFlowServices().RunHddSecurityOnce) GetBootFlowServices().RunHddSecurityOnce();
  const bool legacy = IsLegacyPath(path);

  // The service takes no arguments, so the path only decides which preparations run: the legacy or
  // the UEFI hook and its companions.
  if (gBootFlowRequest == kBootFlowSingleBoot) {
    // The platform's single-boot service boots; the engine stays booting.
    if (legacy) {
      RunHook(HookId::BeforeLegacyBootHook);
      RemoveBgrt();
    } else {
      RunHook(HookId::BeforeUefiBootHook);
      StopWatchingShellStart();
      RestoreSavedGraphicsMode();
      SignalProtocolEvent(&kBeforeImageStartGuid);
      WatchShellStart();
    }
    SINGLE_BOOT_SERVICE_PROTOCOL* service = nullptr;
    // The result when the single-boot service is absent or has no Boot function.
    status = EFI_UNSUPPORTED;
    if (!EFI_ERROR(LocateProtocolAs(kSingleBootServiceProtocolGuid, &service)) && service->Boot)
      status = service->Boot();
    SignalProtocolEvent(&kAfterBootGuid);
    return status;
  }

  SetTextScreenSize(kTextScreenMaxColumns, kTextScreenMaxRows);
  if (legacy) {
    status = LaunchLegacy(path);
    gEngineState = savedState;
    SignalProtocolEvent(&kAfterBootGuid);
    return status;
  }
  // StartImage has to be called below TPL_CALLBACK, and the shell watch's notification could not
  // run during the image at a higher level. The caller's level is restored after the engine state.
  const EFI_TPL caller = DropToApplication();
  status = LaunchUefiImage(path, loadOptions, loadOptionsSize, reportErrors);
  gEngineState = savedState;
  RaiseBack(caller);
  return status;
}

// Boots one option by its number with BootCurrent set for the duration. The order and the count of
// entries left serve only to rank legacy devices; a null order counts as no entries.
EFI_STATUS BootOptionByNumber(UINT16 number, const UINT16* order, UINTN entriesLeft) {
  BootOptionInfo* option = FindBootOption(number);
  if (!option || !fw::gRuntimeServices) return EFI_NOT_FOUND;
  // The launch may run code that enumerates again: it works on copies.
  fw::PoolPtr<UINT8> path(static_cast<UINT8*>(EngineAllocatePool(option->FilePathListLength)));
  fw::PoolPtr<UINT8> options(
      option->OptionalDataSize ? static_cast<UINT8*>(EngineAllocatePool(option->OptionalDataSize)) : nullptr);
  if (!path || (option->OptionalDataSize && !options)) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(path.Get(), option->FilePathList, option->FilePathListLength);
  UINTN optionsSize = option->OptionalDataSize;
  if (options) fw::MemCopy(options.Get(), option->OptionalData, optionsSize);
  // Written without the non-volatile attribute, so the value does not survive a reset even if the
  // launched system never returns to delete it.
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootCurrent"), fw::GuidPtr(kEfiGlobalVariableGuid),
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof number,
                                    &number);
  // Has to precede the launch, since the legacy BIOS boots by device priority; it is skipped when
  // the single-boot service does the booting.
  if (gBootFlowRequest != kBootFlowSingleBoot) PrioritizeBbsOptions(*option, order, order ? entriesLeft : 0);
  EFI_STATUS status =
      LaunchBootOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.Get()), options.Get(), optionsSize, TRUE);
  // A size of 0 deletes the variable, so BootCurrent names an option only while that option is
  // being launched.
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootCurrent"), fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0,
                                    nullptr);
  return status;
}

EFI_STATUS LaunchBootMenuItem(UINTN item) {
  RunHook(HookId::BootMenuSelectHook);
  if (!gBootOptionCount) return EFI_NOT_FOUND;
  BootOptionInfo* option = nullptr;
  UINTN position = 0;
  if (!FindBootMenuItem(item, &option, &position)) return EFI_OUT_OF_RESOURCES;
  // A legacy item's device is moved to the front first; if that fails the launch is given up, as a
  // different device could boot instead.
  if (IsLegacyOption(*option) && EFI_ERROR(BootBbsDeviceFirst(*option, position))) return EFI_UNSUPPORTED;
  // The number, path and options are copied out now, because code run by the launch may enumerate
  // again and replace the option record.
  UINT16 number = option->OptionNumber;
  UINT8* path = static_cast<UINT8*>(EngineAllocatePool(option->FilePathListLength));
  if (!path) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(path, option->FilePathList, option->FilePathListLength);
  UINT8* options =
      option->OptionalDataSize ? static_cast<UINT8*>(EngineAllocatePool(option->OptionalDataSize)) : nullptr;
  UINTN optionsSize = options ? option->OptionalDataSize : 0;
  if (options) fw::MemCopy(options, option->OptionalData, optionsSize);
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootCurrent"), fw::GuidPtr(kEfiGlobalVariableGuid),
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof number,
                                    &number);
  // A null handle makes the firmware create a new one for the marker. Its presence tells other
  // modules that the current boot came from the menu, and removing the only protocol destroys the
  // handle again.
  EFI_HANDLE marker = nullptr;
  fw::gBootServices->InstallProtocolInterface(&marker, fw::GuidPtr(kBootMenuItemMarkerGuid), EFI_NATIVE_INTERFACE,
                                              nullptr);
  EFI_STATUS status = LaunchBootOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path), options, optionsSize, TRUE);
  if (marker) fw::gBootServices->UninstallProtocolInterface(marker, fw::GuidPtr(kBootMenuItemMarkerGuid), nullptr);
  fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootCurrent"), fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0,
                                    nullptr);
  FreePoolAndNull(&path);
  FreePoolAndNull(&options);
  return status;
}

// Tries the named file on each firmware volume until one launch succeeds. With no volume the
// result is EFI_UNSUPPORTED, otherwise it is the status of the last launch tried.
EFI_STATUS LaunchFvFile(const EFI_GUID& file) {
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), nullptr,
                                                      &count, &handles)))
    return EFI_UNSUPPORTED;
  EFI_STATUS status = EFI_UNSUPPORTED;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node;
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&node.Header, sizeof node);
  node.FvFileName = file;
  for (UINTN i = 0; i < count; ++i) {
    EFI_DEVICE_PATH_PROTOCOL* volume = nullptr;
    if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                    reinterpret_cast<VOID**>(&volume))))
      volume = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* path = EngineAppendDevicePathNode(volume, &node.Header);
    if (!path) continue;
    // Every try is a full LaunchBootOption, so ReadyToBoot is signalled again for each volume,
    // even those without the file.
    status = LaunchBootOption(path, nullptr, 0, FALSE);
    FreePoolAndNull(&path);
    if (!EFI_ERROR(status)) break;
  }
  fw::gBootServices->FreePool(handles);
  return status;
}

// Works like LaunchFvFile, but over file systems: the first one whose file starts and returns
// success ends the search.
EFI_STATUS LaunchFileOnAnyFileSystem(const CHAR16* file) {
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (!file || EFI_ERROR(fw::gBootServices->LocateHandleBuffer(
                   ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), nullptr, &count, &handles)))
    return EFI_UNSUPPORTED;
  EFI_STATUS status = EFI_UNSUPPORTED;
  for (UINTN i = 0; i < count; ++i) {
    EFI_DEVICE_PATH_PROTOCOL* path = FileDevicePathOfHandle(handles[i], file);
    if (!path) continue;
    status = LaunchBootOption(path, nullptr, 0, FALSE);
    FreePoolAndNull(&path);
    if (!EFI_ERROR(status)) break;
  }
  fw::gBootServices->FreePool(handles);
  return status;
}

// Completes a path that starts at a partition node with the location of the disk that holds it.
// HD(1,GPT,id)/\\EFI\\a.efi becomes PciRoot(0)/.../HD(1,GPT,id)/\\EFI\\a.efi. The caller frees the
// result; null means that no partition matched or memory ran out.
EFI_DEVICE_PATH_PROTOCOL* ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes) {
  if (!path || !DevicePathIsValid(path, maxBytes) || path->Type != MEDIA_DEVICE_PATH ||
      path->SubType != MEDIA_HARDDRIVE_DP || DevicePathNodeLength(path) < sizeof(HARDDRIVE_DEVICE_PATH))
    return nullptr;
  HARDDRIVE_DEVICE_PATH want;
  fw::MemCopy(&want, path, sizeof want);
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiBlockIoProtocolGuid), nullptr, &count,
                                                      &handles)))
    return nullptr;
  EFI_DEVICE_PATH_PROTOCOL* result = nullptr;
  for (UINTN i = 0; i < count && !result; ++i) {
    EFI_BLOCK_IO_PROTOCOL* io = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* own = nullptr;
    // Only logical partitions can end in a hard drive node, so whole disks are passed over.
    if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kEfiBlockIoProtocolGuid),
                                                    reinterpret_cast<VOID**>(&io))) ||
        !io || !io->Media || !io->Media->LogicalPartition)
      continue;
    if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                    reinterpret_cast<VOID**>(&own))) ||
        !own || !DevicePathIsValid(own, kDevicePathMaxSize))
      continue;
    const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
    // The partition's own node is the last one before the end node; the nodes before it describe
    // the controller and disk.
    for (const EFI_DEVICE_PATH_PROTOCOL* n = own; !IsDevicePathEnd(n); n = NextDevicePathNode(n)) last = n;
    if (!last || last->Type != MEDIA_DEVICE_PATH || last->SubType != MEDIA_HARDDRIVE_DP ||
        DevicePathNodeLength(last) < sizeof(HARDDRIVE_DEVICE_PATH))
      continue;
    HARDDRIVE_DEVICE_PATH have;
    fw::MemCopy(&have, last, sizeof have);
    // Partition number, signature type and signature identify the partition. Start and size are
    // not compared, so a resized partition is still found.
    if (have.PartitionNumber != want.PartitionNumber || have.SignatureType != want.SignatureType ||
        fw::MemCompare(have.Signature, want.Signature, sizeof want.Signature) != 0)
      continue;
    // The device's full path already contains the partition node, so only what follows that node
    // in the short path is appended.
    result = AppendDevicePaths(own, NextDevicePathNode(path));
  }
  fw::gBootServices->FreePool(handles);
  return result;
}

// Finds the first file system on a matching USB device whose removable-media boot file loads. When
// image is given, the caller owns the loaded image and must start or unload it.
EFI_HANDLE FindUsbBootHandle(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes, EFI_HANDLE* image) {
  if (image) *image = nullptr;
  if (!path || !DevicePathIsValid(path, maxBytes) || !IsUsbShortForm(path)) return nullptr;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiUsbIoProtocolGuid), nullptr, &count, &handles)))
    return nullptr;
  EFI_HANDLE found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_USB_IO_PROTOCOL* usb = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiUsbIoProtocolGuid), reinterpret_cast<VOID**>(&usb))) ||
        !usb || !UsbDeviceMatches(usb, path))
      continue;
    // The file systems the drivers of its Disk I/O made: the device itself
    // or its partitions.
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* opens = nullptr;
    UINTN openCount = 0;
    // File system drivers open Disk I/O on the device or on child handles, so its open list leads
    // from the USB handle to the file systems without comparing device paths.
    if (EFI_ERROR(bs->OpenProtocolInformation(handles[i], fw::GuidPtr(kEfiDiskIoProtocolGuid), &opens, &openCount)))
      continue;
    for (UINTN k = 0; k < openCount && !found; ++k) {
      // Other kinds of open, such as a plain protocol lookup, do not point to a handle made by a
      // driver.
      if (!(opens[k].Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER))) continue;
      EFI_HANDLE child = opens[k].ControllerHandle;
      VOID* sfs = nullptr;
      if (!child || EFI_ERROR(bs->HandleProtocol(child, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), &sfs)) || !sfs)
        continue;
      TouchMedium(child);
      EFI_HANDLE loaded = nullptr;
      // Loading is the test for bootability: a partition without a loadable boot file is passed
      // over and the next one is tried.
      if (EFI_ERROR(LoadRemovableMediaFile(child, &loaded))) continue;
      found = child;
      // The loaded image is the one to start; a caller that wants only
      // the handle gets it unloaded again.
      if (image)
        *image = loaded;
      else
        bs->UnloadImage(loaded);
    }
    if (opens) bs->FreePool(opens);
  }
  bs->FreePool(handles);
  return found;
}

void WatchShellStart() {
  // Closes events left from an earlier launch; overwriting their slots would leak them and leave
  // their notifications active.
  StopWatchingShellStart();
  const EFI_GUID* guids[2] = {&kEfiShellInterfaceGuid, &kEfiShellProtocolGuid};
  // The older shell interface and the current shell protocol are watched separately, so one still
  // works when the other cannot be registered.
  for (UINTN i = 0; i < 2; ++i) {
    if (EFI_ERROR(
            fw::gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnShellStarted, nullptr, &gShellWatch[i])))
      continue;
    // The event fires on later installations of the protocol; one that cannot be registered would
    // never fire, so it is closed at once.
    if (EFI_ERROR(fw::gBootServices->RegisterProtocolNotify(fw::GuidPtr(*guids[i]), gShellWatch[i],
                                                            &gShellWatchRegistration[i])))
      CloseEventAndNull(&gShellWatch[i]);
  }
}

// May be called with nothing armed and from the watch's own notification. Closing an event also
// removes its protocol registration, so the stored registration values are cleared with it.
void StopWatchingShellStart() {
  for (UINTN i = 0; i < 2; ++i) {
    CloseEventAndNull(&gShellWatch[i]);
    gShellWatchRegistration[i] = nullptr;
  }
}

}  // namespace engine
