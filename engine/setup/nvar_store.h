// Reading an NVAR store image: the record format the firmware vendor's
// variable store uses, found here as the value of the "StdDefaults" and
// "MfgDefaults" variables that the firmware build writes.
//
// The whole image is one store: records from offset 0 on, one after the
// other; a table of 16-byte GUIDs fills the store from its end downwards
// (GUID index i at end - 16 x (i + 1)). A record (little-endian):
//   0  4  "NVAR"
//   4  2  record size (header, name, data and extension)
//   6  3  offset to a newer copy of this record; 0xFFFFFF: none
//   9  1  flags (kNvar* below)
//   10    the GUID (16 bytes, flag kNvarGuidInline) or a one-byte index
//         into the GUID table; absent in a data-only record
//   then  the name, NUL-terminated, ASCII (kNvarAsciiName) or UTF-16;
//         absent in a data-only record
//   then  the data
//   end   the extension (kNvarExtension): its first byte holds extension
//         flags, its last two its own size
//
// The image is a variable any operating system could have written: every
// field is checked against the store's bounds before it is read, a walk
// always moves forward, and a record that is not well-formed is stepped
// over by its size or ends the walk.
#pragma once

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINT8 kNvarValid = 0x80;
inline constexpr UINT8 kNvarExtension = 0x10;
inline constexpr UINT8 kNvarDataOnly = 0x08;
inline constexpr UINT8 kNvarGuidInline = 0x04;
inline constexpr UINT8 kNvarAsciiName = 0x02;
inline constexpr UINT8 kNvarExtensionChecksum = 0x01;
inline constexpr UINT32 kNvarSignature = 0x5241564E;  // "NVAR"
inline constexpr UINT32 kNvarNoNewerCopy = 0xFFFFFF;
inline constexpr UINTN kNvarHeaderSize = 10;

struct NvarStore {
  const UINT8* image;    // the store's start
  const UINT8* end;      // one past its last byte
  const UINT8* guidTop;  // end - 16: GUID index 0
  const UINT8* first;    // the first record; null for an empty store
};

// Sets up a store over an image (not copied; it must outlive the store).
// The store begins at the first valid record when that is not at the
// start; without one, and when the start is not a well-formed record, the
// store is empty.
void InitNvarStore(NvarStore* store, const VOID* image, UINTN size);

// True when the record at `record` is well-formed: the signature, a flags
// byte other than 0xFF, a size above 10 and below 0xFFFF that fits the
// store, a newer-copy offset of none or one at least the record's size
// that stays inside the store, and, for a valid record whose extension
// announces a checksum, an 8-bit sum of 0 over the size bytes, the flags
// and every byte from offset 10 to the record's end.
bool NvarRecordWellFormed(const NvarStore& store, const UINT8* record);

// The variable with that UTF-16 name and GUID: the data of the newest
// well-formed record of its newer-copy chain. EFI_INVALID_PARAMETER for a
// null store, name, GUID or size, or a null buffer with a non-zero *size;
// EFI_NOT_FOUND; EFI_BUFFER_TOO_SMALL with the size needed in *size; else
// the data is copied and *size set.
EFI_STATUS GetNvarVariable(const NvarStore* store, const CHAR16* name, const EFI_GUID* guid, UINTN* size, VOID* buffer);

}  // namespace engine
