/*
 * Carries out the board's steps around console start, setup entry and boot, mostly by locating a
 * protocol and calling it, and returning quietly or with a status when it is absent. Some state
 * links the steps: PrepareBootTablesBeforeBoot records where the root pointer was copied, and
 * ClearLegacyMemoryRange later works on that address. The console signal keeps a flag and one
 * pending event, so a late text input can still trigger it. Writes to the legacy region are
 * bracketed by SetLegacyRegionWritable, whose open call saves the registers that its close call
 * restores.
 */
#include "engine/board/boot_members.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/hii_routines.h"
#include "platform/hw.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/pi/hob.h"
#include "uefi/protocols/acpi.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/system_table.h"

namespace engine {

namespace {

// What a fresh image starts with.
bool gConsoleReadySignalled;
// Non-null while a registration is waiting for a text input protocol; SignalConsoleInReady uses it
// as its guard.
EFI_EVENT gConsoleInArrival;
VOID* gConsoleInRegistration;
UINT64 gLegacyRootPointerCopy;
// The length of the legacy block to clear: nothing in this system sets it.
UINT64 gLegacyClearLength;
bool gLegacyRegionOpen;
// Valid only while gLegacyRegionOpen is set; the order matches kFixedMtrrs.
UINT64 gSavedFixedMtrrs[4];

constexpr UINT32 kSysCfgMsr = 0xC0010010;
constexpr UINT64 kSysCfgFixedDramBits = (1ULL << 18) | (1ULL << 19);  // MtrrFixDramEn, MtrrFixDramModEn
constexpr UINT32 kFixedMtrrs[4] = {0x26E, 0x26F, 0x26C, 0x26D};       // C0000-FFFFF in 4 KiB ranges
// Each byte describes one range, eight to a register: 0x18 sets bits 4 and 3 and leaves the memory
// type in the low bits at 0, uncacheable.
constexpr UINT64 kFixedMtrrReadWriteDram = 0x1818181818181818ULL;     // RdMem and WrMem in every range

constexpr UINTN kSetupCsmByte = 439;
constexpr UINTN kRsdpV1Size = 20;
constexpr UINTN kSmbiosEntryPointSize = 31;
constexpr UINTN kLegacyTableAlignment = 16;

// An event of type EVT_NOTIFY_SIGNAL needs a notify function, even when it is created only to
// signal its group.
VOID EFIAPI EmptyNotify(EFI_EVENT, VOID*) {}

bool ConsoleInputExists() {
  if (fw::gSystemTable && fw::gSystemTable->ConIn) return true;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = nullptr;
  return !EFI_ERROR(LocateProtocolAs(kEfiSimpleTextInputProtocolGuid, &in));
}

// Signalling any one member of an event group notifies all of its members, so a short-lived event
// is enough to reach the listeners and is closed straight away.
void SignalGroup() {
  EFI_EVENT event = nullptr;
  if (EFI_ERROR(fw::gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &EmptyNotify, nullptr,
                                                 &kConsoleReadyGroupGuid, &event)))
    return;
  fw::gBootServices->SignalEvent(event);
  fw::gBootServices->CloseEvent(event);
}

// "Setup" byte 439 (the CSM setting), or `missing` when "Setup" cannot be
// read or is too short to hold it.
UINT8 SetupCsmByte(UINT8 missing) {
  UINTN size = 0;
  auto* setup = static_cast<UINT8*>(GetVariableAlloc(u"Setup", &kSetupVariableGuid, nullptr, &size));
  // The size must be at least 440 for index 439 to exist.
  UINT8 value = setup && size > kSetupCsmByte ? setup[kSetupCsmByte] : missing;
  fw::PoolFree(setup);
  return value;
}

bool IsAmdWithSysCfg() {
  hw::CpuidResult vendor = hw::Cpuid(0);
  // "AuthenticAMD" in EBX, EDX, ECX.
  if (vendor.ebx != 0x68747541 || vendor.edx != 0x69746E65 || vendor.ecx != 0x444D4163 || vendor.eax < 1) return false;
  hw::CpuidResult id = hw::Cpuid(1);
  UINT32 family = (id.eax >> 8) & 0xF;
  if (family == 0xF) family += (id.eax >> 20) & 0xFF;
  // CPUID 1 EDX bit 12 reports MTRR support; without it, touching the fixed-range registers would
  // fault.
  constexpr UINT32 kMtrrFeature = 1u << 12;
  return family >= 0xF && (id.edx & kMtrrFeature);
}

bool FixedVolume(EFI_HANDLE handle) {
  EFI_BLOCK_IO_PROTOCOL* io = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiBlockIoProtocolGuid),
                                                  reinterpret_cast<VOID**>(&io))) ||
      !io || !io->Media)
    return false;
  return !io->Media->RemovableMedia;
}

