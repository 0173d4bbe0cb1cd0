// The platform the forms engine's fuzzers run on: a limited, checked
// boot-services pool, the driver's image and volume with the board's
// compiled setup data, two drivers with device paths and package lists
// (list 0 holds gInput, list 1 the board's FORMS package), HII strings
// ("S<id>" in English for every id below kStringCount), and status codes
// that are dropped. Each fuzzer includes it once.
//
// FORMS_FUZZ_BOARD_DATA and FORMS_FUZZ_BOARD_FORMS name the board's
// compiled setup data and package list (build/emu/generated); the
// environment variables of those names override them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/setup_tables.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/status_code.h"
#include "uefi/uefi.h"

// The do/while wrapper makes the check one statement, so it can stand under an unbraced if, as the
// leak check in forms_fuzz.cpp does. The trap kills the process on the spot, which libFuzzer
// records as a crash on the current input; unlike assert, it does not depend on NDEBUG.
#define FUZZ_CHECK(condition)           \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (0)

namespace {

// 64 MiB of requested bytes; the Header in front of each block is not counted against it.
constexpr size_t kPoolLimit = 64u << 20;
constexpr UINT16 kStringCount = 0x2000;  // ids past this have no string

std::vector<uint8_t> gSetupSection;  // kSetupDataGuid, then the setup data
std::vector<uint8_t> gBoardForms;    // the board's FORMS package
std::vector<uint8_t> gInput;         // this run's FORMS package

// Handles: the image, its volume, and the two drivers with their lists.
int gImage, gVolume, gDrivers[2];
// Opaque numbers that are compared and never dereferenced. The index is shared: list i belongs to
// gDrivers[i], whose path is gDriverPaths[i], and ListBytes(i) gives its contents.
EFI_HII_HANDLE const kLists[2] = {reinterpret_cast<EFI_HII_HANDLE>(0x100), reinterpret_cast<EFI_HII_HANDLE>(0x200)};

// The pool: blocks counted, limited, checked when freed.
struct Header {
  size_t size;
  uint64_t magic;
};
constexpr uint64_t kMagic = 0x666f726d73706f6f;
// Sum of the sizes now given out, and the number of blocks. The fuzz targets take gLive before a
// run and demand the same value after it, so whatever allocates through the pool must free through
// it too.
size_t gBytes, gLive;

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
  // Written as a subtraction because gBytes never exceeds the limit, while size + gBytes could
  // wrap for a huge size. With 1 MiB given out, a request for 63 MiB passes and one byte more is
  // refused. It also keeps the sum with sizeof(Header) below from wrapping.
  if (size > kPoolLimit - gBytes) return EFI_OUT_OF_RESOURCES;
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (!h) return EFI_OUT_OF_RESOURCES;
  h->size = size;
  h->magic = kMagic;
  gBytes += size;
  ++gLive;
  *buffer = h + 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(VOID* buffer) {
  auto* h = static_cast<Header*>(buffer) - 1;
  FUZZ_CHECK(h->magic == kMagic);  // not a pool block, or freed twice
  // Cleared before the block goes back, so a stale pointer does not find a valid mark in front of
  // it.
  h->magic = 0;
  gBytes -= h->size;
  --gLive;
  std::free(h);
  return EFI_SUCCESS;
}

// The common reflected CRC-32, one bit at a time: it starts from all ones and is complemented at
// the end, so zero bytes of data give 0.
EFI_STATUS EFIAPI CalculateCrc32(VOID* data, UINTN size, UINT32* crc) {
  UINT32 c = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  for (UINTN i = 0; i < size; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  *crc = ~c;
  return EFI_SUCCESS;
}

// Device paths: the driver's file in the volume, a vendor node per driver.
struct FilePath {
  // The length is two bytes, low byte first: 4 for the node header and 16 for the GUID make 20. A
  // path walker steps by this length to reach the end node, so the struct is packed and the length
  // must change with the fields.
  EFI_DEVICE_PATH_PROTOCOL node{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {20, 0}};
  EFI_GUID file{0x6A0E55C1, 0x8B2D, 0x4E47, {0xA0, 0xB3, 0x1F, 0x5D, 0x7C, 0x9E, 0x2B, 0x40}};
  EFI_DEVICE_PATH_PROTOCOL end{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
} __attribute__((packed)) gFilePath;
struct VendorPath {
  EFI_DEVICE_PATH_PROTOCOL node{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}};
  // Filled in by Initialize with a different GUID for each driver, so that the two paths can be
  // told apart.
  EFI_GUID vendor{};
  EFI_DEVICE_PATH_PROTOCOL end{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
} __attribute__((packed)) gDriverPaths[2];

EFI_LOADED_IMAGE_PROTOCOL gLoaded;

EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, EFI_SECTION_TYPE, UINTN instance,
                              VOID** buffer, UINTN* size, UINT32* authentication) {
  // The volume holds a single section whatever file and type are asked for, so instance 0 is the
  // only one that succeeds.
  if (instance > 0) return EFI_NOT_FOUND;
  // The copy comes from the counted pool, so the caller owns it and has to free it, or it shows up
  // in gLive. A buffer passed in by the caller is not used; its pointer is overwritten.
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, gSetupSection.size(), buffer))) return EFI_OUT_OF_RESOURCES;
  std::memcpy(*buffer, gSetupSection.data(), gSetupSection.size());
  *size = gSetupSection.size();
  *authentication = 0;
  return EFI_SUCCESS;
}
EFI_FIRMWARE_VOLUME2_PROTOCOL gVolumeProtocol;

