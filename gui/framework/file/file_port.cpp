#include "gui/framework/file/file_port.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "resources/fonts/builtin_files.h"
#include "uefi/protocols/loaded_image.h"

namespace gui {

namespace {

// Only `s` is folded, so `prefix` must be lower case. A shorter `s` fails at its NUL.
bool StartsWithNoCase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix) {
    char c = *s >= 'A' && *s <= 'Z' ? static_cast<char>(*s - 'A' + 'a') : *s;
    if (c != *prefix) return false;
  }
  return true;
}

// A rest that names its own volume: "fsN:\", or a label before ":\".
bool NamesVolume(const char* rest) {
  size_t i = 0;
  while (rest[i] && rest[i] != ':' && rest[i] != '\\' && rest[i] != '/') ++i;
  // "fs1:\a" stops at the colon and passes; "dir\fs1:\a" stops at the first backslash and does
  // not.
  return i > 0 && rest[i] == ':' && rest[i + 1] == '\\';
}

// The index of the volume the image was loaded from, or false.
bool OwnVolumeIndex(size_t* index) {
  if (!fw::gImageHandle || !fw::gBootServices) return false;
  EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(fw::gImageHandle, fw::GuidPtr(kEfiLoadedImageProtocolGuid),
                                                  reinterpret_cast<void**>(&image))) ||
      !image)
    return false;
  EFI_HANDLE* volumes;
  size_t count = ListVolumes(&volumes);
  bool found = false;
  // The index holds only while the volume order stays the same, because OpenDeviceFile builds the
  // list again.
  for (size_t i = 0; i < count && !found; ++i) {
    if (volumes[i] == image->DeviceHandle) {
      *index = i;
      found = true;
    }
  }
  fw::PoolFree(volumes);
  return found;
}

// "fs" + decimal index + ":\" + rest, within the port's path limit.
bool BuildVolumePath(size_t index, const char* rest, char* out) {
  char digits[24];
  size_t n = 0;
  do {
    // Digits come out lowest first, so 12 is stored as "21" and copied out backwards below.
    digits[n++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index);
  size_t at = 0;
  out[at++] = 'f';
  out[at++] = 's';
  while (n) out[at++] = digits[--n];
  out[at++] = ':';
  out[at++] = '\\';
  for (; *rest; ++rest) {
    // Leaves room for the NUL: the last character can land at 510 and the NUL at 511.
    if (at + 1 >= kMaxPortPath) return false;
    out[at++] = *rest;
  }
  out[at] = 0;
  return true;
}

PortFile* NewHandle() { return static_cast<PortFile*>(fw::PoolAllocZero(sizeof(PortFile))); }

}  // namespace

PortFile* FilePortOpen(const char* path, uint16_t flags) {
  if (!path) return nullptr;
  if (StartsWithNoCase(path, "file://")) {
    const char* rest = path + 7;
    DeviceFile* file = nullptr;
    size_t own;
    char full[kMaxPortPath];
    // The program's own volume comes first even for a rest that names another: with own index 0,
    // "fs1:\a" is tried as "fs0:\fs1:\a", and as written only if that fails.
    if (OwnVolumeIndex(&own) && BuildVolumePath(own, rest, full)) file = OpenDeviceFile(full, flags);
    if (!file && NamesVolume(rest)) file = OpenDeviceFile(rest, flags);
    if (!file) return nullptr;
    PortFile* h = NewHandle();
    if (!h) {
      // No handle owns the device file yet, so it would stay open if not closed here.
      DeviceFileClose(file);
      return nullptr;
    }
    h->flags = flags;
    h->isDevice = 1;
    h->device = file;
    // The field has 32 bits, so a larger file shows 0xFFFFFFFF here while the device record keeps
    // the full size.
    h->size = static_cast<uint32_t>(fw::Min<uint64_t>(file->size, 0xFFFFFFFF));
    return h;
  }
  size_t count;
  const resources::BuiltinFile* files = resources::BuiltinFiles(&count);
  for (size_t i = 0; i < count; ++i) {
    const char* a = files[i].name;
    const char* b = path;
    while (*a && *a == *b) ++a, ++b;
    // Both strings must end together; a name that is just the start of the path does not match.
    if (*a || *b) continue;
    PortFile* h = NewHandle();
    if (!h) return nullptr;
    // The handle borrows the table's bytes, and sk_fclose frees only the handle.
    h->data = files[i].data;
    h->flags = flags;
    h->size = files[i].size;
    return h;
  }
  return nullptr;
}

}  // namespace gui

PortFile* sk_fopen(const char* path, const char*) { return gui::FilePortOpen(path, 1); }

// The two kinds differ near the end: with 10 bytes left, a request for 20 can return 10 from a
// device file, but returns 0 from a built-in one and leaves its position alone.
size_t sk_fread(PortFile* file, void* buffer, size_t size) {
  if (!file) return 0;
  if (file->isDevice) {
    size_t read = 0;
    if (EFI_ERROR(gui::DeviceFileRead(file->device, buffer, size, &read))) return 0;
    return read;
  }
  // A read that does not fit reads nothing.
  if (size > file->size - file->position) return 0;
  // A null buffer skips bytes: nothing is copied, but the position still advances.
  if (buffer && buffer != file->data + file->position) fw::MemCopy(buffer, file->data + file->position, size);
  file->position += static_cast<uint32_t>(size);
  return size;
}

EFI_STATUS sk_fseek(PortFile* file, int32_t offset, int origin) {
  if (!file) return EFI_INVALID_PARAMETER;
  if (file->isDevice) return gui::DeviceFileSeek(file->device, offset, origin);
  // Signed 64-bit, so a seek before the start shows as negative and is refused instead of
  // wrapping.
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(file->position) + offset; break;
    case 2: target = file->size; break;
    default: return EFI_INVALID_PARAMETER;
  }
  if (target < 0 || target > static_cast<int64_t>(file->size)) return EFI_INVALID_PARAMETER;
  file->position = static_cast<uint32_t>(target);
  return EFI_SUCCESS;
}

size_t sk_fgetsize(PortFile* file) { return file ? file->size : 0; }

void sk_fclose(PortFile* file) {
  if (!file) return;
  if (file->isDevice) gui::DeviceFileClose(file->device);
  fw::PoolFree(file);
}