// The file opens for reading on the volume.
bool FileExists(EFI_HANDLE handle, const CHAR16* path) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                  reinterpret_cast<VOID**>(&fs))) ||
      !fs)
    return false;
  EFI_FILE_PROTOCOL* root = nullptr;
  if (EFI_ERROR(fs->OpenVolume(fs, &root)) || !root) return false;
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_STATUS status = root->Open(root, &file, const_cast<CHAR16*>(path), EFI_FILE_MODE_READ, 0);
  // The file is closed at once, since only the result of the open matters, and the root is closed
  // on both outcomes.
  if (!EFI_ERROR(status) && file) file->Close(file);
  root->Close(root);
  return !EFI_ERROR(status) && file;
}

}  // namespace

void SignalConsoleReadyGroup() {
  if (!fw::gBootServices) return;
  // With ConIn present the group is signalled on each call, as this path neither reads nor sets
  // gConsoleReadySignalled. Otherwise the work goes to SignalConsoleInReady, which signals at most
  // once.
  if (fw::gSystemTable && fw::gSystemTable->ConIn) {
    SignalGroup();
    return;
  }
  SignalConsoleInReady(nullptr, nullptr);
}

// Serves both as a direct call and as the notify function of the event it creates. If no input
// exists yet, it registers itself and returns; when the protocol is installed it runs again, finds
// the input and signals the group.
VOID EFIAPI SignalConsoleInReady(EFI_EVENT, VOID*) {
  if (gConsoleReadySignalled || !fw::gBootServices) return;
  if (ConsoleInputExists()) {
    SignalGroup();
    gConsoleReadySignalled = true;
    // Once the signal is sent the registration has no more use, and closing its event ends it.
    CloseEventAndNull(&gConsoleInArrival);
    return;
  }
  // One registration waits for the text input, however often this runs.
  if (gConsoleInArrival) return;
  if (EFI_ERROR(fw::gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &SignalConsoleInReady, nullptr,
                                               &gConsoleInArrival)))
    return;
  if (EFI_ERROR(fw::gBootServices->RegisterProtocolNotify(fw::GuidPtr(kEfiSimpleTextInputProtocolGuid),
                                                          gConsoleInArrival, &gConsoleInRegistration)))
    CloseEventAndNull(&gConsoleInArrival);
}

void NotifyOsBootProtocolOnSetup() {
  OsLoaderRedirectProtocol* redirect = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kOsLoaderRedirectProtocolGuid, &redirect)) || !redirect->SetupEntered) return;
  redirect->SetupEntered();
}

EFI_STATUS PrepareBootTablesBeforeBoot() {
  auto* rsdp =
      static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(GetSystemConfigurationTable(kEfiAcpi20TableGuid));
  // The ACPI 2.0 table is preferred because its root pointer can carry the 64-bit XSDT address;
  // the 1.0 entry is the fallback.
  if (!rsdp)
    rsdp = static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(GetSystemConfigurationTable(kAcpiTableGuid));
  if (!rsdp || !fw::gRuntimeServices) return EFI_NOT_FOUND;
  LegacyTableProtocol* tables = nullptr;
  EFI_STATUS status = LocateProtocolAs(kLegacyTableProtocolGuid, &tables);
  if (EFI_ERROR(status)) return status;
  if (!tables->CopyToLegacyRegion) return EFI_NOT_FOUND;
  UINT8 flag = 0;
  UINTN flagSize = sizeof flag;
  status = fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"Exitflag"), fw::GuidPtr(kLegacyTableProtocolGuid),
                                             nullptr, &flagSize, &flag);
  // EFI_BUFFER_TOO_SMALL also proves that the variable exists, just with more than one byte. Its
  // presence alone skips the copies, whatever its value.
  if (status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL) return EFI_SUCCESS;
  // An ACPI 1.0 root pointer (revision 0) is 20 bytes; later ones give
  // their length, which is 36.
  UINTN rsdpSize = kRsdpV1Size;
  if (rsdp->Revision != 0) {
    UINT32 length = fw::LoadUnaligned<UINT32>(&rsdp->Length);
    // The length is held between 20 and the structure's size, so a bad field cannot make the copy
    // read past the structure: 10 becomes 20, 36 stays, and 100 becomes 36.
    rsdpSize = length < kRsdpV1Size ? kRsdpV1Size
               : length > sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER)
                   ? sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER)
                   : length;
  }
  UINT64 address = 0;
  status = tables->CopyToLegacyRegion(rsdp, kLegacyTableAlignment, rsdpSize, &address);
  // The address is kept only on success, so zero still means that no copy was made.
  if (!EFI_ERROR(status)) gLegacyRootPointerCopy = address;
  static const CHAR8 kIfeSignature[5] = {'I', 'F', 'E', '$', 0};
  UINT64 ignored = 0;
  status = tables->CopyToLegacyRegion(kIfeSignature, kLegacyTableAlignment, sizeof kIfeSignature, &ignored);
  if (const VOID* smbios = GetSystemConfigurationTable(kSmbiosTableGuid))
    status = tables->CopyToLegacyRegion(smbios, kLegacyTableAlignment, kSmbiosEntryPointSize, &ignored);
  // This is the status of the last copy tried: the SMBIOS entry point when that table exists, else
  // the signature.
  return status;
}

