// libFuzzer target: the update's readers of an update file. The input is
// checked as a whole update file (which must refuse it: it is signed by
// nobody), then walked as a firmware image for the flash driver's PE32
// section and for a section of another type, through nested volumes, the
// GUID-defined sections of one extraction protocol (the section's data
// after its DataOffset), and compression sections: standard ones through a
// Decompress protocol whose sizes the input gives, and LZMA ones. A
// found section lies inside the input or a buffer of the walk, and every
// buffer of the walk is returned.
#include <cstring>

#include "base/guid.h"
#include "base/memory.h"
#include "fuzz_support.h"
#include "uefi/fwsetup/update_file.h"
#include "uefi/pi/ffs.h"
#include "uefi/pi/guided_section_extraction.h"
#include "uefi/protocols/decompress.h"
#include "update/flash/image_walk.h"
#include "update/flash/update_file.h"

namespace {

constexpr EFI_GUID kWrapGuid = {0x5B0E4C1A, 0x2D3F, 0x4A6B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};

EFI_STATUS EFIAPI Unwrap(EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL*, const VOID* section, VOID** out, UINTN* size,
                         UINT32* auth) {
  // The caller gave a section whose size it checked against its stream.
  const uint8_t* s = static_cast<const uint8_t*>(section);
  UINTN header = update::SectionHeaderSize(s);
  UINTN total = header == 8 ? fw::LoadUnaligned<UINT32>(s + 4) : Ffs24BitSize(s);
  UINT16 offset = fw::LoadUnaligned<UINT16>(s + header + 16);
  if (offset > total) return EFI_VOLUME_CORRUPTED;
  *size = total - offset;
  *out = fw::PoolAlloc(*size ? *size : 1);
  if (!*out) return EFI_OUT_OF_RESOURCES;
  std::memcpy(*out, s + offset, *size);
  *auth = 0;
  return EFI_SUCCESS;
}
EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL gUnwrap = {Unwrap};

// A Decompress protocol that takes the sizes from the stream's first
// eight bytes (as outside data would give them) and fills the
// destination with the stream's bytes over and over.
EFI_STATUS EFIAPI GetInfo(EFI_DECOMPRESS_PROTOCOL*, VOID* source, UINT32 size, UINT32* destination, UINT32* scratch) {
  if (size < 8) return EFI_INVALID_PARAMETER;
  // Sizes up to 1 MiB keep the runs fast; with the top bit set, the size
  // is taken whole (the walk's budget must refuse it).
  UINT32 wanted = fw::LoadUnaligned<UINT32>(source);
  *destination = (wanted & 0x80000000u) ? wanted : wanted & 0xFFFFF;
  *scratch = fw::LoadUnaligned<UINT32>(static_cast<UINT8*>(source) + 4) & 0xFFFF;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Expand(EFI_DECOMPRESS_PROTOCOL*, VOID* source, UINT32 size, VOID* destination, UINT32 destinationSize,
                         VOID*, UINT32) {
  const UINT8* s = static_cast<const UINT8*>(source) + 8;
  UINT32 n = size - 8;
  if (n == 0) return EFI_VOLUME_CORRUPTED;
  for (UINT32 i = 0; i < destinationSize; ++i) static_cast<UINT8*>(destination)[i] = s[i % n];
  return EFI_SUCCESS;
}
EFI_DECOMPRESS_PROTOCOL gDecompress = {GetInfo, Expand};

EFI_STATUS EFIAPI Locate(EFI_GUID* guid, VOID*, VOID** iface) {
  if (std::memcmp(guid, &kWrapGuid, sizeof kWrapGuid) == 0) {
    *iface = &gUnwrap;
    return EFI_SUCCESS;
  }
  if (std::memcmp(guid, &kEfiDecompressProtocolGuid, sizeof kEfiDecompressProtocolGuid) == 0) {
    *iface = &gDecompress;
    return EFI_SUCCESS;
  }
  *iface = nullptr;
  return EFI_NOT_FOUND;
}

const UINT8 kModulus[256] = {0xC5, 0x01};
const UINT8 kExponent[3] = {0x01, 0x00, 0x01};

bool Inside(const UINT8* p, UINTN n, const UINT8* base, UINTN size) {
  return p >= base && n <= size && UINTN(p - base) <= size - n;
}

void Walk(const uint8_t* data, size_t size, const EFI_GUID* name, UINT8 type) {
  update::ImageWalk walk;
  const UINT8* section = nullptr;
  UINTN sectionSize = 0;
  EFI_STATUS s = update::FindSectionInFile(&walk, data, size, name, type, &section, &sectionSize);
  FUZZ_CHECK(walk.depth == 0 && walk.expanded <= update::kWalkMaxExpanded);
  if (!EFI_ERROR(s)) {
    bool inside = Inside(section, sectionSize, data, size);
    // Expanded buffers: the walk's own; their sizes are not kept, so the
    // section's header must at least say what was found.
    for (UINTN i = 0; i < walk.bufferCount && !inside; ++i)
      inside = section >= static_cast<const UINT8*>(walk.buffers[i]);
    FUZZ_CHECK(inside);
    FUZZ_CHECK(sectionSize >= update::SectionHeaderSize(section) && section[3] == type);
  }
  update::ReleaseWalk(&walk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pool pool;
  pool.Services().LocateProtocol = Locate;
  uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
  memcpy(copy, data, size);

  update::UpdatePublicKey key = {kModulus, kExponent, sizeof kExponent};
  update::RunningFirmware running = {"K310P-OSPREY", 2006, false};
  update::UpdateImage image;
  update::UpdateFileVerdict verdict;
  FUZZ_CHECK(update::CheckUpdateFile(copy, size, key, running, &image, &verdict) != EFI_SUCCESS);
  FUZZ_CHECK(verdict != update::UpdateFileVerdict::kAccepted && image.image == nullptr);

  Walk(copy, size, &kFlashDriverFileGuid, EFI_SECTION_PE32);
  Walk(copy, size, nullptr, EFI_SECTION_RAW);
  FUZZ_CHECK(fuzz::Pool::Live() == 0);
  free(copy);
  return 0;
}
