#include "platform/efi/launcher/launcher.h"
#include "uefi/fwsetup/boot_ui.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "platform/efi/launcher/board_setup.h"
#include "platform/efi/launcher/folder_drivers.h"
#include "platform/standins/image_provider.h"
#include "platform/standins/standins.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/pi/dxe_services.h"
#include "uefi/pi/firmware_volume.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// One line of console text, built in place (the launcher allocates nothing
// for its messages).
class Line {
 public:
  explicit Line(const CHAR16* text) { Add(text); }
  // Text past 159 characters is dropped, and a null pointer adds nothing. The terminator is
  // written in each case, which is what makes the otherwise uninitialized buffer a valid string
  // from the constructor on.
  Line& Add(const CHAR16* text) {
    while (text && *text && length_ + 1 < kCapacity) buffer_[length_++] = *text++;
    buffer_[length_] = 0;
    return *this;
  }
  // Prints exactly the given number of digits, highest first, with leading zeros: Hex(0x2A, 4)
  // gives 002A. Bits above that width are not shown.
  Line& Hex(UINT64 value, int digits) {
    static const CHAR16 hex[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
      CHAR16 c[2] = {hex[(value >> (4 * i)) & 0xF], 0};
      Add(c);
    }
    return *this;
  }
  Line& Decimal(UINT64 value) {
    // The largest 64-bit value has 20 digits. They come out lowest first and are added in reverse;
    // the do loop makes 0 print as one digit.
    CHAR16 digits[21];
    int n = 0;
    do {
      digits[n++] = CHAR16(u'0' + value % 10);
      value /= 10;
    } while (value);
    while (n--) {
      CHAR16 c[2] = {digits[n], 0};
      Add(c);
    }
    return *this;
  }
  Line& Guid(const EFI_GUID& g) {
    Hex(g.Data1, 8).Add(u"-").Hex(g.Data2, 4).Add(u"-").Hex(g.Data3, 4).Add(u"-");
    // The first two bytes of Data4 form the fourth group of the usual GUID text and the other six
    // the last, printed in memory order.
    Hex(g.Data4[0], 2).Hex(g.Data4[1], 2).Add(u"-");
    for (int i = 2; i < 8; ++i) Hex(g.Data4[i], 2);
    return *this;
  }
  Line& Status(EFI_STATUS s) {
    static const struct {
      EFI_STATUS status;
      const CHAR16* name;
    } names[] = {
        {EFI_SUCCESS, u"Success"},
        {EFI_LOAD_ERROR, u"Load Error"},
        {EFI_INVALID_PARAMETER, u"Invalid Parameter"},
        {EFI_UNSUPPORTED, u"Unsupported"},
        {EFI_BAD_BUFFER_SIZE, u"Bad Buffer Size"},
        {EFI_BUFFER_TOO_SMALL, u"Buffer Too Small"},
        {EFI_DEVICE_ERROR, u"Device Error"},
        {EFI_OUT_OF_RESOURCES, u"Out of Resources"},
        {EFI_VOLUME_CORRUPTED, u"Volume Corrupted"},
        {EFI_NOT_FOUND, u"Not Found"},
        {EFI_ACCESS_DENIED, u"Access Denied"},
        {EFI_NOT_STARTED, u"Not Started"},
        {EFI_ALREADY_STARTED, u"Already Started"},
        {EFI_SECURITY_VIOLATION, u"Security Violation"},
        {EFI_END_OF_FILE, u"End of File"},
    };
    for (auto& n : names)
      if (n.status == s) return Add(n.name);
    // A status without a name in the table is shown as its full 64-bit value, with the error bit
    // on top.
    return Add(u"0x").Hex(s, 16);
  }
  void Print(EFI_SYSTEM_TABLE* st) {
    Add(u"\r\n");
    if (st->ConOut) st->ConOut->OutputString(st->ConOut, buffer_);
  }

 private:
  static constexpr UINTN kCapacity = 160;
  CHAR16 buffer_[kCapacity];
  UINTN length_ = 0;
};

const EFI_GUID kFileInfoGuid = EFI_FILE_INFO_ID;

constexpr UINTN kMaxPath = 260;

bool HasProtocol(EFI_BOOT_SERVICES* bs, const EFI_GUID& guid) {
  VOID* iface = nullptr;
  // LocateProtocol takes a pointer to a non-const GUID, hence the local copy.
  EFI_GUID g = guid;
  return !EFI_ERROR(bs->LocateProtocol(&g, nullptr, &iface)) && iface;
}

}  // namespace

