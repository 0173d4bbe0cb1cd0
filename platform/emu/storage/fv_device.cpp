/*
 * Serves a parsed firmware volume image to emulated firmware through the Firmware Volume 2
 * protocol. The constructor fills a protocol table, builds a device path and installs both on a
 * new handle, leaving the outcome in status_; the destructor takes them off again. Firmware calls
 * the static entry points, which turn the This pointer back into the device with From before they
 * touch the image. File and section contents leave through Deliver, which applies the protocol's
 * buffer rules. The volume is read-only: nothing here changes the image, and writes are refused.
 */
#include "platform/emu/storage/fv_device.h"

#include <cstring>

#include "platform/emu/device_path_text.h"

namespace emu::storage {

namespace {
constexpr uint64_t kMagic = 0x5646564544554D45ULL;  // "EMUDEVFV"
}  // namespace

FvDevice::FvDevice(Machine& machine, std::unique_ptr<FvImage> image) : machine_(machine), image_(std::move(image)) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL& p = iface_.protocol;
  p.GetVolumeAttributes = GetVolumeAttributes;
  p.SetVolumeAttributes = SetVolumeAttributes;
  p.ReadFile = ReadFile;
  p.ReadSection = ReadSection;
  p.WriteFile = WriteFile;
  p.GetNextFile = GetNextFile;
  // GetNextFile keeps a 64-bit file index in the caller's key buffer, so callers must provide this
  // many bytes, zeroed before the first call.
  p.KeySize = sizeof(UINT64);
  p.ParentHandle = nullptr;
  p.GetInfo = GetInfo;
  p.SetInfo = SetInfo;
  iface_.magic = kMagic;
  iface_.owner = this;
  DevicePathBuilder path;
  if (image_->HasName()) {
    path.Fv(image_->Name());
  } else {
    // An unnamed volume is known by the memory it occupies.
    MEMMAP_DEVICE_PATH node{};
    node.MemoryType = EfiMemoryMappedIO;
    node.StartingAddress = uint64_t(uintptr_t(image_->Bytes().data()));
    // The range is inclusive: 0x200 bytes at 0x1000 end at 0x11FF, hence the minus one.
    node.EndingAddress = node.StartingAddress + image_->Bytes().size() - 1;
    // Skips the node's 4-byte header, as its type and subtype are passed separately and only the
    // body is handed over.
    path.Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, reinterpret_cast<uint8_t*>(&node) + 4, sizeof node - 4);
  }
  devicePath_ = path.Build();
  // A second volume with the same device path is refused, as the handle
  // database refuses two handles with one path.
  auto* dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(devicePath_.data());
  // The search moves this pointer past the part of the path it matched. Only when the end node is
  // all that remains is the whole path taken; a match on a leading part alone is no conflict.
  EFI_DEVICE_PATH_PROTOCOL* rest = dp;
  EFI_HANDLE existing = nullptr;
  if (!EFI_ERROR(machine_.handles().LocateDevicePath(kEfiDevicePathProtocolGuid, &rest, &existing)) &&
      IsDevicePathEnd(rest)) {
    // handle_ is still null here, so the destructor uninstalls nothing.
    status_ = EFI_ALREADY_STARTED;
    return;
  }
  // The null handle_ makes the first Install create the handle, and the second adds to that same
  // one. Both register pointers into this object, so iface_ and devicePath_ must stay put while
  // installed.
  status_ = machine_.handles().Install(&handle_, kEfiFirmwareVolume2ProtocolGuid, &iface_.protocol);
  if (!EFI_ERROR(status_)) status_ = machine_.handles().Install(&handle_, kEfiDevicePathProtocolGuid, dp);
}

FvDevice::~FvDevice() {
  // A refused device has no handle, and a handle may already have left the database; neither has
  // anything to uninstall.
  if (handle_ && machine_.handles().Lookup(handle_)) {
    machine_.handles().Uninstall(handle_, kEfiDevicePathProtocolGuid, devicePath_.data());
    machine_.handles().Uninstall(handle_, kEfiFirmwareVolume2ProtocolGuid, &iface_.protocol);
  }
}