// Handles are recognised by address. This is the way to the setup data: the image handle gives
// gLoaded, its DeviceHandle is gVolume, and that gives the protocol whose ReadSection returns
// gSetupSection.
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, EFI_GUID* guid, VOID** interface) {
  if (handle == &gImage && GuidEqual(*guid, kEfiLoadedImageProtocolGuid)) {
    *interface = &gLoaded;
    return EFI_SUCCESS;
  }
  if (handle == &gVolume && GuidEqual(*guid, kEfiFirmwareVolume2ProtocolGuid)) {
    *interface = &gVolumeProtocol;
    return EFI_SUCCESS;
  }
  for (int i = 0; i < 2; ++i)
    if (handle == &gDrivers[i] && GuidEqual(*guid, kEfiDevicePathProtocolGuid)) {
      *interface = &gDriverPaths[i];
      return EFI_SUCCESS;
    }
  return EFI_UNSUPPORTED;
}

// The HII database: two package lists, the input's first.
std::vector<uint8_t> ListBytes(int which) {
  const std::vector<uint8_t>& forms = which == 0 ? gInput : gBoardForms;
  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  list[0] = uint8_t(0x10 + which);  // the list's GUID
  list.insert(list.end(), forms.begin(), forms.end());
  // A package header is a 24-bit length, low byte first, then the type: the end package is just
  // its 4-byte header.
  const uint8_t end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  list.insert(list.end(), end, end + 4);
  UINT32 length = static_cast<UINT32>(list.size());
  // Patched in last, since it covers the list header, the forms and the end package. With the
  // 20-byte header, an input of 100 bytes gives 20 + 100 + 4 = 124.
  std::memcpy(list.data() + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &length, 4);
  return list;
}

EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL*, UINT8, const EFI_GUID*, UINTN* length,
                                   EFI_HII_HANDLE* handles) {
  // The usual two-call pattern: a short buffer gets the needed size back, and the second call
  // fills it. The type and GUID filters are ignored, so both handles are reported either way.
  if (*length < sizeof kLists) {
    *length = sizeof kLists;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(handles, kLists, sizeof kLists);
  *length = sizeof kLists;
  return EFI_SUCCESS;
}

int Which(EFI_HII_HANDLE handle) { return handle == kLists[0] ? 0 : handle == kLists[1] ? 1 : -1; }

EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle, UINTN* size,
                                     EFI_HII_PACKAGE_LIST_HEADER* buffer) {
  int which = Which(handle);
  if (which < 0) return EFI_NOT_FOUND;
  std::vector<uint8_t> list = ListBytes(which);
  if (*size < list.size()) {
    *size = list.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, list.data(), list.size());
  *size = list.size();
  return EFI_SUCCESS;
}

