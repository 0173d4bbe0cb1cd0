/*
 * Finds the USB drives among the firmware's file-system volumes and saves a block of memory as a
 * new file in the root of one. CopyToUsbDrive accepts handles of the kind LocateUsbDrives returns
 * and names in the form MakeUsbFileName produces, and tests both again with the same routines.
 * From then on a single status steers the copy: EFI_NOT_FOUND means the target name is free to
 * create, and anything else ends the call before a file is made. No state is kept between calls.
 */
#include "update/net/usb_copy.h"

#include "base/guid.h"
#include "base/services.h"
#include "uefi/protocols/simple_file_system.h"

namespace net {

namespace {

constexpr UINTN kNameMax = kUsbFileNameSize - 1;
// Bounds the walk over a device path, so one without an end node cannot keep it going forever.
constexpr UINTN kPathNodesMax = 64;

bool IsNameCharacter(CHAR8 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

UINTN Length16(const CHAR16* s, UINTN max) {
  UINTN n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// True only when both strings end at the same place within kUsbFileNameSize characters; without a
// terminator in that range they count as different.
bool Same(const CHAR16* a, const CHAR16* b) {
  for (UINTN i = 0; i < kUsbFileNameSize; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return false;
}

// Opens the drive's root. EFI_INVALID_PARAMETER when it is no USB drive.
EFI_STATUS OpenDriveRoot(EFI_HANDLE drive, EFI_FILE_PROTOCOL** root) {
  VOID* path = nullptr;
  VOID* fs = nullptr;
  if (!drive || EFI_ERROR(fw::gBootServices->HandleProtocol(drive, fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)) ||
      !IsUsbDrivePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path)))
    return EFI_INVALID_PARAMETER;
  EFI_STATUS status = fw::gBootServices->HandleProtocol(drive, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), &fs);
  if (EFI_ERROR(status)) return status;
  auto* sfs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(fs);
  return sfs->OpenVolume(sfs, root);
}

// EFI_SUCCESS when `name` exists in `root`, EFI_NOT_FOUND when it does not.
EFI_STATUS Exists(EFI_FILE_PROTOCOL* root, CHAR16* name) {
  EFI_FILE_PROTOCOL* file = nullptr;
  // Errors other than EFI_NOT_FOUND are passed on as they are, so a drive that cannot be read is
  // not mistaken for one where the name is free.
  EFI_STATUS status = root->Open(root, &file, name, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(status)) file->Close(file);
  return status;
}

// "STEM~N.EXT" of `name`, cut to fit 15 characters.
void NumberedName(const CHAR16* name, UINTN n, CHAR16* out) {
  // With n = 1, "firmware123.bin" (15 characters) has its dot at 11 and an extension of 4, so the
  // stem is cut to 15 - 2 - 4 = 9: "firmware1~1.bin". With n = 10 the suffix takes 3 and the stem
  // 8: "firmware~10.bin".
  const UINTN length = Length16(name, kNameMax);
  UINTN dot = length;
  // Searches backwards for the last dot and stops before index 0, so a leading dot never starts an
  // extension. Without a dot, `dot` stays at the end and the extension is empty.
  for (UINTN i = length; i-- > 1;)
    if (name[i] == '.') {
      dot = i;
      break;
    }
  CHAR16 suffix[4] = {'~', CHAR16('0' + n % 10), 0, 0};
  if (n >= 10) suffix[1] = CHAR16('0' + n / 10), suffix[2] = CHAR16('0' + n % 10);
  const UINTN suffixLength = n >= 10 ? 3 : 2;
  UINTN extension = length - dot;
  if (extension + suffixLength >= kNameMax) extension = 0, dot = length;  // no room for a stem: no extension kept
  UINTN stem = dot;
  if (stem + suffixLength + extension > kNameMax) stem = kNameMax - suffixLength - extension;
  UINTN k = 0;
  for (UINTN i = 0; i < stem; ++i) out[k++] = name[i];
  for (UINTN i = 0; i < suffixLength; ++i) out[k++] = suffix[i];
  for (UINTN i = 0; i < extension; ++i) out[k++] = name[dot + i];
  out[k] = 0;
}

// Deletes `name`: EFI_NOT_FOUND once it is gone, EFI_ACCESS_DENIED when it
// stays (read-only, or a folder with files). A replaced file is deleted
// and made anew because Open with CREATE keeps an existing file's bytes
// past those written.
EFI_STATUS Remove(EFI_FILE_PROTOCOL* root, CHAR16* name) {
  EFI_FILE_PROTOCOL* old = nullptr;
  if (EFI_ERROR(root->Open(root, &old, name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) return EFI_ACCESS_DENIED;
  // Delete closes the handle whatever happens, so no Close follows. Its failure is
  // EFI_WARN_DELETE_FAILURE, a warning that EFI_ERROR does not catch, hence the comparison with
  // EFI_SUCCESS.
  return old->Delete(old) == EFI_SUCCESS ? EFI_NOT_FOUND : EFI_ACCESS_DENIED;
}

// The first free numbered form of `name` into `target`: EFI_NOT_FOUND,
// EFI_ACCESS_DENIED when all are taken, or the file system's error.
EFI_STATUS FreeName(EFI_FILE_PROTOCOL* root, const CHAR16* name, CHAR16* target) {
  // NumberedName has room for two digits at most, which sets the limit of 99.
  for (UINTN n = 1; n <= 99; ++n) {
    NumberedName(name, n, target);
    EFI_STATUS status = Exists(root, target);
    if (status != EFI_SUCCESS) return status;
  }
  return EFI_ACCESS_DENIED;
}

}  // namespace

bool IsUsbDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  bool usb = false;
  for (UINTN n = 0; path && n < kPathNodesMax; ++n) {
    // The length is stored as two bytes, low byte first, and covers the node's header as well as
    // its data.
    const UINT16 length = UINT16(path->Length[0] | path->Length[1] << 8);
    // A length below the header size would move the walk by too little, or with 0 not at all, so
    // it ends the walk like an end node.
    if (path->Type == END_DEVICE_PATH_TYPE || length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;
    // The first messaging node decides: a SATA node there rejects the path, while a USB node
    // accepts it and makes later messaging nodes irrelevant.
    if (path->Type == MESSAGING_DEVICE_PATH) {
      if (usb) {
        // Nodes below the USB one (a logical unit) change nothing.
      } else if (path->SubType == MSG_USB_DP) {
        usb = true;
      } else {
        return false;
      }
    }
    if (path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_CDROM_DP) return false;
    path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(path) + length);
  }
  return usb;
}

EFI_STATUS LocateUsbDrives(EFI_HANDLE** drives, UINTN* count) {
  if (!drives || !count) return EFI_INVALID_PARAMETER;
  *drives = nullptr;
  *count = 0;
  EFI_HANDLE* handles = nullptr;
  UINTN total = 0;
  EFI_STATUS status = fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                            nullptr, &total, &handles);
  if (EFI_ERROR(status)) return status;
  // The array is compacted in place: `kept` never passes `i`, so no handle is overwritten before
  // it is read. If only handles 1 and 3 of four are USB drives, they move to slots 0 and 1.
  UINTN kept = 0;
  for (UINTN i = 0; i < total; ++i) {
    VOID* path = nullptr;
    if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)))
      continue;
    if (IsUsbDrivePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path))) handles[kept++] = handles[i];
  }
  if (!kept) {
    fw::gBootServices->FreePool(handles);
    return EFI_SUCCESS;
  }
  *drives = handles;
  *count = kept;
  return EFI_SUCCESS;
}

