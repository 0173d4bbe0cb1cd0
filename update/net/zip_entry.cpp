/*
 * Reads the first entry of a ZIP archive held in memory and unpacks it into a pool buffer.
 * ReadZipEntry checks the local header and fills a ZipEntry whose pointers lead into the archive,
 * which must therefore stay in memory until UnpackZipEntry has run. UnpackZipEntry then copies or
 * inflates the data and hands the buffer over only when both length and CRC-32 match.
 */
#include "update/net/zip_entry.h"

#include "base/memory.h"
#include "base/pool.h"
#include "update/net/crc32.h"
#include "update/net/puff.h"

namespace net {

namespace {

constexpr UINT16 kFlagEncrypted = 1u << 0;
constexpr UINT16 kFlagDataDescriptor = 1u << 3;

UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
// Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed int
// when shifted by 24.
UINT32 U32(const UINT8* p) { return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24; }

}  // namespace

EFI_STATUS ReadZipEntry(const UINT8* zip, UINTN size, ZipEntry* entry) {
  if (!zip || !entry) return EFI_INVALID_PARAMETER;
  if (size < kZipLocalHeaderSize || U32(zip) != kZipLocalHeaderSignature) return EFI_VOLUME_CORRUPTED;
  const UINT16 flags = U16(zip + 6);
  const UINT16 method = U16(zip + 8);
  const UINT32 crc = U32(zip + 14);
  const UINT32 compressed = U32(zip + 18);
  const UINT32 uncompressed = U32(zip + 22);
  const UINT16 nameLength = U16(zip + 26);
  const UINT16 extraLength = U16(zip + 28);
  if (flags & kFlagEncrypted) return EFI_UNSUPPORTED;
  // Sizes and CRC after the data: the header's are zeros then.
  if ((flags & kFlagDataDescriptor) && compressed == 0) return EFI_UNSUPPORTED;
  if (method != kZipStored && method != kZipDeflated) return EFI_UNSUPPORTED;
  // At most 30 + 65535 + 65535 = 131100, so the sum cannot overflow.
  const UINT64 dataAt = UINT64(kZipLocalHeaderSize) + nameLength + extraLength;
  // The order matters: `dataAt > size` is ruled out first, so `size - dataAt` cannot wrap around
  // to a huge value.
  if (nameLength == 0 || dataAt > size || compressed > size - dataAt) return EFI_VOLUME_CORRUPTED;
  if (method == kZipStored && compressed != uncompressed) return EFI_VOLUME_CORRUPTED;
  const UINT8 last = zip[kZipLocalHeaderSize + nameLength - 1];
  if (last == '/' || last == '\\') return EFI_UNSUPPORTED;
  if (uncompressed > kZipMaxUnpackedSize) return EFI_BAD_BUFFER_SIZE;
  // `entry` is written only after every check has passed; on failure it keeps its old contents.
  entry->name = zip + kZipLocalHeaderSize;
  entry->nameLength = nameLength;
  entry->data = zip + dataAt;
  entry->compressedSize = compressed;
  entry->uncompressedSize = uncompressed;
  entry->crc32 = crc;
  entry->method = method;
  return EFI_SUCCESS;
}

EFI_STATUS UnpackZipEntry(const ZipEntry& entry, UINT8** data, ZipUnpack* found) {
  if (!data || !found) return EFI_INVALID_PARAMETER;
  *data = nullptr;
  *found = {};
  if (entry.uncompressedSize > kZipMaxUnpackedSize) return EFI_BAD_BUFFER_SIZE;
  // An empty entry still gets one byte, so a null pointer can only mean that the allocation
  // failed.
  fw::PoolPtr<UINT8> out(static_cast<UINT8*>(fw::PoolAlloc(entry.uncompressedSize ? entry.uncompressedSize : 1)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  if (entry.method == kZipStored) {
    if (entry.compressedSize != entry.uncompressedSize) return EFI_VOLUME_CORRUPTED;
    fw::MemCopy(out.Get(), entry.data, entry.uncompressedSize);
    found->produced = entry.uncompressedSize;
  } else {
    // puff takes both lengths as limits on entry and replaces them with the amounts used, so a
    // stream too long for the buffer ends in an error, not an overrun.
    UINTN produced = entry.uncompressedSize;
    UINTN consumed = entry.compressedSize;
    found->inflate = puff(out.Get(), &produced, entry.data, &consumed);
    // With 1 or 2 the lengths are not set: nothing usable was produced.
    found->produced = found->inflate <= 0 ? produced : 0;
    if (found->inflate != kPuffOk || produced != entry.uncompressedSize) return EFI_VOLUME_CORRUPTED;
  }
  found->crc32 = Crc32(out.Get(), found->produced);
  // `found` is already filled here, so the caller can log the differing CRC although it gets no
  // data.
  if (found->crc32 != entry.crc32) return EFI_CRC_ERROR;
  *data = out.Release();
  return EFI_SUCCESS;
}

}  // namespace net