// The cast relies on protocol being the first member of Interface, so both share one address. The
// magic number then tells this class's tables from others, and a null or foreign table gives null,
// which the entry points report as an invalid parameter.
FvDevice* FvDevice::From(const EFI_FIRMWARE_VOLUME2_PROTOCOL* protocol) {
  if (!protocol) return nullptr;
  auto* iface = reinterpret_cast<const Interface*>(protocol);
  return iface->magic == kMagic ? iface->owner : nullptr;
}

// The low bits of the result hold the alignment as a power of two, found by counting halvings: 16
// gives 4, and 1 gives 0. The flags are added above them.
EFI_FV_FILE_ATTRIBUTES FvDevice::FileAttributes(const FvFile& file) const {
  EFI_FV_FILE_ATTRIBUTES a = 0;
  uint32_t alignment = file.dataAlignment;
  while (alignment > 1) {
    ++a;
    alignment >>= 1;
  }
  if (file.attributes & FFS_ATTRIB_FIXED) a |= EFI_FV_FILE_ATTRIB_FIXED;
  if (image_->Attributes() & EFI_FVB2_MEMORY_MAPPED) a |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  return a;
}

// A null *buffer asks for a pool allocation that the caller must free. Otherwise the caller's
// buffer is filled as far as it goes: 100 bytes into a 64-byte buffer copies 64, sets *bufferSize
// to 100 and returns a warning, which EFI_ERROR does not count as a failure.
EFI_STATUS FvDevice::Deliver(const uint8_t* data, size_t size, VOID** buffer, UINTN* bufferSize) {
  if (!*buffer) {
    // Zero bytes still get a buffer the caller can free.
    void* p = machine_.pool().Allocate(EfiBootServicesData, size ? size : 1);
    if (!p) return EFI_OUT_OF_RESOURCES;
    if (size) std::memcpy(p, data, size);
    *buffer = p;
    *bufferSize = size;
    return EFI_SUCCESS;
  }
  if (*bufferSize < size) {
    if (*bufferSize) std::memcpy(*buffer, data, *bufferSize);
    *bufferSize = size;
    return EFI_WARN_BUFFER_TOO_SMALL;
  }
  if (size) std::memcpy(*buffer, data, size);
  *bufferSize = size;
  return EFI_SUCCESS;
}

// Bits 8 to 11 of the image's attributes are masked out, so a caller sees only the capability,
// status and alignment bits.
EFI_STATUS EFIAPI FvDevice::GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                EFI_FV_ATTRIBUTES* attributes) {
  FvDevice* d = From(This);
  if (!d || !attributes) return EFI_INVALID_PARAMETER;
  // The capability and status bits share their places in both forms.
  *attributes = d->image_->Attributes() & (0xFFull | 0xF000ull | EFI_FV2_ALIGNMENT);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvDevice::SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                EFI_FV_ATTRIBUTES* attributes) {
  FvDevice* d = From(This);
  if (!d || !attributes) return EFI_INVALID_PARAMETER;
  // Compares against what GetVolumeAttributes reports, so a caller can hand back the value it read
  // and succeed. On refusal the caller's variable receives the present state.
  EFI_FV_ATTRIBUTES current = 0;
  GetVolumeAttributes(This, &current);
  // The volume is read-only and locked: only its present state is accepted.
  if (*attributes == current) return EFI_SUCCESS;
  *attributes = current;
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI FvDevice::ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* name, VOID** buffer,
                                     UINTN* bufferSize, EFI_FV_FILETYPE* foundType,
                                     EFI_FV_FILE_ATTRIBUTES* fileAttributes, UINT32* authStatus) {
  FvDevice* d = From(This);
  if (!d || !name || !bufferSize || !foundType || !fileAttributes || !authStatus) return EFI_INVALID_PARAMETER;
  const FvFile* f = d->image_->Find(*name);
  if (!f) return EFI_NOT_FOUND;
  *foundType = f->type;
  *fileAttributes = d->FileAttributes(*f);
  *authStatus = 0;
  // A null buffer argument asks for the size alone, while a pointer to a null buffer makes Deliver
  // allocate. The type and attributes are already filled in for either case.
  if (!buffer) {
    *bufferSize = d->image_->FileDataSize(*f);
    return EFI_SUCCESS;
  }
  return d->Deliver(d->image_->FileData(*f), d->image_->FileDataSize(*f), buffer, bufferSize);
}