bool MakeUsbFileName(const CHAR8* name, UINTN length, CHAR16 out[kUsbFileNameSize]) {
  out[0] = 0;
  if (!name) return false;
  UINTN start = 0;
  for (UINTN i = 0; i < length; ++i)
    if (name[i] == '/' || name[i] == '\\') start = i + 1;
  // The cut comes before the dot rules, so a dot that becomes the last character through the cut
  // is replaced too.
  UINTN n = length - start;
  if (n > kNameMax) n = kNameMax;
  if (!n) return false;
  for (UINTN i = 0; i < n; ++i) {
    CHAR8 c = name[start + i];
    if (!IsNameCharacter(c)) c = '_';
    // Looks at the character already written, not the one in the input: "..bin" becomes "_.bin",
    // because the second dot now follows an underscore. A name that has been through here once
    // comes out unchanged the second time, which CopyToUsbDrive relies on.
    if (c == '.' && (i == 0 || i + 1 == n || out[i - 1] == '.')) c = '_';
    out[i] = CHAR16(c);
  }
  out[n] = 0;
  return true;
}

EFI_STATUS CopyToUsbDrive(EFI_HANDLE drive, const CHAR16* name, const VOID* data, UINTN size, UsbCopyMode mode,
                          CHAR16 written[kUsbFileNameSize]) {
  if (!name || (!data && size) || !written) return EFI_INVALID_PARAMETER;
  written[0] = 0;
  // Only a name that is already a plain one of the root.
  CHAR8 narrow[kUsbFileNameSize];
  const UINTN length = Length16(name, kUsbFileNameSize);
  if (length > kNameMax) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < length; ++i) {
    // Rejected before narrowing, which would drop the high byte and could turn another character
    // into an allowed one.
    if (name[i] >= 0x80) return EFI_INVALID_PARAMETER;
    narrow[i] = CHAR8(name[i]);
  }
  CHAR16 canonical[kUsbFileNameSize];
  if (!MakeUsbFileName(narrow, length, canonical) || !Same(canonical, name)) return EFI_INVALID_PARAMETER;

  EFI_FILE_PROTOCOL* root = nullptr;
  EFI_STATUS status = OpenDriveRoot(drive, &root);
  if (EFI_ERROR(status)) return status;

  CHAR16 target[kUsbFileNameSize];
  for (UINTN i = 0; i <= length; ++i) target[i] = canonical[i];
  status = Exists(root, target);
  // Both branches report success as EFI_NOT_FOUND: Remove once the old file is gone, FreeName once
  // `target` holds an unused name.
  if (status == EFI_SUCCESS)
    status = mode == UsbCopyMode::Replace ? Remove(root, target) : FreeName(root, canonical, target);
  if (status != EFI_NOT_FOUND) {
    root->Close(root);
    return status;
  }

  EFI_FILE_PROTOCOL* file = nullptr;
  status = root->Open(root, &file, target, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  root->Close(root);
  if (EFI_ERROR(status)) return status;
  UINTN done = size;
  status = file->Write(file, &done, const_cast<VOID*>(data));
  // A short write without an error still counts as a failure.
  if (!EFI_ERROR(status) && done != size) status = EFI_DEVICE_ERROR;
  // Data may still be buffered after Write, so success is reported only once the flush has gone
  // through.
  if (!EFI_ERROR(status)) status = file->Flush(file);
  if (EFI_ERROR(status)) {
    file->Delete(file);  // nothing half-written stays
    return status;
  }
  file->Close(file);
  for (UINTN i = 0; i < kUsbFileNameSize; ++i) written[i] = target[i];
  return EFI_SUCCESS;
}

}  // namespace net