// Writes the folder of a file path with a separator at both ends: "\EFI\fw\launch.efi" becomes
// "\EFI\fw\". A null path, or one without file-path nodes, gives "\". The capacity counts the
// terminator and must be at least 2.
void ImageFolder(const EFI_DEVICE_PATH_PROTOCOL* path, CHAR16* out, UINTN capacity) {
  UINTN n = 0;
  out[n++] = u'\\';
  const EFI_DEVICE_PATH_PROTOCOL* node = path;
  // The node limit and the minimum length of 4 end the walk on a malformed path that lacks an end
  // node or would not advance.
  for (UINTN guard = 0; node && !IsDevicePathEnd(node) && guard < 64; ++guard) {
    UINT16 length = DevicePathNodeLength(node);
    if (length < 4) break;
    if (node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_FILEPATH_DP) {
      const UINT8* text = reinterpret_cast<const UINT8*>(node) + 4;
      for (UINTN i = 0; i + 1 < UINTN(length - 4) && n + 1 < capacity; i += 2) {
        // Characters are put together from bytes because a device path node may start at an odd
        // address.
        CHAR16 c = CHAR16(text[i] | (text[i + 1] << 8));
        if (!c) break;
        if (c == u'\\' && out[n - 1] == u'\\') continue;
        out[n++] = c;
      }
      // Consecutive file-path nodes join with one separator.
      if (n + 1 < capacity && out[n - 1] != u'\\') out[n++] = u'\\';
    }
    node = NextDevicePathNode(node);
  }
  // The last component is the image's own name.
  UINTN cut = 1;
  // The last character is left out of the search: it is the separator added after the final node,
  // and finding it would keep the image's name in the result.
  for (UINTN i = 0; i + 1 < n; ++i)
    if (out[i] == u'\\') cut = i + 1;
  out[cut] = 0;
}

namespace {

UINTN Length(const CHAR16* s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

// Reads a whole file into pages from boot-services memory.
EFI_STATUS ReadWholeFile(EFI_BOOT_SERVICES* bs, EFI_FILE_PROTOCOL* root, const CHAR16* name, VOID** data, UINTN* size) {
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_STATUS s = root->Open(root, &file, const_cast<CHAR16*>(name), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(s)) return s;
  // The file information ends with the file's name, so the buffer has room for the fixed part and
  // a name of up to 260 characters including its terminator.
  alignas(8) UINT8 infoBuffer[SIZE_OF_EFI_FILE_INFO + 2 * kMaxPath];
  UINTN infoSize = sizeof infoBuffer;
  s = file->GetInfo(file, fw::GuidPtr(kFileInfoGuid), &infoSize, infoBuffer);
  UINT64 fileSize = 0;
  if (!EFI_ERROR(s)) {
    fileSize = fw::LoadUnaligned<UINT64>(infoBuffer + offsetof(EFI_FILE_INFO, FileSize));
    UINT64 attributes = fw::LoadUnaligned<UINT64>(infoBuffer + offsetof(EFI_FILE_INFO, Attribute));
    // A directory of that name counts as not found, which lets ReadVolume go on to try the root of
    // the disk.
    if (attributes & EFI_FILE_DIRECTORY)
      s = EFI_NOT_FOUND;
    else if (fileSize == 0 || fileSize > FWLAUNCH_MAX_VOLUME_SIZE)
      s = EFI_BAD_BUFFER_SIZE;
  }
  EFI_PHYSICAL_ADDRESS pages = 0;
  // Rounds up to whole 4 KiB pages, so 4097 bytes take 2. After a failure above the size may be 0,
  // but then nothing is allocated.
  const UINTN pageCount = UINTN(EFI_SIZE_TO_PAGES(fileSize));
  if (!EFI_ERROR(s)) s = bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, pageCount, &pages);
  if (!EFI_ERROR(s)) {
    UINT8* p = reinterpret_cast<UINT8*>(UINTN(pages));
    UINT64 done = 0;
    // Read may deliver less than asked for, so it is repeated from where it stopped. Zero bytes
    // before the expected end become an error, as the loop would otherwise never finish.
    while (!EFI_ERROR(s) && done < fileSize) {
      UINTN chunk = UINTN(fileSize - done);
      s = file->Read(file, &chunk, p + done);
      if (!EFI_ERROR(s) && chunk == 0) s = EFI_END_OF_FILE;  // shorter than it said
      done += chunk;
    }
    if (EFI_ERROR(s)) {
      // On failure the pages go back here and the outputs stay untouched; on success they belong
      // to the caller.
      bs->FreePages(pages, pageCount);
    } else {
      *data = p;
      *size = UINTN(fileSize);
    }
  }
  file->Close(file);
  return s;
}

// Finds fwsetup.fv on the launcher's own volume.
EFI_STATUS ReadVolume(EFI_HANDLE image, EFI_SYSTEM_TABLE* st, VOID** data, UINTN* size) {
  EFI_BOOT_SERVICES* bs = st->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  EFI_STATUS s = bs->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&loaded));
  if (EFI_ERROR(s)) return s;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* sfs = nullptr;
  s = bs->HandleProtocol(loaded->DeviceHandle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                         reinterpret_cast<VOID**>(&sfs));
  if (EFI_ERROR(s)) {
    Line(u"fwlaunch: the launcher's device has no file system: ").Status(s).Print(st);
    return s;
  }
  EFI_FILE_PROTOCOL* root = nullptr;
  s = sfs->OpenVolume(sfs, &root);
  if (EFI_ERROR(s)) return s;
  CHAR16 path[kMaxPath];
  ImageFolder(loaded->FilePath, path, kMaxPath - 16);
  const CHAR16* file = FWLAUNCH_VOLUME_FILE;
  UINTN n = Length(path);
  for (UINTN i = 0; file[i] && n + 1 < kMaxPath; ++i) path[n++] = file[i];
  path[n] = 0;
  s = ReadWholeFile(bs, root, path, data, size);
  // The launcher's own folder comes first and the root of the disk second. Only a missing file
  // leads to the second try; other errors, such as a bad size, are reported as they are.
  if (s == EFI_NOT_FOUND) {
    CHAR16 atRoot[] = u"\\" FWLAUNCH_VOLUME_FILE;
    s = ReadWholeFile(bs, root, atRoot, data, size);
    if (!EFI_ERROR(s)) Line(u"fwlaunch: read ").Add(atRoot).Add(u" (").Decimal(*size).Add(u" bytes)").Print(st);
  } else if (!EFI_ERROR(s)) {
    Line(u"fwlaunch: read ").Add(path).Add(u" (").Decimal(*size).Add(u" bytes)").Print(st);
  }
  root->Close(root);
  if (EFI_ERROR(s)) Line(u"fwlaunch: cannot read " FWLAUNCH_VOLUME_FILE u": ").Status(s).Print(st);
  return s;
}