void PrepareBootTablesBeforeBootMember() { PrepareBootTablesBeforeBoot(); }

UINT64 LegacyRootPointerCopy() { return gLegacyRootPointerCopy; }

EFI_STATUS NotifyBeforeUefiBoot() {
  BootNotifyProtocol* notify = nullptr;
  EFI_STATUS status = LocateProtocolAs(kBootNotifyProtocolGuid, &notify);
  if (EFI_ERROR(status)) return status;
  return notify->BeforeBoot ? notify->BeforeBoot() : EFI_UNSUPPORTED;
}

EFI_STATUS NotifyAfterUefiBoot() {
  BootNotifyProtocol* notify = nullptr;
  EFI_STATUS status = LocateProtocolAs(kBootNotifyProtocolGuid, &notify);
  if (EFI_ERROR(status)) return status;
  return notify->AfterBoot ? notify->AfterBoot() : EFI_UNSUPPORTED;
}

// Builds \EFI\<directory>\Boot\bootmgfw.efi from the record. On success the caller owns the pool
// string and must free it; on failure *path is null.
EFI_STATUS BuildOsBootManagerPath(const OsLoaderRedirectRecord& record, CHAR16** path) {
  *path = nullptr;
  // The extra zeroed element ends the string even when the name fills all kOsLoaderDirectoryMax
  // characters.
  CHAR16 directory[kOsLoaderDirectoryMax + 1] = {};
  fw::MemCopy(directory, record.Directory, sizeof record.Directory);
  UINTN length = EngineStrnLen(directory, kOsLoaderDirectoryMax);
  if (length == 0) return EFI_SECURITY_VIOLATION;
  for (UINTN i = 0; i < length; ++i) {
    CHAR16 c = directory[i];
    // Separators, colons and control characters are refused so that the name stays a single path
    // component under \EFI.
    if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u':') return EFI_SECURITY_VIOLATION;
    // Two dots in a row are refused anywhere, so "a..b" fails while "a.b" passes.
    if (c == u'.' && i + 1 < length && directory[i + 1] == u'.') return EFI_SECURITY_VIOLATION;
  }
  static const CHAR16 kHead[] = u"\\EFI\\";
  static const CHAR16 kTail[] = u"\\Boot\\bootmgfw.efi";
  // Both literal sizes include their terminator, so there is room for the final null and one
  // spare. For "Foo" the capacity is 6 + 19 + 3 = 28, and the finished string needs 27 with its
  // null.
  UINTN capacity = (sizeof kHead + sizeof kTail) / sizeof(CHAR16) + length;
  auto* out = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  EngineStrCpyS(out, capacity, kHead);
  EngineStrCatS(out, capacity, directory);
  EngineStrCatS(out, capacity, kTail);
  *path = out;
  return EFI_SUCCESS;
}

EFI_STATUS LaunchOsBootManagerFromDisk() {
  OsLoaderRedirectProtocol* redirect = nullptr;
  EFI_STATUS status = LocateProtocolAs(kOsLoaderRedirectProtocolGuid, &redirect);
  if (EFI_ERROR(status)) return status;
  if (!redirect->GetRecord || !redirect->RedirectWanted) return EFI_UNSUPPORTED;
  OsLoaderRedirectRecord record{};
  redirect->GetRecord(&record);
  // RedirectWanted is asked only when the record's state is 1.
  if (record.State != 1 || !redirect->RedirectWanted()) return EFI_NOT_STARTED;
  CHAR16* path = nullptr;
  status = BuildOsBootManagerPath(record, &path);
  if (EFI_ERROR(status)) return status;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  status = fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), nullptr,
                                                 &count, &handles);
  // Stays EFI_NOT_FOUND unless some volume gets as far as LoadImage; after that it holds the
  // outcome of the latest attempt.
  EFI_STATUS result = EFI_NOT_FOUND;
  for (UINTN i = 0; !EFI_ERROR(status) && i < count; ++i) {
    // Removable volumes are passed over before any file is opened, which limits the search to
    // fixed disks.
    if (!FixedVolume(handles[i]) || !FileExists(handles[i], path)) continue;
    EFI_DEVICE_PATH_PROTOCOL* file = FileDevicePathOfHandle(handles[i], path);
    if (!file) continue;
    EFI_HANDLE image = nullptr;
    EFI_STATUS load = fw::gBootServices->LoadImage(TRUE, fw::gImageHandle, file, nullptr, 0, &image);
    fw::PoolFree(file);
    if (EFI_ERROR(load)) {
      // LoadImage can fail with EFI_SECURITY_VIOLATION and still hand back a loaded image, which
      // must then be unloaded.
      if (image) fw::gBootServices->UnloadImage(image);
      result = load;
      continue;
    }
    // Signalled only after a successful load, immediately before control passes to the image.
    SignalProtocolEvent(&kBeforeImageStartGuid);
    // An image that returns does not end the search: the loop goes on to the next matching volume.
    result = fw::gBootServices->StartImage(image, nullptr, nullptr);
  }
  fw::PoolFree(handles);
  fw::PoolFree(path);
  return result;
}

