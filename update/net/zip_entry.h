// The reader of the downloaded archive: the first entry of a ZIP file
// (PKWARE APPNOTE, the local file header at offset 0), outside input
// checked before use.
//
// The header's signature, flags and method are checked; the name, the
// extra field and the compressed data must lie inside the archive; the
// uncompressed size is capped before anything is allocated. Unpacking
// copies (method 0) or inflates (method 8) into a buffer of exactly the
// declared size, requires the stream to end having filled it, and then
// compares the CRC-32. Touches no firmware service but the pool.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

namespace net {

inline constexpr UINT32 kZipLocalHeaderSignature = 0x04034B50;
inline constexpr UINTN kZipLocalHeaderSize = 30;
// The largest image the download unpacks (a board's flash is 16 or 32 MiB).
inline constexpr UINTN kZipMaxUnpackedSize = 64u << 20;

inline constexpr UINT16 kZipStored = 0;
inline constexpr UINT16 kZipDeflated = 8;

struct ZipEntry {
  const UINT8* name;  // inside the archive, not terminated; at least one byte
  UINTN nameLength;
  const UINT8* data;  // the compressed data, inside the archive
  UINT32 compressedSize;
  UINT32 uncompressedSize;
  UINT32 crc32;  // of the uncompressed data
  UINT16 method;
};

// EFI_SUCCESS with *entry filled. EFI_VOLUME_CORRUPTED: no local header
// signature, a header, name, extra field or data running past `size`, an
// empty name, or a stored entry whose two sizes differ. EFI_UNSUPPORTED:
// an encrypted entry, sizes given only after the data (flag bit 3 with a
// compressed size of 0), a method other than 0 and 8, a folder (a name
// ending in '/' or '\'). EFI_BAD_BUFFER_SIZE:
// an uncompressed size over kZipMaxUnpackedSize.
EFI_STATUS ReadZipEntry(const UINT8* zip, UINTN size, ZipEntry* entry);

// What unpacking found, for the log.
struct ZipUnpack {
  int inflate;     // puff's result (0 for a stored entry)
  UINTN produced;  // bytes the stream gave
  UINT32 crc32;    // of those bytes
};

// Unpacks `entry` into a new pool buffer of entry.uncompressedSize bytes
// (the caller frees it). EFI_SUCCESS; EFI_VOLUME_CORRUPTED when the stream
// is broken, ends early or would run past the declared size;
// EFI_CRC_ERROR when the bytes differ from the header's CRC;
// EFI_OUT_OF_RESOURCES. On failure *data is null.
EFI_STATUS UnpackZipEntry(const ZipEntry& entry, UINT8** data, ZipUnpack* found);

}  // namespace net