// The header checks the launcher makes before handing the bytes on: a
// firmware volume that fits in what was read, with a sound header.
const CHAR16* VolumeFault(const UINT8* data, UINTN size) {
  // This comes first because the reads below use fixed offsets within the minimum header.
  if (size < EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH) return u"shorter than a volume header";
  if (fw::LoadUnaligned<UINT32>(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE)
    return u"no _FVH signature";
  UINT64 length = fw::LoadUnaligned<UINT64>(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  if (length != size) return u"its length differs from the file's";
  UINT16 header = fw::LoadUnaligned<UINT16>(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // The checksum loop reads 16-bit words, so the header length has to be even and within the data.
  if (header < EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH || header % 2 || header > size) return u"bad header length";
  UINT16 sum = 0;
  // The stored checksum is part of the sum and brings it to 0 modulo 65536: if the other words add
  // up to 0x1234, it has to be 0xEDCC.
  for (UINTN i = 0; i < header; i += 2) sum = UINT16(sum + fw::LoadUnaligned<UINT16>(data + i));
  if (sum) return u"bad header checksum";
  return nullptr;
}

EFI_DXE_SERVICES* FindDxeServices(EFI_SYSTEM_TABLE* st) {
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (st->ConfigurationTable[i].VendorGuid == kEfiDxeServicesTableGuid) {
      auto* ds = static_cast<EFI_DXE_SERVICES*>(st->ConfigurationTable[i].VendorTable);
      // A matching GUID alone is not enough: the table must carry its signature too, or the search
      // goes on.
      if (ds && ds->Hdr.Signature == DXE_SERVICES_SIGNATURE) return ds;
    }
  return nullptr;
}

// Reports the images the dispatcher started from the volume.
void ReportDispatched(EFI_SYSTEM_TABLE* st, EFI_HANDLE volume) {
  EFI_BOOT_SERVICES* bs = st->BootServices;
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(
          bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiLoadedImageProtocolGuid), nullptr, &count, &handles)))
    return;
  UINTN found = 0;
  for (UINTN i = 0; i < count; ++i) {
    EFI_LOADED_IMAGE_PROTOCOL* li = nullptr;
    if (EFI_ERROR(
            bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&li))) ||
        !li)
      continue;
    const EFI_DEVICE_PATH_PROTOCOL* fp = li->FilePath;
    // An image from the volume has the volume's handle as its device and a firmware-file node as
    // its path. The exact length, a 4-byte header and a 16-byte GUID, is checked before the GUID
    // is read.
    if (li->DeviceHandle != volume || !fp || fp->Type != MEDIA_DEVICE_PATH || fp->SubType != MEDIA_PIWG_FW_FILE_DP ||
        DevicePathNodeLength(fp) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
      continue;
    EFI_GUID name = fw::LoadUnaligned<EFI_GUID>(reinterpret_cast<const UINT8*>(fp) + 4);
    Line(u"fwlaunch: running from the firmware volume: FvFile(").Guid(name).Add(u")").Print(st);
    ++found;
  }
  if (!found) Line(u"fwlaunch: no image runs from the firmware volume").Print(st);
  // LocateHandleBuffer allocates the array and leaves freeing it to the caller.
  bs->FreePool(handles);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI FwLaunchEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  if (!systemTable || !systemTable->BootServices) return EFI_INVALID_PARAMETER;
  fw::BaseInitialize(imageHandle, systemTable);
  EFI_SYSTEM_TABLE* st = systemTable;
  EFI_BOOT_SERVICES* bs = st->BootServices;
  if (HasProtocol(bs, kBootUiProtocolGuid)) {
    Line(u"fwlaunch: the boot UI is installed already").Print(st);
    return EFI_SUCCESS;
  }
  EFI_STATUS s = InstallPlatformStandIns(imageHandle, st);
  if (EFI_ERROR(s)) Line(u"fwlaunch: platform stand-ins: ").Status(s).Print(st);
  // The GUI's pictures, from the image set in the volume read below.
  s = InstallImageProviderStandIn(st);
  if (EFI_ERROR(s)) Line(u"fwlaunch: image provider: ").Status(s).Print(st);
  // The board's setup forms and their variables, as the board's setup
  // driver publishes them. Their driver lives in this image: it is taken
  // back whenever the launcher returns.
  BoardFormsStandIn* boardForms = nullptr;
  UINTN created = 0;
  s = InstallBoardSetupStandIn(st, &boardForms, &created);
  if (EFI_ERROR(s))
    Line(u"fwlaunch: the board's setup forms: ").Status(s).Print(st);
  else
    Line(u"fwlaunch: the board's setup forms published (").Decimal(created).Add(u" variables created)").Print(st);
  // The destructor runs on each return below, early or late. The guard copies the pointer, so it
  // must be created after the install call has filled it in.
  struct Remove {
    BoardFormsStandIn* driver;
    ~Remove() { RemoveBoardFormsStandIn(driver); }
  } remove{boardForms};
  // The count is not needed here, as each start has already been reported.
  StartFolderDrivers(imageHandle, st);

  VOID* volume = nullptr;
  UINTN size = 0;
  s = ReadVolume(imageHandle, st, &volume, &size);
  if (EFI_ERROR(s)) return s;
  const EFI_PHYSICAL_ADDRESS pages = EFI_PHYSICAL_ADDRESS(UINTN(volume));
  if (const CHAR16* fault = VolumeFault(static_cast<const UINT8*>(volume), size)) {
    Line(u"fwlaunch: " FWLAUNCH_VOLUME_FILE u" is not a firmware volume: ").Add(fault).Print(st);
    // The page count derived from the size equals the one ReadWholeFile allocated, as both round
    // the same file size.
    bs->FreePages(pages, UINTN(EFI_SIZE_TO_PAGES(size)));
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_DXE_SERVICES* ds = FindDxeServices(st);
  if (!ds) {
    Line(u"fwlaunch: the firmware has no DXE services table").Print(st);
    bs->FreePages(pages, UINTN(EFI_SIZE_TO_PAGES(size)));
    return EFI_UNSUPPORTED;
  }
  // The volume stays in memory for as long as the firmware uses it.
  EFI_HANDLE fvHandle = nullptr;
  s = ds->ProcessFirmwareVolume(volume, size, &fvHandle);
  Line(u"fwlaunch: ProcessFirmwareVolume: ").Status(s).Print(st);
  if (EFI_ERROR(s)) {
    bs->FreePages(pages, UINTN(EFI_SIZE_TO_PAGES(size)));
    return s;
  }
  // Registering the volume only makes its drivers known; this call runs those whose dependencies
  // are met. Its status is just printed, since the boot UI lookup below decides the outcome.
  s = ds->Dispatch();
  Line(u"fwlaunch: Dispatch: ").Status(s).Print(st);
  ReportDispatched(st, fvHandle);
  BootUiProtocol* bootUi = nullptr;
  if (!EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kBootUiProtocolGuid), nullptr, reinterpret_cast<VOID**>(&bootUi))) &&
      bootUi) {
    Line(u"fwlaunch: the boot UI is installed").Print(st);
    // The driver's boot flow boots the firmware's boot options; it returns
    // only when none of them took the machine over.
    if (bootUi->RunBootFlow) {
      Line(u"fwlaunch: running the boot flow").Print(st);
      EFI_STATUS flow = bootUi->RunBootFlow();
      Line(u"fwlaunch: the boot flow returned: ").Status(flow).Print(st);
    }
  } else {
    Line(u"fwlaunch: the driver installed no boot UI; back to the firmware's boot manager").Print(st);
  }
  // Arriving here means that nothing took over the machine, so an error is returned even if each
  // step succeeded.
  return EFI_NOT_STARTED;
}