EFI_STATUS EFIAPI FvDevice::ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* name,
                                        EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* bufferSize,
                                        UINT32* authStatus) {
  FvDevice* d = From(This);
  // Unlike ReadFile, there is no size-only form here, so buffer itself must not be null.
  if (!d || !name || !buffer || !bufferSize || !authStatus) return EFI_INVALID_PARAMETER;
  const FvFile* f = d->image_->Find(*name);
  if (!f || !f->hasSections) return EFI_NOT_FOUND;
  const FvSection* s = d->image_->FindSection(*f, type, instance);
  if (!s) return EFI_NOT_FOUND;
  *authStatus = 0;
  return d->Deliver(d->image_->SectionData(*s), d->image_->SectionDataSize(*s), buffer, bufferSize);
}

EFI_STATUS EFIAPI FvDevice::WriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, UINT32 count,
                                      EFI_FV_WRITE_POLICY policy, EFI_FV_WRITE_FILE_DATA* data) {
  if (!From(This)) return EFI_INVALID_PARAMETER;
  (void)count;
  (void)policy;
  (void)data;
  return EFI_WRITE_PROTECTED;
}

// Walks the files one call at a time. fileType is a filter on entry and the type found on return,
// so a caller listing every file must set it back to EFI_FV_FILETYPE_ALL before each call.
EFI_STATUS EFIAPI FvDevice::GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, VOID* key, EFI_FV_FILETYPE* fileType,
                                        EFI_GUID* name, EFI_FV_FILE_ATTRIBUTES* attributes, UINTN* size) {
  FvDevice* d = From(This);
  if (!d || !key || !fileType || !name || !attributes || !size) return EFI_INVALID_PARAMETER;
  // The key holds the index of the next file to look at; a zeroed key starts over.
  UINT64 next;
  // Copied bytewise because the caller's key buffer need not be aligned for a 64-bit value.
  std::memcpy(&next, key, sizeof next);
  const auto& files = d->image_->Files();
  for (UINT64 i = next; i < files.size(); ++i) {
    const FvFile& f = files[size_t(i)];
    if (*fileType != EFI_FV_FILETYPE_ALL && f.type != *fileType) continue;
    *fileType = f.type;
    *name = f.name;
    *attributes = d->FileAttributes(f);
    *size = d->image_->FileDataSize(f);
    // The key moves past the file returned, skipped ones included: if files 0 and 2 match, the key
    // goes from 0 to 1, then to 3.
    UINT64 after = i + 1;
    std::memcpy(key, &after, sizeof after);
    return EFI_SUCCESS;
  }
  // Parks the key at the end, so further calls keep returning not found until the caller zeroes
  // it.
  UINT64 end = files.size();
  std::memcpy(key, &end, sizeof end);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FvDevice::GetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* type, UINTN* bufferSize,
                                    VOID* buffer) {
  if (!From(This) || !type || !bufferSize) return EFI_INVALID_PARAMETER;
  (void)buffer;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FvDevice::SetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* type, UINTN bufferSize,
                                    const VOID* buffer) {
  if (!From(This) || !type) return EFI_INVALID_PARAMETER;
  (void)bufferSize;
  (void)buffer;
  return EFI_UNSUPPORTED;
}

}  // namespace emu::storage