int gNotifies;
EFI_STATUS EFIAPI RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, UINT8, const EFI_GUID*,
                                        const EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE,
                                        EFI_HANDLE* notify) {
  // Counts the registrations still open; forms_fuzz.cpp checks that the count is zero again after
  // FreeSetupTables.
  ++gNotifies;
  *notify = reinterpret_cast<EFI_HANDLE>(static_cast<uintptr_t>(0x1000 + gNotifies));
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, EFI_HANDLE) {
  --gNotifies;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE list, EFI_HANDLE* driver) {
  int which = Which(list);
  if (which < 0) return EFI_INVALID_PARAMETER;
  *driver = &gDrivers[which];
  return EFI_SUCCESS;
}
EFI_HII_DATABASE_PROTOCOL gDatabase;

// The HII strings: every id below kStringCount says "S<id>" in English.
EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL*, const CHAR8*, EFI_HII_HANDLE list, EFI_STRING_ID id,
                            EFI_STRING text, UINTN* size, EFI_FONT_INFO**) {
  if (Which(list) < 0 || id == 0 || id >= kStringCount) return EFI_NOT_FOUND;
  char ascii[16];
  int n = std::snprintf(ascii, sizeof ascii, "S%u", unsigned(id));
  // Room for the terminator is included, and the size is in bytes: id 37 gives "S37", n = 3, and
  // so 8 bytes. The longest text, "S8191", fits the local array easily.
  UINTN needed = (n + 1) * sizeof(CHAR16);
  if (!text || *size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Runs up to and including n, so the terminator is copied as well.
  for (int i = 0; i <= n; ++i) text[i] = static_cast<CHAR16>(ascii[i]);
  *size = needed;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE list, CHAR8* languages, UINTN* size) {
  static const char kEnglish[] = "en-US";
  if (Which(list) < 0) return EFI_NOT_FOUND;
  if (!languages || *size < sizeof kEnglish) {
    *size = sizeof kEnglish;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(languages, kEnglish, sizeof kEnglish);
  *size = sizeof kEnglish;
  return EFI_SUCCESS;
}
EFI_HII_STRING_PROTOCOL gStrings;
EFI_HII_FONT_PROTOCOL gFont;  // located, never called

// Debug records are formatted and dropped.
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE, UINT32, EFI_GUID*,
                                   EFI_STATUS_CODE_DATA*) {
  return EFI_SUCCESS;
}
EFI_STATUS_CODE_PROTOCOL gStatusCode;

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID* guid, VOID*, VOID** interface) {
  struct {
    const EFI_GUID& guid;
    void* interface;
  } const kFound[] = {{kEfiHiiDatabaseProtocolGuid, &gDatabase},
                      {kEfiHiiStringProtocolGuid, &gStrings},
                      {kEfiHiiFontProtocolGuid, &gFont},
                      {kEfiStatusCodeRuntimeProtocolGuid, &gStatusCode}};
  for (const auto& f : kFound)
    if (GuidEqual(*guid, f.guid)) {
      *interface = f.interface;
      return EFI_SUCCESS;
    }
  *interface = nullptr;
  return EFI_NOT_FOUND;
}

// Events (the refresh events of questions with a refresh group): a token
// each; nothing ever signals them here.
UINTN gEventTokens;
EFI_STATUS EFIAPI CreateEventEx(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, CONST VOID*, CONST EFI_GUID*, EFI_EVENT* event) {
  if (!event) return EFI_INVALID_PARAMETER;
  *event = reinterpret_cast<EFI_EVENT>(++gEventTokens);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT) { return EFI_SUCCESS; }