// Opens the region by overwriting four fixed-range MTRRs, or closes it by putting the saved values
// back. A successful open must come before each close.
EFI_STATUS SetLegacyRegionWritable(BOOLEAN open) {
  if (!IsAmdWithSysCfg()) return EFI_UNSUPPORTED;
  // Without an earlier open the saved array has nothing to restore, and writing it would replace
  // live settings.
  if (!open && !gLegacyRegionOpen) return EFI_NOT_READY;
  UINT64 syscfg = hw::ReadMsr(kSysCfgMsr);
  // This must come before the loop: MtrrFixDramModEn makes the RdMem and WrMem bits visible and
  // writable, so reads made without it would save values lacking them.
  hw::WriteMsr(kSysCfgMsr, syscfg | kSysCfgFixedDramBits);
  for (UINTN i = 0; i < 4; ++i) {
    if (open) {
      gSavedFixedMtrrs[i] = hw::ReadMsr(kFixedMtrrs[i]);
      hw::WriteMsr(kFixedMtrrs[i], kFixedMtrrReadWriteDram);
    } else {
      hw::WriteMsr(kFixedMtrrs[i], gSavedFixedMtrrs[i]);
    }
  }
  // The value read on entry goes back last, once no more fixed-range registers have to be read or
  // written.
  hw::WriteMsr(kSysCfgMsr, syscfg);
  gLegacyRegionOpen = open;
  return EFI_SUCCESS;
}

EFI_STATUS ClearLegacyBlock(UINT64 address, UINT64 length) {
  // An empty block returns before any MSR is touched.
  if (length == 0) return EFI_SUCCESS;
  EFI_STATUS status = SetLegacyRegionWritable(TRUE);
  if (EFI_ERROR(status)) return status;
  hw::PhysicalFill(address, length, 0);
  // The fill has to sit between open and close; the status returned tells whether the old settings
  // went back.
  return SetLegacyRegionWritable(FALSE);
}

void ClearLegacyMemoryRange() {
  // Passing 0 as the fallback makes an unreadable or short "Setup" count as not 1, so nothing is
  // cleared then.
  if (!gLegacyRootPointerCopy || !fw::gRuntimeServices || SetupCsmByte(0) != 1) return;
  ClearLegacyBlock(gLegacyRootPointerCopy, gLegacyClearLength);
}

void ResetIfFlashUpdateBootMode() {
  auto* hob = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(GetSystemConfigurationTable(kEfiHobListGuid));
  // The HOB list must begin with the handoff block; its type and length are checked before
  // BootMode is read from it.
  if (!hob || !fw::gRuntimeServices || hob->Header.HobType != EFI_HOB_TYPE_HANDOFF ||
      hob->Header.HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE))
    return;
  if (hob->BootMode != BOOT_ON_FLASH_UPDATE) return;
  fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

// Either output may be null. Both are zeroed first, so a caller sees 0 when the protocol is
// missing.
EFI_STATUS GetBoardKind(UINT8* kind, UINT8* flag) {
  if (kind) *kind = 0;
  if (flag) *flag = 0;
  BoardRegisterProtocol* board = nullptr;
  EFI_STATUS status = LocateProtocolAs(kBoardRegisterProtocolGuid, &board);
  if (EFI_ERROR(status)) return status;
  UINT8 value = 0;
  if (board->ReadByte) board->ReadByte(board, kBoardKindRegister, &value);
  // The register packs two values: 0x83 gives kind 3 from the low four bits and flag 1 from bit 7.
  // Without a ReadByte function value stays 0, and so do both outputs.
  if (kind) *kind = value & 0x0F;
  if (flag) *flag = (value >> 7) & 1;
  return status;
}

}  // namespace engine