// Variables are always absent, and a write is accepted but dropped: reading a name back after
// setting it still finds nothing.
EFI_STATUS EFIAPI GetVariable(CHAR16*, EFI_GUID*, UINT32*, UINTN*, VOID*) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI SetVariable(CHAR16*, EFI_GUID*, UINT32, UINTN, VOID*) { return EFI_SUCCESS; }

EFI_BOOT_SERVICES gBs;
EFI_RUNTIME_SERVICES gRs;
EFI_SYSTEM_TABLE gSt;

std::vector<uint8_t> ReadWhole(const char* env, const char* fallback) {
  const char* path = std::getenv(env);
  if (!path) path = fallback;
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
  }
  // A missing file and an empty one end alike, before any input runs, since without the board's
  // data the checks would mean nothing.
  if (out.empty()) {
    std::fprintf(stderr, "forms_fuzz: cannot read %s (set %s)\n", path, env);
    std::abort();
  }
  return out;
}

// The first FORMS package of a package list.
std::vector<uint8_t> FormsPackage(const std::vector<uint8_t>& list) {
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (at + 4 <= list.size()) {
    UINT32 header;
    // Copied out because a package can start at an unaligned offset. Bytes 2C 01 00 02 read as
    // 0x0200012C: length 300, type 2.
    std::memcpy(&header, list.data() + at, 4);
    size_t length = header & 0xFFFFFF;
    // A length below 4 could leave the walk standing still, and one beyond the remaining bytes
    // would carry the copy past the end.
    if (length < 4 || length > list.size() - at) break;
    if ((header >> 24) == EFI_HII_PACKAGE_FORMS)
      return std::vector<uint8_t>(list.begin() + at, list.begin() + at + length);
    at += length;
  }
  std::fprintf(stderr, "forms_fuzz: the board's package list has no FORMS package\n");
  std::abort();
}

void Initialize() {
  std::vector<uint8_t> data = ReadWhole("FORMS_FUZZ_BOARD_DATA", FORMS_FUZZ_BOARD_DATA);
  const auto* guid = reinterpret_cast<const uint8_t*>(&kSetupDataGuid);
  gSetupSection.assign(guid, guid + sizeof(EFI_GUID));
  gSetupSection.insert(gSetupSection.end(), data.begin(), data.end());
  gBoardForms = FormsPackage(ReadWhole("FORMS_FUZZ_BOARD_FORMS", FORMS_FUZZ_BOARD_FORMS));

  gBs.AllocatePool = AllocatePool;
  gBs.FreePool = FreePool;
  gBs.HandleProtocol = HandleProtocol;
  gBs.LocateProtocol = LocateProtocol;
  gBs.CalculateCrc32 = CalculateCrc32;
  gBs.CreateEventEx = CreateEventEx;
  gBs.CloseEvent = CloseEvent;
  gRs.GetVariable = GetVariable;
  gRs.SetVariable = SetVariable;
  gSt.BootServices = &gBs;
  gSt.RuntimeServices = &gRs;
  gVolumeProtocol.ReadSection = ReadSection;
  gLoaded.DeviceHandle = &gVolume;
  gLoaded.FilePath = &gFilePath.node;
  gLoaded.SystemTable = &gSt;
  for (int i = 0; i < 2; ++i) gDriverPaths[i].vendor = EFI_GUID{0xF0F0F0F0u + i, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  gDatabase.ListPackageLists = ListPackageLists;
  gDatabase.ExportPackageLists = ExportPackageLists;
  gDatabase.RegisterPackageNotify = RegisterPackageNotify;
  gDatabase.UnregisterPackageNotify = UnregisterPackageNotify;
  gDatabase.GetPackageListHandle = GetPackageListHandle;
  gStrings.GetString = GetString;
  gStrings.GetLanguages = GetLanguages;
  gStatusCode.ReportStatusCode = ReportStatusCode;
  // Comes last, when the tables reachable from gImage and gSt are filled.
  fw::BaseInitialize(&gImage, &gSt);
}

}  // namespace
